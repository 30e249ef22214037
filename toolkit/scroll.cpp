// The vertical scroll container, the virtualised list and the scroll bar they share.
#include "toolkit/scroll.h"

#include <algorithm>
#include <cmath>

#include "toolkit/theme.h"

namespace tk {

namespace {
constexpr Rgba kClear{0, 0, 0, 0};
}  // namespace

// The scroll bar: a track along the right edge (as wide as the theme's "scrollBar") with a
// thumb that is "scrollBarSmall" wide, and "scrollBar" wide while hovered or dragged.
class ScrollBar : public CanvasObject, public Draggable, public Hoverable {
 public:
  explicit ScrollBar(std::function<void(float)> scrollBy) : scrollBy_(std::move(scrollBy)) {
    thumb_ = newRectangle(kClear);
  }
  Extent MinSize() override { return {}; }
  std::vector<ObjectPtr> Children() override { return {thumb_}; }

  // Places the bar for a viewport and content height at an offset (theme in force).
  void place(Extent view, float contentH, float offset) {
    float wide = themeSize("scrollBar");
    float thin = themeSize("scrollBarSmall");
    view_ = view.height;
    content_ = contentH;
    if (contentH <= view.height + 0.5f || view.height <= 0) {
      Hide();
      return;
    }
    if (!Visible()) Show();
    float thumbH = std::max(view.height * view.height / contentH, std::min(view.height, 2 * wide + 10));
    float range = contentH - view.height;
    float y = range > 0 ? offset / range * (view.height - thumbH) : 0;
    Move({view.width - wide, 0});
    Resize({wide, view.height});
    float w = active_ ? wide : thin;
    thumb_->Move({wide - w, y});
    thumb_->Resize({w, thumbH});
    thumb_->cornerRadius = w / 2;
    thumb_->fillColor = themeColor("scrollBar");
    thumbH_ = thumbH;
  }

  void Dragged(const DragEvent& ev) override {
    dragging_ = true;
    float track = view_ - thumbH_;
    if (track > 0 && scrollBy_) scrollBy_(ev.dragged.y * (content_ - view_) / track);
  }
  void DragEnd() override {
    dragging_ = false;
    setActive(hover_);
  }
  void MouseIn(const PointEvent&) override {
    hover_ = true;
    setActive(true);
  }
  void MouseMoved(const PointEvent&) override {}
  void MouseOut() override {
    hover_ = false;
    if (!dragging_) setActive(false);
  }

 private:
  void setActive(bool on) {
    if (on == active_) return;
    active_ = on;
    if (scrollBy_) scrollBy_(0);  // lays the owner out again
  }

  std::function<void(float)> scrollBy_;
  RectanglePtr thumb_;
  bool active_ = false, hover_ = false, dragging_ = false;
  float view_ = 0, content_ = 0, thumbH_ = 0;
};

// ---------------------------------------------------------------- VScroll

VScroll::VScroll(ObjectPtr content) : content_(std::move(content)) {
  bar_ = std::make_shared<ScrollBar>([this](float dy) { ScrollTo(offset_ + dy); });
  bar_->Hide();
}

void VScroll::SetContent(ObjectPtr content) {
  content_ = std::move(content);
  if (theme_ && content_) content_->SetThemeOverride(theme_);
  offset_ = 0;
  Refresh();
}

Extent VScroll::MinSize() {
  ThemeScope scope(*this);
  Extent c = content_ ? content_->MinSize() : Extent{};
  return {std::max(c.width, minSize_.width), minSize_.height};
}

void VScroll::layout() {
  ThemeScope scope(*this);
  if (!content_) return;
  // Content whose height follows its width (a form with wrapping values) is laid out at the
  // viewport width first, so that its minimum height is the one for that width.
  if (content_->Size().width != size_.width)
    content_->Resize({size_.width, std::max(content_->Size().height, size_.height)});
  contentMin_ = content_->MinSize();
  float ch = std::max(contentMin_.height, size_.height);
  offset_ = std::clamp(offset_, 0.0f, std::max(0.0f, ch - size_.height));
  content_->Move({0, -offset_});
  content_->Resize({size_.width, ch});
  bar_->place(size_, ch, offset_);
}

void VScroll::Resize(Extent s) {
  size_ = s;
  layout();
}

void VScroll::Refresh() {
  layout();
  invalidate(this);
}

std::vector<ObjectPtr> VScroll::Children() {
  // The content may have changed its minimum size (rows added) since the last layout.
  if (content_) {
    ThemeScope scope(*this);
    if (content_->MinSize() != contentMin_) layout();
  }
  std::vector<ObjectPtr> out;
  if (content_) out.push_back(content_);
  out.push_back(bar_);
  return out;
}

void VScroll::ScrollTo(float offset) {
  float before = offset_;
  offset_ = offset;
  layout();
  if (offset_ != before) invalidate(this);
}

void VScroll::ScrollToBottom() { ScrollTo(1e9f); }

void VScroll::Scrolled(const ScrollEvent& ev) { ScrollTo(offset_ - ev.dy); }

VScrollPtr newVScroll(ObjectPtr content) { return std::make_shared<VScroll>(std::move(content)); }

// ---------------------------------------------------------------- List

// One row of the list: the bound item over a background that shows hover and selection.
class ListRow : public CanvasObject, public Tappable, public Hoverable {
 public:
  ListRow(List* list, ObjectPtr item) : list_(list), item_(std::move(item)), bg_(newRectangle(kClear)) {}
  Extent MinSize() override { return item_->MinSize(); }
  std::vector<ObjectPtr> Children() override { return {bg_, item_}; }
  void place(Point p, Extent s, float inset) {
    Move(p);
    size_ = s;
    bg_->Move({0, 0});
    bg_->Resize(s);
    item_->Move({0, inset});
    item_->Resize({s.width, std::max(0.0f, s.height - 2 * inset)});
  }
  void paint() {
    ThemeScope scope(*list_);
    Rgba c = index_ == list_->selected_ ? themeColor("selection") : hovered_ ? themeColor("hover") : kClear;
    if (c == bg_->fillColor) return;
    bg_->fillColor = c;
    bg_->Refresh();
  }
  void Tapped(const PointEvent&) override { list_->tapped(index_); }
  void MouseIn(const PointEvent&) override {
    hovered_ = true;
    paint();
  }
  void MouseMoved(const PointEvent&) override {}
  void MouseOut() override {
    hovered_ = false;
    paint();
  }

  List* list_;
  ObjectPtr item_;
  RectanglePtr bg_;
  int index_ = -1;
  bool hovered_ = false;
};

List::List(std::function<int()> length, std::function<ObjectPtr()> createItem,
           std::function<void(int, const ObjectPtr&)> updateItem)
    : Length(std::move(length)), CreateItem(std::move(createItem)), UpdateItem(std::move(updateItem)) {
  bar_ = std::make_shared<ScrollBar>([this](float dy) { ScrollToOffset(offset_ + dy); });
  bar_->Hide();
}

std::shared_ptr<ListRow> List::takeRow() {
  if (!pool_.empty()) {
    auto r = pool_.back();
    pool_.pop_back();
    return r;
  }
  ObjectPtr item = CreateItem ? CreateItem() : nullptr;
  if (!item) item = newRectangle(kClear);
  ++created_;
  if (theme_) item->SetThemeOverride(theme_);
  return std::make_shared<ListRow>(this, std::move(item));
}

float List::RowHeight() {
  ThemeScope scope(*this);
  if (itemHeight_ < 0) {
    // The first created item gives the uniform row height and waits in the pool.
    auto r = takeRow();
    itemHeight_ = r->item_->MinSize().height;
    pool_.push_back(r);
  }
  return itemHeight_ + themeSize("innerPadding");
}

float List::pitch() { return RowHeight() + themeSize("separator"); }

float List::contentHeight() {
  if (length_ <= 0) return 0;
  return float(length_) * pitch() - themeSize("separator");
}

Extent List::MinSize() {
  ThemeScope scope(*this);
  RowHeight();
  float w = pool_.empty() ? (visible_.empty() ? 0 : visible_[0]->MinSize().width) : pool_.back()->MinSize().width;
  return {w, RowHeight()};
}

void List::layout(bool rebindAll) {
  ThemeScope scope(*this);
  length_ = Length ? std::max(0, Length()) : 0;
  float ph = pitch();
  float rh = RowHeight();
  float sep = themeSize("separator");
  float total = contentHeight();
  offset_ = std::clamp(offset_, 0.0f, std::max(0.0f, total - size_.height));
  int first = std::max(0, int(std::floor(offset_ / ph)));
  int last = std::min(length_, int(std::ceil((offset_ + size_.height) / ph)));
  if (size_.height <= 0) last = first;
  // Rows that left the visible range go back to the pool.
  std::vector<std::shared_ptr<ListRow>> keep;
  for (auto& r : visible_) {
    if (r->index_ >= first && r->index_ < last)
      keep.push_back(r);
    else {
      r->index_ = -1;
      r->hovered_ = false;
      pool_.push_back(r);
    }
  }
  std::vector<std::shared_ptr<ListRow>> rows;
  size_t k = 0;
  for (int i = first; i < last; ++i) {
    std::shared_ptr<ListRow> row;
    bool fresh = false;
    if (k < keep.size() && keep[k]->index_ == i) {
      row = keep[k++];
    } else {
      row = takeRow();
      row->index_ = i;
      fresh = true;
    }
    if ((fresh || rebindAll) && UpdateItem) UpdateItem(i, row->item_);
    row->place({0, float(i) * ph - offset_}, {size_.width, rh}, themeSize("innerPadding") / 2);
    row->paint();
    rows.push_back(row);
  }
  visible_ = std::move(rows);
  // Separators between neighbouring rows.
  size_t nsep = visible_.empty() ? 0 : visible_.size();
  while (separators_.size() < nsep) separators_.push_back(newRectangle(kClear));
  separators_.resize(nsep);
  Rgba sc = themeColor("separator");
  for (size_t i = 0; i < nsep; ++i) {
    auto r = std::static_pointer_cast<Rectangle>(separators_[i]);
    r->fillColor = sc;
    int idx = visible_[i]->index_;
    if (idx + 1 >= length_) {
      r->Resize({0, 0});
      continue;
    }
    r->Move({0, float(idx) * ph - offset_ + rh});
    r->Resize({size_.width, sep});
  }
  bar_->place(size_, total, offset_);
}

void List::Resize(Extent s) {
  size_ = s;
  layout(false);
}

void List::Refresh() {
  layout(true);
  invalidate(this);
}

std::vector<ObjectPtr> List::Children() {
  std::vector<ObjectPtr> out(visible_.begin(), visible_.end());
  out.insert(out.end(), separators_.begin(), separators_.end());
  out.push_back(bar_);
  return out;
}

std::vector<std::pair<int, ObjectPtr>> List::VisibleItems() const {
  std::vector<std::pair<int, ObjectPtr>> out;
  for (auto& r : visible_) out.emplace_back(r->index_, r->item_);
  return out;
}

void List::Scrolled(const ScrollEvent& ev) { ScrollToOffset(offset_ - ev.dy); }

void List::ScrollToOffset(float offset) {
  offset_ = offset;
  layout(false);
  invalidate(this);
}

void List::ScrollToTop() { ScrollToOffset(0); }

void List::ScrollTo(int index) {
  ThemeScope scope(*this);
  float ph = pitch();
  float top = float(index) * ph;
  if (top < offset_)
    ScrollToOffset(top);
  else if (top + RowHeight() > offset_ + size_.height)
    ScrollToOffset(top + RowHeight() - size_.height);
}

void List::Select(int index) {
  if (index < 0 || index >= length_ || index == selected_) return;
  selected_ = index;
  for (auto& r : visible_) r->paint();
  if (OnSelected) OnSelected(index);
}

void List::Unselect(int index) {
  if (index != selected_ || index < 0) return;
  UnselectAll();
}

void List::UnselectAll() {
  if (selected_ < 0) return;
  int old = selected_;
  selected_ = -1;
  for (auto& r : visible_) r->paint();
  if (OnUnselected) OnUnselected(old);
}

ListPtr newList(std::function<int()> length, std::function<ObjectPtr()> createItem,
                std::function<void(int, const ObjectPtr&)> updateItem) {
  return std::make_shared<List>(std::move(length), std::move(createItem), std::move(updateItem));
}

}  // namespace tk
