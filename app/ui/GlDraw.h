#pragma once
// Immediate-mode OpenGL drawing helpers shared by every drawing routine: they draw in world
// coordinates on the z = 0 plane into the current rendering context, with the current colour and
// line attributes, and set no colour of their own.
#include <chrono>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "app/model/Geometry.h"

// Filled 16-gon.
void glFillCircle(const Point2d& p, double radius);
// Outline 12-gon.
void glDrawCircle12(const Point2d& p, double radius);
// Filled square of the given side, centred on the point.
void glFillSquare(const Point2d& p, double side);
void glDrawSquare(const Point2d& p, double side);
// Filled diamond of half-diagonal a.
void glFillDiamond(const Point2d& p, double a);
// '+' of two lines of the given size.
void glDrawCross(const Point2d& p, double size);
// 'x' of two lines.
void glDrawXMark(const Point2d& p, double size);
void glDrawLine(const Point2d& a, const Point2d& b);
void glDrawRectOutline(const Point2d& a, const Point2d& b);
// Two lines from the tip at +-20 degrees about the reverse of the unit direction.
void glDrawArrowHead(const Point2d& tip, const Point2d& direction, double length);
// The points, from the last to the first, between one begin/end pair of the mode.
void glDrawPointList(std::span<const Point2d> points, int mode);
inline void glDrawPointList(std::initializer_list<Point2d> points, int mode) {
  glDrawPointList(std::span<const Point2d>(points.begin(), points.size()), mode);
}
// The same for the x, y of 3-D points.
void glDrawPointList24(const std::vector<Point3d>& points, int mode);

// Installs the painter through which glyphs draw with these helpers (UI thread, at start-up).
void installGlGlyphPainter();
// Forgets every display list the painter and the text renderers keep: called when the contexts
// that held them are gone.
void resetGlCaches();

// A picture of the contour paths (the painter's strip batches) that a view keeps between frames:
// after a pan by whole pixels the picture moves and only the strips it no longer covers are
// drawn. The paths are drawn off screen into the very pixels a direct draw gives them and laid
// over the frame at their depth. Drawn anew when the batch (drawing, selection, layer styles),
// the scale, the viewport or the line and depth state changed. Where the context or the state
// does not allow an exact picture, the painter draws directly. Belongs to one context.
class GlPathPicture {
 public:
  GlPathPicture() = default;
  GlPathPicture(const GlPathPicture&) = delete;
  GlPathPicture& operator=(const GlPathPicture&) = delete;
  // Frees the buffers; the owning context must be current.
  void release();
  // The next frame draws the picture anew.
  void invalidate() { valid_ = false; }
  // Off: the paths are drawn directly.
  bool enabled = true;
  // A whole picture's slices last at most this long (and no longer than the painter's slice).
  std::chrono::milliseconds maxSlice = std::chrono::milliseconds::max();
  // With fewer vertices in the tiles of the view the paths are drawn directly: under a software
  // rasterizer that costs no more than moving the picture and laying it over the frame...
  size_t minVertices = 400000;
  // ... unless the tiles of the view not yet kept as display lists hold this many vertices:
  // making their lists would take one long frame, where the picture comes in slices.
  size_t maxListVertices = 60000;
  // Frames that drew the whole picture, and frames that moved it and drew strips only.
  uint64_t wholeDraws() const { return wholeDraws_; }
  uint64_t stripDraws() const { return stripDraws_; }
  // Frames that drew the boxes of restyled strips anew (over the picture as it was, or moved).
  uint64_t regionDraws() const { return regionDraws_; }

  // Makes the picture's buffers for a window of that size ahead of the first paint (a frame
  // that paints the picture of a large drawing anew need not also make them); the owning context
  // must be current.
  // Each call makes one of the two (so that no frame pays for both).
  bool prepare(int width, int height) {
    return enabled && contextUsable() && makeBuffers(width, height, std::min(made_ + 1, 2));
  }
  // Makes both buffers and lays the empty picture over the frame once (nothing shows), so that
  // the rasterizer's code for it is made ahead of the first picture of a drawing; the owning
  // context must be current. False where the context cannot hold a picture.
  bool warmUp(int width, int height);
  // Draws the paths of the batch at the level through the picture; drawRegion draws the paths
  // that may reach a world rectangle. False (nothing drawn) where it cannot be exact. `restyled`:
  // the boxes of the batch's strips given another group since it was made, in order (the picture
  // redraws those it has not yet, where it keeps its pixels for the batch).
  bool paint(uint64_t batchId, int level, const std::function<void(const Rect2d&)>& drawRegion,
             std::span<const Rect2d> restyled = {});
  // What drawRegion draws into while paint runs: the whole picture anew, a strip a move left
  // bare, the rest of a picture that lacks paths (into the picture as it was left, with the
  // mapping it was drawn with), or the box of a restyled path; None outside paint.
  enum class Fill { None, Whole, Strip, Resume, Restyled };
  Fill filling() const { return filling_; }
  // Told after paint: the picture lacks paths the next paint at the same place adds (a move
  // or any other change draws it anew).
  void setPartial(bool partial) { partial_ = partial; }

 private:
  struct Mapping {
    double ax = 0, bx = 0, ay = 0, by = 0;  // window x = ax * world x + bx, the same for y
  };
  struct Key {
    uint64_t batchId = 0;
    int level = 0;
    int width = 0, height = 0;
    double lineWidth = 1, zScale = 0, zShift = 0;
    int depthTest = 0, depthFunc = 0, depthMask = 0, alphaTest = 0;
    bool operator==(const Key&) const = default;
  };
  bool contextUsable();
  // The buffers for a window of that size, the first `count` of the two made (names for both).
  bool makeBuffers(int width, int height, int count = 2);
  void drawStrip(int x0, int y0, int x1, int y1, const Mapping& m,
                 const std::function<void(const Rect2d&)>& drawRegion, bool clear = true);
  void composite(const Mapping& m);

  int usable_ = -1;  // -1: not yet checked for this context
  unsigned fbo_[2] = {0, 0}, colour_[2] = {0, 0}, depth_[2] = {0, 0};
  int made_ = 0;  // of the buffers named, those with their storage made
  int current_ = 0;
  int width_ = 0, height_ = 0;
  bool valid_ = false;
  bool partial_ = false;
  Fill filling_ = Fill::None;
  Key key_;
  Mapping content_;  // of the picture in the current buffer
  uint64_t wholeDraws_ = 0, stripDraws_ = 0, regionDraws_ = 0;
  size_t restyledSeen_ = 0;  // of the batch's restyled boxes, those the picture shows
};

// While set, the painter draws strip batches through the picture (null: directly).
void setGlPathPicture(GlPathPicture* picture);
// The display lists and the thinned tiles the painter keeps of the last batch (a tile drawn into
// a whole picture is thinned and drawn straight from the outlines; one drawn directly or into a
// strip is kept).
size_t glStripBatchLists();
size_t glStripBatchPieces();
// Tiles thinned and listed anew since the start, because strips of theirs were restyled.
uint64_t glStripBatchTilesRestyled();
// A whole picture of many paths comes in over several frames, a slice of time each (30 ms; 0:
// one tile a frame). The slice counts from the start of the frame where the frame tells it
// (what the frame drew before the paths takes from their slice), else from the batch's draw.
void setGlStripBatchSlice(std::chrono::milliseconds slice);
// Drops what the painter keeps of a batch that is gone (its tiles, thinned pieces and display
// lists); a context of the views' share group must be current.
void forgetGlStripBatch(uint64_t batchId);
void setGlFrameStart(std::chrono::steady_clock::time_point start);

// A copy of what the back buffer holds at one moment of a frame, colour and depth, that a later
// frame puts back in place of drawing it again (the view keeps its drawing so while only the
// marks over it change). Copies are exact: where the context cannot copy the window's buffers
// (no off-screen buffers, samples, a depth format that will not copy) nothing is kept and the
// caller draws. Belongs to one context.
class GlFramePicture {
 public:
  GlFramePicture() = default;
  GlFramePicture(const GlFramePicture&) = delete;
  GlFramePicture& operator=(const GlFramePicture&) = delete;
  // Frees the buffers; the owning context must be current.
  void release();
  void invalidate() { valid_ = false; }
  // Keeps the back buffer's width x height pixels; false (and nothing kept) where it cannot.
  bool keep(int width, int height);
  // Puts what was kept back into the back buffer; false when nothing of that size is kept.
  bool restore(int width, int height);
  // Keeps the back buffer and puts it back at once (the same pixels), so that the copies' code
  // and buffers are made ahead of the first drawing kept; nothing stays kept.
  bool warmUp(int width, int height) {
    const bool ok = keep(width, height) && restore(width, height);
    invalidate();
    return ok;
  }
  bool valid() const { return valid_; }
  // Pictures kept, and frames that started from one.
  uint64_t keeps() const { return keeps_; }
  uint64_t restores() const { return restores_; }

 private:
  bool contextUsable();
  bool makeBuffers(int width, int height);
  bool copy(unsigned readFramebuffer, unsigned drawFramebuffer);

  int usable_ = -1;  // -1: not yet checked for this context
  unsigned depthFormat_ = 0, depthAttachment_ = 0;
  unsigned fbo_ = 0, colour_ = 0, depth_ = 0;
  int width_ = 0, height_ = 0;
  bool valid_ = false;
  uint64_t keeps_ = 0, restores_ = 0;
};
