#pragma once
// The retained object model: every drawable thing is a CanvasObject held by shared_ptr.
// Positions are relative to the parent; sizes and positions are in device-independent units.
// All objects are created and changed on the UI thread only (see runOnUIThread in app.h).
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "toolkit/geometry.h"

namespace tk {

class Theme;
using ThemePtr = std::shared_ptr<const Theme>;
class CanvasObject;
using ObjectPtr = std::shared_ptr<CanvasObject>;

class CanvasObject : public std::enable_shared_from_this<CanvasObject> {
 public:
  virtual ~CanvasObject() = default;

  // The canvas-object operations.
  virtual Extent MinSize() = 0;
  virtual void Move(Point p);
  virtual Point Position() const;
  virtual void Resize(Extent s);
  virtual Extent Size() const;
  virtual void Hide();
  virtual void Show();
  virtual bool Visible() const;
  // Redraw: marks the object changed so that the window draws a new frame. Containers and
  // widgets also lay out again.
  virtual void Refresh();

  // The objects drawn inside this one, in drawing order (later on top), positioned relative
  // to this object. Containers give their objects, widgets the objects of their renderer.
  virtual std::vector<ObjectPtr> Children() { return {}; }
  // True when children are cut to this object's bounds (scissor) when drawn and hit-tested.
  virtual bool ClipsChildren() const { return false; }

  // The theme that this object and everything inside it use, when a theme-override container
  // above it set one; null means the application theme.
  const ThemePtr& ThemeOverride() const { return theme_; }
  // Sets the override on this object and every object inside it (as far as they exist now;
  // containers and widgets hand it on to objects they add later).
  void SetThemeOverride(const ThemePtr& theme);
  // True for theme-override containers: an outer override does not replace their theme.
  virtual bool HoldsOwnTheme() const { return false; }

 protected:
  Point pos_;
  Extent size_;
  bool hidden_ = false;
  ThemePtr theme_;
};

// Marks the window content changed (the next loop iteration draws a frame). Safe on the UI
// thread only; other threads use runOnUIThread. `obj` may be null.
void invalidate(const CanvasObject* obj);
// How many invalidations happened since the process started (tests observe redraws).
uint64_t invalidationCount();
// Test hook: called with every object that is refreshed (redrawn); empty function to remove.
void setRefreshObserver(std::function<void(const CanvasObject*)> observer);

// ---- Input events and the optional interfaces objects implement to receive them ----

enum Modifier : int { ModShift = 1, ModControl = 2, ModAlt = 4, ModSuper = 8 };

enum class MouseButton { Primary, Secondary, Tertiary };

// Key codes (letters and digits are their ASCII codes; the rest follow GLFW's numbering).
enum class Key : int {
  Unknown = -1,
  Space = 32,
  Digit0 = '0', Digit9 = '9',
  A = 'A', C = 'C', V = 'V', X = 'X', Y = 'Y', Z = 'Z',
  Escape = 256, Enter = 257, Tab = 258, Backspace = 259, Insert = 260, Delete = 261,
  Right = 262, Left = 263, Down = 264, Up = 265, PageUp = 266, PageDown = 267,
  Home = 268, End = 269,
  KeypadEnter = 335,
};

struct PointEvent {
  Point position;          // relative to the receiving object
  Point absolutePosition;  // relative to the window content
};

struct MouseEvent : PointEvent {
  MouseButton button = MouseButton::Primary;
  int modifiers = 0;
};

struct ScrollEvent : PointEvent {
  float dx = 0;  // DIU; positive dy scrolls the content down (wheel away from the user)
  float dy = 0;
};

struct DragEvent : PointEvent {
  Point dragged;  // movement since the last drag event
};

struct KeyEvent {
  Key key = Key::Unknown;
  int modifiers = 0;
};

enum class CursorShape { Default, Pointer, Text };

// A primary click (press and release inside the same object). The innermost visible tappable
// object under the pointer receives it.
class Tappable {
 public:
  virtual ~Tappable() = default;
  virtual void Tapped(const PointEvent& ev) = 0;
};

// An object that sets the mouse cursor while the pointer is over it (innermost wins).
class Cursorable {
 public:
  virtual ~Cursorable() = default;
  virtual CursorShape Cursor() = 0;
};

// Hover: the innermost hoverable object under the pointer gets MouseIn, MouseMoved, MouseOut.
class Hoverable {
 public:
  virtual ~Hoverable() = default;
  virtual void MouseIn(const PointEvent& ev) = 0;
  virtual void MouseMoved(const PointEvent& ev) = 0;
  virtual void MouseOut() = 0;
};

// Button press and release, delivered to the innermost mouseable object under the pointer.
class Mouseable {
 public:
  virtual ~Mouseable() = default;
  virtual void MouseDown(const MouseEvent& ev) = 0;
  virtual void MouseUp(const MouseEvent& ev) = 0;
};

// The mouse wheel; the innermost scrollable object under the pointer receives it.
class Scrollable {
 public:
  virtual ~Scrollable() = default;
  virtual void Scrolled(const ScrollEvent& ev) = 0;
};

// Dragging with the primary button held: the object under the pointer at the press receives
// every movement until the release.
class Draggable {
 public:
  virtual ~Draggable() = default;
  virtual void Dragged(const DragEvent& ev) = 0;
  virtual void DragEnd() = 0;
};

// Keyboard focus: the focused object receives typed characters and keys. A tap on a
// focusable object focuses it; a tap elsewhere removes the focus; Tab moves it on.
class Focusable {
 public:
  virtual ~Focusable() = default;
  virtual bool AcceptsFocus() { return true; }
  virtual void FocusGained() = 0;
  virtual void FocusLost() = 0;
  virtual void TypedRune(char32_t r) = 0;
  virtual void TypedKey(const KeyEvent& ev) = 0;
  // Whether the object acts on this key itself (a button's Return, an entry's Return when it
  // has a submit handler). Such a key goes to the object even while a dialog above would
  // answer it; every other key is offered to the dialog first and reaches the object when
  // the dialog leaves it.
  virtual bool UsesKey(const KeyEvent&) { return false; }
};

// The root of an overlay that answers keys on its own: a dialog closes on Escape and presses
// its default button on Return. While it is the topmost overlay the window offers it each
// key (Tab excepted) before the focused object, unless that object uses the key itself.
class KeyHandler {
 public:
  virtual ~KeyHandler() = default;
  // True when the key was used; the focused object then does not get it.
  virtual bool KeyPressed(const KeyEvent& ev) = 0;
};

// An object whose minimum height depends on the width it gets (wrapping text). Layouts that
// know the width (the form) ask it.
class HeightForWidth {
 public:
  virtual ~HeightForWidth() = default;
  virtual float MinHeightForWidth(float width) = 0;
};

}  // namespace tk
