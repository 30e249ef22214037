#include "ui/devrow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>

#include "oui/short.h"
#include "ui/theme.h"

namespace ui {
namespace {

using engine::Device;

TEST(RowCols, WidthsAndMinimum) {
  struct Case {
    float total;
    std::vector<float> want;
  } cases[] = {
      {1000, {36, 311.35f, 175.14f, 233.51f, 196}},
      {280, {36, 0, 0, 0, 196}},
      {200, {36, 0, 0, 0, 196}},
      {740, {36, 198.92f, 111.89f, 149.19f, 196}},
  };
  for (const auto& c : cases) {
    auto w = rowCols->widths(c.total, 5);
    ASSERT_EQ(w.size(), 5u);
    for (size_t i = 0; i < 5; ++i) EXPECT_NEAR(w[i], c.want[i], 0.006) << c.total << " column " << i;
  }
  std::vector<tk::ObjectPtr> cells;
  for (float h : {30.0f, 12.0f, 34.0f, 20.0f, 16.0f}) {
    auto r = tk::newRectangle({});
    r->SetMinSize({5, h});
    cells.push_back(r);
  }
  EXPECT_EQ(rowCols->MinSize(cells), (tk::Extent{460, 34}));

  // Cells are centred vertically at their own minimum height.
  rowCols->Layout(cells, {1000, 40});
  EXPECT_EQ(cells[0]->Position(), (tk::Point{0, 5}));
  EXPECT_EQ(cells[1]->Position().x, 48);
  EXPECT_EQ(cells[1]->Position().y, 14);
  EXPECT_NEAR(cells[1]->Size().width, 311.35, 0.006);
  EXPECT_NEAR(cells[4]->Position().x, 1000 - 196, 0.01);
  EXPECT_EQ(cells[4]->Size(), (tk::Extent{196, 16}));
  rowCols->Layout(cells, {1000, 20});
  EXPECT_EQ(cells[2]->Size().height, 20);
  EXPECT_EQ(cells[2]->Position().y, 0);
}

TEST(PortChips, Table) {
  ASSERT_EQ(portChips.size(), 5u);
  const int64_t ports[] = {443, 80, 22, 23, 5900};
  const Color cols[] = {colOk, colLink, hex("#a78bfa"), colWarn, hex("#f472b6")};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(portChips[i].port, ports[i]);
    EXPECT_EQ(portChips[i].label, std::to_string(ports[i]));
    EXPECT_EQ(portChips[i].col, cols[i]);
  }
}

struct Redraws {
  uint64_t start = tk::invalidationCount();
  uint64_t count() const { return tk::invalidationCount() - start; }
};

Device web() {
  Device d;
  d.IP = "192.0.2.1";
  d.IPNum = 0xC0000201;
  d.MAC = "aa:bb:cc:00:11:22";
  d.Vendor = "AVM Audiovisuelles Marketing und Computersysteme GmbH";
  d.Hostname = "fritz.box";
  d.Ports = {80, 443};
  d.Web = true;
  d.Type = "FRITZ!Box";
  d.Category = "router";
  d.Title = "FRITZ!Box 7590";
  d.Gateway = true;
  d.Status = "online";
  return d;
}

TEST(DeviceRow, NewRow) {
  auto row = newDeviceRow(nullptr);
  EXPECT_EQ(row->icon->resource, categoryTile("unknown"));
  EXPECT_EQ(row->strip->fillColor, rgba(colOnline));
  EXPECT_EQ(row->strip->cornerRadius, 1.5f);
  EXPECT_EQ(row->chips.size(), 5u);
  for (auto& [port, chip] : row->chips) EXPECT_TRUE(chip->Visible()) << port;
  EXPECT_FALSE(row->busy->Visible());
  EXPECT_EQ(row->busy->text, "\u00B7\u00B7\u00B7");
  EXPECT_EQ(row->typ->Text(), "");
  struct Cell {
    ClipTextPtr c;
    tk::Rgba col;
    float size;
    bool bold, mono;
  } cells[] = {
      {row->typ, rgba(colFg), 13, true, false},      {row->sub, rgba(colMuted), 11, false, false},
      {row->ip, rgba(colAccent), 12.5f, false, true}, {row->host, rgba(colMuted), 11, false, false},
      {row->ven, rgba(colFg), 12.5f, false, false},  {row->mac, rgba(colFaint), 10.5f, false, true},
  };
  for (const auto& c : cells) {
    EXPECT_EQ(c.c->col, c.col);
    EXPECT_EQ(c.c->size, c.size);
    EXPECT_EQ(c.c->style.bold, c.bold);
    EXPECT_EQ(c.c->style.monospace, c.mono);
  }
  EXPECT_GE(row->MinSize().width, 460 + 4);
}

TEST(DeviceRow, ShowsDevices) {
  setenv("TZ", "UTC", 1);
  tzset();
  auto row = newDeviceRow(nullptr);
  row->Resize({1000, 44});

  Device gw = web();
  row->set(gw);
  EXPECT_EQ(row->typ->Text(), "FRITZ!Box · GW");
  EXPECT_EQ(row->typ->col, rgba(colFg));
  EXPECT_EQ(row->sub->Text(), "FRITZ!Box 7590");
  EXPECT_EQ(row->sub->col, rgba(colMuted));
  EXPECT_EQ(row->ip->Text(), "192.0.2.1");
  EXPECT_EQ(row->host->Text(), "fritz");
  EXPECT_EQ(row->ven->Text(), oui::Short(gw.Vendor));
  EXPECT_EQ(row->ven->col, rgba(colFg));
  EXPECT_EQ(row->mac->Text(), "AA:BB:CC:00:11:22");
  EXPECT_EQ(row->icon->resource, categoryTile("router"));
  EXPECT_EQ(row->strip->fillColor, rgba(colOnline));
  for (auto& [port, chip] : row->chips) EXPECT_EQ(chip->Visible(), port == 80 || port == 443) << port;

  {
    Redraws r;
    row->set(gw);  // the same device again redraws nothing
    EXPECT_EQ(r.count(), 0u);
  }

  // Offline: muted type, red detail and strip, clock time of the last answer.
  Device off = gw;
  off.Status = "offline";
  off.LastSeen = (7 * 3600 + 5 * 60 + 9) * 1000LL;
  row->set(off);
  EXPECT_EQ(row->sub->Text(), "offline seit 07:05:09");
  EXPECT_EQ(row->sub->col, rgba(colOffline));
  EXPECT_EQ(row->typ->col, rgba(colMuted));
  EXPECT_EQ(row->strip->fillColor, rgba(colOffline));
  // Back again: strip colNew, detail by the other rules.
  off.Status = "back";
  row->set(off);
  EXPECT_EQ(row->strip->fillColor, rgba(colNew));
  EXPECT_EQ(row->sub->Text(), "FRITZ!Box 7590");
  EXPECT_EQ(row->sub->col, rgba(colMuted));

  // A reused row shows nothing of its former device; chips follow the port list.
  Device pending;
  pending.IP = "192.0.2.77";
  pending.Ports = {22, 443};
  pending.Web = true;
  pending.Probing = true;
  pending.Status = "new";
  row->set(pending);
  EXPECT_EQ(row->typ->Text(), "erkenne …");
  EXPECT_EQ(row->typ->col, rgba(colMuted));
  EXPECT_EQ(row->ven->Text(), "unbekannt");
  EXPECT_EQ(row->ven->col, rgba(colFaint));
  EXPECT_EQ(row->mac->Text(), "");
  EXPECT_EQ(row->host->Text(), "");
  EXPECT_EQ(row->sub->Text(), "");
  EXPECT_EQ(row->icon->resource, categoryTile("web"));
  EXPECT_TRUE(row->busy->Visible());
  for (auto& [port, chip] : row->chips) EXPECT_EQ(chip->Visible(), port == 22 || port == 443) << port;

  pending.Ports = {22};
  pending.Web = false;
  pending.Probing = false;
  row->set(pending);
  EXPECT_FALSE(row->busy->Visible());
  for (auto& [port, chip] : row->chips) EXPECT_EQ(chip->Visible(), port == 22) << port;
  EXPECT_EQ(row->icon->resource, categoryTile("unknown"));
  EXPECT_EQ(row->typ->Text(), "Unbekanntes Gerät");

  Device self;
  self.IP = "192.0.2.10";
  self.Self = true;
  self.Type = "Dieser PC";
  self.Category = "self";
  row->set(self);
  EXPECT_EQ(row->typ->Text(), "Dieser PC");
  EXPECT_EQ(row->sub->Text(), "keine offenen Ports");
  EXPECT_EQ(row->icon->resource, categoryTile("self"));
}

TEST(DeviceRow, ChipVisibilityChangeRefreshesContentOnce) {
  auto row = newDeviceRow(nullptr);
  row->Resize({1000, 44});
  int contentRefreshes = 0;
  tk::setRefreshObserver([&](const tk::CanvasObject* o) { contentRefreshes += o == row->content.get(); });
  Device d = web();
  row->set(d);
  EXPECT_EQ(contentRefreshes, 1);
  row->set(d);
  EXPECT_EQ(contentRefreshes, 1);
  d.Title = "anders";
  row->set(d);
  EXPECT_EQ(contentRefreshes, 1);
  d.Probing = true;
  row->set(d);
  EXPECT_EQ(contentRefreshes, 2);
  tk::setRefreshObserver(nullptr);
}

}  // namespace
}  // namespace ui
