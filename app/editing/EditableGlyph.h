#pragma once
// The editable primitives that make up every contour: point, segment, arc, circle, bulge polyline
// and spline. Each lives in the x/y plane and carries a full machine position at both ends; z, a,
// b and c change linearly with the fraction along the primitive. Every change ends with the
// rebuild of the derived data (lengths, ends, bounds, vertex buffer, handles). Values that are
// not finite are refused wherever a primitive is made or edited: the primitive stays as it was.
#include <memory>
#include <vector>

#include "app/model/Glyph.h"

class CSerialEng;

class IEditableGlyph : public IGlyph {
 protected:
  // First, so that it fills the padding at the end of IGlyph.
  int grab = 0;

 public:
  IEditableGlyph() = default;
  ~IEditableGlyph() override;

  // Which end handle the last drag operation grabbed or moved: 0 none or an inner handle, 1 the
  // start handle, 2 the end handle.
  int grabIndex() const { return grab; }

  // Speed factors along the primitive: (length fraction 0..1, factor) in order, empty unless a
  // teach conversion set them. Copied and cloned with the primitive.
  std::vector<SpeedPoint> speedPoints;

  // A new primitive of the same class with the same geometry, end positions and speed points,
  // rebuilt; layer, selection and handles at their defaults.
  virtual std::unique_ptr<IEditableGlyph> clone() const = 0;
  // The vertex buffer as one line strip, stippled by the layer's style when selected.
  virtual void draw(const Rect2d& view, double size) const;
  // Up to about count direction arrows of the given size along the vertex buffer.
  virtual void drawDirection(const Rect2d& view, double size, int count, bool forward) const;
  // The rubber-band shape of a drag in progress.
  virtual void drawDragPreview(const Rect2d& /*view*/, double /*size*/) const {}
  // Squares of side `size` at the handles of a selected primitive.
  virtual void drawHandles(const Rect2d& /*view*/, double /*size*/) const {}
  virtual void translate6d(const AxisPosition& offset) = 0;
  virtual void translateXY(const Point2d& offset) = 0;
  // Radians, counter-clockwise; exactly 0 does nothing.
  virtual void rotate(const Point2d& centre, double angle) = 0;
  virtual void scaleAxes(const AxisPosition& centre, const AxisPosition& factors) = 0;
  virtual void scale(const AxisPosition& centre, double factor) = 0;
  virtual bool isPlanar() const = 0;
  // aboutHorizontal: y becomes 2 py - y; else x becomes 2 px - x.
  virtual void mirror(const Point2d& point, bool aboutHorizontal) = 0;
  virtual bool hitTestPath(AxisPosition* outPoint, double* outFraction, const AxisPosition& point,
                           double tol, bool fromEnd) const = 0;
  virtual bool hitTestPath2d(Point2d* outFoot, double* outFraction, const Point2d& point,
                             double tol, bool fromEnd) const = 0;
  virtual bool hitTest(const Point2d& point, double tol) const = 0;
  virtual bool hitHandle(AxisPosition& outHandle, const Point2d& point, double tol) const = 0;
  virtual bool beginDrag(const Point2d& point, double tol) = 0;
  virtual bool endDrag(const Point2d& point) = 0;
  virtual bool setHandleTarget(const Point2d& point) = 0;
  virtual AxisPosition pointAt(double fraction) const = 0;
  virtual AxisPosition directionAt(double fraction) const = 0;
  virtual void deselectHandles() = 0;
  virtual int memorySize() const = 0;
  // Reads the element record into temporaries; the primitive changes only when every line was
  // read and the values are usable.
  virtual bool load(CSerialEng& file, int version, bool light) = 0;
  virtual void save(CSerialEng& file, int level) const = 0;
  // The other primitive, of the same class, describes the same path.
  virtual bool isSameAs(const IEditableGlyph& other, double tol) const = 0;
  // Every key point of the other primitive lies on this one.
  virtual bool liesOn(const IEditableGlyph& other, double tol) const;
  virtual void getKeyPoints(std::vector<Point2d>& out) const = 0;
  virtual void setEndPoint(const AxisPosition& point, bool atStart) = 0;
  virtual bool isShorterThan(double baseDistance, double length) const = 0;
  virtual bool hasArcs() const = 0;
  // Moves by the anchor offset, or scales to the edited extents; true when the primitive changed.
  virtual bool applyProperties(const GraphPropRecord& values);
  virtual void fillProperties(GraphPropRecord& values, GraphPropMask& mask) const;
  // x/y samples between two fractions for the path planner; from > to leaves the list untouched.
  virtual void sampleRange(std::vector<Point2d>& out, double from, double to, double chordTol,
                           double maxStep, double maxAngleDeg) const = 0;

 protected:
  IEditableGlyph(const IEditableGlyph&) = default;
  IEditableGlyph& operator=(const IEditableGlyph&) = default;

  // xyLength := xy; the travels of z, a, b, c between the two positions; pathLength the largest.
  void setLengths(double xy, const AxisPosition& start, const AxisPosition& end);
  // Both stroked by the painter: the vertex buffer as a line strip with the selection stipple.
  void drawStrip() const;
  // Moves the vertex buffer and the bounds by the offset (a translation without a rebuild).
  void shiftDerived(const Point2d& offset);
  // A clone's state: layer, selection and grab index at their defaults.
  void resetCloneState();
};

// Whether a primitive lies on other geometry: `on` is asked for every vertex of its vertex
// buffer and for the middle of each piece between two vertices, on the primitive itself (a
// curve's chord middle is moved onto the curve); false at the first point `on` refuses.
template <class On>
bool allPathProbesOn(const IEditableGlyph& g, On on) {
  const PointList& v = g.vertices;
  if (v.empty()) return true;
  if (!on(v.front())) return false;
  const bool curved = g.type == GlyphType::Arc || g.type == GlyphType::Circle || g.type == GlyphType::Spline ||
                      (g.type == GlyphType::Lwpoly && g.hasArcs());
  for (size_t i = 1; i < v.size(); ++i) {
    Point2d middle = (v[i - 1] + v[i]) * 0.5;
    if (curved) {
      Point2d foot;
      if (g.hitTestPath2d(&foot, nullptr, middle, 0.25 * distance2d(v[i - 1], v[i]) + 1e-9, false)) middle = foot;
    }
    if (!on(middle) || !on(v[i])) return false;
  }
  return true;
}

// An empty primitive of a stored type code (1, 2, 3, 4, 6, 7), or null for any other code.
std::unique_ptr<IEditableGlyph> newEditableGlyph(int type);

// Step angle for sampling an arc of radius r: the smallest of the usable limits (maximum angle in
// degrees, chord height, maximum step length). Limits of 0 or less and chord tolerances beyond the
// radius are guarded; the result is positive and finite, or 0 when the radius is not usable.
double arcSampleStep(double radius, double chordTol, double maxStep, double maxAngleDeg);
// Samples of an arc by step angle; the point at s when the arc is shorter than 0.001.
void arcPointsByStep(std::vector<Point2d>& out, const ArcGeom& arc, double step);

namespace editing {
// An optional value kept on the heap (the state of a drag in progress): one pointer while empty;
// copies copy the value.
template <class T>
class HeapOptional {
 public:
  HeapOptional() = default;
  HeapOptional(const HeapOptional& o) : p(o.p ? std::make_unique<T>(*o.p) : nullptr) {}
  HeapOptional& operator=(const HeapOptional& o) {
    if (this != &o) p = o.p ? std::make_unique<T>(*o.p) : nullptr;
    return *this;
  }
  HeapOptional(HeapOptional&&) noexcept = default;
  HeapOptional& operator=(HeapOptional&&) noexcept = default;

  explicit operator bool() const { return p != nullptr; }
  T* operator->() { return p.get(); }
  const T* operator->() const { return p.get(); }
  T& operator*() { return *p; }
  const T& operator*() const { return *p; }
  // The value, made when there is none.
  T& make() {
    if (!p) p = std::make_unique<T>();
    return *p;
  }
  void reset() { p.reset(); }

 private:
  std::unique_ptr<T> p;
};

// Every value finite.
inline bool finite(double v) { return v - v == 0.0; }
bool finiteRecord(const GraphPropRecord& values);
}  // namespace editing
