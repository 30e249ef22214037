#include "toolkit/canvas.h"

#include "toolkit/text.h"
#include "toolkit/theme.h"

namespace tk {

Resource newStaticResource(std::string name, std::string content) {
  return std::make_shared<const StaticResource>(StaticResource{std::move(name), std::move(content)});
}

Text::Text(std::string t, Rgba c) : text(std::move(t)), color(c), textSize(themeSize("text")) {}

Extent Text::MinSize() { return measureText(text, textSize, style); }

TextPtr newText(std::string text, Rgba color) { return std::make_shared<Text>(std::move(text), color); }

Rectangle::Rectangle(Rgba fill) : fillColor(fill) {}
RectanglePtr newRectangle(Rgba fill) { return std::make_shared<Rectangle>(fill); }

Circle::Circle(Rgba fill) : fillColor(fill) {}
CirclePtr newCircle(Rgba fill) { return std::make_shared<Circle>(fill); }

Image::Image(Resource res) : resource(std::move(res)) {}
ImagePtr newImageFromResource(Resource res) { return std::make_shared<Image>(std::move(res)); }

}  // namespace tk
