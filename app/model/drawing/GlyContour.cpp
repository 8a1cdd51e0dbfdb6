/*
 * Builds, copies and tears down a contour, and carries out its layer, selection, drag and property
 * changes. Data few contours need sits in a record that extras() makes on first use, so the code
 * here asks hasExtras() before clearing anything in it. A drag runs beginDrag, dragTo, endDrag:
 * the first clones the elements as previews, the second only stores the pointer, and the elements
 * themselves move once, in the last. Property calls go to the lone primitive or, for a longer
 * chain, to the group versions.
 */
#include "app/model/drawing/GlyContour.h"

#include <algorithm>
#include <cmath>

#include "app/editing/EditableArc.h"
#include "app/editing/EditableLwpoly.h"
#include "app/editing/EditablePoint.h"
#include "app/editing/EditableSegment.h"
#include "app/editing/EditableSpline.h"
#include "app/model/drawing/DrawingRevision.h"

namespace {

ContourArrowShapes buildArrowShapes() {
  ContourArrowShapes s;
  tessellateArc(s.turnPositive, ArcGeom::make({0, 0}, 1.0, 0.0, 4.71238898038469), 0.02, 0.2);
  tessellateArc(s.turnNegative, ArcGeom::make({0, 0}, 1.0, -geo::kHalfPi, geo::kPi), 0.02, 0.2);
  s.arrowHead = {{-0.3, 0.5}, {0, 0}, {0.1, 0.5}};
  return s;
}

}  // namespace

// The function-local static is built by the first call; since the constructor makes that call, the
// shapes exist before any contour can be drawn.
const ContourArrowShapes& CGlyContour::arrowShapes() {
  static const ContourArrowShapes shapes = buildArrowShapes();
  return shapes;
}

CGlyContour::CGlyContour(double tolerance) : joinTolerance(tolerance) {
  type = GlyphType::Contour;
  arrowShapes();
}

CGlyContour::~CGlyContour() {
  clearSubGraphCopies();
  while (!elements.empty()) elements.pop_back();
  // Without the test, extras() would allocate a record just to clear it.
  if (hasExtras()) extras().drag.previews.clear();
}

// Returns null for a type code outside the list, so a caller reading codes from a file has to
// check the result.
std::unique_ptr<IEditableGlyph> CGlyContour::createPrimitive(int type) {
  switch (type) {
    case GlyphType::Point:
    case GlyphType::Segment:
    case GlyphType::Arc:
    case GlyphType::Circle:
    case GlyphType::Lwpoly:
    case GlyphType::Spline: return newEditableGlyph(type);
    default: return nullptr;
  }
}

void CGlyContour::clearSubGraphCopies() {
  noteGraphLooksChanged(this);
  for (auto& list : subGraphCopies) {
    while (!list.empty()) list.pop_back();
  }
  subGraphCopies.clear();
  if (hasExtras()) extras().subGraphPlacements.clear();
}

// Both lists go together: motionEnds() compares only their sizes, so old sums would pass as
// current if a new path had the same number of segments.
void CGlyContour::clearMotionCache() {
  motionSegments.clear();
  motionEndCache.clear();
}

// Fills the running sums on demand. Segments of length 2, 3 and 5 give 2, 5 and 10, so the last
// entry is the length of the whole motion path.
const std::vector<double>& CGlyContour::motionEnds() {
  if (motionEndCache.size() != motionSegments.size()) {
    motionEndCache.resize(motionSegments.size());
    double sum = 0.0;
    for (size_t i = 0; i < motionSegments.size(); ++i) {
      sum += motionSegments[i].length;
      motionEndCache[i] = sum;
    }
  }
  return motionEndCache;
}

// ---- Layers, selection, drag ----

void CGlyContour::setLayer(int value) {
  if (layer != value) noteGraphLooksChanged(this);
  layer = value;
}

void CGlyContour::setLayerFromList(const std::vector<int>& layers) {
  if (!layers.empty()) setLayer(layers.front());
}

void CGlyContour::setSelected(bool value) {
  if (selected != value) noteGraphLooksChanged(this);
  selected = value;
  for (ContourElement& e : elements) e.primitive->selected = value;
  if (!value && hasExtras()) extras().drag.previews.clear();
}

void CGlyContour::deselectHandles() {
  selected = false;
  for (ContourElement& e : elements) e.primitive->deselectHandles();
}

void CGlyContour::beginDrag(const Point2d& point) {
  if (elements.empty() || !point.isFinite()) return;
  ContourDrag& d = extras().drag;
  d.active = true;
  d.start = d.point = point;
  d.previews.clear();
  d.previews.reserve(elements.size());
  // The direction is kept with each clone, so the previews form the same chain as the elements.
  for (const ContourElement& e : elements) d.previews.push_back({e.primitive->clone(), e.direction});
}

void CGlyContour::dragTo(const Point2d& point) {
  // The previews stay where the drag began and are drawn shifted by it: a move costs nothing
  // per vertex.
  if (elements.empty() || !point.isFinite() || !hasExtras()) return;
  extras().drag.point = point;
}

void CGlyContour::endDrag(const Point2d& point) {
  // Applies the whole offset at once: a drag from (10, 5) released at (13, 9) moves the contour by
  // (3, 4). This must come before the record is dropped below, because the start point is stored
  // in it. A release point that is not finite moves nothing but still ends the drag.
  if (point.isFinite()) translateXY(point - drag().start);
  if (!hasExtras()) return;
  extras().drag.previews.clear();
  extras().drag.active = false;
  dropEmptyExtras();
}

bool CGlyContour::isDragging(int) const { return !elements.empty() && selected && drag().active; }

int CGlyContour::memorySize() const {
  size_t bytes = sizeof(*this) + 4 * elements.size() + 16 * vertices.size();
  // A negative size from a primitive counts as 0, as the cast to size_t would turn it into a huge
  // number.
  for (const ContourElement& e : elements) bytes += static_cast<size_t>(std::max(0, e.primitive->memorySize()));
  return static_cast<int>(std::min<size_t>(bytes, 0x7fffffff));
}

// ---- Properties ----

void CGlyContour::fillProperties(GraphPropRecord& values, GraphPropMask& mask) const {
  if (elements.empty()) return;
  values[GraphProp::UpZ] = upZ ? 1.0 : 0.0;
  mask[GraphProp::UpZ] = 1;
  // applyProperties splits on the same count, so values are read back by the side that filled them
  // in.
  if (elements.size() == 1) {
    elements.front().primitive->fillProperties(values, mask);
  } else {
    fillGroupProperties(values, mask);
  }
}

bool CGlyContour::applyProperties(const GraphPropRecord& values) {
  if (elements.empty()) return false;
  const double upValue = values[GraphProp::UpZ];
  if (!std::isfinite(upValue)) return false;
  // Only exactly 1.0 means up, matching the 1.0 or 0.0 that fillProperties writes.
  const bool wantUp = upValue == 1.0;
  if (wantUp != upZ) {
    upZ = wantUp;
    return true;
  }
  bool changed;
  if (elements.size() == 1) {
    changed = elements.front().primitive->applyProperties(values);
  } else {
    changed = applyGroupProperties(values);
  }
  if (changed) update();
  return changed;
}

// ---- Copy ----

std::unique_ptr<CGlyContour> CGlyContour::cloneContour() const {
  auto copy = std::make_unique<CGlyContour>(joinTolerance);
  for (const ContourElement& e : elements) {
    std::unique_ptr<IEditableGlyph> p = e.primitive->clone();
    p->selected = false;
    copy->elements.push_back({std::move(p), e.direction});
  }
  copy->layer = layer;
  copy->interiorLeft = interiorLeft;
  // Has to run before the next line: a new contour starts with closed at 0, and the start fraction
  // is taken over only if the copied chain turns out closed.
  copy->update();
  copy->startFraction = copy->closed ? startFraction : 0.0;
  copy->overCut = overCut;
  copy->doubleStationPort = doubleStationPort;
  copy->subGraphId = subGraphId;
  copy->upZ = upZ;
  // A source without a record leaves the copy without one too. The drag is not carried over, so a
  // copy made in mid-drag starts at rest.
  if (hasExtras()) {
    ContourExtras& x = copy->extras();
    x.openCrafts = openCrafts();
    x.closeCrafts = closeCrafts();
    x.fixedPositions = fixedPositions();
    x.subGraphOutline = subGraphOutline();
    x.laserPower = laserPower();
    x.speedPoints = speedPoints();
    x.headPlcNodes = headPlcNodes();
    x.tailPlcNodes = tailPlcNodes();
    x.vision = vision();
    x.height = height();
  }
  // Runs last because the start fraction, over-cut and process lists it may draw on are set only
  // now.
  copy->refreshDerived();
  copy->clearMotionCache();
  copy->dropEmptyExtras();
  return copy;
}

std::unique_ptr<IGraph> CGlyContour::clone() const { return cloneContour(); }
