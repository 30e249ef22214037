#pragma once
// Helpers shared by the standard widgets, the scroll containers and the dialogs (toolkit
// internal).
#include <string>
#include <vector>

#include "toolkit/app.h"
#include "toolkit/canvas.h"
#include "toolkit/layout.h"
#include "toolkit/object.h"

namespace tk::internal {

// A plain group of objects drawn in order and cut to its bounds; the owner places them.
class ClipGroup : public CanvasObject {
 public:
  Extent MinSize() override { return {}; }
  std::vector<ObjectPtr> Children() override { return objects; }
  bool ClipsChildren() const override { return true; }
  std::vector<ObjectPtr> objects;
};

// The position of obj relative to the window content (or overlay) that holds it; {0,0} when
// obj is in no window. win receives the window when not null.
Point absolutePosition(const CanvasObject* obj, Window** win = nullptr);

// A transparent object that swallows taps (the backdrop of pop-ups and dialogs).
class Backdrop : public CanvasObject, public Tappable {
 public:
  explicit Backdrop(std::function<void()> onTap) : onTap_(std::move(onTap)) {}
  Extent MinSize() override { return {}; }
  std::vector<ObjectPtr> Children() override { return {rect}; }
  void Resize(Extent s) override {
    CanvasObject::Resize(s);
    if (rect) rect->Resize(s);
  }
  void Tapped(const PointEvent&) override {
    if (onTap_) onTap_();
  }
  RectanglePtr rect;

 private:
  std::function<void()> onTap_;
};

}  // namespace tk::internal
