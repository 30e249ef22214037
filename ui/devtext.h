#pragma once
// What a device list row reads: labels derived for devices the engine has not typed,
// the type line, and small text helpers. Pure; safe on any thread.
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/types.h"

namespace ui {

// (label, category key) for a device, first match of: stored type (or own address),
// strong vendor rules, host-name rules, weak vendor rules, short host name.
std::pair<std::string, std::string> vendorGuess(const engine::Device& d);
// The type line of a list row.
std::string deviceTypeText(const engine::Device& d);
// The first text that is not blank, unchanged; "" when none.
std::string firstNonEmpty(std::initializer_list<std::string_view> texts);
// The texts that are not empty, in order (no trimming).
std::vector<std::string> nonEmpty(std::initializer_list<std::string_view> texts);
std::string join(const std::vector<std::string>& parts, std::string_view sep);

}  // namespace ui
