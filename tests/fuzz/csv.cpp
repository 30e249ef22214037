// The CSV export: the texts of one device (fields separated by 0x1E; the first one holds the
// port numbers as bytes, the ninth a text for the guard alone, the tenth the adapter name),
// written as a document and read back: as written (split at ";"), as LibreOffice's import
// dialog reads it by default (split at ",", ";" and tabs), and split at "," alone.
#include "base/text.h"
#include "tests/fuzz/fuzz.h"
#include "tests/support/spreadsheet_import.h"
#include "ui/csv.h"

namespace {

// A text without any character that can start a formula needs no guard.
bool mayStartFormula(std::string_view s) {
  return s.find_first_of("=+-@\t\r") != std::string_view::npos;
}

}  // namespace

FUZZ_TARGET(csv) {
  const auto f = fuzz::fields(fuzz::text(data, size), 10);
  // Texts are stored well-formed; the export writes them as they are.
  auto well = [](std::string_view s) { return base::encodeUtf8(base::decodeUtf8(s)); };
  engine::Device d;
  d.Status = "online";
  d.IP = "192.0.2.7";
  d.MAC = "02:00:00:00:00:07";
  d.Iface = f[9].empty() ? std::string("eth0") : well(f[9]);
  for (unsigned char b : f[0]) d.Ports.push_back(b);
  d.Vendor = well(f[1]);
  d.Hostname = well(f[2]);
  d.Type = well(f[3]);
  d.Title = well(f[4]);
  d.Server = well(f[5]);
  d.Banner = well(f[6]);
  d.URL = well(f[7]);
  const std::string single = well(f[8]);

  const std::string doc = ui::csvDocument({d, d});
  FUZZ_CHECK(doc.starts_with("\xEF\xBB\xBF"), "the document starts with the byte-order mark");
  FUZZ_CHECK(base::validUtf8(doc), "the document is well-formed UTF-8");
  std::vector<std::vector<std::string>> rows;
  FUZZ_CHECK(testsupport::readCells(std::string_view(doc).substr(3), ";", rows),
             "the document reads back");
  FUZZ_CHECK(rows.size() == 3, "a header row and one row per device");
  const std::string* texts[] = {&d.Vendor, &d.Hostname, &d.Type, &d.Title, &d.Server,
                                &d.Banner, &d.URL,      &d.Iface};
  const int columns[] = {3, 4, 6, 7, 8, 9, 10, 11};
  for (std::size_t r = 1; r < rows.size(); ++r) {
    FUZZ_CHECK(rows[r].size() == 12, "twelve fields per row");
    FUZZ_CHECK(rows[r][0] == d.Status && rows[r][1] == d.IP && rows[r][2] == d.MAC,
               "fixed fields read back unchanged");
    for (const std::string& cell : rows[r])
      FUZZ_CHECK(!testsupport::readsAsFormula(cell),
                 "no cell reads as a formula, as a spreadsheet reads it");
    for (std::size_t k = 0; k < std::size(columns); ++k) {
      const std::string& got = rows[r][columns[k]];
      FUZZ_CHECK(testsupport::guardedFormOf(got, *texts[k]), "a device text reads back");
      if (!mayStartFormula(*texts[k]))
        FUZZ_CHECK(got == *texts[k], "a harmless text is written unchanged");
    }
  }

  // Split at "," and tabs as well, where a quote opens a quoted cell only at a cell's start: no
  // piece of a field starts a cell of its own, so no cell reads as a formula and the rows read
  // as above.
  std::vector<std::vector<std::string>> imported;
  FUZZ_CHECK(testsupport::readCells(std::string_view(doc).substr(3), ",;\t", imported),
             "the document imports split at \",\", \";\" and tabs");
  for (const auto& row : imported)
    for (const std::string& cell : row)
      FUZZ_CHECK(!testsupport::readsAsFormula(cell),
                 "no cell reads as a formula when split at \",\", \";\" and tabs");
  FUZZ_CHECK(imported == rows, "split at \",\", \";\" and tabs, the rows read the same cells");

  // Split at "," alone, a cell starts after every comma of a field, and the reading runs across
  // the fields' quoting: still no cell reads as a formula, past leading quotes too.
  std::vector<std::vector<std::string>> commas;
  FUZZ_CHECK(testsupport::readCells(std::string_view(doc).substr(3), ",", commas, true),
             "the document imports split at \",\" alone");
  for (const auto& row : commas)
    for (const std::string& cell : row)
      FUZZ_CHECK(!testsupport::readsAsFormula(cell, true),
                 "no cell reads as a formula when split at \",\" alone");

  // One field alone.
  std::vector<std::vector<std::string>> one;
  for (const char* separators : {";", ",;\t"}) {
    one.clear();
    FUZZ_CHECK(testsupport::readCells(ui::csvField(single) + "\n", separators, one) &&
                   one.size() == 1 && one[0].size() == 1 && one[0][0] == single,
               "a field reads back as it was");
  }
  const std::string guarded = ui::guardFormula(single);
  FUZZ_CHECK(!testsupport::readsAsFormula(guarded) && testsupport::guardedFormOf(guarded, single),
             "the guard adds apostrophes only at the start and right after commas");
  for (std::size_t at = guarded.find_first_of(",\n\r"); at != std::string::npos;
       at = guarded.find_first_of(",\n\r", at + 1)) {
    if (guarded[at] == '\r' && at + 1 < guarded.size() && guarded[at + 1] == '\n') continue;
    FUZZ_CHECK(!testsupport::readsAsFormula(std::string_view(guarded).substr(at + 1), true),
               "no text after a comma or a line break reads as a formula");
  }
  FUZZ_CHECK(guarded == single || mayStartFormula(single), "the guard leaves a harmless text alone");
  return 0;
}
