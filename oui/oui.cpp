#include "oui/oui.h"

#include <zlib.h>

#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

namespace oui {

namespace {

std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

// Inflates every gzip member of gz in turn. False on any error: a bad header, corrupt data, a
// checksum or length mismatch, a stream that ends early, or bytes after a member that do not
// begin another member.
bool gunzip(std::span<const std::uint8_t> gz, std::vector<std::uint8_t>& out) {
  out.clear();
  if (gz.empty()) return false;
  z_stream zs{};
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return false;
  zs.next_in = const_cast<Bytef*>(gz.data());
  zs.avail_in = static_cast<uInt>(gz.size());
  if (gz.size() > 0xFFFFFFFFu) {
    inflateEnd(&zs);
    return false;
  }
  std::uint8_t buf[1 << 16];
  bool ok = false;
  for (;;) {
    zs.next_out = buf;
    zs.avail_out = sizeof buf;
    int rc = inflate(&zs, Z_NO_FLUSH);
    out.insert(out.end(), buf, buf + (sizeof buf - zs.avail_out));
    if (rc == Z_STREAM_END) {
      if (zs.avail_in == 0) {
        ok = true;
        break;
      }
      if (inflateReset(&zs) != Z_OK) break;  // another member follows
      continue;
    }
    if (rc != Z_OK) break;  // Z_DATA_ERROR, Z_MEM_ERROR, Z_BUF_ERROR (input ended early)
    if (zs.avail_in == 0 && zs.avail_out != 0) break;  // input used up before the member ended
  }
  inflateEnd(&zs);
  if (!ok) out.clear();
  return ok;
}

// The process-wide table: written once inside loadOnce, read-only afterwards.
VendorTable g_table;
std::once_flag loadOnce;

void load() { g_table = VendorTable::load(embeddedTable()); }

const VendorTable& loadedTable() {
  std::call_once(loadOnce, load);
  return g_table;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::uint64_t table::key(int i) const {
  const std::uint8_t* p = data.data() + std::size_t(i) * std::size_t(width + 2);
  std::uint64_t k = 0;
  for (int b = 0; b < width; ++b) k = (k << 8) | p[b];
  return k;
}

std::uint16_t table::nameIndex(int i) const {
  const std::uint8_t* p = data.data() + std::size_t(i) * std::size_t(width + 2) + width;
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::pair<std::uint16_t, bool> table::find(std::uint64_t k) const {
  int low = 0, high = n;
  while (low < high) {
    int mid = static_cast<int>((static_cast<unsigned>(low) + static_cast<unsigned>(high)) / 2);
    if (key(mid) < k) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  if (low < n && key(low) == k) return {nameIndex(low), true};
  return {0, false};
}

VendorTable::VendorTable(VendorTable&& o) noexcept { *this = std::move(o); }

VendorTable& VendorTable::operator=(VendorTable&& o) noexcept {
  if (this != &o) {
    // Moving a vector keeps its buffer, so the spans stay valid in the new owner.
    raw_ = std::move(o.raw_);
    nameOffsets_ = o.nameOffsets_;
    nameBlob_ = o.nameBlob_;
    oui24_ = o.oui24_;
    oui28_ = o.oui28_;
    oui36_ = o.oui36_;
    o.raw_.clear();
    o.nameOffsets_ = {};
    o.nameBlob_ = {};
    o.oui24_ = o.oui28_ = o.oui36_ = table{};
  }
  return *this;
}

VendorTable VendorTable::load(std::span<const std::uint8_t> gz) {
  std::vector<std::uint8_t> raw;
  if (!gunzip(gz, raw)) return {};
  return parse(std::move(raw));
}

VendorTable VendorTable::parse(std::vector<std::uint8_t> raw) {
  VendorTable t;
  const std::uint64_t size = raw.size();
  if (size < 20 || std::memcmp(raw.data(), "OUI2", 4) != 0) return t;
  const std::uint8_t* p = raw.data();
  const std::uint64_t count24 = le32(p + 4), count28 = le32(p + 8), count36 = le32(p + 12);
  const std::uint64_t nameCount = le32(p + 16);
  // Record numbers are ints and name indexes 16 bits wide.
  if (count24 > 0x7FFFFFFF || count28 > 0x7FFFFFFF || count36 > 0x7FFFFFFF) return t;

  std::uint64_t at = 20;
  const std::uint64_t offsetsLen = 4 * (nameCount + 1);
  if (offsetsLen > size - at) return t;
  const std::uint8_t* offsets = p + at;
  at += offsetsLen;
  const std::uint64_t blobLen = le32(offsets + 4 * nameCount);
  if (blobLen > size - at) return t;
  // Each name must lie inside the blob: offsets never decrease (the last one is the blob length).
  for (std::uint64_t i = 0; i < nameCount; ++i) {
    if (le32(offsets + 4 * i) > le32(offsets + 4 * (i + 1))) return t;
  }
  const std::uint64_t blobAt = at;
  at += blobLen;
  const std::uint64_t len24 = 5 * count24, len28 = 6 * count28, len36 = 7 * count36;
  if (len24 > size - at) return t;
  const std::uint64_t at24 = at;
  at += len24;
  if (len28 > size - at) return t;
  const std::uint64_t at28 = at;
  at += len28;
  if (len36 > size - at) return t;
  const std::uint64_t at36 = at;

  // Everything fits: publish.
  t.raw_ = std::move(raw);
  const std::uint8_t* b = t.raw_.data();
  t.nameOffsets_ = {b + 20, offsetsLen};
  t.nameBlob_ = {b + blobAt, blobLen};
  t.oui24_ = table{{b + at24, len24}, 3, static_cast<int>(count24)};
  t.oui28_ = table{{b + at28, len28}, 4, static_cast<int>(count28)};
  t.oui36_ = table{{b + at36, len36}, 5, static_cast<int>(count36)};
  return t;
}

std::uint32_t VendorTable::nameCount() const {
  return absent() ? 0 : static_cast<std::uint32_t>(nameOffsets_.size() / 4 - 1);
}

std::string VendorTable::name(std::uint16_t i) const {
  if (std::uint32_t(i) >= nameCount()) return {};
  const std::uint32_t from = le32(nameOffsets_.data() + 4 * std::size_t(i));
  const std::uint32_t to = le32(nameOffsets_.data() + 4 * (std::size_t(i) + 1));
  return std::string(reinterpret_cast<const char*>(nameBlob_.data()) + from, to - from);
}

std::string VendorTable::lookup(std::span<const std::uint8_t> hw) const {
  if (hw.size() < 6 || absent()) return {};
  std::uint64_t k = 0;
  for (int i = 0; i < 6; ++i) k = (k << 8) | hw[i];
  if (auto [idx, ok] = oui36_.find((k >> 8) & ~std::uint64_t(0xF)); ok) return name(idx);
  if (auto [idx, ok] = oui28_.find((k >> 16) & ~std::uint64_t(0xF)); ok) return name(idx);
  if (auto [idx, ok] = oui24_.find(k >> 24); ok) return name(idx);
  if (hw[0] & 0x02) return std::string(kPrivateMAC);
  return {};
}

void Preload() {
  try {
    std::thread([] { std::call_once(loadOnce, load); }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the first lookup loads the table on its own thread instead.
  }
}

std::string Lookup(std::span<const std::uint8_t> hw) {
  if (hw.size() < 6) return {};
  return loadedTable().lookup(hw);
}

bool parseMAC(std::string_view text, std::vector<std::uint8_t>& out) {
  out.clear();
  std::size_t i = 0;
  for (;;) {
    if (text.size() - i < 2) return false;
    int hi = hexDigit(text[i]), lo = hexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
    i += 2;
    if (i == text.size()) return true;
    if (text[i] != ':' && text[i] != '-') return false;
    ++i;
  }
}

std::string LookupMAC(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  if (!parseMAC(text, bytes)) return {};
  return Lookup(bytes);
}

}  // namespace oui
