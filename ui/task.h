#pragma once
// Detached background tasks of the user interface.
#include <functional>
#include <system_error>
#include <thread>
#include <utility>

namespace ui {

// Runs fn on a detached thread of its own. False, and fn not run, when the system refuses one
// more thread (a per-user or control-group task limit): the caller decides what stands in.
inline bool startTask(std::function<void()> fn) {
  try {
    std::thread(std::move(fn)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace ui
