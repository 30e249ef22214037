#pragma once
// Service ports and banners: the port list the engine probes, the rules that turn the
// first bytes a remote-access service sends into one clean line, and the shared
// port-list predicates. Pure; the sockets live in platform/linux/ports.
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// TCP ports probed, in connect order. 80 and 443 are the web ports; 22 (SSH), 23 (Telnet)
// and 5900 (VNC) the remote-access ports, the only ones read for a banner.
inline constexpr std::array<int64_t, 5> probePorts{80, 443, 22, 23, 5900};

inline constexpr std::chrono::milliseconds bannerReadLimit{1500};  // one deadline for all reads
inline constexpr size_t bannerReadChunk = 256;  // bytes asked for per read
inline constexpr size_t bannerReadMax = 512;    // no further read once this many arrived
inline constexpr size_t bannerMaxBytes = 80;    // a cleaned banner is cut to this size

// Whether a port is read for a banner (22, 23, 5900).
bool readsBanner(int64_t port);
// Whether the bytes accumulated so far end the banner read of this port: 512 bytes on any
// port, a line feed on 22, 12 bytes on 5900.
bool bannerComplete(int64_t port, std::string_view received);

// Drops Telnet command sequences (IAC ...) from received bytes.
std::string stripTelnetIAC(std::string_view in);
// Turns the raw bytes read on a port into its banner: Telnet commands removed on 23,
// control characters and invalid UTF-8 folded into single blanks, white space trimmed,
// "SSH-2.0-" removed on 22, cut to at most 80 bytes at a character boundary.
std::string cleanBanner(int64_t port, std::string_view raw);
// "SSH: ... | Telnet: ... | VNC: ..." for the ports 22, 23, 5900 that have an entry.
std::string formatBanners(const std::map<int64_t, std::string>& banners);

bool hasWebPort(const std::vector<int64_t>& ports);
bool hasRemotePort(const std::vector<int64_t>& ports);

// The step of a connect attempt that failed.
enum class ConnectStep { Socket, Bind, Connect, Wait };
// Whether a failed connect was caused by the source address, so that one attempt without
// binding to it is worth making: binding failed, or the system reports the source
// address as not available (EADDRNOTAVAIL) when connecting.
bool isBindErr(ConnectStep step, int err);

}  // namespace engine
