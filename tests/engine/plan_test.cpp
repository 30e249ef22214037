#include "engine/plan.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using engine::ArpEntry;
using engine::buildPlan;
using engine::Iface;

namespace {

constexpr uint32_t ip(int a, int b, int c, int d) {
  return (uint32_t(a) << 24) | (uint32_t(b) << 16) | (uint32_t(c) << 8) | uint32_t(d);
}

// A record with the range an adapter of that address and prefix scans.
Iface rec(uint32_t addr, int prefix, std::string gateway = "") {
  Iface f;
  f.ip4 = addr;
  f.Prefix = prefix;
  f.Gateway = std::move(gateway);
  const uint32_t mask = prefix == 0 ? 0 : ~uint32_t(0) << (32 - prefix);
  const uint32_t net = addr & mask, bcast = net | ~mask;
  f.firstHost = prefix >= 31 ? net : net + 1;
  f.lastHost = prefix >= 31 ? bcast : bcast - 1;
  f.Hosts = int64_t(f.lastHost - f.firstHost) + 1;
  return f;
}

ArpEntry arp(uint32_t a) {
  ArpEntry e;
  e.IP = {uint8_t(a >> 24), uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a)};
  e.MAC = {0x02, 0, 0, 0, 0, 1};
  return e;
}

std::vector<uint32_t> addrs(const engine::scanPlan& p, size_t from, size_t to) {
  std::vector<uint32_t> out;
  for (size_t i = from; i < to; ++i) out.push_back(p.jobs[i].ip);
  return out;
}

// Block numbers in the order they first appear among jobs [from, to).
std::vector<uint32_t> blocksInOrder(const engine::scanPlan& p, size_t from, size_t to) {
  std::vector<uint32_t> out;
  for (size_t i = from; i < to; ++i) {
    const uint32_t b = p.jobs[i].ip >> 8;
    if (out.empty() || out.back() != b) out.push_back(b);
  }
  return out;
}

void expectNoDuplicates(const engine::scanPlan& p) {
  std::set<uint32_t> seen;
  for (const auto& j : p.jobs) EXPECT_TRUE(seen.insert(j.ip).second) << j.ip;
}

}  // namespace

TEST(Plan, HostOrderCoversEveryOctetOnce) {
  const auto& o = engine::hostOrder();
  ASSERT_EQ(o.size(), 256u);
  EXPECT_EQ(std::set<uint8_t>(o.begin(), o.end()).size(), 256u);
  EXPECT_EQ(o[0], 1);
  EXPECT_EQ(o[29], 30);
  EXPECT_EQ(o[30], 100);
  EXPECT_EQ(o[61], 200);
  EXPECT_EQ(o[116], 31);
  EXPECT_EQ(o[185], 131);
  EXPECT_EQ(o[254], 0);
  EXPECT_EQ(o[255], 255);
}

TEST(Plan, Slash24WithGatewayAndNeighbours) {
  const std::vector<Iface> ifs{rec(ip(192, 168, 1, 57), 24, "192.168.1.1")};
  const auto p = buildPlan(ifs, {arp(ip(192, 168, 1, 1)), arp(ip(192, 168, 1, 23)),
                                 arp(ip(192, 168, 1, 200))});
  const uint32_t n = ip(192, 168, 1, 0);
  EXPECT_EQ(p.tier1, 4);
  EXPECT_EQ(addrs(p, 0, 4), (std::vector<uint32_t>{n + 1, n + 57, n + 23, n + 200}));

  std::vector<uint32_t> want;
  auto run = [&](int a, int b, std::set<int> skip) {
    for (int h = a; h <= b; ++h)
      if (!skip.count(h)) want.push_back(n + h);
  };
  run(2, 30, {23});
  run(100, 130, {});
  run(201, 254, {});
  run(31, 99, {57});
  run(131, 199, {});
  EXPECT_EQ(p.tier2, 254);
  EXPECT_EQ(addrs(p, 4, p.jobs.size()), want);
  EXPECT_EQ(p.jobs.size(), 254u);
  for (const auto& j : p.jobs) EXPECT_EQ(j.ifc, &ifs[0]);
  expectNoDuplicates(p);
}

TEST(Plan, Slash16NearAndFarBlockOrder) {
  const std::vector<Iface> ifs{rec(ip(10, 1, 5, 20), 16, "10.1.0.1")};
  const auto p = buildPlan(ifs, {arp(ip(10, 1, 7, 9))});
  const uint32_t B = ip(10, 1, 0, 0) >> 8;
  ASSERT_EQ(p.jobs.size(), 65534u);
  EXPECT_EQ(p.tier1, 3);
  EXPECT_EQ(addrs(p, 0, 3), (std::vector<uint32_t>{ip(10, 1, 0, 1), ip(10, 1, 5, 20), ip(10, 1, 7, 9)}));
  EXPECT_EQ(blocksInOrder(p, size_t(p.tier1), size_t(p.tier2)),
            (std::vector<uint32_t>{B + 5, B + 7, B + 0}));
  EXPECT_EQ(p.tier2, 3 + 255 + 255 + 254);

  const auto far = blocksInOrder(p, size_t(p.tier2), p.jobs.size());
  ASSERT_EQ(far.size(), 253u);
  EXPECT_EQ(std::vector<uint32_t>(far.begin(), far.begin() + 5),
            (std::vector<uint32_t>{B + 4, B + 6, B + 3, B + 2, B + 8}));
  EXPECT_EQ(far.back(), B + 255);

  // Block 10.1.0: .0 is the network address and skipped, .255 is a host and comes last.
  const auto near0 = addrs(p, size_t(p.tier2) - 254, size_t(p.tier2));
  EXPECT_EQ(near0.back(), ip(10, 1, 0, 255));
  EXPECT_EQ(std::count(near0.begin(), near0.end(), ip(10, 1, 0, 0)), 0);
  // Block 10.1.255: .0 is probed last, .255 is the broadcast address and skipped.
  EXPECT_EQ(p.jobs.back().ip, ip(10, 1, 255, 0));
  expectNoDuplicates(p);
}

TEST(Plan, RecordSelectionAndRangeRules) {
  struct Case {
    const char* name;
    std::vector<Iface> ifs;
    std::vector<uint32_t> arp;
    std::vector<uint32_t> tier1;  // expected tier-1 addresses
    size_t jobs;
    std::vector<int> ifcOfTier1;  // index of the record of each tier-1 job
  };
  const std::vector<Case> cases{
      {"arp entry outside every range is ignored",
       {rec(ip(192, 168, 1, 57), 24)}, {ip(10, 0, 0, 1)}, {ip(192, 168, 1, 57)}, 254, {0}},
      {"arp entry in the second record's range",
       {rec(ip(192, 168, 1, 57), 24), rec(ip(192, 168, 2, 9), 24)},
       {ip(192, 168, 2, 77)},
       {ip(192, 168, 1, 57), ip(192, 168, 2, 9), ip(192, 168, 2, 77)}, 508, {0, 1, 1}},
      {"gateway outside the range is not planned",
       {rec(ip(192, 168, 1, 57), 24, "192.168.9.1")}, {}, {ip(192, 168, 1, 57)}, 254, {0}},
      {"gateway text that is not an address is ignored",
       {rec(ip(192, 168, 1, 57), 24, "fe80::1")}, {}, {ip(192, 168, 1, 57)}, 254, {0}},
      {"slash 32 plans only its own address",
       {rec(ip(192, 168, 7, 9), 32)}, {}, {ip(192, 168, 7, 9)}, 1, {0}},
      {"slash 31 plans both addresses",
       {rec(ip(192, 168, 7, 9), 31)}, {}, {ip(192, 168, 7, 9)}, 2, {0}},
      {"overlapping ranges plan each address once",
       {rec(ip(10, 0, 0, 5), 24), rec(ip(10, 0, 0, 6), 23)}, {},
       {ip(10, 0, 0, 5), ip(10, 0, 0, 6)}, 510, {0, 1}},
      {"no records", {}, {ip(10, 0, 0, 1)}, {}, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ArpEntry> rows;
    for (uint32_t a : c.arp) rows.push_back(arp(a));
    const auto p = buildPlan(c.ifs, rows);
    EXPECT_EQ(addrs(p, 0, size_t(p.tier1)), c.tier1);
    ASSERT_EQ(p.jobs.size(), c.jobs);
    for (size_t i = 0; i < c.ifcOfTier1.size(); ++i) EXPECT_EQ(p.jobs[i].ifc, &c.ifs[c.ifcOfTier1[i]]);
    EXPECT_LE(0, p.tier1);
    EXPECT_LE(p.tier1, p.tier2);
    EXPECT_LE(p.tier2, int64_t(p.jobs.size()));
    for (const auto& j : p.jobs)
      EXPECT_TRUE(j.ip == j.ifc->ip4 || (j.ifc->firstHost <= j.ip && j.ip <= j.ifc->lastHost));
    expectNoDuplicates(p);
  }
}

TEST(Plan, SecondRecordsArpNeighbourMarksItsBlockNear) {
  // Second record is a /16; its neighbour in block 172.16.40 becomes a near block of it.
  const std::vector<Iface> ifs{rec(ip(192, 168, 1, 57), 24), rec(ip(172, 16, 3, 4), 16)};
  const auto p = buildPlan(ifs, {arp(ip(172, 16, 40, 2))});
  const auto near = blocksInOrder(p, size_t(p.tier1), size_t(p.tier2));
  EXPECT_EQ(near, (std::vector<uint32_t>{ip(192, 168, 1, 0) >> 8, ip(172, 16, 3, 0) >> 8,
                                         ip(172, 16, 40, 0) >> 8}));
  EXPECT_EQ(p.jobs.size(), 254u + 65534u);
}

TEST(Plan, OverlapKeepsFirstRecordAndLaterAddsOnlyNewAddresses) {
  const std::vector<Iface> ifs{rec(ip(10, 0, 0, 5), 24), rec(ip(10, 0, 0, 6), 23)};
  const auto p = buildPlan(ifs, {});
  for (const auto& j : p.jobs) {
    if ((j.ip >> 8) == (ip(10, 0, 0, 0) >> 8) && j.ip != ip(10, 0, 0, 6) && j.ip != ip(10, 0, 0, 0) &&
        j.ip != ip(10, 0, 0, 255)) {
      EXPECT_EQ(j.ifc, &ifs[0]) << j.ip;
    }
  }
  EXPECT_EQ(p.ifaceFor(ip(10, 0, 0, 9)), &ifs[0]);
  EXPECT_EQ(p.ifaceFor(ip(10, 0, 1, 9)), &ifs[1]);
  EXPECT_EQ(p.ifaceFor(ip(10, 0, 2, 9)), nullptr);
}

TEST(Plan, SortByDistIsStable) {
  std::vector<engine::block> bl{{nullptr, 10, 2}, {nullptr, 4, 1}, {nullptr, 6, 1}, {nullptr, 3, 2}};
  engine::planning::sortByDist(bl);
  std::vector<uint32_t> order;
  for (const auto& b : bl) order.push_back(b.b);
  EXPECT_EQ(order, (std::vector<uint32_t>{4, 6, 10, 3}));
}
