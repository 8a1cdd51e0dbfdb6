/*
 * Turns drawing calls into a log that a test can read back. Setter calls only change the current
 * colour, width, stipple and translation; each shape, text or strip call copies that state through
 * base(), adds its own geometry and appends the record to one list in call order. A batch runs
 * through the base class's own drawing code, and the range of records it adds is kept beside it.
 * Constructing the recorder installs it as the glyph painter, so it has to exist before the code
 * under test draws.
 */
#pragma once
// A glyph painter that records what is drawn, with the colour, line width, stipple and z offset
// in force at each call, for tests of drawing code without a GL context.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/model/GlyphPainter.h"

namespace k7mtest {

// The defaulted comparison is exact on all three doubles, so a test has to expect the very values
// given to setColor.
struct Rgb3 {
  double r = 0, g = 0, b = 0;
  bool operator==(const Rgb3&) const = default;
};

struct Drawn {
  enum Kind { Strip, Line, FillSquare, Square, FillCircle, Circle12, Cross, XMark, Diamond, Arrow, Text, Number, Batch };
  Kind kind = Strip;
  int mode = 0;                  // strips: the GL mode
  std::vector<Point2d> points;   // strips: the points; lines: the two ends; marks: the centre
  double size = 0;               // marks: size, side, radius or half diagonal; text: height
  std::wstring text;
  Rgb3 color;
  double lineWidth = 1;
  bool stipple = false;
  int stippleFactor = 0;         // of the stipple in force
  uint16_t stipplePattern = 0;
  Point2d offset;                // the translation in force (x, y)
  double z = 0;                  // and its z
};

class RecordingPainter : public IGlyphPainter {
 public:
  // The destructor hands over null and not whichever painter was set before, so the lives of two
  // recorders must not overlap.
  RecordingPainter() { setGlyphPainter(this); }
  ~RecordingPainter() override { setGlyphPainter(nullptr); }

  std::vector<Drawn> drawn;
  // Addresses only, not owned: they tell which batch was drawn and may be followed only while the
  // caller's batch lives.
  std::vector<const StripBatch*> batches;
  bool inSlices = false;  // what stripBatchInSlices answers

  std::vector<Drawn> of(Drawn::Kind kind) const {
    std::vector<Drawn> out;
    for (const Drawn& d : drawn)
      if (d.kind == kind) out.push_back(d);
    return out;
  }
  std::vector<std::wstring> texts() const {
    std::vector<std::wstring> out;
    for (const Drawn& d : drawn)
      if (d.kind == Drawn::Text || d.kind == Drawn::Number) out.push_back(d.text);
    return out;
  }
  // The three lists are emptied together because batchItems holds indices into drawn. Colour,
  // translation and both stacks stay, so state set before the clear still marks what is drawn
  // after it.
  void clear() {
    drawn.clear();
    batches.clear();
    batchItems.clear();
  }

  void drawPointList(std::span<const Point2d> points, int mode) override {
    Drawn d = base(Drawn::Strip);
    d.mode = mode;
    d.points.assign(points.begin(), points.end());
    add(d);
  }
  void drawLine(const Point2d& a, const Point2d& b) override { add(shape(Drawn::Line, {a, b}, 0)); }
  void fillSquare(const Point2d& c, double side) override { add(shape(Drawn::FillSquare, {c}, side)); }
  void fillCircle(const Point2d& c, double r) override { add(shape(Drawn::FillCircle, {c}, r)); }
  void drawArrowHead(const Point2d& tip, const Point2d&, double length) override {
    add(shape(Drawn::Arrow, {tip}, length));
  }
  void setColor(double r, double g, double b) override { color_ = {r, g, b}; }
  void enableStipple(int factor, uint16_t pattern) override {
    stipple_ = true;
    factor_ = factor;
    pattern_ = pattern;
  }
  void disableStipple() override { stipple_ = false; }
  void saveAttributes() override { saved_.push_back({color_, width_, stipple_}); }
  void restoreAttributes() override {
    // A restore without a save changes nothing, so attributeDepth() cannot fall below zero.
    if (saved_.empty()) return;
    color_ = saved_.back().color;
    width_ = saved_.back().width;
    stipple_ = saved_.back().stipple;
    saved_.pop_back();
  }
  void setLineWidth(double w) override { width_ = w; }
  void drawSquare(const Point2d& c, double side) override { add(shape(Drawn::Square, {c}, side)); }
  void drawCircle12(const Point2d& c, double r) override { add(shape(Drawn::Circle12, {c}, r)); }
  void drawCross(const Point2d& c, double s) override { add(shape(Drawn::Cross, {c}, s)); }
  void drawXMark(const Point2d& c, double s) override { add(shape(Drawn::XMark, {c}, s)); }
  void fillDiamond(const Point2d& c, double a) override { add(shape(Drawn::Diamond, {c}, a)); }
  void drawText(const std::wstring& text, int height, double x, double y, double) override {
    Drawn d = shape(Drawn::Text, {{x, y}}, height);
    d.text = text;
    add(d);
  }
  void drawNumberText(const std::wstring& text, double x, double y, double) override {
    Drawn d = shape(Drawn::Number, {{x, y}}, 0);
    d.text = text;
    add(d);
  }
  void pushMatrix() override { matrices_.push_back(matrix_); }
  void popMatrix() override {
    if (matrices_.empty()) return;
    matrix_ = matrices_.back();
    matrices_.pop_back();
  }
  void translate(double x, double y, double z) override {
    // Translations add up until popMatrix brings back the saved sum: (10, 5, 0) followed by (2, 0,
    // 1) records offset (12, 5) and z 1.
    matrix_.x += x;
    matrix_.y += y;
    matrix_.z += z;
  }
  bool stripBatchInSlices() const override { return inSlices; }
  void drawStripBatch(const StripBatch& batch, const Rect2d& view, double pixelSize) override {
    batches.push_back(&batch);
    // The list's length before and after gives the range: with 3 records present and 2 added by
    // the batch, the pair is (3, 5). A batch that adds none gives an empty range.
    const size_t first = drawn.size();
    // The qualified name runs the base class's version; a plain call would enter this override
    // again without end.
    IGlyphPainter::drawStripBatch(batch, view, pixelSize);
    batchItems.emplace_back(first, drawn.size());
  }
  // Of each batch drawn, the items of `drawn` its strips are: [first, end).
  std::vector<std::pair<size_t, size_t>> batchItems;

  int matrixDepth() const { return static_cast<int>(matrices_.size()); }
  int attributeDepth() const { return static_cast<int>(saved_.size()); }

 private:
  struct Attr {
    Rgb3 color;
    double width;
    bool stipple;
  };
  struct Matrix {
    double x = 0, y = 0, z = 0;
  };
  Drawn base(Drawn::Kind kind) const {
    Drawn d;
    d.kind = kind;
    d.color = color_;
    d.lineWidth = width_;
    d.stipple = stipple_;
    // disableStipple leaves the last factor and pattern in place, so they are copied only while
    // stipple is on; otherwise the record keeps zeros.
    if (stipple_) {
      d.stippleFactor = factor_;
      d.stipplePattern = pattern_;
    }
    // The translation is stored beside the points and not added to them: a test that wants the
    // final place adds offset to each point itself.
    d.offset = {matrix_.x, matrix_.y};
    d.z = matrix_.z;
    return d;
  }
  Drawn shape(Drawn::Kind kind, std::vector<Point2d> points, double size) const {
    Drawn d = base(kind);
    d.points = std::move(points);
    d.size = size;
    return d;
  }
  void add(const Drawn& d) { drawn.push_back(d); }

  Rgb3 color_;
  double width_ = 1;
  bool stipple_ = false;
  int factor_ = 0;
  uint16_t pattern_ = 0;
  Matrix matrix_;
  std::vector<Matrix> matrices_;
  std::vector<Attr> saved_;
};

}  // namespace k7mtest
