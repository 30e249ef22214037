// Layout placement and minimum sizes, measured through the text measurer; no GL, no display.
#include <gtest/gtest.h>

#include "toolkit/toolkit.h"

namespace {

using tk::Extent;
using tk::Point;

tk::RectanglePtr box(float w, float h) {
  auto r = tk::newRectangle({255, 0, 0, 255});
  r->SetMinSize({w, h});
  return r;
}

TEST(Layout, VBoxStacksAtMinHeightWithThemePadding) {
  auto a = box(10, 20), b = box(30, 5);
  auto c = tk::newVBox(a, b);
  EXPECT_EQ(c->MinSize(), (Extent{30, 29}));
  c->Resize({100, 100});
  EXPECT_EQ(a->Position(), (Point{0, 0}));
  EXPECT_EQ(a->Size(), (Extent{100, 20}));
  EXPECT_EQ(b->Position(), (Point{0, 24}));
}

}  // namespace
