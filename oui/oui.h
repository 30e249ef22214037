#pragma once
// Vendor table: maps a MAC address to the organisation that registered its prefix (IEEE 24-bit
// MA-L, 28-bit MA-M and 36-bit MA-S/IAB assignments), from the gzip-compressed "OUI2" table
// embedded in the program.
//
// "OUI2" (decompressed; counts and offsets little-endian uint32, keys big-endian):
//   0   "OUI2"
//   4   count24, count28, count36, nameCount
//   20  nameCount + 1 name offsets into the name blob (entry nameCount = blob length)
//       name blob: the UTF-8 names concatenated
//       count24 records of 5 bytes: 3-byte prefix, uint16 name index
//       count28 records of 6 bytes: 4 bytes = 28-bit prefix and a zero nibble, uint16 name index
//       count36 records of 7 bytes: 5 bytes = 36-bit prefix and a zero nibble, uint16 name index
//   Every section is sorted by key, strictly ascending. Bytes after the last section are ignored.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace oui {

// The text for an unregistered, locally administered (random) address.
inline constexpr std::string_view kPrivateMAC = "Private MAC (zufällig)";

// Starts loading the embedded table on a background thread and returns at once.
void Preload();

// The registered vendor of the most specific prefix of a hardware address (its first six bytes;
// later bytes are ignored), kPrivateMAC for an unregistered locally administered address, else
// "". Fewer than six bytes give "" at once. Otherwise waits until the table has loaded (loading
// it on the calling thread when no load has started). Safe from any thread.
std::string Lookup(std::span<const std::uint8_t> hw);

// Lookup of a hardware address written as hexadecimal bytes joined by ':' or '-'
// ("aa:bb:cc:dd:ee:ff", either case, two digits per byte). Text of any other form gives "".
std::string LookupMAC(std::string_view text);

// Parses such a text into bytes; false when it is malformed.
bool parseMAC(std::string_view text, std::vector<std::uint8_t>& out);

// One record section of the table: records of width key bytes and a 16-bit name index.
struct table {
  std::span<const std::uint8_t> data;
  int width = 0;  // key length in bytes: 3, 4 or 5
  int n = 0;      // number of records

  // Key of record i as a big-endian number.
  std::uint64_t key(int i) const;
  // Name index of record i.
  std::uint16_t nameIndex(int i) const;
  // Name index of the record with key k, and whether there is one.
  std::pair<std::uint16_t, bool> find(std::uint64_t k) const;
};

// A loaded table. Absent (empty) when loading failed; an absent table answers every lookup
// with "". Tables are immutable after load, so one may be read from any number of threads.
// A moved-from table is absent.
class VendorTable {
 public:
  VendorTable() = default;
  VendorTable(VendorTable&&) noexcept;
  VendorTable& operator=(VendorTable&&) noexcept;
  VendorTable(const VendorTable&) = delete;
  VendorTable& operator=(const VendorTable&) = delete;

  // Decompresses one gzip stream (RFC 1952) of "OUI2" data and slices it. Any gzip error
  // (header, data, checksum, truncation), fewer than 20 bytes, a wrong magic, or parts that do
  // not fit in the data give an absent table.
  static VendorTable load(std::span<const std::uint8_t> gz);
  // The same for data that is already decompressed.
  static VendorTable parse(std::vector<std::uint8_t> raw);

  bool absent() const { return nameOffsets_.empty(); }
  std::string lookup(std::span<const std::uint8_t> hw) const;

  // Name i as text ("" for an index without a name).
  std::string name(std::uint16_t i) const;
  std::uint32_t nameCount() const;
  const table& oui24() const { return oui24_; }
  const table& oui28() const { return oui28_; }
  const table& oui36() const { return oui36_; }

 private:
  std::vector<std::uint8_t> raw_;  // the decompressed table; the spans below point into it
  std::span<const std::uint8_t> nameOffsets_;
  std::span<const std::uint8_t> nameBlob_;
  table oui24_, oui28_, oui36_;
};

// The gzip bytes of the table that is built into the program.
std::span<const std::uint8_t> embeddedTable();

}  // namespace oui
