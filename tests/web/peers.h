#pragma once
// Loopback peers for the web tests: child processes (python3 web peers, openssl s_server,
// a CONNECT proxy) started and stopped by PID, certificates made with the openssl tool,
// and a scratch directory per test.
#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace webtest {

inline std::string srcDir() { return "tests/web"; }  // tests run from the source root

// The system interpreter (Debian's python3 package) starts fastest; any python3 will do.
inline std::string python() {
  return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

inline std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

inline void writeFile(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

// Runs a command to completion with output discarded; true on exit status 0.
inline bool runQuiet(const std::vector<std::string>& argv) {
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> a;
    for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    execvp(a[0], a.data());
    _exit(127);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

// A scratch directory removed at the end of its scope.
struct TempDir {
  std::string path;
  TempDir() {
    char tmpl[] = "/tmp/zarvik-web-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string file(const std::string& name) const { return path + "/" + name; }
};

// Connects to ip:port (an IPv4 or IPv6 address) and returns the connection's own end as a web
// peer listening on an address of that family logs it ("address port"); "" when ip:port accepts
// no connection. The connection is closed on return.
inline std::string connectedEnd(const std::string& ip, int port) {
  sockaddr_storage st{};
  socklen_t len = 0;
  if (auto* a6 = reinterpret_cast<sockaddr_in6*>(&st); ip.find(':') != std::string::npos) {
    a6->sin6_family = AF_INET6;
    a6->sin6_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET6, ip.c_str(), &a6->sin6_addr);
    len = sizeof *a6;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&st);
    a->sin_family = AF_INET;
    a->sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, ip.c_str(), &a->sin_addr);
    len = sizeof *a;
  }
  int s = socket(st.ss_family, SOCK_STREAM, 0);
  std::string end;
  sockaddr_storage own{};
  socklen_t ownLen = sizeof own;
  if (connect(s, reinterpret_cast<sockaddr*>(&st), len) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&own), &ownLen) == 0) {
    char text[INET6_ADDRSTRLEN] = {};
    const bool v6 = own.ss_family == AF_INET6;
    const auto* o4 = reinterpret_cast<const sockaddr_in*>(&own);
    const auto* o6 = reinterpret_cast<const sockaddr_in6*>(&own);
    inet_ntop(own.ss_family, v6 ? static_cast<const void*>(&o6->sin6_addr) : &o4->sin_addr, text,
              sizeof text);
    end = std::string(text) + " " + std::to_string(ntohs(v6 ? o6->sin6_port : o4->sin_port));
  }
  close(s);
  return end;
}

// The first IPv4 address of network device `device` in this namespace; "" when it has none. The
// kernel delivers a connection to an address of a device on that device.
inline std::string deviceAddress(const std::string& device) {
  ifaddrs* all = nullptr;
  if (getifaddrs(&all) != 0) return "";
  std::string found;
  for (const ifaddrs* i = all; i && found.empty(); i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || device != i->ifa_name) continue;
    char text[INET_ADDRSTRLEN] = {};
    const auto* a = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
    inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
    found = text;
  }
  freeifaddrs(all);
  return found;
}

// Whether ip:port (an IPv4 or IPv6 address) accepts a connection.
inline bool canConnect(const std::string& ip, int port) { return !connectedEnd(ip, port).empty(); }

// A child process stopped (SIGKILL, by its PID) at the end of its scope.
struct Child {
  pid_t pid = -1;
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { stop(); }
  bool start(const std::vector<std::string>& argv) {
    std::vector<char*> a;
    for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    int rc = posix_spawnp(&pid, a[0], &fa, nullptr, a.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) pid = -1;
    return rc == 0;
  }
  void stop() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      pid = -1;
    }
  }
  // Starts and waits (at most 10 s) until ip:port accepts connections. A probe connection
  // reaches the peer, so peers that log connections log this one too.
  bool startListening(const std::vector<std::string>& argv, const std::string& ip, int port) {
    if (!start(argv)) return false;
    for (int i = 0; i < 200; ++i) {
      if (canConnect(ip, port)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
};

// Other machines of the LAN: a second network namespace joined to the test's by a veth pair,
// so that its addresses are none of this computer's own. Removed at the end of its scope: the
// pair is deleted and the namespace's holder stopped by its PID (peers started inside it are
// stopped by their own Child).
class OtherHosts {
 public:
  OtherHosts() = default;
  OtherHosts(const OtherHosts&) = delete;
  OtherHosts& operator=(const OtherHosts&) = delete;
  ~OtherHosts() {
    if (linked_) runQuiet({"ip", "link", "del", "zweb0"});
    holder_.stop();
  }
  // `near` (address/prefix) is this side's end of the pair, `hosts` (address/prefix each)
  // are the addresses of the other side.
  bool start(const std::string& near, const std::vector<std::string>& hosts) {
    if (!holder_.start({"unshare", "--net", "sleep", "600"})) return false;
    // The holder has left this namespace once its namespace link differs from ours.
    const std::string mine = std::filesystem::read_symlink("/proc/self/ns/net").string();
    const std::string theirs = "/proc/" + std::to_string(holder_.pid) + "/ns/net";
    bool moved = false;
    for (int i = 0; i < 200 && !moved; ++i) {
      std::error_code ec;
      auto link = std::filesystem::read_symlink(theirs, ec);
      moved = !ec && link.string() != mine && link.string().rfind("net:", 0) == 0;
      if (!moved) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!moved) return false;
    linked_ = runQuiet({"ip", "link", "add", "zweb0", "type", "veth", "peer", "name", "zweb1",
                        "netns", std::to_string(holder_.pid)});
    bool ok = linked_ && runQuiet({"ip", "addr", "add", near, "dev", "zweb0"}) &&
              runQuiet({"ip", "link", "set", "zweb0", "up"}) &&
              runQuiet(inside({"ip", "link", "set", "lo", "up"}));
    for (const auto& h : hosts)
      ok = ok && runQuiet(inside({"ip", "addr", "add", h, "dev", "zweb1"}));
    return ok && runQuiet(inside({"ip", "link", "set", "zweb1", "up"}));
  }
  // A command line that runs `argv` inside the other namespace, as the same process.
  std::vector<std::string> inside(std::vector<std::string> argv) const {
    argv.insert(argv.begin(), {"nsenter", "-t", std::to_string(holder_.pid), "-n"});
    return argv;
  }

 private:
  Child holder_;
  bool linked_ = false;
};

// A self-signed certificate (RSA 2048) with the given subject; false when openssl fails.
inline bool makeSelfSigned(const std::string& cert, const std::string& key, const std::string& subj,
                           const std::string& san = "") {
  std::vector<std::string> argv = {"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                                   "-keyout", key, "-out", cert, "-days", "2", "-subj", subj};
  if (!san.empty()) {
    argv.push_back("-addext");
    argv.push_back("subjectAltName=" + san);
  }
  return runQuiet(argv);
}

// A certificate for `san` signed by the CA in caCert/caKey.
inline bool makeSigned(const std::string& dir, const std::string& name, const std::string& caCert,
                       const std::string& caKey, const std::string& cn, const std::string& san) {
  std::string key = dir + "/" + name + ".key", csr = dir + "/" + name + ".csr",
              crt = dir + "/" + name + ".crt", ext = dir + "/" + name + ".ext";
  writeFile(ext, "subjectAltName=" + san + "\n");
  return runQuiet({"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr,
                   "-subj", "/CN=" + cn}) &&
         runQuiet({"openssl", "x509", "-req", "-in", csr, "-CA", caCert, "-CAkey", caKey,
                   "-CAcreateserial", "-out", crt, "-days", "2", "-extfile", ext});
}

// A free TCP port on 127.0.0.1 (bound and released).
inline int freePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

}  // namespace webtest
