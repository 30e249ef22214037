#include "tests/lab/lab.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

#include "tests/support/process.h"

#ifndef ZARVIK_LAB_SCRIPT
#define ZARVIK_LAB_SCRIPT "tests/lab/lab.sh"
#endif

namespace lab {

namespace {

bool writeFile(const std::string& path, const std::string& text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

std::string readFile(const std::string& path) {
  std::string out;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buf[256];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return out;
}

// In the child: join the namespace as `ip netns exec` does (own mount namespace with the
// namespace's resolv.conf), then drop privileges when asked. Returns "" or what failed.
std::string enter(const std::string& ns, const RunOptions& opt) {
  if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
  if (::mount(nullptr, "/", nullptr, MS_SLAVE | MS_REC, nullptr) != 0)
    return std::string("mount: ") + std::strerror(errno);
  std::string resolv = "/etc/netns/" + ns + "/resolv.conf";
  struct stat st;
  if (::stat(resolv.c_str(), &st) == 0 &&
      ::mount(resolv.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0)
    return std::string("bind resolv.conf: ") + std::strerror(errno);
  int fd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "no namespace " + ns;
  int r = ::setns(fd, CLONE_NEWNET);
  ::close(fd);
  if (r != 0) return std::string("setns: ") + std::strerror(errno);
  if (!opt.pingGroupRange.empty() &&
      !writeFile("/proc/sys/net/ipv4/ping_group_range", opt.pingGroupRange))
    return "cannot set ping_group_range";
  if (opt.unprivileged) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
      return std::string("dropping privileges: ") + std::strerror(errno);
  }
  return "";
}

}  // namespace

base::Result<std::shared_ptr<Lab>> Lab::up(int extra) {
  using R = base::Result<std::shared_ptr<Lab>>;
  if (!testsupport::isRoot()) return R::fail("the network lab needs root");
  auto o = testsupport::run({ZARVIK_LAB_SCRIPT, "up", "--extra", std::to_string(extra), "--owner",
                std::to_string(::getpid())});
  if (o.status != 0) return R::fail("lab.sh up failed (status " + std::to_string(o.status) + ")");
  std::shared_ptr<Lab> lab(new Lab);
  std::istringstream in(o.out);
  std::string line;
  while (std::getline(in, line)) {
    auto eq = line.find('=');
    if (eq != std::string::npos) lab->env_[line.substr(0, eq)] = line.substr(eq + 1);
  }
  lab->id_ = lab->get("LAB_ID");
  if (lab->id_.empty()) return R::fail("lab.sh up printed no LAB_ID");
  return R{lab, {}};
}

Lab::~Lab() {
  if (!id_.empty()) testsupport::run({ZARVIK_LAB_SCRIPT, "down", id_});
}

std::string Lab::get(const std::string& key) const {
  auto it = env_.find(key);
  return it == env_.end() ? "" : it->second;
}

base::Result<std::string> Lab::inNamespace(const std::string& ns,
                                           const std::function<std::string()>& fn,
                                           const RunOptions& opt) const {
  if (opt.pingGroupRange.empty()) return runChild(ns, fn, opt);
  // The setting belongs to the namespace: put the old value back afterwards, so that
  // later tests in the same lab see the namespace as it was.
  const std::string path = "/proc/sys/net/ipv4/ping_group_range";
  auto old = runChild(ns, [&] { return readFile(path); }, {});
  if (!old.ok()) return old;
  auto r = runChild(ns, fn, opt);
  runChild(ns, [&] { return writeFile(path, old.value) ? "" : "restore failed"; }, {});
  return r;
}

base::Result<std::string> Lab::runChild(const std::string& ns,
                                        const std::function<std::string()>& fn,
                                        const RunOptions& opt) const {
  using R = base::Result<std::string>;
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) return R::fail("pipe");
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) return R::fail("fork");
  if (pid == 0) {
    ::close(p[0]);
    std::string failed = enter(ns, opt);
    std::string text(1, failed.empty() ? '+' : '-');
    text += failed.empty() ? fn() : failed;
    const char* d = text.data();
    size_t left = text.size();
    while (left > 0) {
      ssize_t n = ::write(p[1], d, left);
      if (n <= 0) break;
      d += n;
      left -= static_cast<size_t>(n);
    }
    ::_exit(0);  // no static destructors or gtest teardown in the child
  }
  ::close(p[1]);
  std::string text;
  auto until = std::chrono::steady_clock::now() + opt.limit;
  bool timedOut = false;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    until - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) {
      timedOut = true;
      break;
    }
    pollfd pf{p[0], POLLIN, 0};
    int r = ::poll(&pf, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) {
      timedOut = true;
      break;
    }
    char buf[4096];
    ssize_t n = ::read(p[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(p[0]);
  if (timedOut) ::kill(pid, SIGKILL);
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  if (timedOut) return R::fail("the child ran past its time limit");
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0 || text.empty()) return R::fail("the child failed");
  if (text[0] == '-') return R::fail(text.substr(1));
  return R{text.substr(1), {}};
}

void LabTest::startLab(int extra) {
  auto r = Lab::up(extra);
  if (r.ok()) {
    lab_ = r.value;
    why_.clear();
  } else {
    why_ = r.err.text;
  }
}

void LabTest::TearDownTestSuite() { lab_.reset(); }

void LabTest::SetUp() {
  if (!lab_) GTEST_SKIP() << "live network test skipped: " << why_;
}

}  // namespace lab
