#include "ui/ui.h"

#include <gtest/gtest.h>

#include "ui/devrow.h"
#include "ui/sound.h"
#include "ui/theme.h"

namespace ui {
namespace {

class FakeEngine : public ScanEngine {
 public:
  explicit FakeEngine(std::function<void()> change) : onChange(std::move(change)) {}
  bool Start(std::vector<engine::Iface>) override { return true; }
  void Stop() override { ++stops; }
  std::pair<std::vector<engine::Device>, engine::Progress> Snapshot() override { return {}; }
  void SetEventHandler(std::function<void(const std::string&)> h) override { handler = std::move(h); }

  std::function<void()> onChange;
  std::function<void(const std::string&)> handler;
  int stops = 0;
};

class FakeDesktop : public Desktop {
 public:
  void setClipboard(const std::string& text) override { log.push_back("clipboard: " + text); }
  void notify(const std::string& title, const std::string& body) override {
    log.push_back("notify: " + title + " / " + body);
  }
  base::Error openURL(const std::string& url) override {
    log.push_back("open: " + url);
    return browser ? base::Error{} : base::Error{"xdg-open fehlt"};
  }
  void showInformation(const std::string& title, const std::string& message, tk::Window*) override {
    log.push_back("info: " + title + " / " + message);
  }

  bool browser = true;
  std::vector<std::string> log;
};

struct Fixture {
  FakeEngine* engine = nullptr;
  std::unique_ptr<UI> u;
  std::shared_ptr<FakeDesktop> desk = std::make_shared<FakeDesktop>();
  Fixture() {
    u = newUI(nullptr, nullptr, [this](std::function<void()> change) {
      auto e = std::make_unique<FakeEngine>(std::move(change));
      engine = e.get();
      return e;
    });
    u->desk = desk;
  }
};

TEST(UIObject, NewUI) {
  Fixture f;
  ASSERT_NE(f.engine, nullptr);
  EXPECT_EQ(f.u->sc.get(), f.engine);
  EXPECT_TRUE(f.engine->handler);
  EXPECT_EQ(f.u->filter, "all");
  EXPECT_EQ(f.u->sortKey, "web");
  EXPECT_FALSE(f.u->sortDesc);
  EXPECT_EQ(f.u->query, "");
  EXPECT_FALSE(f.u->running);
  EXPECT_TRUE(f.u->info.pubBusy);
  EXPECT_FALSE(f.u->info.loaded);
  EXPECT_TRUE(f.u->heads.empty());
  EXPECT_FALSE(f.u->scanBtn);
  // The engine's change callback is markDirty.
  EXPECT_FALSE(f.u->dirty.load());
  f.engine->onChange();
  EXPECT_TRUE(f.u->dirty.exchange(false));
}

// An engine object of the Scanner's shape, put behind the interface by adaptEngine.
struct ScannerLike {
  std::vector<std::string> calls;
  std::function<void(const std::string&)> handler;
  bool Start(std::vector<engine::Iface> a) {
    calls.push_back("start " + std::to_string(a.size()));
    return true;
  }
  void Stop() { calls.push_back("stop"); }
  std::pair<std::vector<engine::Device>, engine::Progress> Snapshot() {
    calls.push_back("snapshot");
    return {std::vector<engine::Device>(2), engine::Progress{}};
  }
  void SetEventHandler(std::function<void(const std::string&)> h) { handler = std::move(h); }
};

TEST(UIObject, EngineAdapterForwards) {
  ScannerLike* raw = nullptr;
  auto u = newUI(nullptr, nullptr, [&](std::function<void()>) {
    auto s = std::make_unique<ScannerLike>();
    raw = s.get();
    return adaptEngine(std::move(s));
  });
  ASSERT_TRUE(raw && raw->handler);
  EXPECT_TRUE(u->sc->Start(std::vector<engine::Iface>(3)));
  EXPECT_EQ(u->sc->Snapshot().first.size(), 2u);
  u->sc->Stop();
  EXPECT_EQ(raw->calls, (std::vector<std::string>{"start 3", "snapshot", "stop"}));
}

TEST(UIObject, SoundButton) {
  Fixture f;
  std::vector<std::string> played;
  f.u->play = [&](std::string_view name) { played.emplace_back(name); };
  soundOn = true;
  auto btn = f.u->soundButton();
  EXPECT_EQ(btn->GetText(), "");
  EXPECT_EQ(btn->GetImportance(), tk::Importance::Low);
  EXPECT_EQ(btn->GetIcon(), tk::themeIcon("volumeUp"));
  btn->OnTapped();
  EXPECT_FALSE(soundOn.load());
  EXPECT_EQ(btn->GetIcon(), tk::themeIcon("volumeMute"));
  EXPECT_TRUE(played.empty());
  btn->OnTapped();
  EXPECT_TRUE(soundOn.load());
  EXPECT_EQ(btn->GetIcon(), tk::themeIcon("volumeUp"));
  EXPECT_EQ(played, std::vector<std::string>{"new"});
}

TEST(UIObject, InfoCardAndStat) {
  Fixture f;
  auto val = newRL("…", "foreground", "subHeadingText", true, true);
  auto sub = newRL(" ", "zar-muted", "helperText", false, true);
  auto card = std::dynamic_pointer_cast<tk::Container>(f.u->infoCard(resourceOf(icoPc), "Dieser PC", val, sub));
  ASSERT_TRUE(card);
  // panel: surface, then the inset around the compact vertical box of head, value, sub-line.
  ASSERT_EQ(card->Objects().size(), 2u);
  auto inset = std::dynamic_pointer_cast<tk::Container>(card->Objects()[1]);
  auto tightBox = std::dynamic_pointer_cast<tk::Container>(inset->Objects()[0]);
  ASSERT_TRUE(tightBox);
  EXPECT_TRUE(tightBox->HoldsOwnTheme());
  auto vbox = std::dynamic_pointer_cast<tk::Container>(tightBox->Objects()[0]);
  ASSERT_EQ(vbox->Objects().size(), 3u);
  EXPECT_EQ(vbox->Objects()[1], val);
  EXPECT_EQ(vbox->Objects()[2], sub);
  EXPECT_EQ(val->ThemeOverride(), tightTheme());
  auto head = std::dynamic_pointer_cast<tk::Container>(vbox->Objects()[0]);
  ASSERT_EQ(head->Objects().size(), 2u);  // only icon and caption
  auto img = std::dynamic_pointer_cast<tk::Image>(head->Objects()[0]);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->MinSize(), (tk::Extent{13, 13}));
  EXPECT_EQ(std::dynamic_pointer_cast<tk::Text>(head->Objects()[1])->text, "DIESER PC");

  // With a right-hand object the head is a border of the icon group and that object.
  auto btn = tk::newRectangle({});
  auto card2 = std::dynamic_pointer_cast<tk::Container>(f.u->infoCard(resourceOf(icoGlobe), "WAN", val, sub, btn));
  auto vbox2 = std::dynamic_pointer_cast<tk::Container>(
      std::dynamic_pointer_cast<tk::Container>(
          std::dynamic_pointer_cast<tk::Container>(card2->Objects()[1])->Objects()[0])
          ->Objects()[0]);
  auto head2 = std::dynamic_pointer_cast<tk::Container>(vbox2->Objects()[0]);
  ASSERT_EQ(head2->Objects().size(), 2u);
  EXPECT_EQ(head2->Objects()[1], btn);

  auto st = std::dynamic_pointer_cast<tk::Container>(f.u->stat("ETA", val));
  ASSERT_TRUE(st && st->HoldsOwnTheme());
  auto sbox = std::dynamic_pointer_cast<tk::Container>(st->Objects()[0]);
  ASSERT_EQ(sbox->Objects().size(), 2u);
  EXPECT_EQ(std::dynamic_pointer_cast<tk::Text>(sbox->Objects()[0])->text, "ETA");
  EXPECT_EQ(sbox->Objects()[1], val);
}

TEST(PortActions, OpenService) {
  engine::Device d;
  d.IP = "192.168.1.20";
  struct Case {
    int64_t port;
    bool browser;
    std::vector<std::string> want;
  } cases[] = {
      {22, true, {"clipboard: ssh 192.168.1.20", "notify: Zarvik / Kopiert: ssh 192.168.1.20"}},
      {23, true, {"clipboard: telnet 192.168.1.20", "notify: Zarvik / Kopiert: telnet 192.168.1.20"}},
      {5900, true, {"clipboard: 192.168.1.20:5900", "notify: Zarvik / Kopiert: 192.168.1.20:5900"}},
      {80, true, {"open: http://192.168.1.20/"}},
      {443, true, {"open: https://192.168.1.20/"}},
      {80, false,
       {"open: http://192.168.1.20/", "clipboard: http://192.168.1.20/",
        "info: Zarvik / Adresse kopiert:\nhttp://192.168.1.20/"}},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.desk->browser = c.browser;
    f.u->openService(d, c.port);
    EXPECT_EQ(f.desk->log, c.want) << c.port;
  }
}

TEST(PortActions, UnparsableURLDoesNothing) {
  Fixture f;
  f.u->openURL("http://192.0.2.1/ mit Leerzeichen");
  f.u->openURL("");
  EXPECT_TRUE(f.desk->log.empty());
}

TEST(PortActions, ChipTapReadsTheRowsDeviceAtTapTime) {
  Fixture f;
  auto row = newDeviceRow(f.u.get());
  engine::Device a, b;
  a.IP = "192.0.2.5", a.Ports = {22};
  b.IP = "192.0.2.6", b.Ports = {22};
  row->set(a);
  row->set(b);  // reused for another device
  row->chips[22]->Tapped({});
  EXPECT_EQ(f.desk->log, (std::vector<std::string>{"clipboard: ssh 192.0.2.6",
                                                   "notify: Zarvik / Kopiert: ssh 192.0.2.6"}));
}

}  // namespace
}  // namespace ui
