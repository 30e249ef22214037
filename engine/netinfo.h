#pragma once
// Adapter records and neighbour rows: the rules that do not depend on the system.
//
// Addresses in number form are unsigned 32-bit values with the first octet in the most
// significant byte, so numeric order is address order and a /24 block is ip >> 8.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/types.h"

namespace engine {

// The 16 lower-case keywords whose presence in "name description" marks a virtual adapter.
extern const std::array<std::string_view, 16> virtualKeywords;

// Number form of an address given as text: dotted IPv4, or an IPv4-mapped IPv6 address
// (::ffff:a.b.c.d); 0 when the text has no IPv4 form.
uint32_t ip2u(std::string_view text);
// Number form of four address bytes, first octet first.
uint32_t ip2u(const std::array<uint8_t, 4>& bytes);
// The four bytes of a number-form address, first octet first.
std::array<uint8_t, 4> u2ip(uint32_t ip);
// Dotted decimal text of a number-form address.
std::string ipText(uint32_t ip);
// Decimal digits of an integer.
std::string itoa(int64_t n);
// Hardware address as lower-case hex bytes joined by ":" (at most the first 8 bytes).
std::string macText(std::span<const uint8_t> mac);

// Completes a record whose IP, Prefix, Name, Description and Gateway are set: ip4,
// Limited, Network, firstHost, lastHost, Hosts, Virtual and Default.
void finishIface(Iface& f);
// True when name + " " + description, lower-cased, contains one of virtualKeywords.
bool isVirtual(std::string_view name, std::string_view description);
// Stable sort: with gateway first, then not virtual first, then by name byte-wise.
void sortIfaces(std::vector<Iface>& list);
// The prefix length an adapter address gets: 24 when reported as 0 or above 32.
int64_t reportedPrefix(int64_t prefix);
// True for addresses that never yield an adapter record: 127.0.0.0/8 and 169.254.0.0/16.
bool skippedAddress(uint32_t ip);

// How the system classes a neighbour-cache row.
enum class NeighKind { Other, Invalid, Dynamic, Static };

// True when every byte is zero.
bool isZeroMAC(std::span<const uint8_t> mac);
// A usable neighbour row: dynamic or static, a six-byte hardware address that is neither
// all zero nor a group (multicast or broadcast) address. Gives the entry, else nothing.
std::optional<ArpEntry> neighbourEntry(uint32_t ip, NeighKind kind, std::span<const uint8_t> mac);

}  // namespace engine
