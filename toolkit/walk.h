#pragma once
// Toolkit-internal traversal of an object tree in drawing order, with absolute positions,
// the theme of each object in force, and clipping rectangles.
#include <algorithm>
#include <memory>

#include "toolkit/object.h"
#include "toolkit/theme.h"

namespace tk::internal {

struct ClipRect {
  float x0, y0, x1, y1;
  bool contains(Point p) const { return p.x >= x0 && p.x < x1 && p.y >= y0 && p.y < y1; }
  ClipRect intersect(const ClipRect& o) const {
    return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
  }
  bool empty() const { return x1 <= x0 || y1 <= y0; }
};

// Calls visit(obj, absolutePosition, clip) for every visible object in drawing order
// (parents before children). enterClip/leaveClip bracket the children of clipping objects.
template <class Visit, class Clip>
void walkTree(const ObjectPtr& obj, Point parentAbs, const ClipRect& clip, Visit& visit, Clip& onClip) {
  if (!obj || !obj->Visible()) return;
  ThemeScope scope(*obj);
  Point abs = parentAbs + obj->Position();
  visit(obj, abs, clip);
  ClipRect inner = clip;
  bool clips = obj->ClipsChildren();
  if (clips) {
    Extent s = obj->Size();
    inner = clip.intersect({abs.x, abs.y, abs.x + s.width, abs.y + s.height});
    if (inner.empty()) return;
    onClip(inner);
  }
  for (const ObjectPtr& c : obj->Children()) walkTree(c, abs, inner, visit, onClip);
  if (clips) onClip(clip);
}

struct Hit {
  ObjectPtr obj;
  Point abs;  // absolute position of obj
};

// The innermost visible object under p (absolute) for which pred(obj) holds: children are tried
// from the topmost down, and deeper objects win over their ancestors.
template <class Pred>
Hit findAt(const ObjectPtr& obj, Point parentAbs, Point p, Pred& pred) {
  if (!obj || !obj->Visible()) return {};
  ThemeScope scope(*obj);
  Point abs = parentAbs + obj->Position();
  Extent s = obj->Size();
  bool inside = p.x >= abs.x && p.y >= abs.y && p.x < abs.x + s.width && p.y < abs.y + s.height;
  if (inside || !obj->ClipsChildren()) {
    auto kids = obj->Children();
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
      Hit h = findAt(*it, abs, p, pred);
      if (h.obj) return h;
    }
  }
  if (inside && pred(obj)) return {obj, abs};
  return {};
}

}  // namespace tk::internal
