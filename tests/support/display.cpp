#include "tests/support/display.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace testsupport {

namespace {

#if defined(__SANITIZE_ADDRESS__)
// Mesa unloads its driver when a display closes; the blocks that the driver's globals held then
// read as leaks at exit, in a module that no longer exists, so no suppression can name it. In
// the sanitizer build the software driver (next to libGLX, in dri/) stays loaded for the life
// of the test process: its blocks stay reachable, and a real leak in it is reported with its
// module name (tests/sanitize/lsan.supp).
void keepGlDriverLoaded() {
  std::string dir;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        const std::string name = info->dlpi_name ? info->dlpi_name : "";
        const auto slash = name.rfind('/');
        if (slash != std::string::npos && name.compare(slash + 1, 9, "libGLX.so") == 0) {
          *static_cast<std::string*>(data) = name.substr(0, slash);
          return 1;
        }
        return 0;
      },
      &dir);
  if (!dir.empty()) dlopen((dir + "/dri/swrast_dri.so").c_str(), RTLD_NOW | RTLD_NODELETE);
}
#else
void keepGlDriverLoaded() {}
#endif

}  // namespace

std::string PrivateDisplay::start() {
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
  keepGlDriverLoaded();
  setenv("DISPLAY", (":" + num).c_str(), 1);
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  setenv("MESA_GL_VERSION_OVERRIDE", "2.1", 1);
  setenv("MESA_GLSL_VERSION_OVERRIDE", "120", 1);
  return {};
}

void PrivateDisplay::stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
}

void DisplayTest::SetUpTestSuite() {
  display_ = new PrivateDisplay;
  startError_ = display_->start();
}

void DisplayTest::TearDownTestSuite() {
  delete display_;
  display_ = nullptr;
}

void DisplayTest::startApp(const std::string& id) {
  if (!startError_.empty()) GTEST_SKIP() << "no virtual display: " << startError_;
  auto app = tk::App::create(id);
  ASSERT_TRUE(app.ok()) << app.err.message();
  app_ = app.value;
}

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void expectGolden(const tk::Bitmap& shot, const std::string& dump, const std::string& base,
                  PixelTolerance tolerance) {
  const std::string png = base + ".png", dumpFile = base + ".dump";
  if (const char* u = std::getenv("ZARVIK_UPDATE_GOLDEN"); u && std::string(u) == "1") {
    ASSERT_FALSE(tk::writePng(png, shot));
    std::ofstream(dumpFile, std::ios::binary) << dump;
  }
  EXPECT_EQ(dump, readFile(dumpFile)) << "drawn objects differ from " << dumpFile;
  auto golden = tk::readPng(png);
  ASSERT_TRUE(golden.ok()) << golden.err.message();
  ASSERT_EQ(golden.value.width, shot.width);
  ASSERT_EQ(golden.value.height, shot.height);
  size_t bad = 0;
  for (size_t i = 0; i < shot.rgba.size(); ++i)
    if (std::abs(int(shot.rgba[i]) - int(golden.value.rgba[i])) > tolerance.channel) ++bad;
  const size_t allowed = shot.rgba.size() / tolerance.oneIn;
  EXPECT_LT(bad, allowed) << "pixels differ from " << png;
  if (bad >= allowed) {
    const std::string name = base.substr(base.find_last_of('/') + 1);
    tk::writePng(::testing::TempDir() + "/" + name + "_actual.png", shot);
  }
}

}  // namespace testsupport
