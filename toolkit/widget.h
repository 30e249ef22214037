#pragma once
// Widgets: objects whose look is made by a renderer. A widget derives from BaseWidget (which
// keeps the canvas-object state) and implements CreateRenderer; the renderer is created on
// first use and kept until the widget goes away.
#include <memory>
#include <vector>

#include "toolkit/object.h"

namespace tk {

class WidgetRenderer {
 public:
  virtual ~WidgetRenderer() = default;
  // Releases what the renderer holds; called once before it is deleted.
  virtual void Destroy() {}
  // Places the objects for the widget's size.
  virtual void Layout(Extent size) = 0;
  virtual Extent MinSize() = 0;
  // The objects that draw the widget, in drawing order.
  virtual std::vector<ObjectPtr> Objects() = 0;
  // Brings the objects in line with the widget's state and redraws.
  virtual void Refresh() = 0;
};

// The renderer of one object: it fills the widget, its minimum size is the object's.
std::unique_ptr<WidgetRenderer> newSimpleRenderer(ObjectPtr obj);

class BaseWidget : public CanvasObject {
 public:
  ~BaseWidget() override;
  virtual std::unique_ptr<WidgetRenderer> CreateRenderer() = 0;

  // The canvas-object operations of a widget: MinSize asks the renderer; Resize stores the
  // size and lays the renderer out; Refresh refreshes the renderer and redraws; Hide and
  // Show change visibility and redraw (the parent is not laid out again by itself).
  Extent MinSize() override;
  void Resize(Extent s) override;
  void Refresh() override;
  void Hide() override;
  void Show() override;
  std::vector<ObjectPtr> Children() override;

  // The renderer, created on first use under this widget's theme.
  WidgetRenderer& Renderer();
  bool HasRenderer() const { return renderer_ != nullptr; }

 private:
  std::unique_ptr<WidgetRenderer> renderer_;
};

}  // namespace tk
