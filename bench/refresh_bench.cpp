// One window refresh with 5,000 devices: snapshot copy, filter, search, stable sort and the
// list rebind, on a built window without a display. The refresh task allows 200 ms per tick.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "oui/oui.h"
#include "ui/ui.h"

namespace {

using Clock = std::chrono::steady_clock;

// CPU time of this thread in milliseconds: on a busy machine the wall time mostly measures
// waiting for a core.
double cpuMs() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

struct Engine : ui::ScanEngine {
  std::vector<engine::Device> devices;
  engine::Progress progress;
  bool Start(std::vector<engine::Iface>) override { return true; }
  void Stop() override {}
  std::pair<std::vector<engine::Device>, engine::Progress> Snapshot() override { return {devices, progress}; }
  void SetEventHandler(std::function<void(const std::string&)>) override {}
};

const char* const kVendors[] = {"AVM Audiovisuelles Marketing und Computersysteme GmbH", "Hewlett Packard",
                                "Hangzhou Hikvision Digital Technology Co.,Ltd.", "Synology Incorporated",
                                "Private MAC (zufällig)", ""};
const char* const kStatus[] = {"online", "new", "back", "offline"};

std::vector<engine::Device> devices(int n) {
  std::vector<engine::Device> v;
  for (int i = 0; i < n; ++i) {
    engine::Device d;
    d.IPNum = (10u << 24) | uint32_t(i + 1);
    d.IP = "10.0." + std::to_string((i + 1) >> 8) + "." + std::to_string((i + 1) & 255);
    char mac[32];
    std::snprintf(mac, sizeof mac, "02:00:00:00:%02x:%02x", (i >> 8) & 255, i & 255);
    d.MAC = mac;
    d.Vendor = kVendors[i % 6];
    d.Status = kStatus[i % 4];
    if (i % 3 == 0) d.Hostname = "host-" + std::to_string(i * 7919 % 5000) + ".lan";
    if (i % 5 == 0) d.Ports = {80, 443};
    if (i % 7 == 0) d.Ports.push_back(22);
    d.Web = i % 5 == 0;
    if (i % 11 == 0) d.Type = "Drucker";
    d.FirstSeen = 1700000000000 + (i * 37) % 5000;
    v.push_back(std::move(d));
  }
  return v;
}

}  // namespace

int main() {
  oui::Preload();
  Engine* eng = nullptr;
  auto u = ui::newUI(nullptr, nullptr, [&](std::function<void()>) {
    auto e = std::make_unique<Engine>();
    eng = e.get();
    return std::unique_ptr<ui::ScanEngine>(std::move(e));
  });
  u->play = nullptr;
  auto root = u->build();
  root->Resize({1380, 880});
  eng->devices = devices(5000);
  eng->progress.Running = true;
  eng->progress.Total = 5000;
  eng->progress.Done = 2500;

  struct Case {
    const char* key;
    bool desc;
    const char* query;
  } cases[] = {{"web", false, ""}, {"ip", true, ""}, {"host", false, ""}, {"vendor", false, ""},
               {"type", false, ""}, {"status", true, ""}, {"web", false, "host-1"}};
  u->refresh();  // warm-up: the vendor table and the short-name cache
  for (const Case& c : cases) {
    u->sortKey = c.key;
    u->sortDesc = c.desc;
    u->query = c.query;
    std::vector<double> ms, cpu;
    for (int i = 0; i < 15; ++i) {
      auto t0 = Clock::now();
      double c0 = cpuMs();
      u->refresh();
      cpu.push_back(cpuMs() - c0);
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    std::sort(cpu.begin(), cpu.end());
    std::printf("refresh, 5000 devices, sort %-6s %s query \"%s\": CPU median %.1f ms, worst %.1f ms; "
                "wall median %.1f ms (%zu shown)\n",
                c.key, c.desc ? "desc" : "asc ", c.query, cpu[cpu.size() / 2], cpu.back(), ms[ms.size() / 2],
                u->shown.size());
  }
  return 0;
}
