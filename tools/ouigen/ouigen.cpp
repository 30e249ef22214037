#include "tools/ouigen/ouigen.h"

#include <zlib.h>

#include <algorithm>
#include <map>

#include "base/text.h"

namespace ouigen {

base::Result<std::vector<std::vector<std::string>>> parseCsv(std::string_view text) {
  using Rows = std::vector<std::vector<std::string>>;
  Rows rows;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false;      // inside a quoted field
  bool wasQuoted = false;   // the current field was quoted (only a separator may follow)
  bool rowStarted = false;
  std::size_t line = 1;
  auto endField = [&] {
    row.push_back(std::move(field));
    field.clear();
    wasQuoted = false;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      if (c == '"') {
        if (i + 1 < text.size() && text[i + 1] == '"') {
          field += '"';
          ++i;
        } else {
          quoted = false;
          wasQuoted = true;
        }
      } else {
        if (c == '\n') ++line;
        field += c;
      }
      continue;
    }
    if (c == ',') {
      endField();
      rowStarted = true;
    } else if (c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
      if (c == '\r') ++i;
      endField();
      rows.push_back(std::move(row));
      row.clear();
      rowStarted = false;
      ++line;
    } else if (c == '"' && field.empty() && !wasQuoted) {
      quoted = true;
      rowStarted = true;
    } else if (wasQuoted) {
      return base::Result<Rows>::fail("line " + std::to_string(line) +
                                      ": text after a closing quote");
    } else {
      field += c;
      rowStarted = true;
    }
  }
  if (quoted) return base::Result<Rows>::fail("line " + std::to_string(line) + ": unclosed quote");
  if (rowStarted || !field.empty() || wasQuoted) {
    endField();
    rows.push_back(std::move(row));
  }
  return {std::move(rows), {}};
}

std::string normaliseName(std::string_view name) {
  std::string out;
  for (std::string_view w : base::splitSpace(name)) {
    if (!out.empty()) out += ' ';
    // Re-encoding replaces invalid bytes so that the table holds only valid UTF-8.
    out += base::encodeUtf8(base::decodeUtf8(w));
  }
  return out;
}

bool Builder::add(std::string_view registry, std::string_view assignment, std::string_view name) {
  int section;
  std::size_t digits;
  if (registry == "MA-L") {
    section = 0, digits = 6;
  } else if (registry == "MA-M") {
    section = 1, digits = 7;
  } else if (registry == "MA-S" || registry == "IAB") {
    section = 2, digits = 9;
  } else {
    return false;
  }
  if (assignment.size() != digits) return false;
  std::uint64_t key = 0;
  for (char c : assignment) {
    int d = (c >= '0' && c <= '9')   ? c - '0'
            : (c >= 'A' && c <= 'F') ? c - 'A' + 10
            : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                     : -1;
    if (d < 0) return false;
    key = key << 4 | std::uint64_t(d);
  }
  if (section > 0) key <<= 4;  // 28 and 36 bits fill 4 and 5 bytes with a zero nibble
  std::string n = normaliseName(name);
  if (n.empty()) return true;
  if (!seen_[section].emplace(key, true).second) {
    ++dropped_;
    return true;
  }
  entries_[section].push_back({key, std::move(n)});
  return true;
}

base::Error Builder::addCsv(std::string_view text, std::string_view label) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  auto parsed = parseCsv(text);
  if (!parsed.ok()) return base::Error(std::string(label) + ": " + parsed.err.text);
  const auto& rows = parsed.value;
  if (rows.empty() || rows[0].size() < 3 || rows[0][0] != "Registry" ||
      rows[0][1] != "Assignment") {
    return base::Error(std::string(label) + ": not an IEEE registry file (header row missing)");
  }
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const auto& r = rows[i];
    if (r.size() == 1 && r[0].empty()) continue;  // blank line
    if (r.size() < 3 || !add(r[0], r[1], r[2])) {
      return base::Error(std::string(label) + ": row " + std::to_string(i + 1) +
                         ": not a registry assignment");
    }
  }
  return {};
}

Tables Builder::build() const {
  Tables t;
  std::map<std::string, std::uint32_t> index;  // byte order numbers the names
  for (const auto& section : entries_) {
    for (const Entry& e : section) index.emplace(e.name, 0);
  }
  std::uint32_t next = 0;
  for (auto& [name, i] : index) {
    i = next++;
    t.names.push_back(name);
  }
  Section* out[3] = {&t.s24, &t.s28, &t.s36};
  for (int s = 0; s < 3; ++s) {
    for (const Entry& e : entries_[s]) {
      // Truncation shows up in serialize's check of the name count.
      out[s]->records.emplace_back(e.key, static_cast<std::uint16_t>(index[e.name]));
    }
    std::sort(out[s]->records.begin(), out[s]->records.end());
  }
  return t;
}

base::Result<std::vector<std::filesystem::path>> registryFiles(const std::filesystem::path& dir) {
  using R = base::Result<std::vector<std::filesystem::path>>;
  std::vector<std::filesystem::path> out;
  for (const char* name : kRegistryFiles) {
    std::error_code ec;
    std::filesystem::path p = dir / name;
    if (!std::filesystem::is_regular_file(p, ec)) return R::fail(dir.string() + " has no " + name);
    out.push_back(std::move(p));
  }
  return {std::move(out), {}};
}

namespace {

void putLe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

base::Result<std::vector<std::uint8_t>> serialize(const Tables& t) {
  using R = base::Result<std::vector<std::uint8_t>>;
  if (t.names.size() > 65536) {
    return R::fail(std::to_string(t.names.size()) + " names; the format holds at most 65536");
  }
  std::uint64_t blobLen = 0;
  for (const auto& n : t.names) blobLen += n.size();
  if (blobLen > 0xFFFFFFFFu) return R::fail("name blob larger than 4 GiB");
  const Section* sections[3] = {&t.s24, &t.s28, &t.s36};
  const int widths[3] = {3, 4, 5};
  for (int s = 0; s < 3; ++s) {
    const Section& sec = *sections[s];
    if (sec.width != widths[s]) return R::fail("section " + std::to_string(s) + " has a wrong width");
    if (sec.records.size() > 0x7FFFFFFF) return R::fail("too many records");
    for (std::size_t i = 0; i < sec.records.size(); ++i) {
      auto [key, name] = sec.records[i];
      if (key >> (8 * sec.width)) return R::fail("key wider than its section");
      if (s > 0 && (key & 0xF)) return R::fail("28/36-bit key with a non-zero low nibble");
      if (name >= t.names.size()) return R::fail("name index without a name");
      if (i > 0 && sec.records[i - 1].first >= key) {
        return R::fail(sec.records[i - 1].first == key ? "duplicate key" : "keys not sorted");
      }
    }
  }
  std::vector<std::uint8_t> out;
  out.insert(out.end(), {'O', 'U', 'I', '2'});
  putLe32(out, static_cast<std::uint32_t>(t.s24.records.size()));
  putLe32(out, static_cast<std::uint32_t>(t.s28.records.size()));
  putLe32(out, static_cast<std::uint32_t>(t.s36.records.size()));
  putLe32(out, static_cast<std::uint32_t>(t.names.size()));
  std::uint32_t off = 0;
  putLe32(out, 0);
  for (const auto& n : t.names) {
    off += static_cast<std::uint32_t>(n.size());
    putLe32(out, off);
  }
  for (const auto& n : t.names) out.insert(out.end(), n.begin(), n.end());
  for (const Section* sec : sections) {
    for (auto [key, name] : sec->records) {
      for (int b = sec->width - 1; b >= 0; --b) out.push_back(static_cast<std::uint8_t>(key >> (8 * b)));
      out.push_back(static_cast<std::uint8_t>(name));
      out.push_back(static_cast<std::uint8_t>(name >> 8));
    }
  }
  return {std::move(out), {}};
}

base::Result<std::vector<std::uint8_t>> gzip(std::span<const std::uint8_t> data) {
  using R = base::Result<std::vector<std::uint8_t>>;
  if (data.size() > 0xFFFFFFFFu) return R::fail("input too large");
  z_stream zs{};
  if (deflateInit2(&zs, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    return R::fail("deflateInit2 failed");
  }
  gz_header header{};
  header.time = 0;  // fixed, so the output depends on the data alone
  header.os = 3;    // Unix
  deflateSetHeader(&zs, &header);
  std::vector<std::uint8_t> out(deflateBound(&zs, static_cast<uLong>(data.size())) + 64);
  zs.next_in = const_cast<Bytef*>(data.data());
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) return R::fail("deflate failed");
  return {std::move(out), {}};
}

}  // namespace ouigen
