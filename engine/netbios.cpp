#include "engine/netbios.h"

namespace engine {

namespace {

// Code page 850 for the bytes 0x80 to 0xFF.
constexpr char16_t kCP850[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0};

void appendUTF8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(char(c));
  } else if (c < 0x800) {
    out.push_back(char(0xC0 | (c >> 6)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else {
    out.push_back(char(0xE0 | (c >> 12)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  }
}

constexpr size_t kCountOffset = 56;
constexpr size_t kFirstEntry = 57;
constexpr size_t kEntrySize = 18;
constexpr size_t kNameSize = 15;

}  // namespace

NodeStatusRequest nodeStatusRequest(uint16_t txid) {
  NodeStatusRequest r{};
  r[0] = uint8_t(txid >> 8);
  r[1] = uint8_t(txid);
  // Flags 0, one question, no answer, authority or additional records.
  r[5] = 1;
  r[12] = 0x20;
  // "*" padded with 15 zero bytes, each byte as two letters 'A' + nibble.
  r[13] = 'C';
  r[14] = 'K';
  for (size_t i = 15; i < 45; ++i) r[i] = 'A';
  r[45] = 0;
  r[47] = 0x21;  // NBSTAT
  r[49] = 0x01;  // IN
  return r;
}

std::string netbiosNameText(std::string_view field) {
  std::string out;
  for (unsigned char b : field) {
    if (b < 0x20 || b == 0x7F) continue;
    appendUTF8(out, b < 0x80 ? char32_t(b) : char32_t(kCP850[b - 0x80]));
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string parseNodeStatus(std::string_view answer) {
  if (answer.size() < kFirstEntry) return "";
  const size_t count = static_cast<unsigned char>(answer[kCountOffset]);
  for (size_t i = 0; i < count; ++i) {
    const size_t off = kFirstEntry + kEntrySize * i;
    if (off + kEntrySize > answer.size()) break;
    const auto suffix = static_cast<unsigned char>(answer[off + kNameSize]);
    const auto flags = uint16_t((static_cast<unsigned char>(answer[off + 16]) << 8) |
                                static_cast<unsigned char>(answer[off + 17]));
    if (suffix != 0x00 || (flags & 0x8000)) continue;
    std::string name = netbiosNameText(answer.substr(off, kNameSize));
    if (!name.empty()) return name;
  }
  return "";
}

}  // namespace engine
