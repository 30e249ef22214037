#include "toolkit/layout.h"

#include <algorithm>
#include <cmath>

#include "toolkit/theme.h"

namespace tk {

namespace {

bool shown(const ObjectPtr& o) { return o && o->Visible(); }
bool isSpacer(const ObjectPtr& o) { return dynamic_cast<const Spacer*>(o.get()) != nullptr; }

void place(const ObjectPtr& o, float x, float y, float w, float h) {
  o->Move({x, y});
  o->Resize({std::max(0.0f, w), std::max(0.0f, h)});
}

class BoxLayout : public Layouter {
 public:
  BoxLayout(bool vertical, float spacing) : vertical_(vertical), spacing_(spacing) {}

  void Layout(const std::vector<ObjectPtr>& objects, Extent size) override {
    float pad = gap();
    int count = 0, spacers = 0;
    float used = 0;
    for (const auto& o : objects) {
      if (!shown(o)) continue;
      ++count;
      if (isSpacer(o)) {
        ++spacers;
        continue;
      }
      Extent m = o->MinSize();
      used += vertical_ ? m.height : m.width;
    }
    float total = vertical_ ? size.height : size.width;
    float extra = total - used - pad * float(std::max(0, count - 1));
    float spacerLen = spacers > 0 ? std::max(0.0f, extra) / float(spacers) : 0;
    float at = 0;
    for (const auto& o : objects) {
      if (!shown(o)) continue;
      float len = isSpacer(o) ? spacerLen : (vertical_ ? o->MinSize().height : o->MinSize().width);
      if (vertical_) place(o, 0, at, size.width, len);
      else place(o, at, 0, len, size.height);
      at += len + pad;
    }
  }

  Extent MinSize(const std::vector<ObjectPtr>& objects) override {
    float pad = gap();
    Extent r;
    int count = 0;
    for (const auto& o : objects) {
      if (!shown(o)) continue;
      ++count;
      if (isSpacer(o)) continue;
      Extent m = o->MinSize();
      if (vertical_) {
        r.width = std::max(r.width, m.width);
        r.height += m.height;
      } else {
        r.height = std::max(r.height, m.height);
        r.width += m.width;
      }
    }
    float gaps = pad * float(std::max(0, count - 1));
    (vertical_ ? r.height : r.width) += gaps;
    return r;
  }

 private:
  float gap() const { return spacing_ >= 0 ? spacing_ : themeSize("padding"); }
  bool vertical_;
  float spacing_;  // < 0: the theme's "padding"
};

class BorderLayout : public Layouter {
 public:
  BorderLayout(ObjectPtr top, ObjectPtr bottom, ObjectPtr left, ObjectPtr right)
      : top_(std::move(top)), bottom_(std::move(bottom)), left_(std::move(left)), right_(std::move(right)) {}

  void Layout(const std::vector<ObjectPtr>& objects, Extent size) override {
    float pad = themeSize("padding");
    float topH = 0, bottomH = 0, leftW = 0, rightW = 0;
    if (shown(top_)) {
      float h = top_->MinSize().height;
      place(top_, 0, 0, size.width, h);
      topH = h + pad;
    }
    if (shown(bottom_)) {
      float h = bottom_->MinSize().height;
      place(bottom_, 0, size.height - h, size.width, h);
      bottomH = h + pad;
    }
    float midH = size.height - topH - bottomH;
    if (shown(left_)) {
      float w = left_->MinSize().width;
      place(left_, 0, topH, w, midH);
      leftW = w + pad;
    }
    if (shown(right_)) {
      float w = right_->MinSize().width;
      place(right_, size.width - w, topH, w, midH);
      rightW = w + pad;
    }
    for (const auto& o : objects) {
      if (!shown(o) || isEdge(o)) continue;
      place(o, leftW, topH, size.width - leftW - rightW, midH);
    }
  }

  Extent MinSize(const std::vector<ObjectPtr>& objects) override {
    float pad = themeSize("padding");
    Extent center;
    for (const auto& o : objects)
      if (shown(o) && !isEdge(o)) center = center.max(o->MinSize());
    float w = center.width, h = center.height;
    if (shown(left_)) {
      Extent m = left_->MinSize();
      w += m.width + pad;
      h = std::max(h, m.height);
    }
    if (shown(right_)) {
      Extent m = right_->MinSize();
      w += m.width + pad;
      h = std::max(h, m.height);
    }
    if (shown(top_)) {
      Extent m = top_->MinSize();
      w = std::max(w, m.width);
      h += m.height + pad;
    }
    if (shown(bottom_)) {
      Extent m = bottom_->MinSize();
      w = std::max(w, m.width);
      h += m.height + pad;
    }
    return {w, h};
  }

 private:
  bool isEdge(const ObjectPtr& o) const { return o == top_ || o == bottom_ || o == left_ || o == right_; }
  ObjectPtr top_, bottom_, left_, right_;
};

class GridLayout : public Layouter {
 public:
  explicit GridLayout(int cols) : cols_(std::max(1, cols)) {}

  void Layout(const std::vector<ObjectPtr>& objects, Extent size) override {
    float pad = themeSize("padding");
    int count = visibleCount(objects);
    int rows = (count + cols_ - 1) / cols_;
    if (rows == 0) return;
    float cellW = (size.width - pad * float(cols_ - 1)) / float(cols_);
    float cellH = (size.height - pad * float(rows - 1)) / float(rows);
    int i = 0;
    for (const auto& o : objects) {
      if (!shown(o)) continue;
      int col = i % cols_, row = i / cols_;
      place(o, float(col) * (cellW + pad), float(row) * (cellH + pad), cellW, cellH);
      ++i;
    }
  }

  Extent MinSize(const std::vector<ObjectPtr>& objects) override {
    float pad = themeSize("padding");
    Extent cell;
    for (const auto& o : objects)
      if (shown(o)) cell = cell.max(o->MinSize());
    int rows = (visibleCount(objects) + cols_ - 1) / cols_;
    if (rows == 0) return {};
    return {cell.width * float(cols_) + pad * float(cols_ - 1),
            cell.height * float(rows) + pad * float(rows - 1)};
  }

 private:
  static int visibleCount(const std::vector<ObjectPtr>& objects) {
    return int(std::count_if(objects.begin(), objects.end(), shown));
  }
  int cols_;
};

class GridWrapLayout : public Layouter {
 public:
  explicit GridWrapLayout(Extent cell) : cell_(cell) {}

  void Layout(const std::vector<ObjectPtr>& objects, Extent size) override {
    float pad = themeSize("padding");
    width_ = size.width;
    float x = 0, y = 0;
    for (const auto& o : objects) {
      if (!shown(o)) continue;
      if (x > 0 && x + cell_.width > size.width) {
        x = 0;
        y += cell_.height + pad;
      }
      place(o, x, y, cell_.width, cell_.height);
      x += cell_.width + pad;
    }
  }

  Extent MinSize(const std::vector<ObjectPtr>& objects) override {
    float pad = themeSize("padding");
    int count = int(std::count_if(objects.begin(), objects.end(), shown));
    if (count == 0) return {cell_.width, 0};
    int cols = 1;
    if (width_ > cell_.width) cols = std::max(1, int(std::floor((width_ + pad) / (cell_.width + pad))));
    int rows = (count + cols - 1) / cols;
    return {cell_.width, float(rows) * (cell_.height + pad) - pad};
  }

 private:
  Extent cell_;
  float width_ = 0;  // the width of the last layout; decides the rows of MinSize
};

class FormLayout : public Layouter {
 public:
  void Layout(const std::vector<ObjectPtr>& objects, Extent size) override {
    float rowGap = themeSize("padding"), colGap = themeSize("innerPadding");
    width_ = size.width;
    float labelW = labelWidth(objects);
    float valueW = std::max(0.0f, size.width - labelW - colGap);
    float y = 0;
    for (size_t i = 0; i + 1 < objects.size(); i += 2) {
      const ObjectPtr& label = objects[i];
      const ObjectPtr& value = objects[i + 1];
      if (!shown(label) && !shown(value)) continue;
      float h = rowHeight(label, value, valueW);
      if (shown(label)) place(label, 0, y, labelW, h);
      if (shown(value)) place(value, labelW + colGap, y, valueW, h);
      y += h + rowGap;
    }
  }

  Extent MinSize(const std::vector<ObjectPtr>& objects) override {
    float rowGap = themeSize("padding"), colGap = themeSize("innerPadding");
    float labelW = labelWidth(objects);
    float valueMinW = 0;
    for (size_t i = 1; i < objects.size(); i += 2)
      if (shown(objects[i])) valueMinW = std::max(valueMinW, objects[i]->MinSize().width);
    // Height for the width of the last layout, so that wrapping values are counted in full.
    float valueW = width_ > 0 ? std::max(0.0f, width_ - labelW - colGap) : valueMinW;
    float h = 0;
    int rows = 0;
    for (size_t i = 0; i + 1 < objects.size(); i += 2) {
      if (!shown(objects[i]) && !shown(objects[i + 1])) continue;
      h += rowHeight(objects[i], objects[i + 1], valueW);
      ++rows;
    }
    if (rows > 1) h += rowGap * float(rows - 1);
    return {labelW + colGap + valueMinW, h};
  }

 private:
  static float labelWidth(const std::vector<ObjectPtr>& objects) {
    float w = 0;
    for (size_t i = 0; i + 1 < objects.size(); i += 2)
      if (shown(objects[i])) w = std::max(w, objects[i]->MinSize().width);
    return w;
  }
  static float rowHeight(const ObjectPtr& label, const ObjectPtr& value, float valueW) {
    float h = shown(label) ? label->MinSize().height : 0;
    if (shown(value)) {
      auto* hfw = dynamic_cast<HeightForWidth*>(value.get());
      h = std::max(h, hfw ? hfw->MinHeightForWidth(valueW) : value->MinSize().height);
    }
    return h;
  }
  float width_ = 0;
};

class StackLayout : public Layouter {
 public:
  void Layout(const std::vector<ObjectPtr>& objects, Extent size) override {
    for (const auto& o : objects)
      if (shown(o)) place(o, 0, 0, size.width, size.height);
  }
  Extent MinSize(const std::vector<ObjectPtr>& objects) override {
    Extent r;
    for (const auto& o : objects)
      if (shown(o)) r = r.max(o->MinSize());
    return r;
  }
};

class CenterLayout : public StackLayout {
 public:
  void Layout(const std::vector<ObjectPtr>& objects, Extent size) override {
    for (const auto& o : objects) {
      if (!shown(o)) continue;
      Extent m = o->MinSize();
      place(o, (size.width - m.width) / 2, (size.height - m.height) / 2, m.width, m.height);
    }
  }
};

class PaddedLayout : public Layouter {
 public:
  // Negative insets mean the theme's "padding".
  PaddedLayout(float t, float b, float l, float r) : t_(t), b_(b), l_(l), r_(r) {}
  void Layout(const std::vector<ObjectPtr>& objects, Extent size) override {
    float t = inset(t_), b = inset(b_), l = inset(l_), r = inset(r_);
    for (const auto& o : objects)
      if (shown(o)) place(o, l, t, size.width - l - r, size.height - t - b);
  }
  Extent MinSize(const std::vector<ObjectPtr>& objects) override {
    Extent m;
    for (const auto& o : objects)
      if (shown(o)) m = m.max(o->MinSize());
    return {m.width + inset(l_) + inset(r_), m.height + inset(t_) + inset(b_)};
  }

 private:
  static float inset(float v) { return v >= 0 ? v : themeSize("padding"); }
  float t_, b_, l_, r_;
};

class ThemeOverrideContainer : public Container {
 public:
  ThemeOverrideContainer(ObjectPtr obj, ThemePtr theme) : Container(newStackLayout(), {obj}) {
    SetThemeOverride(theme);
  }
  bool HoldsOwnTheme() const override { return true; }
};

}  // namespace

Container::Container(LayoutPtr layout, std::vector<ObjectPtr> objects)
    : layout_(std::move(layout)), objects_(std::move(objects)) {
  objects_.erase(std::remove(objects_.begin(), objects_.end(), nullptr), objects_.end());
}

void Container::Add(ObjectPtr obj) {
  if (!obj) return;
  if (theme_ && !obj->HoldsOwnTheme()) obj->SetThemeOverride(theme_);
  objects_.push_back(std::move(obj));
  Refresh();
}

void Container::Remove(const ObjectPtr& obj) {
  auto it = std::find(objects_.begin(), objects_.end(), obj);
  if (it == objects_.end()) return;
  objects_.erase(it);
  Refresh();
}

void Container::RemoveAll() {
  objects_.clear();
  Refresh();
}

void Container::SetLayout(LayoutPtr layout) {
  layout_ = std::move(layout);
  Refresh();
}

Extent Container::MinSize() {
  ThemeScope scope(*this);
  if (layout_) return layout_->MinSize(objects_);
  Extent r;
  for (const auto& o : objects_)
    if (shown(o)) r = r.max(o->MinSize());
  return r;
}

void Container::Resize(Extent s) {
  size_ = s;
  LayoutNow();
}

void Container::LayoutNow() {
  ThemeScope scope(*this);
  if (layout_) layout_->Layout(objects_, size_);
}

void Container::Refresh() {
  LayoutNow();
  invalidate(this);
}

ObjectPtr newSpacer() { return std::make_shared<Spacer>(); }

LayoutPtr newVBoxLayout() { return std::make_shared<BoxLayout>(true, -1.0f); }
LayoutPtr newHBoxLayout() { return std::make_shared<BoxLayout>(false, -1.0f); }
LayoutPtr newVBoxLayoutSpacing(float spacing) { return std::make_shared<BoxLayout>(true, std::max(0.0f, spacing)); }
LayoutPtr newHBoxLayoutSpacing(float spacing) { return std::make_shared<BoxLayout>(false, std::max(0.0f, spacing)); }
LayoutPtr newBorderLayout(ObjectPtr top, ObjectPtr bottom, ObjectPtr left, ObjectPtr right) {
  return std::make_shared<BorderLayout>(std::move(top), std::move(bottom), std::move(left), std::move(right));
}
LayoutPtr newGridLayout(int columns) { return std::make_shared<GridLayout>(columns); }
LayoutPtr newGridWrapLayout(Extent cellSize) { return std::make_shared<GridWrapLayout>(cellSize); }
LayoutPtr newFormLayout() { return std::make_shared<FormLayout>(); }
LayoutPtr newStackLayout() { return std::make_shared<StackLayout>(); }
LayoutPtr newCenterLayout() { return std::make_shared<CenterLayout>(); }
LayoutPtr newCustomPaddedLayout(float top, float bottom, float left, float right) {
  return std::make_shared<PaddedLayout>(std::max(0.0f, top), std::max(0.0f, bottom), std::max(0.0f, left),
                                        std::max(0.0f, right));
}
LayoutPtr newPaddedLayout() { return std::make_shared<PaddedLayout>(-1.0f, -1.0f, -1.0f, -1.0f); }

ContainerPtr newContainer(LayoutPtr layout, std::vector<ObjectPtr> objects) {
  return std::make_shared<Container>(std::move(layout), std::move(objects));
}
ContainerPtr newWithoutLayout(std::vector<ObjectPtr> objects) { return newContainer(nullptr, std::move(objects)); }

ContainerPtr newThemeOverride(ObjectPtr obj, ThemePtr theme) {
  return std::make_shared<ThemeOverrideContainer>(std::move(obj), std::move(theme));
}

}  // namespace tk
