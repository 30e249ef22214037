#pragma once
// Toolkit-internal shared state (not part of the public interface).
#include <atomic>

namespace tk::internal {

// Set by every invalidation; the event loop draws a frame and clears it.
extern std::atomic<bool> g_dirty;

}  // namespace tk::internal
