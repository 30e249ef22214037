#pragma once
// What a device list row reads: labels derived for devices the engine has not typed,
// the type line, and small text helpers. Pure; safe on any thread.
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/types.h"
#include "ui/palette.h"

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
// The strip colour of a status: colNew for "new" and "back", colOffline for "offline",
// colOnline for anything else.
Color statusColor(std::string_view status);
// The category a list row shows: the stored one, else the guessed one, else "web" for a device
// with a web port and "unknown" otherwise.
std::string rowCategory(const engine::Device& d);
// The detail line of a list row: "offline seit HH:MM:SS" for an offline device; for a device
// without a web port its banner, or "keine offenen Ports" when no port is open; otherwise the
// first of title, Server value, banner and detail text that is not blank.
std::string rowDetailText(const engine::Device& d);
// Unix milliseconds as local clock time "HH:MM:SS".
std::string clockTime(int64_t unixMs);
std::string join(const std::vector<std::string>& parts, std::string_view sep);

}  // namespace ui
