#pragma once
// Child processes of the tests (lab scripts, shell set-up commands, network peers): started
// without a shell of their own, read through a pipe, and stopped by their PID.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace testsupport {

// A running child process; argv[0] is looked up on PATH unless it holds a '/'. With
// pipeOutput its standard output comes to this process through a pipe, else it shares the
// test's output. A child still running when the object ends gets SIGTERM, and SIGKILL when
// it has not ended a second later.
class Process {
 public:
  explicit Process(const std::vector<std::string>& argv, bool pipeOutput = true);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool started() const { return pid_ > 0; }
  // The next line of output, or "" when none arrives within `limit`.
  std::string readLine(std::chrono::milliseconds limit);
  // The rest of the output, up to the point where the child closes it.
  std::string readAll();
  // Waits for the child to end: its exit status, or -1 when it did not start or was ended
  // by a signal.
  int wait();

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string pending_;
};

// Runs a program to its end: its exit status (-1 as for Process::wait) and standard output.
struct Output {
  int status = -1;
  std::string out;
};
Output run(const std::vector<std::string>& argv);

// Runs a shell command to its end with the test's own output; its exit status or -1.
int runShell(const std::string& command);

// True when the process runs as root (live network tests need it).
bool isRoot();

}  // namespace testsupport
