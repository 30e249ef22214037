#include "tests/probes/probe_lab.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

extern char** environ;

namespace lab {

namespace {

int runShell(const std::string& cmd) {
  pid_t pid;
  const char* argv[] = {"/bin/sh", "-c", cmd.c_str(), nullptr};
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::string skipReason() {
  if (geteuid() != 0) return "live probe tests need root (network namespaces, ports below 1024)";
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
      if (runShell(c) != 0) {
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

Peer::Peer(const std::vector<std::string>& argv) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ) == 0) pid_ = pid;
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  out_ = fds[0];
}

Peer::~Peer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status;
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      usleep(10'000);
    }
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
  }
  if (out_ >= 0) close(out_);
}

std::string Peer::readLine(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (auto nl = pending_.find('\n'); nl != std::string::npos) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0 || out_ < 0) return "";
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, int(left)) <= 0) return "";
    char buf[256];
    const ssize_t n = read(out_, buf, sizeof buf);
    if (n <= 0) return "";
    pending_.append(buf, size_t(n));
  }
}

bool Peer::waitReady(std::chrono::milliseconds limit) { return started() && readLine(limit) == "ready"; }

}  // namespace lab
