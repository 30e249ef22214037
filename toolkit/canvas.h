#pragma once
// The four drawable primitives: text, rectangle, circle and image, plus static resources
// (a name and the bytes of a file held in memory). Change a public field, then call
// Refresh() to have it drawn.
#include <memory>
#include <string>

#include "toolkit/object.h"

namespace tk {

struct StaticResource {
  std::string name;
  std::string content;  // the file's bytes
};
using Resource = std::shared_ptr<const StaticResource>;

Resource newStaticResource(std::string name, std::string content);

// One line of left-aligned text. MinSize is the measured size (width, line height).
class Text : public CanvasObject {
 public:
  Text(std::string text, Rgba color);
  Extent MinSize() override;

  std::string text;  // UTF-8
  Rgba color;
  float textSize;    // DIU; the theme's "text" size at creation
  TextStyle style;
};
using TextPtr = std::shared_ptr<Text>;
TextPtr newText(std::string text, Rgba color);

// A filled rectangle with optional border (stroke inside the bounds) and rounded corners.
class Rectangle : public CanvasObject {
 public:
  explicit Rectangle(Rgba fill);
  Extent MinSize() override { return minSize_; }
  void SetMinSize(Extent s) { minSize_ = s; }

  Rgba fillColor;
  Rgba strokeColor;
  float strokeWidth = 0;
  float cornerRadius = 0;

 private:
  Extent minSize_;
};
using RectanglePtr = std::shared_ptr<Rectangle>;
RectanglePtr newRectangle(Rgba fill);

// A circle (an ellipse when the box is not square) filling its box.
class Circle : public CanvasObject {
 public:
  explicit Circle(Rgba fill);
  Extent MinSize() override { return minSize_; }
  void SetMinSize(Extent s) { minSize_ = s; }

  Rgba fillColor;
  Rgba strokeColor;
  float strokeWidth = 0;

 private:
  Extent minSize_;
};
using CirclePtr = std::shared_ptr<Circle>;
CirclePtr newCircle(Rgba fill);

enum class ImageFill {
  Stretch,  // fill the box
  Contain,  // largest size that fits the box keeping the aspect ratio, centred
  Original  // natural size at the top-left corner
};

// An image from a resource: SVG (name ending in ".svg" or content starting with "<svg" or
// "<?xml"), rasterised at the drawn pixel size, or PNG. Swap the resource and Refresh().
class Image : public CanvasObject {
 public:
  explicit Image(Resource res);
  Extent MinSize() override { return minSize_; }
  void SetMinSize(Extent s) { minSize_ = s; }

  Resource resource;
  ImageFill fillMode = ImageFill::Stretch;

 private:
  Extent minSize_;
};
using ImagePtr = std::shared_ptr<Image>;
ImagePtr newImageFromResource(Resource res);

// Natural size of a resource's picture in pixels (SVG: its width/height), {0,0} when it cannot
// be decoded. Needs no GL.
Extent imageNaturalSize(const Resource& res);

}  // namespace tk
