#pragma once
// NetBIOS node-status query (RFC 1002): the request for the wildcard name and the reading
// of the answer's name table. Pure; the UDP socket lives in platform/linux/names.
#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

inline constexpr uint16_t netbiosPort = 137;
inline constexpr std::chrono::milliseconds netbiosDeadline{1200};  // send and receive together
inline constexpr size_t netbiosAnswerMax = 1024;                   // one datagram read

using NodeStatusRequest = std::array<uint8_t, 50>;

// The 50-byte NODE STATUS REQUEST for "*" with the given transaction ID.
NodeStatusRequest nodeStatusRequest(uint16_t txid);

// One 15-byte name field of an answer as display text: control bytes (below 0x20, 0x7F)
// dropped, bytes above 0x7F read as OEM code page 850, trailing blanks removed.
// Always valid UTF-8.
std::string netbiosNameText(std::string_view field);

// The first unique workstation name (suffix 0x00, group bit clear, non-empty text) of a
// node-status answer, or "" when there is none or the answer is too short.
std::string parseNodeStatus(std::string_view answer);

}  // namespace engine
