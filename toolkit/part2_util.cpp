#include "toolkit/part2_util.h"

namespace tk::internal {

namespace {

bool find(const ObjectPtr& node, const CanvasObject* target, Point origin, Point* out) {
  if (!node) return false;
  Point here = origin + node->Position();
  if (node.get() == target) {
    *out = here;
    return true;
  }
  for (const ObjectPtr& c : node->Children())
    if (find(c, target, here, out)) return true;
  return false;
}

}  // namespace

Point absolutePosition(const CanvasObject* obj, Window** win) {
  Window* w = windowFor(obj);
  if (win) *win = w;
  if (!w) return {};
  Point out;
  if (find(w->Content(), obj, {}, &out)) return out;
  for (const ObjectPtr& o : w->Overlays().List())
    if (find(o, obj, {}, &out)) return out;
  return {};
}

}  // namespace tk::internal
