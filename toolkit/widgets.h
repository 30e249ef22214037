#pragma once
// The standard widgets: button, check box, single-line entry, select box, rich text and the
// wrapping, selectable label. All are created and changed on the UI thread only. Colours and
// sizes come from the theme in force for the widget (its override, else the application theme).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/canvas.h"
#include "toolkit/object.h"
#include "toolkit/widget.h"

namespace tk {

// ---------------------------------------------------------------- Button

// Low: no background of its own (the theme colour "button" only while hovered or focused);
// Medium: "button"; High: "primary" with "foregroundOnPrimary" text; Danger: "error" with
// "foregroundOnError" text.
enum class Importance { Low, Medium, High, Danger };

class Button : public BaseWidget,
               public Tappable,
               public Hoverable,
               public Mouseable,
               public Focusable,
               public Cursorable {
 public:
  Button(std::string text, Resource icon, std::function<void()> onTapped);

  void SetText(const std::string& text);
  const std::string& GetText() const { return text_; }
  void SetIcon(Resource icon);
  const Resource& GetIcon() const { return icon_; }
  void SetImportance(Importance imp);
  Importance GetImportance() const { return importance_; }
  void Disable();
  void Enable();
  bool Disabled() const { return disabled_; }

  std::function<void()> OnTapped;

  std::unique_ptr<WidgetRenderer> CreateRenderer() override;
  void Tapped(const PointEvent& ev) override;
  void MouseIn(const PointEvent& ev) override;
  void MouseMoved(const PointEvent&) override {}
  void MouseOut() override;
  void MouseDown(const MouseEvent& ev) override;
  void MouseUp(const MouseEvent& ev) override;
  bool AcceptsFocus() override { return !disabled_; }
  void FocusGained() override;
  void FocusLost() override;
  void TypedRune(char32_t) override {}
  void TypedKey(const KeyEvent& ev) override;
  bool UsesKey(const KeyEvent& ev) override;
  CursorShape Cursor() override { return CursorShape::Pointer; }

 private:
  friend class ButtonRenderer;
  std::string text_;
  Resource icon_;
  Importance importance_ = Importance::Medium;
  bool disabled_ = false;
  bool hovered_ = false;
  bool pressed_ = false;
  bool focused_ = false;  // shown only when the focus did not come from the pointer
};
using ButtonPtr = std::shared_ptr<Button>;
ButtonPtr newButton(std::string text, std::function<void()> onTapped);
ButtonPtr newButtonWithIcon(std::string text, Resource icon, std::function<void()> onTapped);

// ---------------------------------------------------------------- Check box

class Check : public BaseWidget,
              public Tappable,
              public Hoverable,
              public Focusable,
              public Cursorable {
 public:
  Check(std::string label, std::function<void(bool)> onChanged);

  // Sets the state; the change handler runs only when the state really changes.
  void SetChecked(bool checked);
  bool Checked() const { return checked_; }
  void SetText(const std::string& label);
  const std::string& GetText() const { return label_; }
  void Disable();
  void Enable();
  bool Disabled() const { return disabled_; }

  std::function<void(bool)> OnChanged;

  std::unique_ptr<WidgetRenderer> CreateRenderer() override;
  void Tapped(const PointEvent& ev) override;
  void MouseIn(const PointEvent&) override;
  void MouseMoved(const PointEvent&) override {}
  void MouseOut() override;
  bool AcceptsFocus() override { return !disabled_; }
  void FocusGained() override;
  void FocusLost() override;
  void TypedRune(char32_t r) override;
  void TypedKey(const KeyEvent&) override {}
  CursorShape Cursor() override { return CursorShape::Pointer; }

 private:
  friend class CheckRenderer;
  std::string label_;
  bool checked_ = false;
  bool disabled_ = false;
  bool hovered_ = false;
  bool focused_ = false;
};
using CheckPtr = std::shared_ptr<Check>;
CheckPtr newCheck(std::string label, std::function<void(bool)> onChanged);

// ---------------------------------------------------------------- Entry

// One line of editable text (UTF-8) on stb_textedit: cursor, selection (shift + arrows,
// pointer drag), word moves (Ctrl + arrows), Home/End, undo/redo (Ctrl+Z, Ctrl+Y or
// Ctrl+Shift+Z), select all (Ctrl+A), copy/cut/paste (Ctrl+C/X/V) through the clipboard.
// OnChanged runs after every edit that changes the text, with the whole new text.
class Entry : public BaseWidget,
              public Tappable,
              public Mouseable,
              public Draggable,
              public Focusable,
              public Cursorable,
              public Hoverable {
 public:
  Entry();
  ~Entry() override;

  // Replaces the text (cursor at the end); runs OnChanged when the text differs.
  void SetText(const std::string& text);
  std::string GetText() const;
  // Shown while the text is empty; runs no handler.
  void SetPlaceHolder(const std::string& text);
  const std::string& PlaceHolder() const { return placeholder_; }
  // The selected text (empty when nothing is selected).
  std::string SelectedText() const;
  // Cursor position in code points.
  int CursorColumn() const;
  bool Focused() const { return focused_; }

  std::function<void(const std::string&)> OnChanged;
  std::function<void(const std::string&)> OnSubmitted;

  std::unique_ptr<WidgetRenderer> CreateRenderer() override;
  void Tapped(const PointEvent&) override {}
  void MouseDown(const MouseEvent& ev) override;
  void MouseUp(const MouseEvent&) override {}
  void Dragged(const DragEvent& ev) override;
  void DragEnd() override {}
  void FocusGained() override;
  void FocusLost() override;
  void TypedRune(char32_t r) override;
  void TypedKey(const KeyEvent& ev) override;
  bool UsesKey(const KeyEvent& ev) override;
  CursorShape Cursor() override { return CursorShape::Text; }
  void MouseIn(const PointEvent&) override {}
  void MouseMoved(const PointEvent&) override {}
  void MouseOut() override {}

  struct Editor;  // the stb_textedit state and the code points

 private:
  friend class EntryRenderer;
  // Runs one editing step and reports the change (OnChanged, redraw).
  void edit(const std::function<void()>& step);
  float textX(float localX) const;

  std::unique_ptr<Editor> ed_;
  std::string placeholder_;
  bool focused_ = false;
  float scrollX_ = 0;  // how far the text is shifted left to keep the cursor in view
};
using EntryPtr = std::shared_ptr<Entry>;
EntryPtr newEntry();

// ---------------------------------------------------------------- Select box

// A button-like box that shows the chosen option and opens a pop-up list of the options over
// the window. OnChanged runs on every selection: a choice by the user (also of the option
// already shown) and every SetSelected / SetSelectedIndex with an option of the list.
class Select : public BaseWidget,
               public Tappable,
               public Hoverable,
               public Focusable,
               public Cursorable {
 public:
  Select(std::vector<std::string> options, std::function<void(const std::string&)> onChanged);
  ~Select() override;

  void SetOptions(std::vector<std::string> options);
  const std::vector<std::string>& Options() const { return options_; }
  // Selects the option with this text and runs OnChanged; a text that is not an option
  // changes nothing.
  void SetSelected(const std::string& option);
  void SetSelectedIndex(int index);
  const std::string& Selected() const { return selected_; }
  int SelectedIndex() const;
  void ClearSelected();
  void SetPlaceHolder(const std::string& text);
  void Disable();
  void Enable();
  bool Disabled() const { return disabled_; }

  // The pop-up list: open it (as a tap does) and close it without choosing.
  void ShowPopUp();
  void HidePopUp();
  // False also once the window that showed the pop-up is gone.
  bool PopUpShown() const { return popup_ != nullptr && !popupWin_.expired(); }

  std::function<void(const std::string&)> OnChanged;

  std::unique_ptr<WidgetRenderer> CreateRenderer() override;
  void Tapped(const PointEvent&) override;
  void MouseIn(const PointEvent&) override;
  void MouseMoved(const PointEvent&) override {}
  void MouseOut() override;
  bool AcceptsFocus() override { return !disabled_; }
  void FocusGained() override;
  void FocusLost() override;
  void TypedRune(char32_t r) override;
  void TypedKey(const KeyEvent& ev) override;
  bool UsesKey(const KeyEvent& ev) override;
  CursorShape Cursor() override { return CursorShape::Pointer; }

 private:
  friend class SelectRenderer;
  void choose(int index);

  std::vector<std::string> options_;
  std::string selected_;
  std::string placeholder_;
  bool disabled_ = false;
  bool hovered_ = false;
  bool focused_ = false;
  ObjectPtr popup_;
  std::weak_ptr<class Window> popupWin_;  // the select box may outlive the window
};
using SelectPtr = std::shared_ptr<Select>;
SelectPtr newSelect(std::vector<std::string> options, std::function<void(const std::string&)> onChanged);

// ---------------------------------------------------------------- Rich text

// The style of one text segment: a theme colour name and a theme size name, resolved through
// the widget's theme whenever the text is laid out and drawn, plus bold/monospace flags.
struct RichTextStyle {
  std::string colorName = "foreground";
  std::string sizeName = "text";
  TextStyle textStyle;
  bool operator==(const RichTextStyle&) const = default;
};

struct TextSegment {
  std::string text;
  RichTextStyle style;
};

enum class Truncation {
  Ellipsis,  // an overlong line is cut and ends with "…"; the widget asks for little width
  Off        // never cut: the widget asks for its full width
};

// One line of inline segments, left aligned, never wrapped, with the theme's "innerPadding"
// all round. Change Segments or Trunc, then Refresh().
class RichText : public BaseWidget {
 public:
  explicit RichText(std::vector<TextSegment> segments);
  std::unique_ptr<WidgetRenderer> CreateRenderer() override;

  std::vector<TextSegment> Segments;
  Truncation Trunc = Truncation::Ellipsis;
};
using RichTextPtr = std::shared_ptr<RichText>;
RichTextPtr newRichText(std::vector<TextSegment> segments);
// A single-segment rich text.
RichTextPtr newRichTextOne(std::string text, std::string colorName, std::string sizeName, bool bold,
                           bool monospace);

// Cuts text so that it fits maxWidth when measured in size and style: the full text when it
// fits, otherwise the longest code-point prefix followed by "…" that fits ("…" alone when
// nothing does). Needs no GL.
std::string ellipsize(const std::string& text, float maxWidth, float size, TextStyle style);

// ---------------------------------------------------------------- Label

// Multi-line text ("\n" starts a new line) in the theme colour "foreground" and size "text",
// optionally word-wrapped at the width it gets (then its minimum height follows the width),
// optionally selectable with the pointer (Ctrl+A selects all, Ctrl+C copies), optionally
// monospace. The theme's "innerPadding" surrounds the text; "lineSpacing" separates lines.
class Label : public BaseWidget,
              public HeightForWidth,
              public Mouseable,
              public Draggable,
              public Focusable,
              public Cursorable {
 public:
  explicit Label(std::string text);

  void SetText(const std::string& text);
  const std::string& GetText() const { return text_; }
  void SetWrapping(bool wrap);
  void SetSelectable(bool on);
  void SetMonospace(bool on);
  void SetBold(bool on);
  void SetColorName(const std::string& name);
  bool Selectable() const { return selectable_; }
  std::string SelectedText() const;
  void SelectAll();

  // The lines the text is drawn in for a content width (wrapping when on).
  std::vector<std::string> LinesFor(float width) const;

  std::unique_ptr<WidgetRenderer> CreateRenderer() override;
  float MinHeightForWidth(float width) override;
  void MouseDown(const MouseEvent& ev) override;
  void MouseUp(const MouseEvent&) override {}
  void Dragged(const DragEvent& ev) override;
  void DragEnd() override {}
  bool AcceptsFocus() override { return selectable_; }
  void FocusGained() override {}
  void FocusLost() override;
  void TypedRune(char32_t) override {}
  void TypedKey(const KeyEvent& ev) override;
  CursorShape Cursor() override { return selectable_ ? CursorShape::Text : CursorShape::Default; }

 private:
  friend class LabelRenderer;
  int hitIndex(Point p);

  std::string text_;
  std::string colorName_ = "foreground";
  bool wrap_ = false;
  bool selectable_ = false;
  bool mono_ = false;
  bool bold_ = false;
  int selStart_ = 0;  // selection in code points of the whole text
  int selEnd_ = 0;
};
using LabelPtr = std::shared_ptr<Label>;
LabelPtr newLabel(std::string text);

}  // namespace tk
