#pragma once
// The network and system operations the scanner uses, behind one interface so that the
// scanner's rules can be exercised with a fake. The Linux implementation forwards to the
// plat:: functions, the vendor table and the web fingerprint.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "engine/context.h"
#include "engine/probe_api.h"
#include "engine/types.h"

namespace engine {

class NetOps {
 public:
  virtual ~NetOps() = default;

  // One ARP request from `source` for `target`; six non-zero bytes on success.
  virtual base::Result<std::vector<uint8_t>> arpResolve(uint32_t target, uint32_t source) = 0;
  // One ICMP echo; true only for an echo reply from `target` within `limit`.
  virtual bool pingHost(uint32_t target, uint32_t source, std::chrono::milliseconds limit) = 0;
  // TCP connects to the probe ports with banner reads on the remote-access ports.
  virtual PortScan scanPorts(const Ctx& ctx, uint32_t ip, uint32_t source,
                             std::chrono::milliseconds limit) = 0;
  // Reverse DNS, then NetBIOS (none once `ctx` is done); an empty name when nothing answered.
  // A lookup whose NetBIOS query `ctx` kept from being sent says so (NameResult::CutShort).
  virtual NameResult lookupName(const Ctx& ctx, uint32_t ip, uint32_t source) = 0;
  // The usable rows of the system ARP cache; empty on failure.
  virtual std::vector<ArpEntry> arpTable() = 0;
  // The computer's host name; empty on failure.
  virtual std::string hostName() = 0;
  // Registered vendor name of a hardware address (waits until the vendor table is loaded).
  virtual std::string lookupVendor(const std::vector<uint8_t>& mac) = 0;
  // Web fingerprint of one device. Requests end early once `ctx` is done; a result whose
  // requests were cut short that way says so (FingerprintResult::CutShort).
  virtual FingerprintResult fingerprint(const Ctx& ctx, const std::string& ip,
                                        const std::vector<int64_t>& ports,
                                        const std::string& vendor, const std::string& banner) = 0;
};

// The process's real network operations (provided by the platform layer).
NetOps& systemNetOps();

}  // namespace engine
