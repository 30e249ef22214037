#include "toolkit/object.h"

#include <atomic>

#include "toolkit/internal.h"

namespace tk {

namespace {
std::atomic<uint64_t> g_invalidations{0};
std::function<void(const CanvasObject*)> g_refreshObserver;
}  // namespace

namespace internal {
std::atomic<bool> g_dirty{true};
}

void invalidate(const CanvasObject* obj) {
  g_invalidations.fetch_add(1, std::memory_order_relaxed);
  internal::g_dirty.store(true, std::memory_order_relaxed);
  if (g_refreshObserver) g_refreshObserver(obj);
}

uint64_t invalidationCount() { return g_invalidations.load(std::memory_order_relaxed); }

void setRefreshObserver(std::function<void(const CanvasObject*)> observer) {
  g_refreshObserver = std::move(observer);
}

void CanvasObject::Move(Point p) { pos_ = p; }
Point CanvasObject::Position() const { return pos_; }
void CanvasObject::Resize(Extent s) { size_ = s; }
Extent CanvasObject::Size() const { return size_; }

void CanvasObject::Hide() {
  if (hidden_) return;
  hidden_ = true;
  invalidate(this);
}

void CanvasObject::Show() {
  if (!hidden_) return;
  hidden_ = false;
  invalidate(this);
}

bool CanvasObject::Visible() const { return !hidden_; }

void CanvasObject::Refresh() { invalidate(this); }

void CanvasObject::SetThemeOverride(const ThemePtr& theme) {
  theme_ = theme;
  for (const ObjectPtr& c : Children())
    if (c && !c->HoldsOwnTheme()) c->SetThemeOverride(theme);
}

}  // namespace tk
