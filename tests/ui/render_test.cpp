// Device rows and category tiles rendered with real OpenGL under a private Xvfb, compared with
// golden pictures and golden dumps of what was drawn.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "tests/toolkit/display.h"
#include "toolkit/toolkit.h"
#include "ui/devrow.h"
#include "ui/theme.h"
#include "ui/ui.h"

namespace ui {
namespace {

// Set ZARVIK_UPDATE_GOLDEN=1 to rewrite the golden files after a deliberate change of look.
bool updating() {
  const char* u = std::getenv("ZARVIK_UPDATE_GOLDEN");
  return u && std::string(u) == "1";
}

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

class UIRender : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    display_ = new PrivateDisplay;
    startError_ = display_->start();
  }
  static void TearDownTestSuite() {
    delete display_;
    display_ = nullptr;
  }
  void SetUp() override {
    if (!startError_.empty()) GTEST_SKIP() << "no virtual display: " << startError_;
    setenv("TZ", "UTC", 1);
    tzset();
    auto app = tk::App::create(std::string(kAppID));
    ASSERT_TRUE(app.ok()) << app.err.message();
    app_ = app.value;
    app_->Settings().SetTheme(zarTheme());
  }
  void TearDown() override {
    app_.reset();
    tk::setAppTheme(tk::defaultTheme());
  }

  template <class F>
  bool runUntil(F cond, double seconds = 5) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!cond()) {
      if (std::chrono::steady_clock::now() > end) return false;
      if (!app_->Step(0.02)) return cond();
    }
    return true;
  }

  // Shows content at the size, captures it and compares with the golden picture and dump.
  void compare(tk::ObjectPtr content, tk::Extent size, const std::string& name) {
    tk::Window* w = app_->NewWindow("Zarvik");
    w->SetContent(tk::newStack(tk::newRectangle(rgba(colBg)), std::move(content)));
    w->Resize(size);
    w->Show();
    ASSERT_TRUE(runUntil([&] { return w->FrameCount() >= 1; }));
    tk::Bitmap shot = w->Capture();
    ASSERT_EQ(shot.width, int(size.width));
    ASSERT_EQ(shot.height, int(size.height));
    const std::string dump = w->Dump();
    const std::string png = "tests/data/ui/" + name + ".png", dumpFile = "tests/data/ui/" + name + ".dump";
    if (updating()) {
      ASSERT_FALSE(tk::writePng(png, shot));
      std::ofstream(dumpFile, std::ios::binary) << dump;
    }
    EXPECT_EQ(dump, readFile(dumpFile)) << "drawn objects differ from " << dumpFile;
    auto golden = tk::readPng(png);
    ASSERT_TRUE(golden.ok()) << golden.err.message();
    ASSERT_EQ(golden.value.width, shot.width);
    ASSERT_EQ(golden.value.height, shot.height);
    size_t bad = 0;
    for (size_t i = 0; i < shot.rgba.size(); ++i)
      if (std::abs(int(shot.rgba[i]) - int(golden.value.rgba[i])) > 8) ++bad;
    EXPECT_LT(bad, shot.rgba.size() / 2000) << "pixels differ from " << png;
    if (bad >= shot.rgba.size() / 2000) tk::writePng(::testing::TempDir() + "/" + name + "_actual.png", shot);
  }

  static PrivateDisplay* display_;
  static std::string startError_;
  std::shared_ptr<tk::App> app_;
};

PrivateDisplay* UIRender::display_ = nullptr;
std::string UIRender::startError_;

engine::Device allChips() {
  engine::Device d;
  d.IP = "192.0.2.1";
  d.MAC = "3c:a6:2f:12:34:56";
  d.Vendor = "AVM Audiovisuelles Marketing und Computersysteme GmbH";
  d.Hostname = "fritz.box";
  d.Ports = {22, 23, 80, 443, 5900};
  d.Web = true;
  d.Type = "FRITZ!Box";
  d.Category = "router";
  d.Title = "FRITZ!Box 7590 AX";
  d.Gateway = true;
  d.Status = "online";
  return d;
}

engine::Device offline() {
  engine::Device d;
  d.IP = "192.0.2.44";
  d.MAC = "00:11:32:aa:bb:cc";
  d.Vendor = "Synology Incorporated";
  d.Hostname = "diskstation.lan";
  d.Ports = {443};
  d.Web = true;
  d.Type = "Synology NAS";
  d.Category = "nas";
  d.Title = "Synology DiskStation";
  d.Status = "offline";
  d.LastSeen = (13 * 3600 + 7 * 60 + 5) * 1000LL;
  return d;
}

engine::Device pending() {
  engine::Device d;
  d.IP = "192.0.2.77";
  d.Ports = {80};
  d.Web = true;
  d.Probing = true;
  d.Status = "new";
  return d;
}

engine::Device remote() {
  engine::Device d;
  d.IP = "192.0.2.150";
  d.MAC = "b8:27:eb:01:02:03";
  d.Vendor = "Raspberry Pi Foundation";
  d.Hostname = "pihole.lan";
  d.Ports = {22};
  d.Banner = "SSH: SSH-2.0-OpenSSH_9.2p1 Debian-2+deb12u3";
  d.Status = "back";
  return d;
}

engine::Device longTexts() {
  engine::Device d;
  d.IP = "198.51.100.254";
  d.MAC = "f4:f5:d8:99:88:77";
  d.Vendor = "Hewlett Packard Enterprise Development LP";
  d.Hostname = "drucker-im-zweiten-obergeschoss-links.buero.example";
  d.Ports = {80, 443, 23};
  d.Web = true;
  d.Type = "HP LaserJet Multifunktionsdrucker mit Überlänge";
  d.Category = "printer";
  d.Title = "HP Color LaserJet MFP M480f – Eingebetteter Webserver für Geräteverwaltung";
  d.Status = "online";
  return d;
}

tk::ObjectPtr rowFor(const engine::Device& d) {
  auto row = newDeviceRow(nullptr);
  row->set(d);
  return row;
}

TEST_F(UIRender, DeviceRows) {
  auto wide = tk::newVBox(rowFor(allChips()), rowFor(offline()), rowFor(pending()), rowFor(remote()),
                          rowFor(longTexts()));
  // The same long row at a narrow width: the text cells cut with "…", the fixed columns stay.
  auto narrow = fixedSize(rowFor(longTexts()), {600, 44});
  auto below = fixedSize(rowFor(allChips()), {470, 44});
  compare(pad(tk::newVBox(wide, narrow, below), 6, 6, 6, 6), {1000, 330}, "device_rows");
}

TEST_F(UIRender, CategoryTiles) {
  auto grid = tk::newGridWrap({72, 72});
  for (const char* key : {"router", "network", "nas", "server", "printer", "camera", "iot", "energy", "power", "media",
                          "tv", "phone", "pc", "self", "device", "web", "unknown", "etwas-anderes"}) {
    auto img = tk::newImageFromResource(categoryTile(key));
    grid->Add(img);
  }
  auto lines = tk::newHBox();
  for (const SvgRef& ico : {icoLock, icoLink, icoGlobe, icoGw, icoPc, icoDns, icoPlay, icoStop}) {
    auto img = tk::newImageFromResource(resourceOf(ico));
    img->fillMode = tk::ImageFill::Contain;
    img->SetMinSize({24, 24});
    lines->Add(img);
  }
  auto logo = tk::newImageFromResource(appIcon());
  compare(pad(tk::newVBox(grid, lines, fixedSize(logo, {96, 96})), 8, 8, 8, 8), {760, 340}, "category_tiles");
}

TEST_F(UIRender, CardsFiguresAndHeads) {
  UI u(app_.get(), nullptr);
  auto pubVal = newRL("203.0.113.9", "foreground", "subHeadingText", true, true);
  auto pubSub = newRL("Beispiel-Provider · Berlin, DE", "zar-muted", "helperText", false, false);
  auto gwVal = newRL("192.0.2.1", "zar-accent", "subHeadingText", true, true);
  auto gwSub = newRL("AVM", "zar-muted", "helperText", false, false);
  auto refresh = fixedSize(tk::newButtonWithIcon("", tk::themeIcon("viewRefresh"), nullptr), {20, 18});
  std::static_pointer_cast<tk::Button>(std::static_pointer_cast<tk::Container>(refresh)->Objects()[0])
      ->SetImportance(tk::Importance::Low);
  auto cards = tk::newGridWithColumns(2, u.infoCard(resourceOf(icoGlobe), "WAN / Öffentliche IP", pubVal, pubSub, refresh),
                                      u.infoCard(resourceOf(icoGw), "Gateway", gwVal, gwSub));
  auto bar = newThinBar(4);
  bar->SetValue(0.4);
  auto figures = tk::newGridWithColumns(4, u.stat("Adressen", newRL("102/254", "foreground", "text", true, true)),
                                        u.stat("ETA", newRL("12s", "zar-accent", "text", true, true)),
                                        u.stat("Tempo", newRL("85/s", "foreground", "text", true, true)),
                                        u.stat("Status", newRL("7 online", "foreground", "text", true, true)));
  auto progress = panel(tk::newVBox(bar, figures), 7);
  auto typ = newSortHead("Typ", nullptr);
  auto ip = newSortHead("IP", nullptr);
  auto web = newSortHead("Ports", nullptr);
  typ->setState(true, true);
  web->setState(true, false);
  auto heads = tk::newHBox(newSortHead("\u25CF", nullptr), typ, ip, caption("/"), web);
  compare(pad(tk::newVBox(cards, progress, heads, u.soundButton()), 8, 8, 8, 8), {640, 250}, "cards_figures_heads");
}

}  // namespace
}  // namespace ui
