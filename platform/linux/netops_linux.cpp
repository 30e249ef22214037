#include "platform/linux/netops_linux.h"

#include <span>

#include "engine/fingerprint.h"
#include "oui/oui.h"
#include "platform/linux/hostjudge.h"
#include "platform/linux/names.h"
#include "platform/linux/neigh.h"
#include "platform/linux/netinfo.h"
#include "platform/linux/ports.h"
#include "platform/linux/privileges.h"

namespace plat {

base::Result<std::vector<uint8_t>> LinuxNetOps::arpResolve(uint32_t target, uint32_t source) {
  return plat::arpResolve(target, source);
}

bool LinuxNetOps::pingHost(uint32_t target, uint32_t source, std::chrono::milliseconds limit) {
  return plat::pingHost(target, source, limit);
}

engine::PortScan LinuxNetOps::scanPorts(const engine::Ctx& ctx, uint32_t ip, uint32_t source,
                                        std::chrono::milliseconds limit) {
  return plat::scanPorts(ctx, ip, source, limit);
}

engine::NameResult LinuxNetOps::lookupName(const engine::Ctx& ctx, uint32_t ip, uint32_t source) {
  engine::NameResult r;
  r.Name = plat::lookupName(ctx, ip, source, &r.CutShort);
  return r;
}

std::vector<engine::ArpEntry> LinuxNetOps::arpTable() { return plat::arpTable(); }

std::string LinuxNetOps::hostName() { return plat::hostName(); }

std::string LinuxNetOps::lookupVendor(const std::vector<uint8_t>& mac) {
  return oui::Lookup(std::span<const uint8_t>(mac.data(), mac.size()));
}

engine::FingerprintResult LinuxNetOps::fingerprint(const engine::Ctx& ctx, const std::string& ip,
                                                   const std::vector<int64_t>& ports, const std::string& vendor,
                                                   const std::string& banner) {
  return engine::Fingerprint(ctx, ip, ports, vendor, banner, hostJudge());
}

const char* arpMechanism() { return privileges().raw ? "AF_PACKET" : "Kernel-Nachbartabelle"; }

}  // namespace plat

namespace engine {

NetOps& systemNetOps() {
  static plat::LinuxNetOps ops;
  return ops;
}

}  // namespace engine
