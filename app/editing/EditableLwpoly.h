#pragma once
// A planar polyline whose edges are straight or circular (the bulge of each edge's first vertex),
// with one machine position for the whole polyline. It also represents the regular shapes the
// drawing tools create (rectangle, rounded rectangle, polygon, star) and keeps their shape kind.
#include <cmath>
#include <cstdint>

#include "app/editing/BulgeGeometry.h"
#include "app/editing/EditableGlyph.h"

// What the setters, the edit command and the importers pass.
struct LwpolyRecord {
  std::vector<LwpolyVertex> vertices;
  int32_t closedFlags = 0;  // bit 0: closed; other bits carried unchanged
  AxisPosition start;
};

struct PolyHandle {
  Point2d vertex;
  Point2d edgeMiddle;  // middle of the edge that starts at this vertex
  bool vertexGrabbed = false;
  bool edgeGrabbed = false;
};

namespace LwpolyShape {
enum : int { Free = 0, Rectangle = 1, Polygon = 3, Star = 4 };
}

class CEditableLwpoly final : public IEditableGlyph {
 public:
  CEditableLwpoly();
  explicit CEditableLwpoly(const LwpolyRecord& record);

  LwpolyRecord record() const { return {verts, flags, startPos}; }
  const std::vector<LwpolyVertex>& polyVertices() const { return verts; }
  int32_t closedFlags() const { return flags; }
  bool isClosed() const { return (flags & 1) != 0; }
  // The machine position of the polyline (kept as the glyph's start position).
  const AxisPosition& start() const { return startPos; }
  const std::vector<PolyPiece>& pieces() const { return pieceList; }
  // One per vertex: the vertex, the middle of the edge that starts there (the vertex itself
  // without such an edge) and the grab flags.
  std::vector<PolyHandle> handles() const;
  // The part of the polyline a drag in progress moves (empty without one).
  std::vector<LwpolyVertex> previewVertices() const;
  int shapeKind() const { return kind; }
  void setShapeKind(int shapeKind) { kind = shapeKind; }
  // A piece of that chord and bulge is taken as a straight line (bent too little to matter).
  static bool isStraightPiece(double chord, double bulge) {
    return std::fabs(bulge) < 0.0001 || std::fabs(chord * bulge) / 8.0 < 0.0005;
  }

  // Vertices, closed flags and start from the record, then clean-up and rebuild; false (nothing
  // changes) for values that are not finite.
  bool setVertices(const LwpolyRecord& record);
  // The same; the start's x/y become the first vertex.
  bool setVerticesAndStart(const std::vector<LwpolyVertex>& vertices, int32_t closedFlags,
                           const AxisPosition& start);
  // Shape builders; they replace the vertices and do not rebuild. False (nothing changes) when the
  // shape cannot be built (fewer than four vertices to take the rectangle's orientation from, a
  // zero star offset, values that are not finite).
  bool setRoundRect(const Point2d& centre, double width, double height, double cornerRadius);
  bool setPolygon(const Point2d& centre, const Point2d& offset, int count);
  bool setStar(const Point2d& centre, const Point2d& offset, double innerRadius, int count);
  // Drops vertices within 0.01 of the previous one (their bulge moves to the kept one) and joins
  // two short, nearly collinear straight edges into one.
  void cleanUp();
  void rebuild();
  // The points of the outline of such a vertex list (bit 0 of flags: closed).
  static std::size_t outlinePoints(const std::vector<LwpolyVertex>& vertices, int flags);

  std::unique_ptr<IEditableGlyph> clone() const override;
  void drawDragPreview(const Rect2d& view, double size) const override;
  void drawHandles(const Rect2d& view, double size) const override;
  void translate6d(const AxisPosition& offset) override;
  void translateXY(const Point2d& offset) override;
  void rotate(const Point2d& centre, double angle) override;
  void scaleAxes(const AxisPosition& centre, const AxisPosition& factors) override;
  void scale(const AxisPosition& centre, double factor) override;
  bool isPlanar() const override { return true; }
  void mirror(const Point2d& point, bool aboutHorizontal) override;
  bool hitTestPath(AxisPosition* outPoint, double* outFraction, const AxisPosition& point,
                   double tol, bool fromEnd) const override;
  bool hitTestPath2d(Point2d* outFoot, double* outFraction, const Point2d& point, double tol,
                     bool fromEnd) const override;
  bool hitTest(const Point2d& point, double tol) const override;
  bool hitHandle(AxisPosition& outHandle, const Point2d& point, double tol) const override;
  bool beginDrag(const Point2d& point, double tol) override;
  bool endDrag(const Point2d& point) override;
  bool setHandleTarget(const Point2d& point) override;
  AxisPosition pointAt(double fraction) const override;
  AxisPosition directionAt(double fraction) const override;
  void deselectHandles() override;
  int memorySize() const override;
  bool load(CSerialEng& file, int version, bool light) override;
  void save(CSerialEng& file, int level) const override;
  bool isSameAs(const IEditableGlyph& other, double tol) const override;
  void getKeyPoints(std::vector<Point2d>& out) const override;
  void setEndPoint(const AxisPosition& point, bool atStart) override;
  bool isShorterThan(double baseDistance, double length) const override;
  bool hasArcs() const override;
  bool applyProperties(const GraphPropRecord& values) override;
  void fillProperties(GraphPropRecord& values, GraphPropMask& mask) const override;
  void sampleRange(std::vector<Point2d>& out, double from, double to, double chordTol,
                   double maxStep, double maxAngleDeg) const override;

 private:
  // Held only while a handle is grabbed: the grab flags per vertex and the preview.
  struct Drag {
    std::vector<char> vertexGrabbed, edgeGrabbed;
    std::vector<LwpolyVertex> preview;
    int previewClosed = 0;
  };

  // The middle of edge i: the point at the middle angle of an arc piece, the chord middle of a
  // straight one; vertex i itself when no piece starts there.
  Point2d edgeMiddle(size_t i) const;
  Drag& dragState();
  // The clean-up; true when it changed the vertices.
  bool cleanUpVertices();
  bool setChecked(std::vector<LwpolyVertex> vertices, int32_t closedFlags, AxisPosition start);
  int edgeCount() const;
  size_t pieceAt(double distance) const;
  double localFraction(const PolyPiece& piece, double distance) const;
  // The bulge of the arc through a, p and b (0 when nearly collinear).
  static double bulgeThrough(const Point2d& a, const Point2d& p, const Point2d& b);
  bool anyGrabbed() const;
  void clearGrabs();
  // The shape's centre for polygons and stars of odd count, else the bounds centre.
  Point2d shapeCentre() const;
  double cornerRadius() const;
  bool applyRectangle(const GraphPropRecord& values);
  bool applyPolygon(const GraphPropRecord& values);
  bool applyStar(const GraphPropRecord& values);
  void restoreAnchor(const AxisPosition& before, int anchor);

  std::vector<LwpolyVertex> verts;
  int32_t flags = 0;
  int kind = LwpolyShape::Free;
  // The vertices changed since the last rebuild (shape builders, clean-up).
  bool stale = false;
  std::vector<PolyPiece> pieceList;
  editing::HeapOptional<Drag> drag;
};
