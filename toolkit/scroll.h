#pragma once
// Scrolling: the vertical scroll container and the virtualised list. Both clip their content,
// take the mouse wheel (the innermost scrollable object under the pointer gets it) and show a
// scroll bar in the theme's "scrollBar" colour, "scrollBarSmall" wide and "scrollBar" wide
// while the pointer is over it or drags it.
#include <functional>
#include <memory>
#include <vector>

#include "toolkit/canvas.h"
#include "toolkit/object.h"

namespace tk {

class ScrollBar;

// A vertical scroll container: the content gets the viewport's width and at least the
// viewport's height (its minimum height when taller), shifted up by the scroll offset.
// Minimum size: the content's minimum width (or the set minimum when wider) and the set
// minimum height (0 unless SetMinSize).
class VScroll : public CanvasObject, public Scrollable {
 public:
  explicit VScroll(ObjectPtr content);

  void SetMinSize(Extent s) { minSize_ = s; }
  void SetContent(ObjectPtr content);
  const ObjectPtr& Content() const { return content_; }
  float Offset() const { return offset_; }
  // Scrolls to an offset (clamped to what the content allows).
  void ScrollTo(float offset);
  void ScrollToTop() { ScrollTo(0); }
  void ScrollToBottom();

  Extent MinSize() override;
  void Resize(Extent s) override;
  void Refresh() override;
  std::vector<ObjectPtr> Children() override;
  bool ClipsChildren() const override { return true; }
  void Scrolled(const ScrollEvent& ev) override;

 private:
  void layout();

  ObjectPtr content_;
  std::shared_ptr<ScrollBar> bar_;
  Extent minSize_;
  Extent contentMin_;
  float offset_ = 0;
};
using VScrollPtr = std::shared_ptr<VScroll>;
VScrollPtr newVScroll(ObjectPtr content);

class ListRow;

// A virtualised list of uniform rows. Only the rows that are visible exist: they are created
// with CreateItem, re-used for other indices as the list scrolls, and bound with
// UpdateItem(index, item). Refresh() asks Length again, keeps the scroll offset inside the
// new length and re-binds every visible row. Tapping a row selects it; OnSelected runs when
// the selection changes to a valid index, so selecting the selected row again fires only
// after UnselectAll().
class List : public CanvasObject, public Scrollable {
 public:
  List(std::function<int()> length, std::function<ObjectPtr()> createItem,
       std::function<void(int, const ObjectPtr&)> updateItem);

  std::function<int()> Length;
  std::function<ObjectPtr()> CreateItem;
  std::function<void(int, const ObjectPtr&)> UpdateItem;
  std::function<void(int)> OnSelected;
  std::function<void(int)> OnUnselected;

  void Select(int index);
  void Unselect(int index);
  void UnselectAll();
  int SelectedIndex() const { return selected_; }
  void ScrollTo(int index);
  void ScrollToTop();
  void ScrollToOffset(float offset);
  float Offset() const { return offset_; }
  // Height of one row (the item's minimum height plus the row insets) and of the separator.
  float RowHeight();
  // Test support: the rows that exist (bound ones first, by index) and how many items were
  // ever created.
  int CreatedItems() const { return created_; }
  std::vector<std::pair<int, ObjectPtr>> VisibleItems() const;

  Extent MinSize() override;
  void Resize(Extent s) override;
  void Refresh() override;
  std::vector<ObjectPtr> Children() override;
  bool ClipsChildren() const override { return true; }
  void Scrolled(const ScrollEvent& ev) override;

 private:
  friend class ListRow;
  void layout(bool rebindAll);
  void tapped(int index) { Select(index); }
  std::shared_ptr<ListRow> takeRow();
  float pitch();
  float contentHeight();

  int selected_ = -1;
  int length_ = 0;
  float offset_ = 0;
  float itemHeight_ = -1;  // minimum height of a created item (measured once)
  int created_ = 0;
  std::vector<std::shared_ptr<ListRow>> visible_;  // bound rows, ascending index
  std::vector<std::shared_ptr<ListRow>> pool_;     // rows waiting to be re-used
  std::vector<ObjectPtr> separators_;
  std::shared_ptr<ScrollBar> bar_;
};
using ListPtr = std::shared_ptr<List>;
ListPtr newList(std::function<int()> length, std::function<ObjectPtr()> createItem,
                std::function<void(int, const ObjectPtr&)> updateItem);

}  // namespace tk
