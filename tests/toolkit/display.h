#pragma once
// Starts a private Xvfb for the tests of one process and points DISPLAY at it, so that the
// render tests run the same on a desktop, in CI (no display, root) and under ctest -j.
// Rendering goes through Mesa's software rasteriser with the context limited to OpenGL 2.1.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

class PrivateDisplay {
 public:
  // Empty text on success, else why Xvfb could not start.
  std::string start() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return "pipe failed";
    pid_ = fork();
    if (pid_ < 0) return "fork failed";
    if (pid_ == 0) {
      // Child: Xvfb picks a free display number and writes it to the pipe. It ends with the
      // test process, also when that crashes.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      dup2(fds[1], 3);
      int devnull = open("/dev/null", O_RDWR);
      dup2(devnull, 1);
      dup2(devnull, 2);
      execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1600x1200x24", "-nolisten", "tcp", "-noreset",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string num;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') num.push_back(c);
    close(fds[0]);
    if (num.empty()) {
      stop();
      return "Xvfb did not start (is the xvfb package installed?)";
    }
    setenv("DISPLAY", (":" + num).c_str(), 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    setenv("MESA_GL_VERSION_OVERRIDE", "2.1", 1);
    setenv("MESA_GLSL_VERSION_OVERRIDE", "120", 1);
    return {};
  }

  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

  ~PrivateDisplay() { stop(); }

 private:
  pid_t pid_ = -1;
};
