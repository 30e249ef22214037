#pragma once
// What the threads of this process are doing, read from /proc: lets a test wait until a thread
// it cannot reach otherwise has come to a blocking wait (for a semaphore's slot, a hand-over),
// in place of a sleep that stands for that state.
#include <sys/syscall.h>
#include <unistd.h>

#include <dirent.h>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace testsupport {

// The ids of the threads of this process.
inline std::set<pid_t> threadIds() {
  std::set<pid_t> out;
  if (DIR* d = ::opendir("/proc/self/task")) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') out.insert(static_cast<pid_t>(std::stol(e->d_name)));
    ::closedir(d);
  }
  return out;
}

// The calling thread's id.
inline pid_t ownThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// Whether thread `tid` of this process sleeps in a futex wait (a mutex or a condition
// variable): it is in the sleeping state (not merely woken and not yet run) inside the futex
// system call. False when the thread has ended or /proc does not tell.
inline bool asleepOnFutex(pid_t tid) {
  const std::string dir = "/proc/self/task/" + std::to_string(tid);
  std::ifstream stat(dir + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const auto close = line.rfind(')');  // the name in parentheses may hold spaces
  if (close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'S') return false;
  std::ifstream sys(dir + "/syscall");
  long nr = -1;
  if (!(sys >> nr)) return false;
  return nr == SYS_futex;
}

}  // namespace testsupport
