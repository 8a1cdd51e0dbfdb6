#pragma once
// The drawing calls of glyphs. Glyphs draw in world coordinates into whatever OpenGL context is
// current, with the current colour, through the painter installed by the view layer; without one
// (headless use) drawing does nothing.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <span>
#include <vector>

#include "app/model/Geometry.h"
#include "app/model/PointList.h"

// OpenGL primitive modes used with drawPointList.
namespace GlMode {
enum : int { Points = 0x0000, Lines = 0x0001, LineLoop = 0x0002, LineStrip = 0x0003, Polygon = 0x0009 };
}

// Many line strips drawn in one call, grouped by colour and stipple. A painter may keep what it
// built from a batch (a display list, a vertex buffer) for as long as `id` stays the same: whoever
// changes the content gives the batch a new id (nextStripBatchId).
struct StripBatch {
  struct Group {
    double red = 0.0, green = 0.0, blue = 0.0;
    bool stipple = false;
    int stippleFactor = 1;
    uint16_t stipplePattern = 0xFFFF;
    size_t firstStrip = 0;  // index into firsts/counts
    size_t stripCount = 0;
  };
  std::vector<float> xy;     // x, y of every vertex, where the batch holds its vertices itself
  // Where xy is empty: each strip's points as their owner keeps them (a contour's outline), held
  // by the batch as a shared list (an owner that changes them gets a copy of its own): vertex k
  // of strip i is sources[i][k - firsts[i]].
  std::vector<PointList> sources;
  std::vector<int> firsts;   // first vertex of each strip
  std::vector<int> counts;   // vertex count of each strip
  std::vector<Group> groups;
  // Strips drawn in another group than the one whose range holds them (the look of their graph
  // changed, its outline not), in the order given: a later entry for the same strip holds. The
  // id stays: a painter that keeps what it built of the batch redoes only what holds the strips
  // of the entries new to it. Groups a restyle made may be empty of strips of their own.
  struct Restyle {
    uint32_t strip = 0;
    uint32_t group = 0;
  };
  std::vector<Restyle> restyles;
  uint64_t id = 0;

  void clear() {
    xy.clear();
    sources.clear();
    firsts.clear();
    counts.clear();
    groups.clear();
    restyles.clear();
  }
  // The group each strip is drawn in.
  std::vector<uint32_t> groupOfStrips() const;
  // Where groups overlap, the one that comes first in this order is drawn first, whatever the
  // order of `groups` (so that a restyled batch draws as one made anew with those looks).
  static bool drawnBefore(const Group& a, const Group& b) {
    if (a.red != b.red) return a.red < b.red;
    if (a.green != b.green) return a.green < b.green;
    if (a.blue != b.blue) return a.blue < b.blue;
    if (a.stipple != b.stipple) return b.stipple;
    if (a.stippleFactor != b.stippleFactor) return a.stippleFactor < b.stippleFactor;
    return a.stipplePattern < b.stipplePattern;
  }
  size_t vertexCount() const {
    if (!xy.empty() || firsts.empty()) return xy.size() / 2;
    return static_cast<size_t>(firsts.back()) + static_cast<size_t>(counts.back());
  }
  // Vertex k (of strip `strip`) as the batch draws it, in single precision.
  struct Vertex {
    float x, y;
  };
  Vertex vertex(size_t strip, size_t k) const {
    if (!xy.empty()) return {xy[2 * k], xy[2 * k + 1]};
    const Point2d& p = sources[strip][k - static_cast<size_t>(firsts[strip])];
    return {static_cast<float>(p.x), static_cast<float>(p.y)};
  }
};

// A process-wide id no batch has had before.
uint64_t nextStripBatchId();
// No frame draws the batch of that id again (it was made anew or let go): what a painter keeps
// of it may go. Any thread; the painter takes the ids at its next draw (takeGoneStripBatches).
void noteStripBatchGone(uint64_t id);
std::vector<uint64_t> takeGoneStripBatches();

class IGlyphPainter {
 public:
  virtual ~IGlyphPainter() = default;
  // The points between one begin/end pair of the mode.
  virtual void drawPointList(std::span<const Point2d> points, int mode) = 0;
  void drawPointList(std::initializer_list<Point2d> points, int mode) {
    drawPointList(std::span<const Point2d>(points.begin(), points.size()), mode);
  }
  virtual void drawLine(const Point2d& a, const Point2d& b) = 0;
  virtual void fillSquare(const Point2d& centre, double side) = 0;
  virtual void fillCircle(const Point2d& centre, double radius) = 0;
  // Two lines from the tip at +-20 degrees about the reverse of the unit direction.
  virtual void drawArrowHead(const Point2d& tip, const Point2d& direction, double length) = 0;
  virtual void setColor(double red, double green, double blue) = 0;
  virtual void enableStipple(int factor, uint16_t pattern) = 0;
  virtual void disableStipple() = 0;
  // Saves all attributes; restoreAttributes brings them back.
  virtual void saveAttributes() = 0;
  virtual void restoreAttributes() = 0;
  // Saves the current colour alone (cheaper where nothing else changes); restoreColor brings it
  // back.
  virtual void saveColor() { saveAttributes(); }
  virtual void restoreColor() { restoreAttributes(); }
  virtual void setLineWidth(double width) = 0;

  // Shapes, text and matrix operations of the view layer; the defaults draw nothing.
  virtual void drawSquare(const Point2d& /*centre*/, double /*side*/) {}
  virtual void drawCircle12(const Point2d& /*centre*/, double /*radius*/) {}
  // '+' and 'x' marks of the given size.
  virtual void drawCross(const Point2d& /*centre*/, double /*size*/) {}
  virtual void drawXMark(const Point2d& /*centre*/, double /*size*/) {}
  virtual void fillDiamond(const Point2d& /*centre*/, double /*halfDiagonal*/) {}
  // Text of the bitmap font at a raster position; height in pixels.
  virtual void drawText(const std::wstring& /*text*/, int /*height*/, double /*x*/, double /*y*/, double /*z*/) {}
  // A label (a contour's number): the text on a small dark backing that hides the lines under it,
  // so that no digit merges with a line. The default draws the text alone.
  virtual void drawLabelText(const std::wstring& text, int height, double x, double y, double z) {
    drawText(text, height, x, y, z);
  }
  // The labels drawn between these two may be drawn together at endLabels, in the colour, matrix
  // and attributes current then (none of them may change in between).
  virtual void beginLabels() {}
  virtual void endLabels() {}
  // The small number glyphs ('0'..'9', '-', '.'), reading upwards from the raster position.
  virtual void drawNumberText(const std::wstring& /*text*/, double /*x*/, double /*y*/, double /*z*/) {}
  virtual void pushMatrix() {}
  virtual void popMatrix() {}
  virtual void translate(double /*x*/, double /*y*/, double /*z*/) {}
  // Every strip of the batch in its group's colour and stipple; view and pixelSize (world units)
  // let a painter skip what lies outside and thin what is below a pixel. The default draws the
  // strips one by one through drawPointList.
  virtual void drawStripBatch(const StripBatch& batch, const Rect2d& view, double pixelSize);
  // After drawStripBatch: the batch's paths come in over several frames and this one did not
  // show them all at once (it left some out, or went on with those an earlier frame left out).
  virtual bool stripBatchInSlices() const { return false; }
  // After drawStripBatch: the picture still lacks paths that the next frames add.
  virtual bool stripBatchPending() const { return stripBatchInSlices(); }
};

// The installed painter, or one that draws nothing.
IGlyphPainter& glyphPainter();
// Installs a painter (null: back to drawing nothing); the caller keeps ownership.
void setGlyphPainter(IGlyphPainter* painter);
