#pragma once
// CSV export of the device table: UTF-8 with byte-order mark, ";" separated, "\n" line ends.
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "engine/types.h"

namespace ui {

// One field as written: quoted when it holds ";", a double quote, CR or LF, starts with
// white space, or is exactly "\.".
std::string csvField(std::string_view s);
// Texts a device supplies itself (host name, page title, server, banner) that start with
// "=", "+", "-", "@", a tab or a carriage return would run as formulas in a spreadsheet:
// they get a leading apostrophe.
std::string guardFormula(std::string_view s);
// The whole file: BOM, header row, one row per device in the given order.
std::string csvDocument(const std::vector<engine::Device>& devices);
// "zar-scan-YYYY-MM-DD_HHMM.csv" for the given local time.
std::string csvFileName(std::time_t when);

}  // namespace ui
