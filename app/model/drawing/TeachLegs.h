#pragma once
// Legs of a teach program shared by its drawing and its conversion to contours.
#include <memory>
#include <vector>

#include "app/editing/EditableGlyph.h"
#include "app/model/drawing/TeachProgram.h"

namespace teach {

// Number of Spline points from index `from` on.
int countSplineRun(const std::vector<TeachPoint>& points, size_t from);
// Points l and l + 1 are both Arc points.
bool isArcPair(const std::vector<TeachPoint>& points, size_t l);
// An arc primitive whose ends carry z, a, b and c of the two poses; null when it is refused.
std::unique_ptr<IEditableGlyph> makeArc(const ArcGeom& arc, const AxisPosition& from, const AxisPosition& to);
// A cubic spline fitted through x, y, z of points first..last, its ends carrying z, a, b and c of
// the two end points; null when no curve results.
std::unique_ptr<IEditableGlyph> makeSpline(const std::vector<TeachPoint>& points, size_t first, size_t last);

}  // namespace teach
