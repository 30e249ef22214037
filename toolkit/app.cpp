#include "toolkit/app.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>

#include "toolkit/images.h"
#include "toolkit/internal.h"
#include "toolkit/painter.h"
#include "toolkit/walk.h"

namespace tk {

namespace {

// The closures posted to the UI thread. Never released: detached background threads may still
// post while the process ends and its static objects are being destroyed.
struct PostQueue {
  std::mutex mu;
  std::deque<std::function<void()>> closures;
};
PostQueue& posted() {
  static PostQueue* q = new PostQueue;
  return *q;
}
std::atomic<bool> g_glfwUp{false};

std::mutex g_metaMu;
AppMetadata g_meta;

App* g_app = nullptr;
std::string g_glfwError;
// True while GLFW runs our callbacks: windows must not be destroyed then, so Close() defers.
bool g_inDispatch = false;

void onGlfwError(int, const char* text) { g_glfwError = text ? text : "unknown error"; }

// Runs the closures posted so far, in order. True when any ran.
bool runPosted() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard<std::mutex> lock(posted().mu);
    batch.swap(posted().closures);
  }
  for (auto& fn : batch)
    if (fn) fn();
  return !batch.empty();
}

// Icons for the window manager: straight RGBA at a few sizes.
std::vector<Bitmap> iconImages(const Resource& res) {
  std::vector<Bitmap> out;
  if (!res) return out;
  for (int s : {16, 32, 48, 64, 128}) {
    Bitmap b;
    if (internal::isSvg(*res)) {
      b = internal::rasterize(*res, s, s);
      for (size_t i = 0; i < b.rgba.size(); i += 4) {
        unsigned a = b.rgba[i + 3];
        if (a == 0) continue;
        for (int c = 0; c < 3; ++c) b.rgba[i + size_t(c)] = uint8_t(std::min(255u, (b.rgba[i + size_t(c)] * 255 + a / 2) / a));
      }
    } else {
      auto png = decodePng(res->content);
      if (png.ok()) b = internal::scaleBitmap(png.value, s, s);
    }
    if (!b.rgba.empty()) out.push_back(std::move(b));
  }
  return out;
}

std::string colorText(Rgba c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x%02x", c.r, c.g, c.b, c.a);
  return buf;
}

bool contains(const ObjectPtr& root, const CanvasObject* obj) {
  if (!root) return false;
  if (root.get() == obj) return true;
  for (const auto& c : root->Children())
    if (contains(c, obj)) return true;
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

struct WindowImpl {
  Window* win = nullptr;
  GLFWwindow* gw = nullptr;
  std::unique_ptr<internal::Painter> painter;
  GLFWcursor* hand = nullptr;
  GLFWcursor* ibeam = nullptr;
  CursorShape cursor = CursorShape::Default;
  std::weak_ptr<CanvasObject> hover;
  std::weak_ptr<CanvasObject> pressTap;
  std::weak_ptr<CanvasObject> pressMouse;
  std::weak_ptr<CanvasObject> drag;
  Point dragLast;
  Point dragAbs;  // absolute position of the dragged object at the press
  Point pressPos;
  bool dragging = false;
  bool buttonDown = false;
  bool shown = false;
  bool closed = false;
  bool damaged = true;
  bool needLayout = true;
  bool centerPending = false;

  static WindowImpl* of(GLFWwindow* gw) { return static_cast<WindowImpl*>(glfwGetWindowUserPointer(gw)); }

  // The tree that receives input: the topmost overlay while there is one, else the content.
  ObjectPtr inputRoot() const {
    if (!win->overlays_.List().empty()) return win->overlays_.List().back();
    return win->content_;
  }

  template <class I>
  internal::Hit find(Point p) {
    auto pred = [](const ObjectPtr& o) { return dynamic_cast<I*>(o.get()) != nullptr; };
    return internal::findAt(inputRoot(), Point{}, p, pred);
  }

  void updateGeometry() {
    if (!gw) return;
    float xs = 1, ys = 1;
    glfwGetWindowContentScale(gw, &xs, &ys);
    if (xs <= 0) xs = 1;
    int fbw = 0, fbh = 0;
    glfwGetFramebufferSize(gw, &fbw, &fbh);
    Extent s{float(fbw) / xs, float(fbh) / xs};
    if (xs != win->scale_ || !(s == win->size_)) {
      win->scale_ = xs;
      if (fbw > 0 && fbh > 0) win->size_ = s;
      needLayout = true;
    }
  }

  void layoutIfNeeded() {
    if (!needLayout) return;
    needLayout = false;
    if (win->content_) {
      win->content_->Move({0, 0});
      win->content_->Resize(win->size_);
      if (gw) {
        Extent m = win->content_->MinSize();
        glfwSetWindowSizeLimits(gw, int(std::ceil(m.width * win->scale_)), int(std::ceil(m.height * win->scale_)),
                                GLFW_DONT_CARE, GLFW_DONT_CARE);
      }
    }
    for (const auto& o : win->overlays_.List()) {
      o->Move({0, 0});
      o->Resize(win->size_);
    }
  }

  // Draws one frame into the back buffer (not swapped).
  void paint() {
    glfwMakeContextCurrent(gw);
    updateGeometry();
    layoutIfNeeded();
    int fbw = 0, fbh = 0;
    glfwGetFramebufferSize(gw, &fbw, &fbh);
    painter->begin(fbw, fbh, win->scale_, appTheme()->Color("background", currentVariant()));
    if (win->content_) painter->drawTree(win->content_, {0, 0});
    for (const auto& o : win->overlays_.List()) painter->drawTree(o, {0, 0});
    painter->end();
  }

  void frame() {
    paint();
    glfwSwapBuffers(gw);
    ++win->frames_;
    damaged = false;
  }

  Point toDiu(double x, double y) const {
    int ww = 1, wh = 1, fbw = 1, fbh = 1;
    glfwGetWindowSize(gw, &ww, &wh);
    glfwGetFramebufferSize(gw, &fbw, &fbh);
    float k = (ww > 0 ? float(fbw) / float(ww) : 1.0f) / win->scale_;
    return {float(x) * k, float(y) * k};
  }

  void setCursor(CursorShape shape) {
    if (shape == cursor || !gw) return;
    cursor = shape;
    GLFWcursor* c = nullptr;
    if (shape == CursorShape::Pointer) {
      if (!hand) hand = glfwCreateStandardCursor(GLFW_HAND_CURSOR);
      c = hand;
    } else if (shape == CursorShape::Text) {
      if (!ibeam) ibeam = glfwCreateStandardCursor(GLFW_IBEAM_CURSOR);
      c = ibeam;
    }
    glfwSetCursor(gw, c);
  }

  void updateHover(Point p) {
    internal::Hit h = find<Hoverable>(p);
    ObjectPtr old = hover.lock();
    PointEvent ev;
    ev.absolutePosition = p;
    ev.position = p - h.abs;
    if (h.obj != old) {
      if (old) dynamic_cast<Hoverable*>(old.get())->MouseOut();
      hover = h.obj;
      if (h.obj) dynamic_cast<Hoverable*>(h.obj.get())->MouseIn(ev);
    } else if (h.obj) {
      dynamic_cast<Hoverable*>(h.obj.get())->MouseMoved(ev);
    }
    internal::Hit c = find<Cursorable>(p);
    setCursor(c.obj ? dynamic_cast<Cursorable*>(c.obj.get())->Cursor() : CursorShape::Default);
  }

  void pointerLeft() {
    if (ObjectPtr h = hover.lock()) dynamic_cast<Hoverable*>(h.get())->MouseOut();
    hover.reset();
    setCursor(CursorShape::Default);
  }

  void mouseMove(Point p) {
    layoutIfNeeded();  // input may come before the first frame
    if (buttonDown && !(p == dragLast)) {
      if (ObjectPtr d = drag.lock()) {
        DragEvent ev;
        ev.absolutePosition = p;
        ev.dragged = p - dragLast;
        ev.position = p - dragAbs;
        dragLast = p;
        if (std::abs(p.x - pressPos.x) + std::abs(p.y - pressPos.y) > 2) dragging = true;
        if (dragging) dynamic_cast<Draggable*>(d.get())->Dragged(ev);
      }
    }
    updateHover(p);
  }

  void mouseButton(Point p, MouseButton button, bool pressed, int mods) {
    layoutIfNeeded();
    if (pressed) {
      buttonDown = button == MouseButton::Primary;
      pressPos = p;
      dragLast = p;
      dragging = false;
      internal::Hit m = find<Mouseable>(p);
      pressMouse = m.obj;
      if (m.obj) {
        MouseEvent ev;
        ev.absolutePosition = p;
        ev.position = p - m.abs;
        ev.button = button;
        ev.modifiers = mods;
        dynamic_cast<Mouseable*>(m.obj.get())->MouseDown(ev);
      }
      if (button != MouseButton::Primary) return;
      pressTap = find<Tappable>(p).obj;
      internal::Hit dh = find<Draggable>(p);
      drag = dh.obj;
      dragAbs = dh.abs;
      auto focusPred = [](const ObjectPtr& o) {
        auto* f = dynamic_cast<Focusable*>(o.get());
        return f && f->AcceptsFocus();
      };
      internal::Hit f = internal::findAt(inputRoot(), Point{}, p, focusPred);
      if (f.obj) win->Focus(f.obj);
      else win->Unfocus();
      return;
    }
    if (ObjectPtr m = pressMouse.lock()) {
      MouseEvent ev;
      ev.absolutePosition = p;
      ev.button = button;
      ev.modifiers = mods;
      dynamic_cast<Mouseable*>(m.get())->MouseUp(ev);
    }
    pressMouse.reset();
    if (button != MouseButton::Primary) return;
    buttonDown = false;
    ObjectPtr d = drag.lock();
    drag.reset();
    bool wasDrag = dragging && d;
    dragging = false;
    if (wasDrag) dynamic_cast<Draggable*>(d.get())->DragEnd();
    ObjectPtr pressed0 = pressTap.lock();
    pressTap.reset();
    if (!pressed0 || wasDrag) return;
    // A tap: press and release over the same innermost tappable object.
    internal::Hit t = find<Tappable>(p);
    if (t.obj == pressed0) {
      PointEvent ev;
      ev.absolutePosition = p;
      ev.position = p - t.abs;
      dynamic_cast<Tappable*>(t.obj.get())->Tapped(ev);
    }
  }

  void scroll(Point p, float dx, float dy) {
    layoutIfNeeded();
    internal::Hit s = find<Scrollable>(p);
    if (!s.obj) return;
    ScrollEvent ev;
    ev.absolutePosition = p;
    ev.position = p - s.abs;
    ev.dx = dx;
    ev.dy = dy;
    dynamic_cast<Scrollable*>(s.obj.get())->Scrolled(ev);
  }

  void key(Key k, int mods) {
    if (k == Key::Tab) {
      if (mods & ModShift) win->FocusPrevious();
      else win->FocusNext();
      return;
    }
    KeyEvent ev{k, mods};
    ObjectPtr f = win->focused_.lock();
    auto* focusable = f ? dynamic_cast<Focusable*>(f.get()) : nullptr;
    // The topmost overlay (a dialog) answers the keys the focused object leaves it. It is
    // held here: it may take itself off the stack while it answers.
    ObjectPtr top = win->overlays_.Top();
    if (auto* h = dynamic_cast<KeyHandler*>(top.get()); h && !(focusable && focusable->UsesKey(ev))) {
      if (h->KeyPressed(ev)) return;
    }
    if (focusable) focusable->TypedKey(ev);
  }

  void character(char32_t c) {
    if (ObjectPtr f = win->focused_.lock()) dynamic_cast<Focusable*>(f.get())->TypedRune(c);
  }

  void destroy() {
    if (!gw) return;
    glfwMakeContextCurrent(gw);
    painter.reset();
    if (hand) glfwDestroyCursor(hand);
    if (ibeam) glfwDestroyCursor(ibeam);
    hand = ibeam = nullptr;
    glfwDestroyWindow(gw);
    gw = nullptr;
  }
};

namespace {

int mods(int m) {
  int r = 0;
  if (m & GLFW_MOD_SHIFT) r |= ModShift;
  if (m & GLFW_MOD_CONTROL) r |= ModControl;
  if (m & GLFW_MOD_ALT) r |= ModAlt;
  if (m & GLFW_MOD_SUPER) r |= ModSuper;
  return r;
}

void cbCursor(GLFWwindow* gw, double x, double y) {
  WindowImpl* w = WindowImpl::of(gw);
  w->mouseMove(w->toDiu(x, y));
}

void cbButton(GLFWwindow* gw, int button, int action, int m) {
  WindowImpl* w = WindowImpl::of(gw);
  double x = 0, y = 0;
  glfwGetCursorPos(gw, &x, &y);
  MouseButton b = button == GLFW_MOUSE_BUTTON_RIGHT    ? MouseButton::Secondary
                  : button == GLFW_MOUSE_BUTTON_MIDDLE ? MouseButton::Tertiary
                                                       : MouseButton::Primary;
  w->mouseButton(w->toDiu(x, y), b, action == GLFW_PRESS, mods(m));
}

void cbScroll(GLFWwindow* gw, double dx, double dy) {
  WindowImpl* w = WindowImpl::of(gw);
  double x = 0, y = 0;
  glfwGetCursorPos(gw, &x, &y);
  constexpr float kStep = 20;  // DIU per wheel notch
  w->scroll(w->toDiu(x, y), float(dx) * kStep, float(dy) * kStep);
}

void cbKey(GLFWwindow* gw, int key, int, int action, int m) {
  if (action == GLFW_RELEASE) return;
  WindowImpl::of(gw)->key(static_cast<Key>(key), mods(m));
}

void cbEnter(GLFWwindow* gw, int entered) {
  if (!entered) WindowImpl::of(gw)->pointerLeft();
}

void cbChar(GLFWwindow* gw, unsigned int c) { WindowImpl::of(gw)->character(char32_t(c)); }

void cbDamage(GLFWwindow* gw) {
  WindowImpl* w = WindowImpl::of(gw);
  w->damaged = true;
}

void cbFramebuffer(GLFWwindow* gw, int, int) {
  WindowImpl* w = WindowImpl::of(gw);
  w->damaged = true;
  w->needLayout = true;
}

void cbScale(GLFWwindow* gw, float, float) { cbFramebuffer(gw, 0, 0); }

}  // namespace

// ---------------------------------------------------------------------------------------------

void setMetadata(const AppMetadata& meta) {
  std::lock_guard<std::mutex> lock(g_metaMu);
  g_meta = meta;
}

AppMetadata metadata() {
  std::lock_guard<std::mutex> lock(g_metaMu);
  return g_meta;
}

void runOnUIThread(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> lock(posted().mu);
    posted().closures.push_back(std::move(fn));
  }
  if (g_glfwUp.load()) glfwPostEmptyEvent();
}

bool runPostedNow() { return runPosted(); }

base::Result<std::shared_ptr<App>> App::create(std::string id) {
  using R = base::Result<std::shared_ptr<App>>;
  if (g_app) return R::fail("an application object exists already");
  glfwSetErrorCallback(onGlfwError);
  g_glfwError.clear();
  if (!glfwInit()) {
    std::string msg = "cannot open a display: " + (g_glfwError.empty() ? std::string("GLFW failed") : g_glfwError);
    const char* disp = std::getenv("DISPLAY");
    const char* wl = std::getenv("WAYLAND_DISPLAY");
    if ((!disp || !*disp) && (!wl || !*wl)) msg += " (DISPLAY is not set)";
    return R::fail(msg);
  }
  auto app = std::shared_ptr<App>(new App());
  app->id_ = std::move(id);
  g_app = app.get();
  g_glfwUp.store(true);
  return {app, {}};
}

App* App::current() { return g_app; }

App::~App() {
  for (auto& w : windows_) w->impl_->destroy();
  windows_.clear();
  g_glfwUp.store(false);
  glfwTerminate();
  if (g_app == this) g_app = nullptr;
}

void App::SetIcon(Resource icon) {
  icon_ = std::move(icon);
  std::vector<Bitmap> imgs = iconImages(icon_);
  std::vector<GLFWimage> gi;
  for (auto& b : imgs) gi.push_back(GLFWimage{b.width, b.height, b.rgba.data()});
  for (auto& w : windows_)
    if (w->impl_->gw) glfwSetWindowIcon(w->impl_->gw, int(gi.size()), gi.empty() ? nullptr : gi.data());
}

Window* App::NewWindow(const std::string& title) {
  std::unique_ptr<Window> w(new Window(this, title));
  WindowImpl& impl = *w->impl_;
  glfwDefaultWindowHints();
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 2);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  glfwWindowHint(GLFW_DOUBLEBUFFER, GLFW_TRUE);
  impl.gw = glfwCreateWindow(int(w->size_.width), int(w->size_.height), title.c_str(), nullptr, nullptr);
  if (!impl.gw) {
    std::fprintf(stderr, "toolkit: cannot create an OpenGL 2.1 window: %s\n", g_glfwError.c_str());
    std::exit(1);
  }
  glfwSetWindowUserPointer(impl.gw, &impl);
  glfwMakeContextCurrent(impl.gw);
  glfwSwapInterval(1);
  impl.painter = std::make_unique<internal::Painter>();
  std::string err;
  if (!impl.painter->init(&err)) {
    std::fprintf(stderr, "toolkit: %s\n", err.c_str());
    std::exit(1);
  }
  glfwSetCursorPosCallback(impl.gw, cbCursor);
  glfwSetMouseButtonCallback(impl.gw, cbButton);
  glfwSetScrollCallback(impl.gw, cbScroll);
  glfwSetKeyCallback(impl.gw, cbKey);
  glfwSetCharCallback(impl.gw, cbChar);
  glfwSetCursorEnterCallback(impl.gw, cbEnter);
  glfwSetWindowRefreshCallback(impl.gw, cbDamage);
  glfwSetFramebufferSizeCallback(impl.gw, cbFramebuffer);
  glfwSetWindowContentScaleCallback(impl.gw, cbScale);
  impl.updateGeometry();
  // The window's size is given in DIU: at a content scale above 1 it gets more pixels.
  if (w->scale_ != 1) glfwSetWindowSize(impl.gw, int(w->size_.width * w->scale_), int(w->size_.height * w->scale_));
  windows_.push_back(std::move(w));
  Window* out = windows_.back().get();
  if (icon_) SetIcon(icon_);
  return out;
}

void App::Quit() {
  quit_ = true;
  if (g_glfwUp.load()) glfwPostEmptyEvent();
}

bool App::Step(double timeoutSeconds) {
  auto open = [this] {
    return std::any_of(windows_.begin(), windows_.end(), [](const auto& w) { return !w->impl_->closed; });
  };
  auto drawChanged = [this] {
    bool dirty = internal::g_dirty.load();
    for (auto& w : windows_) {
      WindowImpl& impl = *w->impl_;
      if (impl.closed || !impl.shown) continue;
      if (dirty || impl.damaged || impl.needLayout) impl.frame();
    }
    // Invalidations made while laying out and drawing this frame are part of it.
    internal::g_dirty.store(false);
  };
  if (quit_ || !open()) return false;
  if (runPosted()) internal::g_dirty.store(true);
  drawChanged();
  if (quit_ || !open()) return false;
  g_inDispatch = true;
  if (timeoutSeconds < 0) glfwWaitEvents();
  else if (timeoutSeconds == 0) glfwPollEvents();
  else glfwWaitEventsTimeout(timeoutSeconds);
  g_inDispatch = false;
  for (auto& w : windows_)
    if (!w->impl_->closed && w->impl_->gw && glfwWindowShouldClose(w->impl_->gw)) w->Close();
  if (runPosted()) internal::g_dirty.store(true);
  drawChanged();
  return !quit_ && open();
}

void App::Run() {
  while (Step(-1)) {
  }
}

// ---------------------------------------------------------------------------------------------

Window::Window(App* app, std::string title) : app_(app), title_(std::move(title)), impl_(new WindowImpl) {
  impl_->win = this;
  overlays_.win_ = this;
}

Window::~Window() {
  // Objects that outlive the window see their links expire before the content and the
  // overlays are released, so none of them reaches into a window being torn down.
  life_.reset();
  if (impl_) impl_->destroy();
  content_.reset();
  overlays_.list_.clear();
}

void Window::SetTitle(const std::string& title) {
  title_ = title;
  if (impl_->gw) glfwSetWindowTitle(impl_->gw, title.c_str());
}

void Window::SetContent(ObjectPtr content) {
  Unfocus();
  impl_->hover.reset();
  content_ = std::move(content);
  impl_->needLayout = true;
  invalidate(nullptr);
}

void Window::Resize(Extent size) {
  size_ = size;
  if (impl_->gw) glfwSetWindowSize(impl_->gw, int(std::lround(size.width * scale_)), int(std::lround(size.height * scale_)));
  impl_->needLayout = true;
  invalidate(nullptr);
}

void Window::CenterOnScreen() {
  if (!impl_->gw) return;
  GLFWmonitor* mon = glfwGetPrimaryMonitor();
  if (!mon) return;
  int x = 0, y = 0, w = 0, h = 0;
  glfwGetMonitorWorkarea(mon, &x, &y, &w, &h);
  int ww = int(std::lround(size_.width * scale_)), wh = int(std::lround(size_.height * scale_));
  glfwSetWindowPos(impl_->gw, x + std::max(0, (w - ww) / 2), y + std::max(0, (h - wh) / 2));
}

void Window::SetOnClosed(std::function<void()> hook) { onClosed_ = std::move(hook); }

void Window::Show() {
  if (!impl_->gw || impl_->shown) return;
  glfwShowWindow(impl_->gw);
  impl_->shown = true;
  impl_->damaged = true;
  impl_->updateGeometry();
}

void Window::Close() {
  if (impl_->closed) return;
  if (g_inDispatch && impl_->gw) {
    glfwSetWindowShouldClose(impl_->gw, GLFW_TRUE);  // closed by the loop right after dispatch
    return;
  }
  impl_->closed = true;
  impl_->shown = false;
  impl_->destroy();
  if (onClosed_) onClosed_();
}

void Window::ShowAndRun() {
  Show();
  app_->Run();
}

void Window::Focus(const ObjectPtr& obj) {
  ObjectPtr old = focused_.lock();
  if (old == obj) return;
  auto* f = obj ? dynamic_cast<Focusable*>(obj.get()) : nullptr;
  if (obj && !f) return;
  focused_ = obj;
  if (old) dynamic_cast<Focusable*>(old.get())->FocusLost();
  if (f) f->FocusGained();
}

void Window::Unfocus() { Focus(nullptr); }

namespace {

// The focusable objects of a tree in drawing order.
std::vector<ObjectPtr> focusOrder(const ObjectPtr& root) {
  std::vector<ObjectPtr> order;
  auto visit = [&order](const ObjectPtr& o, Point, const internal::ClipRect&) {
    auto* f = dynamic_cast<Focusable*>(o.get());
    if (f && f->AcceptsFocus()) order.push_back(o);
  };
  auto clip = [](const internal::ClipRect&) {};
  internal::walkTree(root, Point{}, internal::ClipRect{-1e9f, -1e9f, 1e9f, 1e9f}, visit, clip);
  return order;
}

}  // namespace

void Window::FocusNext() {
  std::vector<ObjectPtr> order = focusOrder(impl_->inputRoot());
  if (order.empty()) return;
  auto it = std::find(order.begin(), order.end(), focused_.lock());
  Focus(it == order.end() || std::next(it) == order.end() ? order.front() : *std::next(it));
}

void Window::FocusPrevious() {
  std::vector<ObjectPtr> order = focusOrder(impl_->inputRoot());
  if (order.empty()) return;
  auto it = std::find(order.begin(), order.end(), focused_.lock());
  Focus(it == order.end() || it == order.begin() ? order.back() : *std::prev(it));
}

Bitmap Window::Capture() {
  Bitmap out;
  if (!impl_->gw) return out;
  impl_->paint();
  int fbw = 0, fbh = 0;
  glfwGetFramebufferSize(impl_->gw, &fbw, &fbh);
  out.width = fbw;
  out.height = fbh;
  out.rgba.resize(size_t(fbw) * size_t(fbh) * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  std::vector<uint8_t> tmp(out.rgba.size());
  glReadPixels(0, 0, fbw, fbh, GL_RGBA, GL_UNSIGNED_BYTE, tmp.data());
  size_t row = size_t(fbw) * 4;
  for (int y = 0; y < fbh; ++y)
    std::copy_n(tmp.data() + size_t(fbh - 1 - y) * row, row, out.rgba.data() + size_t(y) * row);
  for (size_t i = 3; i < out.rgba.size(); i += 4) out.rgba[i] = 255;
  glfwSwapBuffers(impl_->gw);
  ++frames_;
  return out;
}

std::string Window::Dump() {
  impl_->updateGeometry();
  impl_->layoutIfNeeded();
  std::string out;
  if (content_) out += dumpObjects(content_, size_);
  for (const auto& o : overlays_.list_) out += dumpObjects(o, size_);
  return out;
}

CursorShape Window::CurrentCursor() const { return impl_->cursor; }

void Window::InjectMouseMove(Point p) { impl_->mouseMove(p); }
void Window::InjectMouseButton(Point p, MouseButton button, bool pressed, int modifiers) {
  impl_->mouseMove(p);
  impl_->mouseButton(p, button, pressed, modifiers);
}
void Window::InjectClick(Point p) {
  InjectMouseButton(p, MouseButton::Primary, true);
  InjectMouseButton(p, MouseButton::Primary, false);
}
void Window::InjectScroll(Point p, float dx, float dy) { impl_->scroll(p, dx, dy); }
void Window::InjectKey(Key key, int modifiers) { impl_->key(key, modifiers); }
void Window::InjectChar(char32_t c) { impl_->character(c); }

// ---------------------------------------------------------------------------------------------

void OverlayStack::Add(ObjectPtr overlay) {
  if (!overlay) return;
  list_.push_back(overlay);
  if (win_) {
    overlay->Move({0, 0});
    overlay->Resize(win_->size_);
    WindowImpl& impl = *win_->impl_;
    if (ObjectPtr h = impl.hover.lock()) dynamic_cast<Hoverable*>(h.get())->MouseOut();
    impl.hover.reset();
  }
  invalidate(nullptr);
}

void OverlayStack::Remove(const ObjectPtr& overlay) {
  auto it = std::find(list_.begin(), list_.end(), overlay);
  if (it == list_.end()) return;
  list_.erase(it);
  // Focus and hover inside the removed overlay end with it.
  if (win_) {
    WindowImpl& impl = *win_->impl_;
    if (ObjectPtr f = win_->focused_.lock(); f && contains(overlay, f.get())) win_->Unfocus();
    if (ObjectPtr h = impl.hover.lock(); h && contains(overlay, h.get())) {
      dynamic_cast<Hoverable*>(h.get())->MouseOut();
      impl.hover.reset();
    }
  }
  invalidate(nullptr);
}

ObjectPtr OverlayStack::Top() const { return list_.empty() ? nullptr : list_.back(); }

// ---------------------------------------------------------------------------------------------

namespace {

bool locate(const ObjectPtr& root, Point parentAbs, const CanvasObject* obj, Point* out) {
  if (!root) return false;
  Point abs = parentAbs + root->Position();
  if (root.get() == obj) {
    *out = abs;
    return true;
  }
  for (const auto& c : root->Children())
    if (locate(c, abs, obj, out)) return true;
  return false;
}

}  // namespace

bool absolutePosition(const CanvasObject* obj, Point* out) {
  if (!g_app || !obj) return false;
  for (const auto& w : g_app->Windows()) {
    if (locate(w->Content(), Point{}, obj, out)) return true;
    for (const auto& o : w->Overlays().List())
      if (locate(o, Point{}, obj, out)) return true;
  }
  return false;
}

Window* windowFor(const CanvasObject* obj) {
  if (!g_app || !obj) return nullptr;
  for (const auto& w : g_app->Windows()) {
    if (contains(w->Content(), obj)) return w.get();
    for (const auto& o : w->Overlays().List())
      if (contains(o, obj)) return w.get();
  }
  return nullptr;
}

std::string dumpObjects(const ObjectPtr& root, Extent size) {
  std::string out;
  if (!root) return out;
  if (!(root->Size() == size)) root->Resize(size);
  char buf[160];
  auto visit = [&](const ObjectPtr& o, Point abs, const internal::ClipRect&) {
    Extent s = o->Size();
    auto geom = [&](const char* kind) {
      std::snprintf(buf, sizeof buf, "%s %.2f %.2f %.2f %.2f", kind, double(abs.x), double(abs.y), double(s.width),
                    double(s.height));
      out += buf;
    };
    if (auto* r = dynamic_cast<Rectangle*>(o.get())) {
      geom("rect");
      std::snprintf(buf, sizeof buf, " fill=%s stroke=%s sw=%.2f r=%.2f", colorText(r->fillColor).c_str(),
                    colorText(r->strokeColor).c_str(), double(r->strokeWidth), double(r->cornerRadius));
      out += buf;
    } else if (auto* c = dynamic_cast<Circle*>(o.get())) {
      geom("circle");
      std::snprintf(buf, sizeof buf, " fill=%s stroke=%s sw=%.2f", colorText(c->fillColor).c_str(),
                    colorText(c->strokeColor).c_str(), double(c->strokeWidth));
      out += buf;
    } else if (auto* t = dynamic_cast<Text*>(o.get())) {
      geom("text");
      std::snprintf(buf, sizeof buf, " %s size=%.2f%s%s \"", colorText(t->color).c_str(), double(t->textSize),
                    t->style.bold ? " bold" : "", t->style.monospace ? " mono" : "");
      out += buf;
      out += t->text;
      out += "\"";
    } else if (auto* im = dynamic_cast<Image*>(o.get())) {
      geom("image");
      static const char* modes[] = {"stretch", "contain", "original"};
      out += std::string(" ") + (im->resource ? im->resource->name : std::string("-")) + " " +
             modes[int(im->fillMode)];
    } else {
      return;
    }
    out += "\n";
  };
  auto clip = [](const internal::ClipRect&) {};
  internal::walkTree(root, Point{} - root->Position(), internal::ClipRect{-1e9f, -1e9f, 1e9f, 1e9f}, visit, clip);
  return out;
}

}  // namespace tk
