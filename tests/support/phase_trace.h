#pragma once
// Lets a live test or a benchmark see every phase text a scanner sets, through the
// scanner's tracing hook (the program itself never sets it).
#include <functional>
#include <string>
#include <utility>

#include "engine/scanner.h"

namespace engine {
struct ScannerTestPeer {
  static void tracePhases(Scanner& s, std::function<void(const std::string&)> fn) {
    s.phaseTrace = std::move(fn);
  }
};
}  // namespace engine
