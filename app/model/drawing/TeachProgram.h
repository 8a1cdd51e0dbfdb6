#pragma once
// The teach program of a drawing: points taken at machine positions, the primitives derived
// from them and the current point. The graph manager holds one as its first member.
//
// This version keeps the points and answers the queries the graph manager asks; it derives no
// primitives, builds no contours and reads and writes nothing.
#include <array>
#include <memory>
#include <vector>

#include "app/model/Geometry.h"

class CSerialEng;
class CGlyContour;
class IEditableGlyph;

struct TeachPoint {
  AxisPosition pose;
  int shape = 0;
  int motionKind = 0;  // 0 process, 1 idle move, 2 point weld
  int layer = 0;
  double speedFactor = 1.0;
};

class CTeachProgram {
 public:
  CTeachProgram();
  ~CTeachProgram();
  CTeachProgram(const CTeachProgram&) = delete;
  CTeachProgram& operator=(const CTeachProgram&) = delete;

  std::vector<TeachPoint> points;
  int currentIndex = -1;
  // Segments, arcs and splines derived from the points, in order.
  std::vector<std::unique_ptr<IEditableGlyph>> primitives;

  // Removes every point and derived primitive.
  void clear();
  // x/y box of the points; the zero box when there are none.
  Rect2d getBounds() const;
  // The first point's pose; the zero position when there is none.
  AxisPosition firstPose() const;
  // Moves every point and derived primitive.
  void translate(const AxisPosition& offset);
  // Regroups the points and rebuilds the derived data.
  void rebuild();
  // The teach block of the drawing file.
  void write(CSerialEng& file) const;
  bool read(CSerialEng& file, int version);
  // New contours from the points (the caller owns them); `out` stays empty when the points give
  // none. rotaryMask bit i: axis i is rotary with radius radii[i].
  void buildContours(std::vector<std::unique_ptr<CGlyContour>>& out, int rotaryMask,
                     const std::array<double, 4>& radii) const;
};
