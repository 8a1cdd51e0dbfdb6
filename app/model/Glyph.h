#pragma once
// Base of everything drawable: type code, layer, drawing polyline, path lengths, 6-axis start and
// end, bounds and selected flag. Also the graph property record exchanged with the property panel.
#include <array>
#include <string>
#include <vector>

#include "app/model/Geometry.h"
#include "app/model/PointList.h"

// Type codes of glyphs. 11 to 13 name property pages only, never a glyph.
namespace GlyphType {
enum : int {
  None = 0,
  Point = 1,
  Segment = 2,
  Arc = 3,
  Circle = 4,
  EllipseArc = 5,
  Lwpoly = 6,
  Spline = 7,
  Contour = 8,
  Group = 10,
  Graphs = 11,
  Vision = 12,
  Height = 13,
};
}  // namespace GlyphType

// Text key naming a type code ("graphPara_gt_Other" for unknown codes).
const wchar_t* glyphTypeTextKey(int type);
// The translated name of a type code.
std::wstring glyphTypeName(int type);

// One value per row of the graph property table, indexed by row, and a mask with 1 where a row
// applies to the selection.
inline constexpr int kGraphPropRows = 48;
using GraphPropRecord = std::array<double, kGraphPropRows>;
using GraphPropMask = std::array<int, kGraphPropRows>;

// Rows of the graph property record.
namespace GraphProp {
enum : int {
  GraphTye = 0,
  IsLockRatio = 1,
  Align = 2,
  GraphNO = 3,
  SubGraphId = 4,
  SubGraph = 5,
  LinkGraph = 6,
  VisionNodeType = 7,
  HeightId = 8,
  HeightDestVal = 9,
  Coord_x = 10,  // 10 to 15: anchor position x, y, z, a, b, c
  Len_x = 20,    // 20 to 25: extent on x, y, z, a, b, c
  Tilt_angle = 30,
  Radius = 31,
  Chenter = 32,
  MainAxisLen = 33,
  SubAxisLen = 34,
  RoundR = 35,
  VertexNum = 36,
  OutR = 37,
  InR = 38,
  D_WorkS = 39,
  UpZ = 40,
};
}  // namespace GraphProp

// A speed factor that holds from a length fraction of a path on.
struct SpeedPoint {
  double fraction = 0.0;
  double factor = 1.0;
  bool operator==(const SpeedPoint&) const = default;
};

class IGlyph {
 public:
  IGlyph() = default;
  virtual ~IGlyph();
  IGlyph(const IGlyph&) = default;
  IGlyph& operator=(const IGlyph&) = default;

  int type = GlyphType::None;
  int layer = 0;                  // process layer 0 to 10
  PointList vertices;  // the drawing polyline, in path order
  double pathLength = 0.0;        // the largest of the five below
  double xyLength = 0.0;
  double zTravel = 0.0, aTravel = 0.0, bTravel = 0.0, cTravel = 0.0;
  AxisPosition startPos;
  AxisPosition endPos;
  Rect2d bounds;
  bool selected = false;

  // startPos with x and y replaced by a point of the bounds: anchors 1 to 9 in reading order with
  // y upwards (1 top left, 5 centre, 9 bottom right); 0 (and any other value) keeps startPos.
  AxisPosition getAnchorPoint(int anchor) const;

  // For each axis whose current extent exceeds 1e-5 and whose target row (Len_x + axis) differs
  // from it by more than 0.005, factor = target / extent; factors below 1e-5 become 1; with the
  // ratio locked all six take the first factor that differs from 1. True when a factor changes.
  static bool computeScaleFactors(AxisPosition& factors, const AxisPosition& extent,
                                  const GraphPropRecord& values);
};
