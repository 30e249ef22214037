#pragma once
// Detached background threads that never end the process when the system refuses one.
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "base/error.h"

namespace base {

// Runs fn on a detached thread of its own. An error, and fn not run, when the system refuses
// one more thread (a per-user or control-group task limit): the caller decides what stands in.
inline Error startDetached(std::function<void()> fn) {
  try {
    std::thread(std::move(fn)).detach();
    return {};
  } catch (const std::system_error& e) {
    const std::string why = e.what();
    return Error(why.empty() ? "no thread to be had" : why);
  }
}

}  // namespace base
