#include "ui/devrow.h"

#include <algorithm>

#include "base/text.h"
#include "engine/classify.h"
#include "oui/short.h"
#include "ui/devtext.h"
#include "ui/theme.h"
#include "ui/ui.h"

namespace ui {

ColsLayout::ColsLayout(std::vector<float> fixed_, std::vector<float> weight_, float gap_)
    : fixed(std::move(fixed_)), weight(std::move(weight_)), gap(gap_) {}

std::vector<float> ColsLayout::widths(float total, size_t n) const {
  n = std::min({n, fixed.size(), weight.size()});
  float f = 0, s = 0;
  for (size_t i = 0; i < n; ++i) {
    f += fixed[i];
    s += weight[i];
  }
  float free = total - f - static_cast<float>(n > 0 ? n - 1 : 0) * gap;
  if (free < 0) free = 0;
  std::vector<float> w(n, 0.0f);
  for (size_t i = 0; i < n; ++i) {
    if (fixed[i] > 0)
      w[i] = fixed[i];
    else if (s > 0)
      w[i] = weight[i] * free / s;
  }
  return w;
}

void ColsLayout::Layout(const std::vector<tk::ObjectPtr>& objects, tk::Extent size) {
  const std::vector<float> w = widths(size.width, objects.size());
  float x = 0;
  for (size_t i = 0; i < objects.size() && i < w.size(); ++i) {
    const tk::ObjectPtr& o = objects[i];
    const float h = std::min(o->MinSize().height, size.height);
    o->Move({x, (size.height - h) * 0.5f});
    o->Resize({w[i], h});
    x += w[i] + gap;
  }
}

tk::Extent ColsLayout::MinSize(const std::vector<tk::ObjectPtr>& objects) {
  float w = 0, h = 0;
  for (size_t i = 0; i < fixed.size(); ++i) w += fixed[i] > 0 ? fixed[i] : 60.0f;
  if (!objects.empty()) w += static_cast<float>(objects.size() - 1) * gap;
  for (const auto& o : objects) h = std::max(h, o->MinSize().height);
  return {w, h};
}

const std::shared_ptr<ColsLayout> rowCols =
    std::make_shared<ColsLayout>(std::vector<float>{36, 0, 0, 0, 196}, std::vector<float>{0, 3.2f, 1.8f, 2.4f, 0}, 12);

const std::vector<PortChip> portChips = {
    {443, "443", colOk},
    {80, "80", colLink},
    {22, "22", hex("#a78bfa")},
    {23, "23", colWarn},
    {5900, "5900", hex("#f472b6")},
};

DeviceRow::DeviceRow(UI* u_) : u(u_) {}

DeviceRowPtr newDeviceRow(UI* u) {
  auto row = std::make_shared<DeviceRow>(u);
  std::weak_ptr<DeviceRow> weak = row;

  row->icon = tk::newImageFromResource(categoryTile("unknown"));
  row->icon->fillMode = tk::ImageFill::Contain;
  row->icon->SetMinSize({26, 26});

  row->strip = tk::newRectangle(rgba(colOnline));
  row->strip->cornerRadius = 1.5f;
  row->strip->SetMinSize({3, 30});

  auto lead = tk::newHBox(row->strip, tk::newCenter(row->icon));

  auto chipBox = tk::newHBox();
  for (const PortChip& pc : portChips) {
    const int64_t port = pc.port;
    auto chip = newChip(pc.label, rgba(pc.col), [weak, port] {
      // Rows are re-bound to other devices as the list scrolls: read the device at tap time.
      auto r = weak.lock();
      if (!r || !r->u) return;
      engine::Device d = r->dev;
      r->u->openService(d, port);
    });
    chipBox->Add(chip);
    row->chips[port] = chip;
  }
  row->busy = monoText("\u00B7\u00B7\u00B7", rgba(colAccent), 12, true);
  row->busy->Hide();
  chipBox->Add(row->busy);

  row->typ = newClip("", rgba(colFg), 13, true, false);
  row->sub = newClip("", rgba(colMuted), 11, false, false);
  row->ip = newClip("", rgba(colAccent), 12.5f, false, true);
  row->host = newClip("", rgba(colMuted), 11, false, false);
  row->ven = newClip("", rgba(colFg), 12.5f, false, false);
  row->mac = newClip("", rgba(colFaint), 10.5f, false, true);

  auto cells = tk::newContainer(rowCols, {lead, tk::newVBoxSpacing(2, row->typ, row->sub),
                                          tk::newVBoxSpacing(2, row->ip, row->host),
                                          tk::newVBoxSpacing(2, row->ven, row->mac), chipBox});
  row->content = pad(cells, 3, 3, 2, 2);
  return row;
}

std::unique_ptr<tk::WidgetRenderer> DeviceRow::CreateRenderer() { return tk::newSimpleRenderer(content); }

void DeviceRow::set(const engine::Device& d) {
  dev = d;

  tk::Resource tile = categoryTile(rowCategory(d));
  if (icon->resource != tile) {
    icon->resource = tile;
    icon->Refresh();
  }

  const std::string type = deviceTypeText(d);
  const bool offline = d.Status == "offline";
  typ->Set(type);
  typ->SetColor(type == "erkenne \u2026" || offline ? rgba(colMuted) : rgba(colFg));
  sub->SetColor(offline ? rgba(colOffline) : rgba(colMuted));

  const tk::Rgba stripCol = rgba(statusColor(d.Status));
  if (strip->fillColor != stripCol) {
    strip->fillColor = stripCol;
    strip->Refresh();
  }

  sub->Set(rowDetailText(d));
  ip->Set(d.IP);
  host->Set(engine::shortHost(d.Hostname));
  ven->Set(firstNonEmpty({oui::Short(d.Vendor), "unbekannt"}));
  ven->SetColor(d.Vendor.empty() ? rgba(colFaint) : rgba(colFg));
  mac->Set(base::toUpperStr(d.MAC));

  bool changed = false;
  for (auto& [port, chip] : chips) {
    const bool open = std::find(d.Ports.begin(), d.Ports.end(), port) != d.Ports.end();
    changed |= showIf(chip, open);
  }
  changed |= showIf(busy, d.Probing);
  if (changed) content->Refresh();
}

}  // namespace ui
