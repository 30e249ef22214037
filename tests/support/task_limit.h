#pragma once
// A task limit for tests that run in a child process of their own (a death-test child): the
// system refuses every new thread of the process, as under a per-user or control-group limit
// that a running scan has used up.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <system_error>
#include <thread>

namespace testsupport {

// Sets the per-user task limit's soft value to zero; root is not bound by it, so root becomes
// nobody first (for good: call this only in a child process). True when a new thread is then
// refused. The hard limit stays, so allowThreads can lift the limit again.
inline bool refuseThreads() {
  rlimit r{};
  if (getrlimit(RLIMIT_NPROC, &r) != 0) return false;
  r.rlim_cur = 0;
  if (setrlimit(RLIMIT_NPROC, &r) != 0) return false;
  if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return false;
  try {
    std::thread([] {}).join();
    return false;
  } catch (const std::system_error&) {
    return true;
  }
}

// Raises the soft limit to the hard one again.
inline void allowThreads() {
  rlimit r{};
  getrlimit(RLIMIT_NPROC, &r);
  r.rlim_cur = r.rlim_max;
  setrlimit(RLIMIT_NPROC, &r);
}

// Ends the child with a code and a line on standard error (what failed).
[[noreturn]] inline void childFails(int code, const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::fflush(stderr);
  _exit(code);
}

}  // namespace testsupport
