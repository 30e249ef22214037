#include "toolkit/widget.h"

#include "toolkit/theme.h"

namespace tk {

namespace {

class SimpleRenderer : public WidgetRenderer {
 public:
  explicit SimpleRenderer(ObjectPtr obj) : obj_(std::move(obj)) {}
  void Layout(Extent size) override {
    obj_->Move({0, 0});
    obj_->Resize(size);
  }
  Extent MinSize() override { return obj_->MinSize(); }
  std::vector<ObjectPtr> Objects() override { return {obj_}; }
  void Refresh() override { obj_->Refresh(); }

 private:
  ObjectPtr obj_;
};

}  // namespace

std::unique_ptr<WidgetRenderer> newSimpleRenderer(ObjectPtr obj) {
  return std::make_unique<SimpleRenderer>(std::move(obj));
}

BaseWidget::~BaseWidget() {
  if (renderer_) renderer_->Destroy();
}

WidgetRenderer& BaseWidget::Renderer() {
  if (!renderer_) {
    ThemeScope scope(*this);
    renderer_ = CreateRenderer();
    if (theme_)
      for (const ObjectPtr& o : renderer_->Objects())
        if (o) o->SetThemeOverride(theme_);
    renderer_->Layout(size_);
  }
  return *renderer_;
}

Extent BaseWidget::MinSize() {
  ThemeScope scope(*this);
  return Renderer().MinSize();
}

void BaseWidget::Resize(Extent s) {
  size_ = s;
  ThemeScope scope(*this);
  Renderer().Layout(s);
}

void BaseWidget::Refresh() {
  {
    ThemeScope scope(*this);
    Renderer().Refresh();
    // Objects the renderer made since the override was set take it on as well.
    if (theme_)
      for (const ObjectPtr& o : renderer_->Objects())
        if (o && o->ThemeOverride() != theme_) o->SetThemeOverride(theme_);
  }
  invalidate(this);
}

void BaseWidget::Hide() { CanvasObject::Hide(); }
void BaseWidget::Show() { CanvasObject::Show(); }

std::vector<ObjectPtr> BaseWidget::Children() { return Renderer().Objects(); }

}  // namespace tk
