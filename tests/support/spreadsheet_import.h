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
// dialog with its default separators ticked; with "," alone it is a spreadsheet in a locale
// whose list separator is the comma.
// `lenient` reads as a spreadsheet does what is malformed for the strict reading: text after a
// quoted part is appended to its cell, and a quote left open takes the rest of the document.
// A reader that splits at a separator the document does not use meets such cells all the time.
inline bool readCells(std::string_view doc, std::string_view separators,
                      std::vector<std::vector<std::string>>& rows, bool lenient = false) {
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
        if (i >= doc.size()) {
          if (!lenient) return false;
          endCell();
          rows.push_back(std::move(row));
          return true;
        }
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
      if (!lenient && i < doc.size() && separators.find(doc[i]) == std::string_view::npos &&
          doc[i] != '\n' && doc[i] != '\r')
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
  if (lenient && !(row.empty() && atStart && cell.empty())) {
    endCell();
    rows.push_back(std::move(row));
    return true;
  }
  return row.empty() && atStart && cell.empty();
}

// True when a spreadsheet may take the cell for a formula: it starts with one of = + - @ Tab
// CR, or does so once leading control characters (U+0000-U+001F, U+007F-U+009F) and white
// space are dropped or trimmed. With `pastQuotes`, leading double quotes are passed over too,
// as a reader that takes a quote at a cell's start for an empty quoted part may do.
inline bool readsAsFormula(std::string_view cell, bool pastQuotes = false) {
  if (cell.starts_with('\t') || cell.starts_with('\r')) return true;
  for (char32_t c : base::decodeUtf8(cell)) {
    if (c == '\t' || c == '\r') return true;
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || base::isSpace(c) || (pastQuotes && c == '"'))
      continue;
    return c == '=' || c == '+' || c == '-' || c == '@';
  }
  return false;
}

// Every reading a spreadsheet may make of the export: split at ";" alone (its own format), at
// ",", ";" and tabs, and at "," alone. The last one runs across the quoting of the fields.
struct Import {
  const char* separators;
  bool lenient;
  bool pastQuotes;
};
inline constexpr Import kImports[] = {{";", false, false}, {",;\t", false, false}, {",", true, true}};

// True when `cell` reads as `text` behind the formula guard: `text` with apostrophes added, at
// most one at its start and one right after each of its commas and line breaks.
inline bool guardedFormOf(std::string_view cell, std::string_view text) {
  std::size_t i = 0, j = 0;
  std::size_t slotUsed = std::string_view::npos;  // the text position that got its apostrophe
  while (j < cell.size()) {
    const bool slot = i == 0 || text[i - 1] == ',' || text[i - 1] == '\n' || text[i - 1] == '\r';
    if (slot && slotUsed != i && cell[j] == '\'' && (i == text.size() || text[i] != '\'')) {
      slotUsed = i;
      ++j;
      continue;
    }
    if (i == text.size() || cell[j] != text[i]) return false;
    ++i;
    ++j;
  }
  return i == text.size();
}

}  // namespace testsupport
