#pragma once
// Containers and layouts. A container holds objects and places them with a layout; its
// Refresh lays out again and redraws. Layouts that need spacing read the theme in force
// ("padding"), so a theme-override subtree (tight) gets its own spacing.
#include <memory>
#include <vector>

#include "toolkit/object.h"

namespace tk {

// The layout interface: place the objects for a size, and give the minimum size they need.
class Layouter {
 public:
  virtual ~Layouter() = default;
  virtual void Layout(const std::vector<ObjectPtr>& objects, Extent size) = 0;
  virtual Extent MinSize(const std::vector<ObjectPtr>& objects) = 0;
};
using LayoutPtr = std::shared_ptr<Layouter>;

class Container : public CanvasObject {
 public:
  Container(LayoutPtr layout, std::vector<ObjectPtr> objects);

  // Adds at the end / removes one / removes all, then lays out again and redraws.
  void Add(ObjectPtr obj);
  void Remove(const ObjectPtr& obj);
  void RemoveAll();
  const std::vector<ObjectPtr>& Objects() const { return objects_; }
  void SetLayout(LayoutPtr layout);
  const LayoutPtr& GetLayout() const { return layout_; }

  // MinSize asks the layout (no layout: the largest child's extent from the origin);
  // Resize stores the size and always lays out (so a refresh reaches nested containers);
  // Refresh lays out for the current size and redraws.
  Extent MinSize() override;
  void Resize(Extent s) override;
  void Refresh() override;
  std::vector<ObjectPtr> Children() override { return objects_; }

  // Lays the objects out for the current size under this container's theme.
  void LayoutNow();

 private:
  LayoutPtr layout_;
  std::vector<ObjectPtr> objects_;
};
using ContainerPtr = std::shared_ptr<Container>;

// A spacer takes no minimum room and expands inside boxes (shares the free room with others).
class Spacer : public CanvasObject {
 public:
  Extent MinSize() override { return {}; }
};
ObjectPtr newSpacer();

// ---- Layouts ----
// Hidden objects take no room and no gap in every layout.

// Vertical / horizontal box: objects at their minimum size along the axis, filling across;
// the theme's "padding" between neighbours (or a fixed spacing); spacers share free room.
LayoutPtr newVBoxLayout();
LayoutPtr newHBoxLayout();
LayoutPtr newVBoxLayoutSpacing(float spacing);
LayoutPtr newHBoxLayoutSpacing(float spacing);
// Border: top and bottom span the width at their minimum height, left and right take their
// minimum width and the height between, the centre objects fill the rest. Edges are separated
// from the centre by the theme's "padding"; an absent or hidden edge takes no room. Objects
// given to the container that are not edges are centre objects.
LayoutPtr newBorderLayout(ObjectPtr top, ObjectPtr bottom, ObjectPtr left, ObjectPtr right);
// Grid of n columns: equal cells as wide as the widest and as high as the tallest minimum
// (rows share the height equally), "padding" between cells.
LayoutPtr newGridLayout(int columns);
// Grid-wrap: every object exactly cellSize, left to right wrapping into rows, "padding" between.
LayoutPtr newGridWrapLayout(Extent cellSize);
// Form: pairs (label, value) in two columns: labels as wide as the widest label, values take
// the rest; "innerPadding" between the columns and "padding" between rows. A value that
// implements HeightForWidth gets the height it needs at its column width.
LayoutPtr newFormLayout();
// Stack: every object fills the whole area, later ones on top.
LayoutPtr newStackLayout();
// Centre: every object at its minimum size, centred.
LayoutPtr newCenterLayout();
// Insets: every object fills the area less the four insets.
LayoutPtr newCustomPaddedLayout(float top, float bottom, float left, float right);
// Theme padding all round ("padding" on every side).
LayoutPtr newPaddedLayout();

// ---- Container shorthands ----

ContainerPtr newContainer(LayoutPtr layout, std::vector<ObjectPtr> objects);
ContainerPtr newWithoutLayout(std::vector<ObjectPtr> objects);

template <class... T>
ContainerPtr newVBox(T&&... objs) { return newContainer(newVBoxLayout(), {ObjectPtr(std::forward<T>(objs))...}); }
template <class... T>
ContainerPtr newHBox(T&&... objs) { return newContainer(newHBoxLayout(), {ObjectPtr(std::forward<T>(objs))...}); }
template <class... T>
ContainerPtr newVBoxSpacing(float spacing, T&&... objs) {
  return newContainer(newVBoxLayoutSpacing(spacing), {ObjectPtr(std::forward<T>(objs))...});
}
template <class... T>
ContainerPtr newHBoxSpacing(float spacing, T&&... objs) {
  return newContainer(newHBoxLayoutSpacing(spacing), {ObjectPtr(std::forward<T>(objs))...});
}
// Edges may be null. The remaining arguments are centre objects.
template <class... T>
ContainerPtr newBorder(ObjectPtr top, ObjectPtr bottom, ObjectPtr left, ObjectPtr right, T&&... center) {
  std::vector<ObjectPtr> objs;
  for (const ObjectPtr& o : {top, bottom, left, right})
    if (o) objs.push_back(o);
  (objs.push_back(ObjectPtr(std::forward<T>(center))), ...);
  return newContainer(newBorderLayout(top, bottom, left, right), std::move(objs));
}
template <class... T>
ContainerPtr newGridWithColumns(int columns, T&&... objs) {
  return newContainer(newGridLayout(columns), {ObjectPtr(std::forward<T>(objs))...});
}
template <class... T>
ContainerPtr newGridWrap(Extent cellSize, T&&... objs) {
  return newContainer(newGridWrapLayout(cellSize), {ObjectPtr(std::forward<T>(objs))...});
}
// Alternating label and value objects.
template <class... T>
ContainerPtr newForm(T&&... objs) { return newContainer(newFormLayout(), {ObjectPtr(std::forward<T>(objs))...}); }
template <class... T>
ContainerPtr newStack(T&&... objs) { return newContainer(newStackLayout(), {ObjectPtr(std::forward<T>(objs))...}); }
template <class... T>
ContainerPtr newCenter(T&&... objs) { return newContainer(newCenterLayout(), {ObjectPtr(std::forward<T>(objs))...}); }
template <class... T>
ContainerPtr newPadded(T&&... objs) { return newContainer(newPaddedLayout(), {ObjectPtr(std::forward<T>(objs))...}); }
inline ContainerPtr newCustomPadded(float top, float bottom, float left, float right, ObjectPtr obj) {
  return newContainer(newCustomPaddedLayout(top, bottom, left, right), {std::move(obj)});
}

// A container that draws one object and everything inside it with another theme: layouts,
// widgets and labels in the subtree read that theme's sizes and colours.
ContainerPtr newThemeOverride(ObjectPtr obj, ThemePtr theme);

}  // namespace tk
