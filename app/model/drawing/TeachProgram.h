#pragma once
// The teach program of a drawing: poses taken at machine positions, each with a shape, a motion
// kind, a layer and a speed factor; the current point; and the 2D drawing derived from them (one
// editable primitive per leg, point marks and marks where z or a rotary axis moves). The graph
// manager holds one as its first member; it is used on the UI thread.
//
// Finishing a teach turns the points into contours (buildContours). The points are kept in the
// drawing file (write, read) and in teach files of their own (saveTeachFile, loadTeachFile).
#include <array>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/model/Geometry.h"
#include "app/model/drawing/Canvas.h"

class CSerialEng;
class CGlyContour;
class IEditableGlyph;

namespace TeachShape {
// Line: a straight leg from the previous point. Arc: taught in pairs, a point on the arc then
// its end. Spline: a run of points; a run of two gives an arc through the point before it.
enum : int { Line = 0, Arc = 1, Spline = 2 };
}  // namespace TeachShape

namespace TeachMotionKind {
enum : int { Process = 0, IdleMove = 1, PointWeld = 2 };
}  // namespace TeachMotionKind

// Why an insert was refused, or Inserted.
enum class TeachInsert { Inserted, InvalidPoint, NoCurrentPoint, SamePosition };

struct TeachPoint {
  AxisPosition pose;
  int shape = TeachShape::Line;
  int motionKind = TeachMotionKind::Process;
  int layer = 0;      // layer 0..10 of the leg that ends here
  double speed = 1.0;  // speed factor of the leg that ends here

  // A straight idle move: the laser is off on the leg that ends here.
  bool isIdle() const { return shape == TeachShape::Line && motionKind == TeachMotionKind::IdleMove; }
  bool isSpotWeld() const { return motionKind == TeachMotionKind::PointWeld; }
  // Finite pose and speed, shape and kind 0..2, layer 0..10.
  bool isValid() const;
};

// Where z or a rotary axis moves between two consecutive points.
struct TeachAxisMark {
  int axisBits = 0;   // bit 2 z, 3 a, 4 b, 5 c
  int direction = 1;  // of the first moving axis in that order
  Point2d mid;        // middle of the two points
};

// Kind of a derived primitive: the motion kind of a straight leg's end point, 0 for arcs and
// splines; kLaserOffAfter is added to the leg before an idle leg (the laser goes off at its end).
inline constexpr int kLaserOffAfter = 10;

class CTeachProgram {
 public:
  CTeachProgram();
  ~CTeachProgram();
  CTeachProgram(const CTeachProgram&) = delete;
  CTeachProgram& operator=(const CTeachProgram&) = delete;

  // ---- Data ----
  std::vector<TeachPoint> points;
  int currentIndex = -1;  // -1: no current point
  bool saved = true;      // no change since the last save or load
  bool changed = false;   // the points changed since the last conversion
  // Counts every edit (never reset): equal counts mean the points were not edited in between.
  unsigned long long edits = 0;
  // Derived by rebuild: one primitive per drawn leg, with its kind.
  std::vector<std::unique_ptr<IEditableGlyph>> primitives;
  std::vector<int> primitiveKinds;
  std::vector<TeachAxisMark> axisMarks;
  std::vector<Point2d> pointMarks;  // x, y of every point
  int pickedIndex = -1;
  // Shapes for drawing the axis marks: three-quarter circles of radius 1 about the origin (0 to
  // 3 pi / 2 and -pi / 2 to pi), an arrow head, and the label size.
  std::vector<Point2d> turnOutlinePositive;
  std::vector<Point2d> turnOutlineNegative;
  std::vector<Point2d> arrowHead;
  double labelSize = 20.0;

  // ---- Edits (each rebuilds; a refused one changes nothing) ----
  // Inserts after the current point and makes it current. The first point of an empty program
  // is stored as a Line point. A pose within 0.01 of the current one on every axis is refused,
  // except an idle point after a point that is not idle. The second point of an Arc pair whose
  // three points admit no arc turns the pair into Line points; with closeCircle a real arc is
  // closed into a circle by a second pair (the opposite point, then the arc's start).
  TeachInsert insertPoint(const TeachPoint& point, bool closeCircle);
  void deleteCurrentPoint();
  // Keeps the current shape; a point that is not a Line point becomes a Process point.
  void replaceCurrentPoint(const TeachPoint& point);
  void clear();

  // ---- Current point and picking ----
  // currentIndex - 1; moves there only when that is not negative.
  int stepBack();
  // Moves one point on unless at the last; the current index.
  int stepForward();
  void setCurrentIndex(int index);
  // The first point whose mark lies within tol of (x, y) in x and in y, or -1; sets pickedIndex
  // and copies that point's pose.
  int pickPoint(AxisPosition& pose, double x, double y, double tol);
  void copyPoints(std::vector<TeachPoint>& out, int& index) const;

  // ---- Queries and moves ----
  // x/y box of the points; the zero box when there are none.
  Rect2d getBounds() const;
  // The first point's pose; the zero position when there is none.
  AxisPosition firstPose() const;
  // Moves every point, primitive and mark.
  void translate(const AxisPosition& offset);
  // Layers of process runs, point marks, primitives with their kinds, axis marks.
  void rebuild();

  // ---- Drawing (the canvas in teach mode) ----
  // The legs by kind (idle ones near-white and stippled, spot welds stippled, a red cross where
  // the laser goes off), the axis marks, the numbered point marks, the current point in green
  // and the picked one framed. Rebuilds first when the marks no longer match the points.
  void draw(const Rect2d& view, const ViewportPx& viewport);

  // ---- Contours ----
  // New contours from the points, in teach order (the caller owns them); `out` gets nothing when
  // the points give none. rotaryMask bit i: axis i (0 x .. 5 c) is rotary; radii[i] is the radius
  // of axis i (0..3) that turns its degrees into surface length.
  void buildContours(std::vector<std::unique_ptr<CGlyContour>>& out, int rotaryMask,
                     const std::array<double, 4>& radii) const;
  static void addPointContour(std::vector<std::unique_ptr<CGlyContour>>& out, const AxisPosition& pose,
                              int layer);
  static void addSegmentSpeedPoint(IEditableGlyph& primitive, double speed);
  static void addArcSpeedPoints(IEditableGlyph& arc, const Point2d& middle, double midSpeed, double endSpeed);
  // The elements' speed points as fractions of the contour's length (rotary travel counted on
  // the surface).
  static void spreadSpeedPoints(CGlyContour& contour, int rotaryMask, const std::array<double, 4>& radii);

  // ---- Files ----
  // The teach block of the drawing file.
  void write(CSerialEng& file) const;
  // Reads the teach block of a drawing file of that format (nothing below 4); the last point
  // read becomes the current one. False on a broken block; the program is then empty.
  bool read(CSerialEng& file, int version);
  // ".jtd" is appended to the path unless it ends in ".jtd". False for an empty program (nothing
  // written) or a failed write.
  bool saveTeachFile(const std::filesystem::path& path);
  // False, the program as it was, when the file or its count cannot be read, when the file is
  // incomplete (`incomplete` set): a step of the count missing or short, or the last step cut
  // off without its line end, or when its points expand beyond what a drawing can hold
  // (`tooLarge` set; ExpansionBudget). A step with a field that is not a number ends the list.
  // The last point read becomes the current one.
  bool loadTeachFile(const std::filesystem::path& path, bool* incomplete = nullptr, bool* tooLarge = nullptr);
  // The path saveTeachFile writes to.
  static std::filesystem::path teachFilePath(const std::filesystem::path& path);

 private:
  void markChanged();
  void clearDerived();
  // Sets the Arc pair ending at index n to Line points or closes its circle.
  void resolveArcPair(int n, bool closeCircle);
};

// The arc through three taught points: false when they are collinear within 0.00001 or admit
// no arc.
bool teachArc(ArcGeom& out, const Point2d& start, const Point2d& middle, const Point2d& end);
