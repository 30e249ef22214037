// Vendor table: load time of the built-in table, lookups per second, short names per second.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "oui/oui.h"
#include "oui/short.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

}  // namespace

int main() {
  // Load: decompress and slice, several times; report the fastest and the median.
  std::vector<double> loads;
  oui::VendorTable table;
  for (int i = 0; i < 9; ++i) {
    auto t0 = Clock::now();
    table = oui::VendorTable::load(oui::embeddedTable());
    loads.push_back(secondsSince(t0));
  }
  if (table.absent()) {
    std::fprintf(stderr, "the built-in table did not load\n");
    return 1;
  }
  std::sort(loads.begin(), loads.end());
  std::printf("table: %zu bytes gzip, %d/%d/%d records (24/28/36 bits), %u names\n",
              oui::embeddedTable().size(), table.oui24().n, table.oui28().n, table.oui36().n,
              table.nameCount());
  std::printf("load: fastest %.2f ms, median %.2f ms\n", loads.front() * 1e3,
              loads[loads.size() / 2] * 1e3);

  // Lookups: half addresses under registered 24-bit prefixes, half random.
  std::mt19937_64 rng(12);
  std::vector<std::vector<std::uint8_t>> macs;
  for (int i = 0; i < 1 << 16; ++i) {
    std::uint64_t mac = rng() & 0xFFFFFFFFFFFFull;
    if (i % 2 == 0) {
      const auto& s = table.oui24();
      mac = (s.key(static_cast<int>(rng() % std::uint64_t(s.n))) << 24) | (mac & 0xFFFFFF);
    }
    std::vector<std::uint8_t> hw(6);
    for (int b = 0; b < 6; ++b) hw[b] = static_cast<std::uint8_t>(mac >> (8 * (5 - b)));
    macs.push_back(std::move(hw));
  }
  constexpr int kLookups = 2'000'000;
  std::size_t bytes = 0;
  auto t0 = Clock::now();
  for (int i = 0; i < kLookups; ++i) bytes += table.lookup(macs[i & 0xFFFF]).size();
  double s = secondsSince(t0);
  std::printf("lookup: %.2f million per second (VendorTable::lookup)\n", kLookups / s / 1e6);

  oui::Lookup(macs[0]);  // the process-wide table loads here
  t0 = Clock::now();
  for (int i = 0; i < kLookups; ++i) bytes += oui::Lookup(macs[i & 0xFFFF]).size();
  s = secondsSince(t0);
  std::printf("lookup: %.2f million per second (oui::Lookup)\n", kLookups / s / 1e6);

  // Short names: uncached over distinct names, then cached.
  const int names = static_cast<int>(std::min<std::uint32_t>(table.nameCount(), 5000));
  t0 = Clock::now();
  for (int i = 0; i < names; ++i) bytes += oui::shorten(table.name(static_cast<std::uint16_t>(i))).size();
  s = secondsSince(t0);
  std::printf("shorten: %.0f thousand names per second (uncached)\n", names / s / 1e3);
  std::vector<std::string> full;
  for (int i = 0; i < 200; ++i) full.push_back(table.name(static_cast<std::uint16_t>(i)));
  for (const auto& n : full) oui::Short(n);
  constexpr int kShort = 1'000'000;
  t0 = Clock::now();
  for (int i = 0; i < kShort; ++i) bytes += oui::Short(full[i % full.size()]).size();
  s = secondsSince(t0);
  std::printf("Short: %.2f million per second (cached)\n", kShort / s / 1e6);
  return bytes == 0;  // keeps the work observable
}
