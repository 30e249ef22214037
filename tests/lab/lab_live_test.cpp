// Live tests of the lab script's bookkeeping of its processes (root only; skipped otherwise):
// a lab whose owner and watchdog were both killed stays behind until the next `lab.sh up`,
// which removes it; a lab whose owner still runs is left as it is, even without its watchdog.
// A record without a start time names no process, so nothing is signalled on it; a peer that
// ends at once has still recorded itself, with its start time, and fails the set-up.
#include <fcntl.h>
#include <signal.h>
#include <sys/fanotify.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/process.h"

using namespace std::chrono_literals;

namespace {

const std::string kScript = ZARVIK_LAB_SCRIPT;
const std::string kStateRoot = "/run/zarvik-lab/";

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::string readText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);)
    if (!l.empty()) out.push_back(l);
  return out;
}

// Field 22 of /proc/PID/stat (the start time); "" when the process is gone or a zombie.
std::string startTime(pid_t pid) {
  std::string s = readText("/proc/" + std::to_string(pid) + "/stat");
  auto close = s.rfind(')');
  if (close == std::string::npos) return "";
  std::istringstream in(s.substr(close + 1));
  std::vector<std::string> f;
  for (std::string w; in >> w;) f.push_back(w);  // f[0] is field 3
  if (f.size() < 20 || f[0] == "Z") return "";
  return f[19];
}

// A process recorded as "PID START" still runs; a record without a start time counts as
// ended, as it does for the lab.
bool recordRuns(const std::string& record) {
  std::istringstream in(record);
  pid_t pid = 0;
  std::string start;
  in >> pid >> start;
  return pid > 0 && !start.empty() && startTime(pid) == start;
}

// Kills a process that is not a child of the test (the watchdog) and waits until it has
// ended; the wait only guards against a hang.
void killAndWait(pid_t pid) {
  ::kill(pid, SIGKILL);
  for (auto until = std::chrono::steady_clock::now() + 60s;
       !startTime(pid).empty() && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(10ms);
}

// A process that only waits: a lab's owner, or a bystander that the lab must leave alone. It
// ends with the test, so that a test that is killed leaves no owner behind to keep its labs.
class Sleeper {
 public:
  Sleeper() {
    pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() == parent)
        for (;;) ::pause();
      ::_exit(0);
    }
  }
  ~Sleeper() { end(); }
  Sleeper(const Sleeper&) = delete;
  Sleeper& operator=(const Sleeper&) = delete;
  pid_t pid() const { return pid_; }
  void end() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// Holds the lock that `lab.sh up` sweeps under, so that a lab started meanwhile (by another
// test) does not remove a leftover before the test has looked at it.
class SweepLock {
 public:
  SweepLock() : fd_(::open((kStateRoot + "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~SweepLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  SweepLock(const SweepLock&) = delete;
  SweepLock& operator=(const SweepLock&) = delete;

 private:
  int fd_;
};

// A lab built by `lab.sh up --owner PID`, taken down when the object ends (a lab already
// removed is no matter to `down`).
struct ScriptLab {
  std::string id, state;
  std::vector<std::string> namespaces, peers;  // peers as "PID START"

  ~ScriptLab() {
    if (!id.empty()) testsupport::run({kScript, "down", id});
  }
  std::string watchdog() const { return readText(state + "/watchdog"); }
  bool namespacesExist() const {
    for (const auto& n : namespaces)
      if (!exists("/run/netns/" + n)) return false;
    return !namespaces.empty();
  }
  bool anyNamespace() const {
    for (const auto& n : namespaces)
      if (exists("/run/netns/" + n)) return true;
    return false;
  }
  bool peersRun() const {
    for (const auto& p : peers)
      if (!recordRuns(p)) return false;
    return !peers.empty();
  }
  bool anyPeer() const {
    for (const auto& p : peers)
      if (recordRuns(p)) return true;
    return false;
  }
  bool whole() const { return exists(state) && namespacesExist() && peersRun(); }
  bool gone() const { return !exists(state) && !anyNamespace() && !anyPeer(); }
};

std::unique_ptr<ScriptLab> up(pid_t owner) {
  auto o = testsupport::run({kScript, "up", "--owner", std::to_string(owner)});
  auto lab = std::make_unique<ScriptLab>();
  for (const auto& l : lines(o.out)) {
    if (l.rfind("LAB_ID=", 0) == 0) lab->id = l.substr(7);
    if (l.rfind("LAB_STATE=", 0) == 0) lab->state = l.substr(10);
  }
  if (o.status != 0 || lab->id.empty() || lab->state.empty()) {
    ADD_FAILURE() << "lab.sh up failed (status " << o.status << ")";
    return nullptr;
  }
  lab->namespaces = lines(readText(lab->state + "/namespaces"));
  lab->peers = lines(readText(lab->state + "/pids"));
  EXPECT_TRUE(recordRuns(lab->watchdog())) << lab->id << ": watchdog recorded as '"
                                          << lab->watchdog() << "'";
  return lab;
}

// Kills the lab's watchdog (PID first in its record), as SIGKILL of a test's process group
// or the OOM killer would.
void killWatchdog(const ScriptLab& lab) {
  pid_t pid = 0;
  std::istringstream(lab.watchdog()) >> pid;
  ASSERT_GT(pid, 0) << "no watchdog recorded for " << lab.id;
  killAndWait(pid);
}

TEST(LabLive, StartRemovesLabsWhoseOwnersEndedAndKeepsTheOthers) {
  if (!testsupport::isRoot())
    GTEST_SKIP() << "live network test skipped: the network lab needs root";

  // Left behind: owner and watchdog both killed.
  Sleeper deadOwner;
  auto left = up(deadOwner.pid());
  ASSERT_TRUE(left);
  // Kept: its owner runs on, though its watchdog was killed.
  Sleeper liveOwner;
  auto kept = up(liveOwner.pid());
  ASSERT_TRUE(kept);
  // Left behind too: the recorded owner's PID now belongs to a process that started at
  // another time (the PID was used again).
  auto reused = up(liveOwner.pid());
  ASSERT_TRUE(reused);
  const std::string ownerStart = startTime(liveOwner.pid());
  ASSERT_FALSE(ownerStart.empty());
  std::ofstream(reused->state + "/owner") << liveOwner.pid() << ' ' << std::stoll(ownerStart) + 1
                                          << '\n';

  // A namespace named as a lab's with no state, as a set-up whose state was lost leaves it.
  std::mt19937 rng(std::random_device{}());
  char orphanId[16];
  std::snprintf(orphanId, sizeof orphanId, "zl%08x", static_cast<unsigned>(rng()));
  const std::string orphan = std::string(orphanId) + "-sw";
  struct RemoveOrphan {
    const std::string& name;
    ~RemoveOrphan() {
      if (exists("/run/netns/" + name)) testsupport::run({"ip", "netns", "del", name});
    }
  } removeOrphan{orphan};
  {
    SweepLock lock;
    for (auto* lab : {left.get(), kept.get(), reused.get()}) {
      ASSERT_NO_FATAL_FAILURE(killWatchdog(*lab));
      ASSERT_TRUE(lab->whole()) << lab->id;
    }
    deadOwner.end();
    // Nothing cleans up by itself: the lab is still all there once its owner has ended.
    ASSERT_TRUE(left->whole()) << left->id;
    ASSERT_EQ(testsupport::run({"ip", "netns", "add", orphan}).status, 0);
  }

  auto next = up(::getpid());
  ASSERT_TRUE(next);

  EXPECT_TRUE(left->gone()) << left->id << ": state " << exists(left->state) << ", a namespace "
                            << left->anyNamespace() << ", a peer " << left->anyPeer();
  EXPECT_TRUE(reused->gone()) << reused->id << ": state " << exists(reused->state)
                              << ", a namespace " << reused->anyNamespace() << ", a peer "
                              << reused->anyPeer();
  EXPECT_FALSE(exists("/run/netns/" + orphan)) << orphan;
  EXPECT_TRUE(kept->whole()) << kept->id << " was touched although its owner runs";
  EXPECT_TRUE(next->whole()) << next->id;
}

// A record with a PID but no start time, as one read after its process had ended would be:
// by now the PID may belong to any process. Each row puts such a record into a lab's state,
// naming a process of the test's own, which must outlive the lab's removal.
struct StartlessRecord {
  const char* file;
  bool append;  // added to the peers listed in the file; else it replaces the file
};
const StartlessRecord kStartless[] = {
    {"pids", true},
    {"watchdog", false},
};

TEST(LabLive, NothingIsSignalledOnARecordWithoutAStartTime) {
  if (!testsupport::isRoot())
    GTEST_SKIP() << "live network test skipped: the network lab needs root";

  // Both ways a lab is removed: `lab.sh down`, and the sweep of the next `lab.sh up` once
  // the owner has ended (the watchdog's record names no process, so it counts as ended too).
  for (bool swept : {false, true}) {
    SCOPED_TRACE(swept ? "swept by the next lab.sh up" : "lab.sh down");
    Sleeper owner;
    auto lab = up(owner.pid());
    ASSERT_TRUE(lab);
    // Started before the lock is taken: a child forked meanwhile would hold it on.
    std::vector<std::unique_ptr<Sleeper>> bystanders;
    for (size_t i = 0; i < std::size(kStartless); ++i)
      bystanders.push_back(std::make_unique<Sleeper>());
    {
      SweepLock lock;
      ASSERT_NO_FATAL_FAILURE(killWatchdog(*lab));
      for (size_t i = 0; i < bystanders.size(); ++i)
        std::ofstream(lab->state + "/" + kStartless[i].file,
                      kStartless[i].append ? std::ios::app : std::ios::trunc)
            << bystanders[i]->pid() << " \n";
      if (swept) owner.end();
    }

    if (swept) {
      auto next = up(::getpid());
      ASSERT_TRUE(next);
      EXPECT_TRUE(next->whole()) << next->id;
    } else {
      EXPECT_EQ(testsupport::run({kScript, "down", lab->id}).status, 0) << lab->id;
    }

    EXPECT_TRUE(lab->gone()) << lab->id << ": state " << exists(lab->state) << ", a namespace "
                             << lab->anyNamespace() << ", a peer " << lab->anyPeer();
    for (size_t i = 0; i < bystanders.size(); ++i)
      EXPECT_FALSE(startTime(bystanders[i]->pid()).empty())
          << "process " << bystanders[i]->pid() << ", named in " << kStartless[i].file
          << " without a start time, was signalled";
  }
}

// A directory of the test's own, removed with everything in it when the object ends.
struct TempDir {
  std::string path;
  TempDir() {
    char name[] = "/tmp/zarvik-lab-test-XXXXXX";
    if (::mkdtemp(name)) path = name;
  }
  ~TempDir() {
    if (!path.empty()) std::filesystem::remove_all(path);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};

// Notes which process wrote which file on the mount that holds the labs' states, from the
// moment the object is made: each file closed after a write, with the PID that closed it.
class WriteWatch {
 public:
  WriteWatch() {
    std::error_code ignored;
    std::filesystem::create_directories(kStateRoot, ignored);
    // The queue is unlimited, so that the writes of other processes on the same mount cannot
    // crowd out the lab's; it only lives for one set-up.
    fd_ = ::fanotify_init(FAN_CLASS_NOTIF | FAN_CLOEXEC | FAN_NONBLOCK | FAN_UNLIMITED_QUEUE,
                          O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_LARGEFILE);
    if (fd_ >= 0 && ::fanotify_mark(fd_, FAN_MARK_ADD | FAN_MARK_MOUNT, FAN_CLOSE_WRITE,
                                    AT_FDCWD, kStateRoot.c_str()) != 0) {
      error_ = errno;
      ::close(fd_);
      fd_ = -1;
    } else if (fd_ < 0) {
      error_ = errno;
    }
  }
  ~WriteWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  WriteWatch(const WriteWatch&) = delete;
  WriteWatch& operator=(const WriteWatch&) = delete;
  bool watching() const { return fd_ >= 0; }
  std::string error() const { return std::strerror(error_); }

  // The PIDs that have written PATH so far (a file removed since still counts).
  std::vector<pid_t> writers(const std::string& path) {
    alignas(fanotify_event_metadata) char buf[16384];
    for (ssize_t n; (n = ::read(fd_, buf, sizeof buf)) > 0;) {
      for (auto* m = reinterpret_cast<fanotify_event_metadata*>(buf); FAN_EVENT_OK(m, n);
           m = FAN_EVENT_NEXT(m, n)) {
        if (m->fd < 0) continue;
        char target[PATH_MAX];
        ssize_t len = ::readlink(("/proc/self/fd/" + std::to_string(m->fd)).c_str(), target,
                                 sizeof target);
        ::close(m->fd);
        if (len <= 0) continue;
        std::string file(target, static_cast<size_t>(len));
        const std::string removed = " (deleted)";
        if (file.size() > removed.size() &&
            file.compare(file.size() - removed.size(), removed.size(), removed) == 0)
          file.resize(file.size() - removed.size());
        writes_.emplace_back(file, m->pid);
      }
    }
    std::vector<pid_t> out;
    for (const auto& [file, pid] : writes_)
      if (file == path) out.push_back(pid);
    return out;
  }

 private:
  int fd_ = -1;
  int error_ = 0;
  std::vector<std::pair<std::string, pid_t>> writes_;
};

TEST(LabLive, APeerThatEndsAtOnceIsRecordedAndFailsTheSetUp) {
  if (!testsupport::isRoot())
    GTEST_SKIP() << "live network test skipped: the network lab needs root";

  // A stand-in for dnsmasq, found first on PATH: it notes the lab's state directory (where
  // its output goes), its own PID and start time, and the lab's list of peers as it is when
  // the stand-in starts; then it ends. That its record is in the list then does not show on
  // its own that the peer wrote it before it became the stand-in: a record that the script
  // appended after starting the peer is there as well, long before the stand-in runs, which
  // takes the peer an exec of `ip netns exec` and one of the stand-in. So the writes of the
  // lab's files are watched too: the record must come from the peer's own process.
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  const std::string seen = dir.path + "/seen";
  std::ofstream(dir.path + "/dnsmasq") << "#!/bin/sh\n"
                                       << "state=$(dirname \"$(readlink /proc/$$/fd/1)\")\n"
                                       << "{ echo \"$state\"\n"
                                       << "  echo \"$$ $(cut -d' ' -f22 /proc/$$/stat)\"\n"
                                       << "  cat \"$state/pids\"; } >'" << seen << "'\n"
                                       << "echo 'stand-in dnsmasq ends here'\n"
                                       << "exit 1\n";
  ASSERT_EQ(::chmod((dir.path + "/dnsmasq").c_str(), 0755), 0);

  auto watch = std::make_unique<WriteWatch>();
  ASSERT_TRUE(watch->watching()) << "cannot watch the writes under " << kStateRoot << ": "
                                 << watch->error();
  const char* path = std::getenv("PATH");
  auto o = testsupport::run({"env", "PATH=" + dir.path + ":" + (path ? path : "/usr/sbin:/usr/bin"),
                             "/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", kScript, "up",
                             "--owner", std::to_string(::getpid())});
  ScriptLab built;  // a lab the set-up should not have finished is taken down all the same
  for (const auto& l : lines(o.out))
    if (l.rfind("LAB_ID=", 0) == 0) built.id = l.substr(7);

  const auto notes = lines(readText(seen));
  ASSERT_GE(notes.size(), 2u) << "the stand-in did not run:\n" << o.out;
  const std::string& state = notes[0];
  const std::string& self = notes[1];
  EXPECT_TRUE(std::find(notes.begin() + 2, notes.end(), self) != notes.end())
      << "the stand-in, " << self << ", was not in the list of peers when it started";
  const pid_t selfPid = std::stoi(self);
  const auto writers = watch->writers(state + "/pids");
  watch.reset();
  EXPECT_TRUE(std::find(writers.begin(), writers.end(), selfPid) != writers.end())
      << "the stand-in's record was written by another process, not by the peer itself "
      << "before it became the stand-in (the writers were " << testing::PrintToString(writers)
      << ")";

  ASSERT_NE(o.status, 0) << "the set-up went on without dnsmasq:\n" << o.out;
  EXPECT_NE(o.out.find("stand-in dnsmasq ends here"), std::string::npos)
      << "the failure does not show dnsmasq's output:\n" << o.out;
  ASSERT_EQ(state.rfind(kStateRoot, 0), 0u) << state;
  EXPECT_FALSE(exists(state)) << state << " was left behind";
  const std::string id = state.substr(kStateRoot.size());
  std::error_code none;
  for (const auto& e : std::filesystem::directory_iterator("/run/netns", none))
    EXPECT_NE(e.path().filename().string().rfind(id + "-", 0), 0u)
        << e.path() << " was left behind";
}

}  // namespace
