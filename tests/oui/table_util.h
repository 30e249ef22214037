#pragma once
// Small "OUI2" tables for tests, laid out byte by byte, and gzip compression for them.
#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace testutil {

struct Rec {
  int width;           // key bytes: 3, 4 or 5
  std::uint64_t key;   // big-endian key value, e.g. 0x0055DA10 for 28 bits
  std::uint16_t name;  // name index
};

inline void le32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The decompressed table; records must be given in key order within each width.
inline std::vector<std::uint8_t> rawTable(const std::vector<std::string>& names,
                                          const std::vector<Rec>& recs) {
  std::vector<std::uint8_t> out = {'O', 'U', 'I', '2'};
  for (int w : {3, 4, 5}) {
    std::uint32_t n = 0;
    for (const auto& r : recs) n += r.width == w;
    le32(out, n);
  }
  le32(out, static_cast<std::uint32_t>(names.size()));
  std::uint32_t off = 0;
  le32(out, 0);
  for (const auto& n : names) le32(out, off += static_cast<std::uint32_t>(n.size()));
  for (const auto& n : names) out.insert(out.end(), n.begin(), n.end());
  for (int w : {3, 4, 5}) {
    for (const auto& r : recs) {
      if (r.width != w) continue;
      for (int b = w - 1; b >= 0; --b) out.push_back(static_cast<std::uint8_t>(r.key >> (8 * b)));
      out.push_back(static_cast<std::uint8_t>(r.name));
      out.push_back(static_cast<std::uint8_t>(r.name >> 8));
    }
  }
  return out;
}

inline std::vector<std::uint8_t> gzipBytes(const std::vector<std::uint8_t>& raw) {
  z_stream zs{};
  if (deflateInit2(&zs, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  std::vector<std::uint8_t> out(deflateBound(&zs, raw.size()) + 64);
  zs.next_in = const_cast<Bytef*>(raw.data());
  zs.avail_in = static_cast<uInt>(raw.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  if (deflate(&zs, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// Names and records used by several tests: nested 24/28/36-bit prefixes.
inline const std::vector<std::string>& sampleNames() {
  static const std::vector<std::string> names = {
      "Vendor 24 Inc.",               // 0: 00:55:DA
      "Vendor 28 GmbH",               // 1: 00:55:DA:1
      "Vendor 36 Ltd",                // 2: 00:55:DA:1F:F
      "IEEE Registration Authority",  // 3: 70:B3:D5
      "Grünbeck 36 AG",               // 4: 70:B3:D5:A2:1
      "Local Registered",             // 5: 0A:00:27 (locally administered bit set)
  };
  return names;
}

inline std::vector<std::uint8_t> sampleRaw() {
  return rawTable(sampleNames(), {
                                     {3, 0x0055DA, 0},
                                     {3, 0x0A0027, 5},
                                     {3, 0x70B3D5, 3},
                                     {4, 0x0055DA10, 1},
                                     {5, 0x0055DA1FF0, 2},
                                     {5, 0x70B3D5A210, 4},
                                 });
}

}  // namespace testutil
