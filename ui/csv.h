#pragma once
// CSV export of the device table: UTF-8 with byte-order mark, ";" separated, "\n" line ends.
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "engine/types.h"

namespace ui {

// One field as written: quoted when it holds ";", ",", a tab, a double quote, CR or LF, starts
// with white space, or is exactly "\.".
std::string csvField(std::string_view s);
// A text that starts with "=", "+", "-", "@", a tab or a carriage return would run as a
// formula in a spreadsheet: it gets a leading apostrophe. The text is judged as a spreadsheet
// reads it: leading control characters (U+0000-U+001F, U+007F-U+009F) and white space are
// passed over, so "\0=HYPERLINK(...)" and " =1+1" are guarded as well. The text after each
// comma and each line break is judged the same way, double quotes passed over too, since a
// reader that splits at "," alone starts a cell there: "a,=1" becomes "a,'=1". Nothing else of
// the text changes.
std::string guardFormula(std::string_view s);
// One cell of the file. A text that a device, the network or the system supplied (type,
// vendor, host name, title, server, banner, URL, adapter name) passes the formula guard first,
// and the quoting is decided on the guarded text.
std::string csvCell(std::string_view s, bool fromOutside);
// The whole file: BOM, header row, one row per device in the given order.
std::string csvDocument(const std::vector<engine::Device>& devices);
// "zar-scan-YYYY-MM-DD_HHMM.csv" for the given local time.
std::string csvFileName(std::time_t when);

}  // namespace ui
