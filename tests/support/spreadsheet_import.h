#pragma once
// How a spreadsheet reads the CSV export back, for the tests of the export and its fuzz target.
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"

namespace testsupport {

// Reads a document (without its byte-order mark) into rows of cells, split at every character
// of `separators`. A double quote opens a quoted cell only at the start of a cell, where "" is
// one quote and the separators are text; elsewhere a double quote is text. CR, LF and CR LF
// outside quotes end a row. False when the document is malformed: a quoted cell not closed or
// followed by anything but a separator or a line end, or a last row without its line end.
// With ";" alone this is the export's own format; with ",;\t" it is LibreOffice's text-import
// dialog with its default separators ticked.
inline bool readCells(std::string_view doc, std::string_view separators,
                      std::vector<std::vector<std::string>>& rows) {
  std::vector<std::string> row;
  std::string cell;
  bool atStart = true;  // nothing of the current cell read yet
  auto endCell = [&] {
    row.push_back(std::move(cell));
    cell.clear();
    atStart = true;
  };
  std::size_t i = 0;
  while (i < doc.size()) {
    const char c = doc[i];
    if (c == '"' && atStart) {
      for (++i;; ++i) {
        if (i >= doc.size()) return false;
        if (doc[i] != '"') {
          cell += doc[i];
        } else if (i + 1 < doc.size() && doc[i + 1] == '"') {
          cell += '"';
          ++i;
        } else {
          break;
        }
      }
      ++i;
      if (i < doc.size() && separators.find(doc[i]) == std::string_view::npos && doc[i] != '\n' &&
          doc[i] != '\r')
        return false;
      atStart = false;
      continue;
    }
    if (separators.find(c) != std::string_view::npos) {
      endCell();
    } else if (c == '\n' || c == '\r') {
      endCell();
      rows.push_back(std::move(row));
      row.clear();
      if (c == '\r' && i + 1 < doc.size() && doc[i + 1] == '\n') ++i;
    } else {
      cell += c;
      atStart = false;
    }
    ++i;
  }
  return row.empty() && atStart && cell.empty();
}

// True when a spreadsheet may take the cell for a formula: it starts with one of = + - @ Tab
// CR, or does so once leading control characters (U+0000-U+001F, U+007F-U+009F) and white
// space are dropped or trimmed.
inline bool readsAsFormula(std::string_view cell) {
  if (cell.starts_with('\t') || cell.starts_with('\r')) return true;
  for (char32_t c : base::decodeUtf8(cell)) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || base::isSpace(c)) continue;
    return c == '=' || c == '+' || c == '-' || c == '@';
  }
  return false;
}

}  // namespace testsupport
