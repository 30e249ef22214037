#pragma once
// The scan plan: one ordered list of the addresses a scan round probes.
//
// Tier 1 holds the addresses most likely to answer (each adapter's gateway and own
// address, then the ARP neighbours), tier 2 the /24 blocks that hold them nearest first,
// tier 3 every other /24 block of the scanned ranges nearest first. Inside a block a
// fixed order of last octets tries the usual device addresses first. Pure computation.
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "engine/types.h"

namespace engine {

// One address to probe and the adapter record it is probed through.
struct job {
  uint32_t ip = 0;
  const Iface* ifc = nullptr;
};

// One /24 block of one adapter's range while planning.
struct block {
  const Iface* ifc = nullptr;
  uint32_t b = 0;     // any address of the block shifted right by 8
  uint32_t dist = 0;  // |b - block of the adapter's own address|
};

struct scanPlan {
  std::vector<job> jobs;  // probe order
  int64_t tier1 = 0;      // jobs[0, tier1) are the known addresses
  int64_t tier2 = 0;      // jobs[tier1, tier2) are the near-block addresses
  std::vector<const Iface*> ifaces;  // the run's records in the given order (owned by the run)

  // The first record whose host range holds `ip`, or nullptr.
  const Iface* ifaceFor(uint32_t ip) const;
};

// The last octets of a block in probe order: 1-30, 100-130, 200-254, 31-99, 131-199, 0, 255.
const std::vector<uint8_t>& hostOrder();

// Builds the plan for the given records (which must outlive the plan) and ARP rows.
scanPlan buildPlan(const std::vector<Iface>& ifaces, const std::vector<ArpEntry>& arp);

// Building blocks of buildPlan, exposed for tests.
namespace planning {
struct state {
  scanPlan plan;
  std::unordered_set<uint32_t> planned;
};
void addJob(state& st, uint32_t ip, const Iface* ifc);
void sortByDist(std::vector<block>& blocks);
void emitBlock(state& st, const block& blk);
}  // namespace planning

}  // namespace engine
