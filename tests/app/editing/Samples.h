/*
 * Builds a table of named factories for editable glyphs, so that one loop can run the same check
 * over differing geometry and report failures by name. Calling an entry's function allocates a new
 * glyph that the caller owns, so changing one leaves later ones untouched.
 */
#pragma once
// One primitive of every kind, with machine axes that change along it where the kind allows.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/editing/EditableArc.h"
#include "app/editing/EditableLwpoly.h"
#include "app/editing/EditablePoint.h"
#include "app/editing/EditableSegment.h"
#include "app/editing/EditableSpline.h"

struct SamplePrimitive {
  std::string name;
  std::function<std::unique_ptr<IEditableGlyph>()> make;
};

inline std::vector<SamplePrimitive> samplePrimitives() {
  return {
      {"point", [] { return std::make_unique<CEditablePoint>(AxisPosition{1, 2, 3, 4, 5, 6}); }},
      {"segment",
       [] {
         return std::make_unique<CEditableSegment>(AxisPosition{0, 0, 1, 0, 0, 0},
                                                   AxisPosition{10, 5, 2, 30, 0, -4});
       }},
      {"arc",
       [] {
         return std::make_unique<CEditableArc>(ArcSpec{ArcGeom::make({1, -2}, 5, 0.3, 2.5),
                                                       {0, 0, 1, 10, 0, 0}, {0, 0, 3, 40, 2, 0}});
       }},
      {"clockwise arc",
       [] {
         // The end angle -1 lies below the start angle 3, so the arc runs clockwise through 4
         // radians.
         return std::make_unique<CEditableArc>(ArcSpec{ArcGeom::make({0, 0}, 20, 3, -1),
                                                       {0, 0, 0, 0, 0, 0}, {0, 0, -5, 0, 0, 0}});
       }},
      {"circle", [] { return std::make_unique<CEditableCircle>(Point2d{1, 1}, 3, AxisPosition{0, 0, 2, 0, 0, 7}); }},
      {"polyline",
       [] {
         return std::make_unique<CEditableLwpoly>(
             LwpolyRecord{{{0, 0, 0}, {0.5, 10, 0}, {-0.3, 10, 10}, {0, 0, 12}}, 0, {0, 0, 4, 0, 9, 0}});
       }},
      {"closed polyline",
       [] {
         // Vertices hold the bulge first, then x and y; bulge 1 makes the piece from (20, 10) to
         // (0, 10) a half circle of radius 10.
         return std::make_unique<CEditableLwpoly>(
             LwpolyRecord{{{0, 0, 0}, {0, 20, 0}, {1, 20, 10}, {0, 0, 10}}, 1, {}});
       }},
      {"spline",
       [] {
         SplinePiece fit;
         fit.fitPoints = {{0, 0, 0}, {10, 8, 1}, {20, -4, 2}, {30, 5, 3}};
         fit.degree = 3;
         auto s = std::make_unique<CEditableSpline>();
         // The x, y and z passed here give way to the curve's own ends, so the glyph ends at (30,
         // 5, 3) with a 45 and c -20.
         s->setSpline(fit, {0, 0, 0, 0, 0, 10}, {0, 0, 0, 45, 0, -20});
         return s;
       }},
  };
}
