#pragma once
// Builds the "OUI2" vendor table (see oui/oui.h) from the IEEE registry CSV files: MA-L
// (24-bit prefixes), MA-M (28-bit), MA-S and IAB (36-bit).
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.h"

namespace ouigen {

// Parses CSV text (RFC 4180: fields in double quotes may hold commas, line breaks and doubled
// quotes; lines end in LF or CRLF) into rows of fields. An empty last line gives no row.
base::Result<std::vector<std::vector<std::string>>> parseCsv(std::string_view text);

// A vendor name with white space trimmed at both ends and every inner run of white space
// replaced by one blank (Unicode white space; invalid UTF-8 bytes become U+FFFD).
std::string normaliseName(std::string_view name);

struct Section {
  int width = 0;  // key bytes: 3, 4 or 5
  std::vector<std::pair<std::uint64_t, std::uint16_t>> records;  // key, name index
};

struct Tables {
  std::vector<std::string> names;
  Section s24{3, {}}, s28{4, {}}, s36{5, {}};
};

// Collects records; the first record of a key wins, later ones with the same key are dropped.
class Builder {
 public:
  // Adds the rows of one registry file (with its header row). label names the file in errors.
  base::Error addCsv(std::string_view text, std::string_view label);
  // Adds one assignment: registry "MA-L", "MA-M", "MA-S" or "IAB" and its hexadecimal prefix
  // (6, 7, 9 and 9 digits). Returns false for an unknown registry or malformed prefix. A name
  // that is empty after normalising adds nothing.
  bool add(std::string_view registry, std::string_view assignment, std::string_view name);
  // Records sorted by key; names numbered in byte order, each stored once.
  Tables build() const;
  std::size_t dropped() const { return dropped_; }

 private:
  struct Entry {
    std::uint64_t key;
    std::string name;
  };
  std::vector<Entry> entries_[3];  // 24, 28, 36 bits
  std::unordered_map<std::uint64_t, bool> seen_[3];
  std::size_t dropped_ = 0;
};

// The registry files that IEEE publishes, in the order the generator reads them (for a prefix
// listed twice, the first row wins).
inline constexpr const char* kRegistryFiles[] = {"oui.csv", "mam.csv", "oui36.csv", "iab.csv"};

// The paths of the registry files inside a folder, in kRegistryFiles order; fails naming the
// first file the folder lacks.
base::Result<std::vector<std::filesystem::path>> registryFiles(const std::filesystem::path& dir);

// The decompressed "OUI2" bytes; fails when the tables break a rule of the format (more than
// 65,536 names, keys not strictly ascending or too wide, a 28/36-bit key with a low nibble, a
// name index without a name, sizes beyond 32 bits).
base::Result<std::vector<std::uint8_t>> serialize(const Tables& t);

// One gzip stream (RFC 1952) with a fixed time stamp (0) so that equal input gives equal output.
base::Result<std::vector<std::uint8_t>> gzip(std::span<const std::uint8_t> data);

}  // namespace ouigen
