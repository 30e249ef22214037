// Start-up on a real event loop (private Xvfb) with a fake engine and fake system queries: the
// loaders post their results to the UI thread, the adapters and cards are painted, the first scan
// starts by itself, the public-IP query runs under its 12-second limit, the refresh task follows
// the engine's change flag at most five times a second, and closing the window stops the engine.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "tests/toolkit/display.h"
#include "toolkit/app.h"
#include "ui/theme.h"
#include "ui/ui.h"

namespace {

using namespace std::chrono_literals;

struct FakeEngine : ui::ScanEngine {
  std::mutex mu;
  std::vector<std::vector<engine::Iface>> starts;
  std::atomic<int> stops{0};
  std::atomic<int> snapshots{0};
  std::vector<engine::Device> devices;
  bool Start(std::vector<engine::Iface> adapters) override {
    std::lock_guard<std::mutex> l(mu);
    starts.push_back(adapters);
    return true;
  }
  void Stop() override { ++stops; }
  std::pair<std::vector<engine::Device>, engine::Progress> Snapshot() override {
    ++snapshots;
    std::lock_guard<std::mutex> l(mu);
    engine::Progress p;
    p.Running = true;
    return {devices, p};
  }
  void SetEventHandler(std::function<void(const std::string&)>) override {}
};

TEST(Startup, LoadersFirstScanRefreshAndClose) {
  PrivateDisplay display;
  if (std::string why = display.start(); !why.empty()) GTEST_SKIP() << "no virtual display: " << why;
  auto created = tk::App::create(std::string(ui::kAppID));
  ASSERT_TRUE(created.ok()) << created.err.text;
  auto app = created.value;
  app->Settings().SetTheme(ui::zarTheme());
  tk::Window* win = app->NewWindow("Zarvik");

  FakeEngine* fake = nullptr;
  // The refresh task runs for the life of the process, so the object is never destroyed.
  ui::UI* u = ui::newUI(app.get(), win, [&](std::function<void()>) {
                auto e = std::make_unique<FakeEngine>();
                fake = e.get();
                return std::unique_ptr<ui::ScanEngine>(std::move(e));
              }).release();
  u->play = nullptr;

  engine::Iface f;
  f.ID = "lan0|192.0.2.10";
  f.Name = "lan0";
  f.IP = "192.0.2.10";
  f.Prefix = 24;
  f.Network = "192.0.2.0/24";
  f.Gateway = "192.0.2.1";
  f.DNS = {"192.0.2.53"};
  f.Hosts = 254;
  f.Default = true;
  std::atomic<int> arpReads{0};
  std::atomic<double> publicLimit{0};
  u->sys.listInterfaces = [f] { return base::Result<std::vector<engine::Iface>>{{f}, {}}; };
  u->sys.arpTable = [&] {
    ++arpReads;
    engine::ArpEntry e;
    e.IP = {192, 0, 2, 1};
    e.MAC = {0x98, 0x9b, 0xcb, 0, 0, 1};
    return std::vector<engine::ArpEntry>{e};
  };
  u->sys.hostName = [] { return std::string("werkbank"); };
  u->sys.vendorOf = [](const engine::ArpEntry&) { return std::string("AVM"); };
  u->sys.fetchPublicIP = [&](const engine::Ctx& ctx) {
    publicLimit = std::chrono::duration<double>(ctx->remaining()).count();
    return base::Result<engine::PublicInfo>::fail("keine Antwort");
  };
  u->sys.arpMechanism = "AF_PACKET";

  win->SetContent(u->build());
  win->Resize({1380, 880});
  win->CenterOnScreen();
  win->SetOnClosed([u] { u->sc->Stop(); });
  u->start();
  win->Show();

  auto runUntil = [&](auto cond, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!cond()) {
      if (std::chrono::steady_clock::now() > end) return false;
      if (!app->Step(0.02)) return cond();
    }
    return true;
  };

  ASSERT_TRUE(runUntil([&] { return u->info.loaded && u->pubVal->Text() == "n/a"; }, 10s));
  EXPECT_EQ(arpReads.load(), 1);
  EXPECT_GT(publicLimit.load(), 11.0);
  EXPECT_LE(publicLimit.load(), 12.0);
  EXPECT_EQ(u->gwSub->Text(), "AVM");
  EXPECT_EQ(u->pcVal->Text(), "werkbank");
  EXPECT_EQ(u->pubSub->Text(), "keine Antwort");
  ASSERT_EQ(u->ifChecks.size(), 1u);
  EXPECT_TRUE(u->ifChecks[0]->Checked());
  {
    std::lock_guard<std::mutex> l(fake->mu);
    ASSERT_EQ(fake->starts.size(), 1u);
    EXPECT_EQ(fake->starts[0].at(0).ID, "lan0|192.0.2.10");
  }
  EXPECT_EQ(u->scanBtn->GetText(), "STOP");

  // A change reaches the list at a later tick.
  {
    std::lock_guard<std::mutex> l(fake->mu);
    engine::Device d;
    d.IP = "192.0.2.1";
    d.IPNum = 0xC0000201;
    d.Status = "new";
    fake->devices = {d};
  }
  u->markDirty();
  ASSERT_TRUE(runUntil([&] { return u->all.size() == 1; }, 3s));
  EXPECT_EQ(u->count->Text(), "  1/1 · 0 web · 0 remote");

  // However often the engine signals, at most one refresh per 200 ms tick.
  std::atomic<bool> stop{false};
  std::thread noisy([&] {
    while (!stop) {
      u->markDirty();
      std::this_thread::sleep_for(1ms);
    }
  });
  const int before = fake->snapshots;
  runUntil([] { return false; }, 1000ms);
  stop = true;
  noisy.join();
  EXPECT_LE(fake->snapshots - before, 6);
  // Let the last signal be consumed, so that the refresh task posts nothing while the test
  // process ends (it runs on, idle, until then).
  EXPECT_TRUE(runUntil([&] { return !u->dirty.load(); }, 2s));

  // Closing the window stops the engine; the loop ends.
  win->Close();
  EXPECT_EQ(fake->stops.load(), 1);
  EXPECT_FALSE(app->Step(0));
}

}  // namespace
