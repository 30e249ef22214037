#pragma once
// The device list's five-column model (shared by every row and the column-head row, so heads
// and cells line up), the port-chip table and the row widget that shows one device.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/types.h"
#include "toolkit/canvas.h"
#include "toolkit/layout.h"
#include "toolkit/widget.h"
#include "ui/palette.h"
#include "ui/widgets.h"

namespace ui {

class UI;

// Columns with a fixed width or a weighted share of the free width, separated by a gap. Each
// cell is vertically centred at its own minimum height.
class ColsLayout : public tk::Layouter {
 public:
  ColsLayout(std::vector<float> fixed, std::vector<float> weight, float gap);
  // The widths of the first n columns for a total width.
  std::vector<float> widths(float total, size_t n) const;
  void Layout(const std::vector<tk::ObjectPtr>& objects, tk::Extent size) override;
  tk::Extent MinSize(const std::vector<tk::ObjectPtr>& objects) override;

  std::vector<float> fixed;
  std::vector<float> weight;
  float gap;
};

// The one column model of the device list: status and icon 36, type 3.2, address 1.8,
// vendor 2.4, ports 196; gap 12.
extern const std::shared_ptr<ColsLayout> rowCols;

struct PortChip {
  int64_t port;
  std::string label;
  Color col;
};
// The port chips from left to right: 443, 80, 22, 23, 5900.
extern const std::vector<PortChip> portChips;

class DeviceRow : public tk::BaseWidget {
 public:
  explicit DeviceRow(UI* u);
  // Shows the device; every part compares first, so showing the same device again redraws
  // nothing.
  void set(const engine::Device& d);
  std::unique_ptr<tk::WidgetRenderer> CreateRenderer() override;

  UI* u;
  tk::ImagePtr icon;
  ClipTextPtr typ, sub, ip, host, ven, mac;
  std::map<int64_t, ChipPtr> chips;
  tk::RectanglePtr strip;
  tk::TextPtr busy;
  tk::ObjectPtr content;
  engine::Device dev;
};
using DeviceRowPtr = std::shared_ptr<DeviceRow>;

// A row with empty texts, the "unknown" tile, a strip in colOnline, every chip visible and the
// busy marker hidden. A chip's tap opens its port's service for the device shown at that time
// (u may be null: the chips then do nothing).
DeviceRowPtr newDeviceRow(UI* u);

}  // namespace ui
