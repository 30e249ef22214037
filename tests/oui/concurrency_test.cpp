// Built with -fsanitize=thread. This executable supplies its own table in place of the
// generated one; handing it over takes a while, so lookups arrive while the load is running.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "oui/oui.h"
#include "oui/short.h"
#include "tests/oui/table_util.h"

namespace {
std::atomic<int> tableRequests{0};
std::atomic<bool> tableHandedOver{false};
}  // namespace

namespace oui {
std::span<const std::uint8_t> embeddedTable() {
  tableRequests.fetch_add(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  static const std::vector<std::uint8_t> gz = testutil::gzipBytes(testutil::sampleRaw());
  tableHandedOver.store(true);
  return gz;
}
}  // namespace oui

namespace {

TEST(GlobalLookup, ShortAddressNeitherWaitsNorLoads) {
  if (tableRequests.load() != 0) GTEST_SKIP() << "table already loaded in this process";
  const std::uint8_t five[5] = {0x00, 0x55, 0xDA, 0x10, 0x00};
  EXPECT_EQ(oui::Lookup(five), "");
  EXPECT_EQ(oui::LookupMAC("00:55:da:10:00"), "");
  EXPECT_EQ(oui::LookupMAC("not a mac"), "");
  EXPECT_EQ(tableRequests.load(), 0);
}

TEST(GlobalLookup, LookupsDuringSlowLoadGetTheRightName) {
  const bool fresh = tableRequests.load() == 0;
  struct Probe {
    const char* mac;
    std::string want;
  };
  const std::vector<Probe> probes = {
      {"00:55:da:1f:f9:99", "Vendor 36 Ltd"},
      {"00:55:da:10:00:00", "Vendor 28 GmbH"},
      {"00:55:da:20:00:00", "Vendor 24 Inc."},
      {"70:b3:d5:a2:1f:ff", "Grünbeck 36 AG"},
      {"02:00:00:00:00:01", std::string(oui::kPrivateMAC)},
  };
  constexpr int kThreads = 16, kRounds = 50;
  std::vector<std::vector<std::string>> got(kThreads);
  std::atomic<int> issuedEarly{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      if (!tableHandedOver.load()) issuedEarly.fetch_add(1);
      for (int r = 0; r < kRounds; ++r) {
        const auto& p = probes[(t + r) % probes.size()];
        // Half the threads use the byte form, half the text form.
        std::vector<std::uint8_t> hw;
        oui::parseMAC(p.mac, hw);
        got[t].push_back(t % 2 ? oui::Lookup(hw) : oui::LookupMAC(p.mac));
      }
    });
  }
  // Whichever comes first, a lookup or the Preload task, runs the load; the others wait.
  go.store(true);
  oui::Preload();
  for (auto& th : threads) th.join();

  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(got[t].size(), std::size_t(kRounds));
    for (int r = 0; r < kRounds; ++r) {
      EXPECT_EQ(got[t][r], probes[(t + r) % probes.size()].want) << "thread " << t << " round " << r;
    }
  }
  EXPECT_EQ(tableRequests.load(), 1);  // loaded once
  if (fresh) {
    EXPECT_GT(issuedEarly.load(), 0) << "no lookup overlapped the load";
  }
}

TEST(ShortNameConcurrency, ManyThreadsAgree) {
  const std::vector<std::string> names = {
      "Shenzhen ABC Technology Co., Ltd.", "DTS INSIGHT Corporation",
      "Network Computing Devices Inc.",    "Hewlett Packard Enterprise",
      "  TOTO LTD.  ",                     "Concurrency Widgets GmbH",
  };
  std::vector<std::string> want;
  for (const auto& n : names) want.push_back(oui::shorten(n == "  TOTO LTD.  " ? "TOTO LTD." : n));
  constexpr int kThreads = 8;
  std::vector<std::vector<std::string>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int r = 0; r < 200; ++r) got[t].push_back(oui::Short(names[(t + r) % names.size()]));
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    for (int r = 0; r < 200; ++r) EXPECT_EQ(got[t][r], want[(t + r) % names.size()]);
  }
}

}  // namespace
