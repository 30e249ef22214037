#pragma once
// The scanner's network operations on Linux: the platform layer's probes, the vendor table and
// the web fingerprint.
#include "engine/netops.h"

namespace plat {

class LinuxNetOps : public engine::NetOps {
 public:
  base::Result<std::vector<uint8_t>> arpResolve(uint32_t target, uint32_t source) override;
  bool pingHost(uint32_t target, uint32_t source, std::chrono::milliseconds limit) override;
  engine::PortScan scanPorts(const engine::Ctx& ctx, uint32_t ip, uint32_t source,
                             std::chrono::milliseconds limit) override;
  engine::NameResult lookupName(const engine::Ctx& ctx, uint32_t ip, uint32_t source) override;
  std::vector<engine::ArpEntry> arpTable() override;
  std::string hostName() override;
  std::string lookupVendor(const std::vector<uint8_t>& mac) override;
  engine::FingerprintResult fingerprint(const engine::Ctx& ctx, const std::string& ip,
                                        const std::vector<int64_t>& ports, const std::string& vendor,
                                        const std::string& banner) override;
};

// How ARP requests go out in this process: "AF_PACKET" (own requests on packet sockets, with
// CAP_NET_RAW) or "Kernel-Nachbartabelle" (the kernel's neighbour resolution, without it).
const char* arpMechanism();

}  // namespace plat
