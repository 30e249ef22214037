#pragma once
// The timeout to give poll() for a wait that ends at a point in time.
#include <algorithm>
#include <chrono>
#include <cstdint>

namespace base {

// Milliseconds until `deadline`, rounded up so that the wait never ends before it; 0 once it
// has passed, at most about 12 days (what an int holds with room to spare).
inline int pollMsUntil(std::chrono::steady_clock::time_point deadline) {
  const auto left = deadline - std::chrono::steady_clock::now();
  if (left <= left.zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<int>(std::min<int64_t>(ms, int64_t{1} << 30));
}

}  // namespace base
