#include "tests/probes/probe_lab.h"

#include <arpa/inet.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace lab {

std::string skipReason() {
  if (!testsupport::isRoot()) return "live probe tests need root (network namespaces, ports below 1024)";
  if (access("/usr/bin/python3", X_OK) != 0) return "python3 is missing";
  return "";
}

std::string inNetns(const std::vector<std::string>& setup, const std::function<void()>& body) {
  std::string err;
  std::thread t([&] {
    // Only this thread (and the processes it starts) leaves the machine's namespace.
    if (unshare(CLONE_NEWNET) != 0) {
      err = "unshare(CLONE_NEWNET) failed";
      return;
    }
    std::vector<std::string> cmds{"ip link set lo up"};
    cmds.insert(cmds.end(), setup.begin(), setup.end());
    for (const auto& c : cmds) {
      if (testsupport::runShell(c) != 0) {
        err = "set-up failed: " + c;
        return;
      }
    }
    body();
  });
  t.join();
  return err;
}

std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

std::string peersScript() { return std::string(ZARVIK_PROBES_DIR) + "/peers.py"; }

CancelWhen::CancelWhen(std::function<void()> cancel, std::function<bool()> reached)
    : thread_([this, cancel = std::move(cancel), reached = std::move(reached)] {
        came_ = reached();
        at_ = std::chrono::steady_clock::now();
        cancel();
      }) {}

CancelWhen::~CancelWhen() { join(); }

std::chrono::steady_clock::time_point CancelWhen::join() {
  if (thread_.joinable()) thread_.join();
  return at_;
}

int tcpSocketsTo(uint32_t ip, int state) {
  // Addresses appear as the hexadecimal of the address's bytes read as a number of this machine.
  char want[16];
  std::snprintf(want, sizeof want, "%08X", unsigned(htonl(ip)));
  std::ifstream in("/proc/thread-self/net/tcp");
  std::string line;
  std::getline(in, line);  // the heading
  int n = 0;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string slot, local, remote, st;
    if (!(f >> slot >> local >> remote >> st)) continue;
    if (remote.compare(0, 8, want) == 0 && std::stoi(st, nullptr, 16) == state) ++n;
  }
  return n;
}

bool Peer::waitReady(std::chrono::milliseconds limit) { return started() && readLine(limit) == "ready"; }

}  // namespace lab
