#include "toolkit/widget_util.h"

namespace tk::internal {

Point absolutePosition(const CanvasObject* obj, Window** win) {
  if (win) *win = windowFor(obj);
  Point out;
  if (!tk::absolutePosition(obj, &out)) return {};
  return out;
}

}  // namespace tk::internal
