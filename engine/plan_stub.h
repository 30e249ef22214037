#pragma once
// Stand-in for engine/plan.h until the scan plan lands: the same names and fields
// (job, scanPlan, buildPlan), with an inline plan builder. Replace the include of this
// file by engine/plan.h and delete it once the real plan is in the tree.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/types.h"

namespace engine {

struct job {
  uint32_t ip = 0;
  const Iface* ifc = nullptr;
};

struct scanPlan {
  std::vector<job> jobs;
  int64_t tier1 = 0;
  int64_t tier2 = 0;
  std::vector<const Iface*> ifaces;

  const Iface* ifaceFor(uint32_t ip) const {
    for (const Iface* f : ifaces)
      if (f->firstHost <= ip && ip <= f->lastHost) return f;
    return nullptr;
  }
};

namespace planstub {

inline std::optional<uint32_t> parseDotted(const std::string& s) {
  uint32_t out = 0;
  int parts = 0;
  size_t i = 0;
  while (parts < 4) {
    if (i >= s.size() || s[i] < '0' || s[i] > '9') return std::nullopt;
    uint32_t v = 0;
    size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && digits < 4) {
      v = v * 10 + uint32_t(s[i] - '0');
      ++i;
      ++digits;
    }
    if (v > 255) return std::nullopt;
    out = (out << 8) | v;
    ++parts;
    if (parts < 4) {
      if (i >= s.size() || s[i] != '.') return std::nullopt;
      ++i;
    }
  }
  if (i != s.size()) return std::nullopt;
  return out;
}

}  // namespace planstub

inline scanPlan buildPlan(const std::vector<Iface>& ifs, const std::vector<ArpEntry>& arp) {
  scanPlan p;
  for (const Iface& f : ifs) p.ifaces.push_back(&f);
  std::unordered_set<uint32_t> planned;
  std::vector<std::unordered_set<uint32_t>> near(ifs.size());
  for (size_t k = 0; k < ifs.size(); ++k) near[k].insert(ifs[k].ip4 >> 8);
  auto indexOf = [&](const Iface* f) { return size_t(f - ifs.data()); };
  auto addJob = [&](uint32_t ip, const Iface* f) {
    if (planned.insert(ip).second) p.jobs.push_back(job{ip, f});
  };
  for (size_t k = 0; k < ifs.size(); ++k) {
    const Iface& f = ifs[k];
    if (auto gw = planstub::parseDotted(f.Gateway); gw && *gw >= f.firstHost && *gw <= f.lastHost) {
      addJob(*gw, &f);
      near[k].insert(*gw >> 8);
    }
    addJob(f.ip4, &f);
  }
  for (const ArpEntry& e : arp) {
    uint32_t ip = uint32_t(e.IP[0]) << 24 | uint32_t(e.IP[1]) << 16 | uint32_t(e.IP[2]) << 8 | e.IP[3];
    const Iface* f = p.ifaceFor(ip);
    if (!f) continue;
    addJob(ip, f);
    near[indexOf(f)].insert(ip >> 8);
  }
  p.tier1 = int64_t(p.jobs.size());
  struct block {
    const Iface* ifc;
    uint32_t b;
    uint32_t dist;
  };
  std::vector<block> nearList, farList;
  for (size_t k = 0; k < ifs.size(); ++k) {
    const Iface& f = ifs[k];
    uint32_t own = f.ip4 >> 8;
    for (uint64_t b = f.firstHost >> 8; b <= (f.lastHost >> 8); ++b) {
      uint32_t d = uint32_t(b) > own ? uint32_t(b) - own : own - uint32_t(b);
      (near[k].count(uint32_t(b)) ? nearList : farList).push_back(block{&f, uint32_t(b), d});
    }
  }
  auto byDist = [](const block& a, const block& b) { return a.dist < b.dist; };
  std::stable_sort(nearList.begin(), nearList.end(), byDist);
  std::stable_sort(farList.begin(), farList.end(), byDist);
  static const int runs[7][2] = {{1, 30}, {100, 130}, {200, 254}, {31, 99}, {131, 199}, {0, 0}, {255, 255}};
  auto emitBlock = [&](const block& bl) {
    uint64_t base = uint64_t(bl.b) << 8;
    uint64_t low = std::max<uint64_t>(base, bl.ifc->firstHost);
    uint64_t high = std::min<uint64_t>(base + 255, bl.ifc->lastHost);
    for (const auto& r : runs)
      for (int h = r[0]; h <= r[1]; ++h) {
        uint64_t a = base + uint64_t(h);
        if (a < low || a > high) continue;
        addJob(uint32_t(a), bl.ifc);
      }
  };
  for (const block& bl : nearList) emitBlock(bl);
  p.tier2 = int64_t(p.jobs.size());
  for (const block& bl : farList) emitBlock(bl);
  return p;
}

}  // namespace engine
