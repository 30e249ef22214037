#pragma once
// The small building blocks of the window: a width-fitting text (clipText), a one-segment
// rich-text label coloured by theme names (rlabel), a slim progress bar (thinBar), a tappable
// port badge (chip), a clickable column caption with a sort arrow (sortHead), and the functions
// that build the recurring looks. Every setter compares first and redraws only on a real
// change, so repaints that write the same values again cost comparisons only. UI thread only.
#include <functional>
#include <memory>
#include <string>

#include "toolkit/canvas.h"
#include "toolkit/layout.h"
#include "toolkit/widget.h"
#include "toolkit/widgets.h"

namespace ui {

// ---- clipText: one line that fits its text to the width it gets, ending in "…" when cut.

class ClipText : public tk::BaseWidget {
 public:
  ClipText(std::string text, tk::Rgba col, float size, bool bold, bool monospace);

  // A new text is fitted at once to the current width and redrawn; the same text does nothing.
  void Set(const std::string& text);
  // A new colour is given to the text object and redrawn; the same colour does nothing.
  void SetColor(tk::Rgba col);
  // Chooses the shown text for width w (binary search over code points) without redrawing.
  void fit(float w);
  // Height of "Ág" in the text size and style: room for an accent above and a descender below.
  float lineHeight() const;

  const std::string& Text() const { return text; }
  const std::string& Shown() const { return t->text; }
  tk::Rgba Color() const { return col; }
  float LastWidth() const { return lastW; }

  std::unique_ptr<tk::WidgetRenderer> CreateRenderer() override;

  // Fields.
  std::string text;
  tk::Rgba col;
  float size;
  tk::TextStyle style;
  tk::TextPtr t;
  float lastW = 0;
};
using ClipTextPtr = std::shared_ptr<ClipText>;
ClipTextPtr newClip(std::string text, tk::Rgba col, float size, bool bold, bool monospace);

// ---- rlabel: a rich-text label with one segment styled by a theme colour and size name.

class RLabel : public tk::RichText {
 public:
  RLabel(std::string text, std::string colorName, std::string sizeName, bool bold, bool monospace);

  // The one segment the label shows.
  tk::TextSegment& seg() { return Segments.front(); }
  const tk::TextSegment& seg() const { return Segments.front(); }

  // Switches the ellipsis off: the label asks for its full width. Returns the same label.
  std::shared_ptr<RLabel> noTrunc();
  void Set(const std::string& text);
  void SetColor(const std::string& colorName);
  const std::string& Text() const { return seg().text; }
  const std::string& ColorName() const { return seg().style.colorName; }
};
using RLabelPtr = std::shared_ptr<RLabel>;
RLabelPtr newRL(std::string text, std::string colorName, std::string sizeName, bool bold, bool monospace);

// ---- thinBar: a slim progress bar, value 0 … 1, filled from the left.

class ThinBar : public tk::BaseWidget {
 public:
  explicit ThinBar(float h);
  // Clamps to 0 … 1; the same value does nothing, another refreshes (lays out) the bar.
  void SetValue(double value);
  // The fill colour (the track never changes).
  void SetColor(tk::Rgba col);
  double Value() const { return val; }

  std::unique_ptr<tk::WidgetRenderer> CreateRenderer() override;

  tk::RectanglePtr bg;
  tk::RectanglePtr fill;
  double val = 0;
  float h;
};
using ThinBarPtr = std::shared_ptr<ThinBar>;
ThinBarPtr newThinBar(float h);

// ---- chip: a tappable port badge.

class Chip : public tk::BaseWidget, public tk::Tappable, public tk::Cursorable {
 public:
  Chip(const std::string& label, tk::Rgba col, std::function<void()> onTap);
  std::unique_ptr<tk::WidgetRenderer> CreateRenderer() override;
  void Tapped(const tk::PointEvent& ev) override;
  tk::CursorShape Cursor() override { return tk::CursorShape::Pointer; }

  tk::TextPtr txt;
  tk::RectanglePtr bg;
  std::function<void()> onTap;
};
using ChipPtr = std::shared_ptr<Chip>;
ChipPtr newChip(const std::string& label, tk::Rgba col, std::function<void()> onTap);

// ---- sortHead: a column caption with a sort arrow.

class SortHead : public tk::BaseWidget, public tk::Tappable, public tk::Cursorable {
 public:
  SortHead(const std::string& label, std::function<void()> onTap);
  // Active: accent caption and arrow, "▼" descending, "▲" ascending. Inactive: muted caption,
  // transparent "▲" (the arrow keeps its room). The same state does nothing.
  void setState(bool active, bool descending);
  std::unique_ptr<tk::WidgetRenderer> CreateRenderer() override;
  void Tapped(const tk::PointEvent& ev) override;
  tk::CursorShape Cursor() override { return tk::CursorShape::Pointer; }

  tk::TextPtr txt;
  tk::TextPtr arrow;
  std::function<void()> onTap;
};
using SortHeadPtr = std::shared_ptr<SortHead>;
SortHeadPtr newSortHead(const std::string& label, std::function<void()> onTap);

// ---- Building functions.

// The object alone under fixed insets, in the order top, bottom, left, right.
tk::ContainerPtr pad(tk::ObjectPtr obj, float top, float bottom, float left, float right);
// The object at exactly the given size, which is also the container's minimum size.
tk::ContainerPtr fixedSize(tk::ObjectPtr obj, tk::Extent size);
// The card look: a surface rectangle (radius 6, 1-wide border in the line colour) under the
// object inset by p above and below and p + 2 left and right.
tk::ContainerPtr panel(tk::ObjectPtr obj, float p);
// A monospace text in the colour and size, bold when asked.
tk::TextPtr monoText(const std::string& text, tk::Rgba col, float size, bool bold);
// A caption: the text in upper case, muted, size 10, bold, monospace.
tk::TextPtr caption(const std::string& text);
// Shows or hides obj as asked; true when its visibility changed.
bool showIf(const tk::ObjectPtr& obj, bool show);

}  // namespace ui
