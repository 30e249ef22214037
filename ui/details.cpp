// The device details dialog: everything known about one device as a key/value form, with the
// port actions and a button that copies the address.
#include "ui/details.h"

#include <string>
#include <vector>

#include "base/text.h"
#include "toolkit/scroll.h"
#include "toolkit/theme.h"
#include "ui/details_view.h"
#include "ui/devtext.h"
#include "ui/theme.h"
#include "ui/ui.h"

namespace ui {

namespace {

tk::Resource portIcon(int64_t port) {
  if (port == 80) return resourceOf(icoLink);
  if (port == 443) return resourceOf(icoLock);
  return tk::themeIcon("contentCopy");
}

}  // namespace

std::shared_ptr<tk::CustomDialog> detailsDialog(UI& u, const engine::Device& dev) {
  const engine::Device d = dev;  // the dialog and its buttons keep this copy

  // Form: caption of the key, then the value unchanged, wrapped, selectable, monospace.
  std::vector<tk::ObjectPtr> cells;
  for (const auto& [key, value] : detailRows(d)) {
    cells.push_back(caption(key));
    auto l = tk::newLabel(value);
    l->SetWrapping(true);
    l->SetSelectable(true);
    l->SetMonospace(true);
    cells.push_back(l);
  }
  auto form = tk::newVScroll(tight(tk::newContainer(tk::newFormLayout(), cells)));

  // Actions: one button per open port, then "IP", in one row of equal columns.
  std::vector<tk::ObjectPtr> buttons;
  UI* up = &u;
  for (int64_t port : d.Ports)
    buttons.push_back(tk::newButtonWithIcon(portButtonLabel(port), portIcon(port),
                                            [up, d, port] { up->openService(d, port); }));
  buttons.push_back(tk::newButtonWithIcon("IP", tk::themeIcon("contentCopy"),
                                          [up, ip = d.IP] { up->desk->setClipboard(ip); }));
  auto actions = tk::newContainer(tk::newGridLayout(static_cast<int>(buttons.size())), buttons);

  // Heading: the stored category's tile (no guess; "unknown" when blank) and the type text.
  const std::string cat = base::trimSpace(d.Category).empty() ? std::string("unknown") : d.Category;
  auto tile = tk::newImageFromResource(categoryTile(cat));
  tile->fillMode = tk::ImageFill::Contain;
  tile->SetMinSize({30, 30});
  auto heading = tk::newHBox(tile, tk::newCenter(monoText(deviceTypeText(d), rgba(colFg), 14, true)));

  auto content = tk::newBorder(heading, actions, nullptr, nullptr, form);
  auto dlg = tk::newCustomDialog(d.IP, "Schliessen", content, u.win);
  dlg->Resize({560, 440});
  return dlg;
}

void UI::showDetails(const engine::Device& d) { detailsDialog(*this, d)->Show(); }

}  // namespace ui
