#include "engine/plan.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

namespace engine {

namespace {

// Strict dotted-quad parser: four decimal octets 0-255, nothing else.
std::optional<uint32_t> parseIPv4(std::string_view s) {
  uint32_t out = 0;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (s.empty() || s.front() != '.') return std::nullopt;
      s.remove_prefix(1);
    }
    size_t n = 0;
    while (n < s.size() && n < 4 && s[n] >= '0' && s[n] <= '9') ++n;
    if (n == 0 || n > 3) return std::nullopt;
    unsigned v = 0;
    std::from_chars(s.data(), s.data() + n, v);
    if (v > 255) return std::nullopt;
    out = (out << 8) | v;
    s.remove_prefix(n);
  }
  if (!s.empty()) return std::nullopt;
  return out;
}

uint32_t arpAddr(const ArpEntry& e) {
  return (uint32_t(e.IP[0]) << 24) | (uint32_t(e.IP[1]) << 16) | (uint32_t(e.IP[2]) << 8) |
         uint32_t(e.IP[3]);
}

bool inRange(const Iface& f, uint32_t ip) { return f.firstHost <= ip && ip <= f.lastHost; }

}  // namespace

const std::vector<uint8_t>& hostOrder() {
  static const std::vector<uint8_t> order = [] {
    std::vector<uint8_t> v;
    v.reserve(256);
    auto run = [&v](int from, int to) {
      for (int h = from; h <= to; ++h) v.push_back(uint8_t(h));
    };
    run(1, 30);
    run(100, 130);
    run(200, 254);
    run(31, 99);
    run(131, 199);
    run(0, 0);
    run(255, 255);
    return v;
  }();
  return order;
}

const Iface* scanPlan::ifaceFor(uint32_t ip) const {
  for (const Iface* f : ifaces)
    if (inRange(*f, ip)) return f;
  return nullptr;
}

namespace planning {

void addJob(state& st, uint32_t ip, const Iface* ifc) {
  if (!st.planned.insert(ip).second) return;
  st.plan.jobs.push_back(job{ip, ifc});
}

void sortByDist(std::vector<block>& blocks) {
  std::stable_sort(blocks.begin(), blocks.end(),
                   [](const block& a, const block& b) { return a.dist < b.dist; });
}

void emitBlock(state& st, const block& blk) {
  const uint32_t base = blk.b << 8;
  const uint32_t low = std::max(base, blk.ifc->firstHost);
  const uint32_t high = std::min(base + 255, blk.ifc->lastHost);
  for (uint8_t h : hostOrder()) {
    const uint32_t ip = base + h;
    if (ip < low || ip > high) continue;
    addJob(st, ip, blk.ifc);
  }
}

}  // namespace planning

scanPlan buildPlan(const std::vector<Iface>& ifaces, const std::vector<ArpEntry>& arp) {
  planning::state st;
  scanPlan& plan = st.plan;
  plan.ifaces.reserve(ifaces.size());
  size_t total = 0;
  for (const Iface& f : ifaces) {
    plan.ifaces.push_back(&f);
    if (f.lastHost >= f.firstHost) total += size_t(f.lastHost - f.firstHost) + 1;
  }
  st.planned.reserve(total + ifaces.size());
  plan.jobs.reserve(total + ifaces.size());

  // Near blocks per record (index parallel to ifaces); each starts with the own block.
  std::vector<std::unordered_set<uint32_t>> near(ifaces.size());
  for (size_t i = 0; i < ifaces.size(); ++i) near[i].insert(ifaces[i].ip4 >> 8);

  // Tier 1: gateways inside their range and own addresses, then the ARP neighbours.
  for (size_t i = 0; i < ifaces.size(); ++i) {
    const Iface& f = ifaces[i];
    if (auto gw = parseIPv4(f.Gateway); gw && inRange(f, *gw)) {
      planning::addJob(st, *gw, &f);
      near[i].insert(*gw >> 8);
    }
    planning::addJob(st, f.ip4, &f);
  }
  for (const ArpEntry& e : arp) {
    const uint32_t ip = arpAddr(e);
    const Iface* f = plan.ifaceFor(ip);
    if (!f) continue;
    planning::addJob(st, ip, f);
    near[size_t(f - ifaces.data())].insert(ip >> 8);
  }
  plan.tier1 = int64_t(plan.jobs.size());

  // Blocks of every range, split into near and far, each sorted by distance.
  std::vector<block> nearList, farList;
  for (size_t i = 0; i < ifaces.size(); ++i) {
    const Iface& f = ifaces[i];
    if (f.firstHost > f.lastHost) continue;
    const uint32_t own = f.ip4 >> 8;
    const uint32_t first = f.firstHost >> 8, last = f.lastHost >> 8;
    for (uint32_t b = first;; ++b) {
      const uint32_t dist = b > own ? b - own : own - b;
      (near[i].count(b) ? nearList : farList).push_back(block{&f, b, dist});
      if (b == last || b == 0xFFFFFF) break;
    }
  }
  planning::sortByDist(nearList);
  planning::sortByDist(farList);

  for (const block& blk : nearList) planning::emitBlock(st, blk);
  plan.tier2 = int64_t(plan.jobs.size());
  for (const block& blk : farList) planning::emitBlock(st, blk);
  return std::move(st.plan);
}

}  // namespace engine
