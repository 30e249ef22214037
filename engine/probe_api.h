#pragma once
// What the scanner needs from the network, as free functions with fixed signatures.
// The pure parts live in engine/, the system calls in platform/linux/ (namespace plat).
//
//   engine/netinfo.h   ip2u, u2ip, itoa, finishIface, isVirtual, sortIfaces
//   engine/banner.h    stripTelnetIAC, cleanBanner, formatBanners, hasWebPort, hasRemotePort,
//                      probePorts {80, 443, 22, 23, 5900}
//   engine/plan.h      scanPlan, buildPlan
//   engine/netbios.h   NetBIOS node-status request bytes and answer parsing
//   engine/fingerprint.h  Fingerprint(ctx, ip, ports, vendor, banner, judge) -> FingerprintResult
//                         (judge: platform/linux/hostjudge.h plat::hostJudge())
//   engine/publicip.h  fetchPublicIP(ctx) -> base::Result<PublicInfo>
//
//   platform/linux/netinfo.h  plat::listInterfaces() -> base::Result<std::vector<engine::Iface>>
//                             plat::hostName() -> std::string
//   platform/linux/neigh.h    plat::arpResolve(uint32_t target, uint32_t source)
//                                 -> base::Result<std::vector<uint8_t>>   (6 bytes on success)
//                             plat::arpTable() -> std::vector<engine::ArpEntry>
//                             plat::pingHost(uint32_t target, uint32_t source,
//                                            std::chrono::milliseconds limit) -> bool
//   platform/linux/names.h    plat::lookupName(const engine::Ctx&, uint32_t ip, uint32_t source,
//                                              bool* cutShort = nullptr) -> std::string
//                             plat::netbiosName(uint32_t ip, uint32_t source) -> std::string
//   platform/linux/ports.h    plat::scanPorts(const engine::Ctx&, uint32_t ip, uint32_t source,
//                                 std::chrono::milliseconds limit) -> engine::PortScan
//
// Addresses are 32-bit numbers with the first octet in the most significant byte.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace engine {

// Result of one port scan: open ports ascending, banners (cleaned text) by port.
struct PortScan {
  std::vector<int64_t> ports;
  std::map<int64_t, std::string> banners;
};

// Result of one name lookup: the host name, "" when nothing answered.
struct NameResult {
  std::string Name;
  // The scan round's cancellation ended the reverse-DNS step early and kept the NetBIOS query
  // from being sent: the empty name then says nothing about the device.
  bool CutShort = false;
};

// The six values of a web fingerprint, stored as the device's Type, Category, Title,
// Server, Detail and URL.
struct FingerprintResult {
  std::string Type;
  std::string Category;
  std::string Title;
  std::string Server;
  std::string Detail;
  std::string URL;
  // The scan round's cancellation ended the requests early (or kept some from being made):
  // the six values then say nothing about the device.
  bool CutShort = false;
};

}  // namespace engine
