#pragma once
// Test support for everything drawn on screen: a private Xvfb per test process, a fixture that
// starts it once per test suite, the event-loop wait, and the comparison of a captured window
// with its golden picture and golden dump.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>

#include "toolkit/app.h"

namespace testsupport {

// Starts a private Xvfb and points DISPLAY at it, so that the render tests run the same on a
// desktop, in CI (no display, root) and under ctest -j. Rendering goes through Mesa's software
// rasteriser with the context limited to OpenGL 2.1. The server ends with the object (and with
// the test process, also when that crashes).
class PrivateDisplay {
 public:
  PrivateDisplay() = default;
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;
  ~PrivateDisplay() { stop(); }

  // Empty text on success, else why Xvfb could not start.
  std::string start();
  void stop();

 private:
  pid_t pid_ = -1;
};

// Runs the application's loop until cond holds or `seconds` have passed; false on time-out.
template <class F>
bool runUntil(tk::App& app, F cond, double seconds = 5) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    if (!app.Step(0.02)) return cond();
  }
  return true;
}

// One private display per test suite; each test gets an application of its own. A fixture's
// SetUp calls startApp(id) first and returns when app_ stays empty (the test is then skipped).
class DisplayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  // Skips the test when the display did not start; otherwise creates app_.
  void startApp(const std::string& id);
  void TearDown() override { app_.reset(); }

  template <class F>
  bool runUntil(F cond, double seconds = 5) {
    return testsupport::runUntil(*app_, cond, seconds);
  }

  std::shared_ptr<tk::App> app_;

 private:
  static inline PrivateDisplay* display_ = nullptr;
  static inline std::string startError_;
};

// The whole content of a file ("" when it cannot be read).
std::string readFile(const std::string& path);

// How far a picture may stray from its golden one: a channel may differ by up to `channel`
// steps, and fewer than one channel in `oneIn` by more.
struct PixelTolerance {
  int channel = 8;
  size_t oneIn = 2000;
};

// Compares a captured picture and dump with <base>.png and <base>.dump. With
// ZARVIK_UPDATE_GOLDEN=1 the golden files are rewritten first (after a deliberate change of
// look). A differing picture is saved to the test's temporary folder as <name>_actual.png.
void expectGolden(const tk::Bitmap& shot, const std::string& dump, const std::string& base,
                  PixelTolerance tolerance = {});

}  // namespace testsupport
