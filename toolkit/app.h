#pragma once
// The application object, windows, the event loop, running code on the UI thread, and the
// test support (frame counting, capture to an image, a text dump of drawn objects, injected
// input). Only toolkit sources see GLFW and GL.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "toolkit/canvas.h"
#include "toolkit/object.h"
#include "toolkit/theme.h"

namespace tk {

struct AppMetadata {
  std::string ID;
  std::string Name;
  std::string Version;
  int Build = 0;
  Resource Icon;
  bool Release = false;
  std::map<std::string, std::string> Custom;
  std::map<std::string, bool> Migrations;
};

// Registers the application metadata (any time, also before an App exists).
void setMetadata(const AppMetadata& meta);
AppMetadata metadata();

// Queues fn to run on the UI thread and returns at once. Safe from any thread; closures run in
// the order they were posted, each followed by a redraw. A closure posted before the event loop
// runs waits for it.
void runOnUIThread(std::function<void()> fn);
// Test support: runs the closures posted so far on the calling thread, as the event loop
// does, for tests without an application object. True when any ran.
bool runPostedNow();

// An RGBA picture, 8 bits per channel, not premultiplied, rows top to bottom.
struct Bitmap {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
};
base::Error writePng(const std::string& path, const Bitmap& bmp);
base::Result<Bitmap> readPng(const std::string& path);
base::Result<Bitmap> decodePng(const std::string& bytes);

class Window;

// Windows keep a stack of overlays (pop-ups, dialogs) above their content. Each overlay is
// sized to the whole window; while any overlay is shown, input goes to the topmost only.
class OverlayStack {
 public:
  void Add(ObjectPtr overlay);
  void Remove(const ObjectPtr& overlay);
  ObjectPtr Top() const;
  const std::vector<ObjectPtr>& List() const { return list_; }

 private:
  friend class Window;
  Window* win_ = nullptr;
  std::vector<ObjectPtr> list_;
};

class App;

class Window {
 public:
  ~Window();
  void SetTitle(const std::string& title);
  const std::string& Title() const { return title_; }
  void SetContent(ObjectPtr content);
  const ObjectPtr& Content() const { return content_; }
  // Content size in DIU.
  void Resize(Extent size);
  Extent Size() const { return size_; }
  void CenterOnScreen();
  // Runs on the UI thread once the window has been closed.
  void SetOnClosed(std::function<void()> hook);
  void Show();
  // Closes the window and then runs the closed hook (from inside an input callback the window
  // closes as soon as the callback returns).
  void Close();
  // Show, then run the application's event loop (returns when the application ends).
  void ShowAndRun();
  // Pixels per DIU (the monitor's content scale).
  float Scale() const { return scale_; }

  // Keyboard focus. Focus(nullptr) or Unfocus() clears it. obj must implement Focusable.
  void Focus(const ObjectPtr& obj);
  void Unfocus();
  ObjectPtr Focused() const { return focused_.lock(); }
  // Tab and Shift+Tab: the next / previous focusable object in drawing order, wrapping.
  void FocusNext();
  void FocusPrevious();

  OverlayStack& Overlays() { return overlays_; }
  // A link to this window that expires when the window is destroyed. Objects that can outlive
  // their window (a select box with its pop-up open, a shown dialog) keep this link, never a
  // bare pointer. Lock it only for the moment of use, on the UI thread.
  std::weak_ptr<Window> Link() { return std::shared_ptr<Window>(life_, this); }

  // ---- Test support ----
  uint64_t FrameCount() const { return frames_; }
  // The cursor shape the window shows now.
  CursorShape CurrentCursor() const;
  // Draws a frame now and reads it back.
  Bitmap Capture();
  // A text dump of the objects a frame draws now: one line per primitive with kind, absolute
  // position, size, colour and text (see dumpObjects).
  std::string Dump();
  // Injected input, as if the user did it; positions in DIU relative to the content. A button
  // event moves the pointer to its position first.
  void InjectMouseMove(Point p);
  void InjectMouseButton(Point p, MouseButton button, bool pressed, int modifiers = 0);
  void InjectClick(Point p);
  void InjectScroll(Point p, float dx, float dy);
  void InjectKey(Key key, int modifiers = 0);
  void InjectChar(char32_t c);

 private:
  friend class App;
  friend struct WindowImpl;
  friend class OverlayStack;
  explicit Window(App* app, std::string title);

  App* app_;
  std::string title_;
  ObjectPtr content_;
  Extent size_{640, 480};
  float scale_ = 1;
  std::function<void()> onClosed_;
  std::weak_ptr<CanvasObject> focused_;
  OverlayStack overlays_;
  uint64_t frames_ = 0;
  std::unique_ptr<struct WindowImpl> impl_;
  // Owns nothing; Link() shares its count, so links expire when it is released (first thing in
  // the destructor, before the content and the overlays go).
  std::shared_ptr<void> life_ = std::make_shared<char>();
};

class AppSettings {
 public:
  void SetTheme(ThemePtr theme) { setAppTheme(std::move(theme)); }
  ThemePtr Theme() const { return appTheme(); }
};

class App {
 public:
  // Opens the display. Fails with a readable message when none can be opened.
  static base::Result<std::shared_ptr<App>> create(std::string id);
  static App* current();
  ~App();

  const std::string& UniqueID() const { return id_; }
  AppSettings& Settings() { return settings_; }
  void SetIcon(Resource icon);
  Resource Icon() const { return icon_; }
  // The window belongs to the application; it is not shown yet.
  Window* NewWindow(const std::string& title);
  const std::vector<std::unique_ptr<Window>>& Windows() const { return windows_; }

  // The event loop: runs posted closures, delivers input, draws a frame for every window in
  // which something changed, and otherwise sleeps. Returns when the last window is closed
  // or Quit() is called.
  void Run();
  void Quit();
  // One iteration of the loop, waiting at most timeoutSeconds for an event (0: do not wait).
  // False once the application has ended. For tests.
  bool Step(double timeoutSeconds);

 private:
  App() = default;
  friend class Window;
  friend struct WindowImpl;
  std::string id_;
  AppSettings settings_;
  Resource icon_;
  std::vector<std::unique_ptr<Window>> windows_;
  bool quit_ = false;
};

// The window whose content or overlays hold obj (searched through the trees), or null.
Window* windowFor(const CanvasObject* obj);
// Where obj is in its window's content coordinates (DIU); false when no window holds it.
// Pop-ups use it to place themselves next to the object that opened them.
bool absolutePosition(const CanvasObject* obj, Point* out);

// A text dump of what drawing root at the given size would paint: one line per visible
// primitive, in drawing order, with kind, absolute position and size (two decimals), colour
// as #rrggbbaa, and for text its size, style and text. Needs no GL.
std::string dumpObjects(const ObjectPtr& root, Extent size);

}  // namespace tk
