/*
 * Implements a graph made of several contours, which are generated from a pipe template, handed in
 * through setMembers, copied or read from a file. Most operations are passed on to the members in
 * turn, while the group keeps its own box, length sums, layer and selection beside theirs.
 * Whatever changes the members' geometry must bring the box, and where lengths change the sums,
 * back in step, mostly through computeBounds and sumLengths. The hit tests trust the box to reject
 * a point early, so a stale one would hide members. An empty group is a valid state that the
 * methods allow for.
 */
#include "app/model/drawing/GlyBendPipe.h"

#include <algorithm>
#include <cmath>

#include "app/core/SerialEng.h"
#include "app/editing/EditableLwpoly.h"
#include "app/editing/EditableSegment.h"
#include "app/model/drawing/DrawingRevision.h"
#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/RecordIo.h"
#include "shared/SysParaBlock.h"

namespace {

// At this limit generate makes 1002 spokes and two outlines, 1004 contours in all.
constexpr int kMaxSections = 1000;

// Boxes that share only an edge or a corner count as touching.
bool boxesTouch(const Rect2d& a, const Rect2d& b) {
  return a.minX <= b.maxX && b.minX <= a.maxX && a.minY <= b.maxY && b.minY <= a.maxY;
}

// Two opposite corners are enough, as both boxes are parallel to the axes.
bool boxInside(const Rect2d& inner, const Rect2d& outer) {
  return outer.contains({inner.minX, inner.minY}) && outer.contains({inner.maxX, inner.maxY});
}

std::unique_ptr<CGlyContour> contourOf(std::unique_ptr<IEditableGlyph> p, int layer) {
  auto c = std::make_unique<CGlyContour>(0.01);
  c->appendElement(std::move(p), true);
  c->setLayer(layer);
  return c;
}

}  // namespace

BendPipeTemplate BendPipeTemplate::fromSettings(const GraphSetting& g) {
  BendPipeTemplate t;
  t.origin = g.templateBasePos;
  t.InnerD = g.InnerD;
  t.BendAngle_deg = g.BendAngle_deg;
  t.BendRadius = g.BendRadius;
  t.EndExtraLen = g.EndExtraLen;
  t.BendSectionNum = g.BendSectionNum;
  t.Thickness = g.Thickness;
  return t;
}

CGlyBendPipe::CGlyBendPipe() {
  type = GlyphType::Group;
  layer = 0;
}

CGlyBendPipe::~CGlyBendPipe() { clearMembers(); }

// Leaves the box and the sums as they were; the caller renews them once the new members are in.
void CGlyBendPipe::clearMembers() {
  while (!members.empty()) members.pop_back();
}

void CGlyBendPipe::setTemplate(const BendPipeTemplate& t) {
  pipe = t;
  generate();
}

// Builds the flat pattern of a segmented bend around (0, 0) and moves it to the origin at the end.
// The members come out as n + 2 spokes in order of angle, then the inner outline, then the outer
// one; 3 sections give 5 spokes and 7 members.
void CGlyBendPipe::generate() {
  clearMembers();
  const BendPipeTemplate& t = pipe;
  const int n = t.BendSectionNum;
  const double values[] = {t.InnerD, t.BendAngle_deg, t.BendRadius, t.EndExtraLen, t.Thickness};
  // A section count outside 1 to 1000 or a value that is not finite leaves the group empty, with
  // its box and sums reset below.
  bool usable = n >= 1 && n <= kMaxSections && isFiniteAxis(t.origin);
  for (double v : values) usable = usable && std::isfinite(v);
  if (usable) {
    // Angles are measured from the Y axis and lie evenly about it. With 90 degrees and 3 sections,
    // step is 30 degrees, t0 is -45, and the spokes stand at -45, -30, 0, 30 and 45.
    const double step = t.BendAngle_deg / n * geo::kDegToRad;
    const double t0 = -t.BendAngle_deg / 2.0 * geo::kDegToRad;
    // With InnerD 100, BendRadius 200 and Thickness 2 the outer radius is 50 + 200 + 2 = 252 and
    // the inner one 200 - 50 - 2 = 148.
    const double ro = t.InnerD / 2.0 + t.BendRadius + t.Thickness;
    const double ri = t.BendRadius - t.InnerD / 2.0 - t.Thickness;
    // Lengthens the spokes in the middle of the sections so that the straight outline edges touch
    // the nominal circle instead of cutting inside it. For a step of 30 degrees k is 1 / cos 15 =
    // 1.035, which takes 252 to about 260.9. The two end spokes stay at the nominal radius.
    const double k = 1.0 / std::cos(step / 2.0);

    std::vector<double> angles;
    angles.push_back(t0);
    for (int i = 0; i < n; ++i) angles.push_back(t0 + (i + 0.5) * step);
    angles.push_back(-t0);

    std::vector<std::unique_ptr<CGlyContour>> list;
    for (size_t i = 0; i < angles.size(); ++i) {
      const double a = angles[i];
      const bool end = i == 0 || i + 1 == angles.size();
      const double scale = end ? 1.0 : k;
      const Point2d dir{std::sin(a), std::cos(a)};
      AxisPosition from, to;
      from.x = scale * ri * dir.x;
      from.y = scale * ri * dir.y;
      to.x = scale * ro * dir.x;
      to.y = scale * ro * dir.y;
      list.push_back(contourOf(std::make_unique<CEditableSegment>(from, to), 0));
    }
    // Moves the end spokes outwards at right angles to themselves, in line with the outline edges
    // that meet them, which adds straight ends. With t0 at -45 degrees and a length of 10 the
    // first spoke moves by (-7.07, -7.07) and the last by (7.07, -7.07). Lengths up to 0.099 are
    // ignored, and the end spokes then stay on layer 0.
    if (t.EndExtraLen > 0.099) {
      const double e = t.EndExtraLen;
      list.front()->translateXY({e * -std::cos(t0), e * std::sin(t0)});
      list.back()->translateXY({e * std::cos(t0), e * std::sin(t0)});
      list.front()->setLayer(1);
      list.back()->setLayer(1);
    }
    // The outlines run through the spokes' ends, so they are collected only after the end spokes
    // have moved.
    LwpolyRecord inner, outer;
    for (const auto& spoke : list) {
      inner.vertices.push_back({0.0, spoke->startPos.x, spoke->startPos.y});
      outer.vertices.push_back({0.0, spoke->endPos.x, spoke->endPos.y});
    }
    for (const LwpolyRecord* r : {&inner, &outer}) {
      auto poly = std::make_unique<CEditableLwpoly>();
      poly->setVertices(*r);
      list.push_back(contourOf(std::move(poly), 1));
    }
    // Comes last, because everything above is computed about (0, 0).
    for (const auto& c : list) c->translate6d(t.origin);
    members = std::move(list);
  }
  computeBounds();
  sumLengths();
}

// Takes over the contours and drops null entries. If nothing is left it returns false and the old
// members stay.
bool CGlyBendPipe::setMembers(std::vector<std::unique_ptr<CGlyContour>> list) {
  std::erase(list, nullptr);
  if (list.empty()) return false;
  clearMembers();
  members = std::move(list);
  setSelected(false);
  computeBounds();
  sumLengths();
  // Puts every member on the first one's layer; a caller that wants to keep separate layers sets
  // them again afterwards, as clone does.
  setLayer(members.front()->layer);
  return true;
}

void CGlyBendPipe::computeBounds() {
  // Noted here so that each operation that renews the box also reports the changed look.
  noteGraphLooksChanged(this);
  bounds = Rect2d();
  for (size_t i = 0; i < members.size(); ++i) {
    // Starts from the first member's box, which keeps the default rectangle out of the union.
    if (i == 0) bounds = members[i]->bounds;
    else bounds.include(members[i]->bounds);
  }
}

void CGlyBendPipe::sumLengths() {
  pathLength = xyLength = zTravel = aTravel = bTravel = cTravel = 0.0;
  for (const auto& m : members) {
    pathLength += m->pathLength;
    xyLength += m->xyLength;
    zTravel += m->zTravel;
    aTravel += m->aTravel;
    bTravel += m->bTravel;
    cTravel += m->cTravel;
  }
}

// ---- IGraph ----

std::unique_ptr<IGraph> CGlyBendPipe::clone() const {
  auto copy = std::make_unique<CGlyBendPipe>();
  std::vector<std::unique_ptr<CGlyContour>> list;
  list.reserve(members.size());
  // getLayers is read from this group, since setMembers flattens the layers of the copy.
  for (const auto& m : members) list.push_back(m->cloneContour());
  copy->setMembers(std::move(list));
  // The members keep their own layers.
  copy->setLayerFromList(getLayers());
  // setLayerFromList has set the first member's layer, but the group's own may differ, for example
  // after load.
  copy->layer = layer;
  copy->graphFlag = graphFlag;
  copy->startPos = startPos;
  copy->endPos = endPos;
  return copy;
}

void CGlyBendPipe::draw(const Rect2d& view, double pixelSize) const {
  // Runs backwards, so the first member is drawn last.
  for (size_t i = members.size(); i-- > 0;) members[i]->draw(view, pixelSize);
}

void CGlyBendPipe::drawPolyline() const {
  for (const auto& m : members) m->drawPolyline();
}

void CGlyBendPipe::drawHandles(int pass, double pixelSize) const {
  for (const auto& m : members) m->drawHandles(pass, pixelSize);
}

void CGlyBendPipe::drawLabels(const GraphLabelRequest& request) const {
  // Only the first member is labelled, although the test uses the box of the whole group.
  if (!members.empty() && boxesTouch(request.view, bounds)) members.front()->drawLabels(request);
}

bool CGlyBendPipe::hitTestPath(AxisPosition* outPoint, double* outFraction, const AxisPosition& point,
                               double tol, bool endFirst) const {
  if (!bounds.containsTol(xyOf(point), tol)) return false;
  // The first member in order that is hit wins, not the nearest, and the fraction is the one that
  // member reports.
  for (const auto& m : members) {
    if (m->hitTestPath(outPoint, outFraction, point, tol, endFirst)) return true;
  }
  return false;
}

bool CGlyBendPipe::hitTestPath2d(Point2d* outFoot, double* outFraction, const Point2d& point, double tol,
                                 bool endFirst) const {
  if (!bounds.containsTol(point, tol)) return false;
  for (const auto& m : members) {
    if (m->hitTestPath2d(outFoot, outFraction, point, tol, endFirst)) return true;
  }
  return false;
}

bool CGlyBendPipe::hitTest(const Point2d& point, double tol) const {
  if (!bounds.containsTol(point, tol)) return false;
  for (const auto& m : members) {
    if (m->hitTest(point, tol)) return true;
  }
  return false;
}

bool CGlyBendPipe::hitHandle(AxisPosition& outHandle, const Point2d& point, double tol) const {
  for (const auto& m : members) {
    if (m->hitHandle(outHandle, point, tol)) return true;
  }
  return false;
}

void CGlyBendPipe::translate6d(const AxisPosition& offset) {
  // Refused before any member moves, so the members and the box cannot drift apart. A shift
  // changes no length, and moving the box by the same offset is enough.
  if (!isFiniteAxis(offset)) return;
  for (const auto& m : members) m->translate6d(offset);
  bounds = Rect2d(bounds.minX + offset.x, bounds.minY + offset.y, bounds.maxX + offset.x, bounds.maxY + offset.y);
}

void CGlyBendPipe::translateXY(const Point2d& offset) {
  if (!offset.isFinite()) return;
  for (const auto& m : members) m->translateXY(offset);
  bounds = Rect2d(bounds.minX + offset.x, bounds.minY + offset.y, bounds.maxX + offset.x, bounds.maxY + offset.y);
}

void CGlyBendPipe::rotate(const Point2d& centre, double angle) {
  for (const auto& m : members) m->rotate(centre, angle);
  // A turned box cannot be derived from the old one, so it is gathered again; the length sums stay
  // as they are.
  computeBounds();
}

void CGlyBendPipe::scaleAxes(const AxisPosition& centre, const AxisPosition& factors) {
  for (const auto& m : members) m->scaleAxes(centre, factors);
  computeBounds();
  // The factors may differ per axis, so the sums have to be added up anew instead of multiplied.
  sumLengths();
}

void CGlyBendPipe::scale(const AxisPosition& centre, double factor) {
  // Written as a negated comparison so that NaN is refused as well; 0.0005, zero and negative
  // factors are ignored too.
  if (!(factor >= 0.001) || !std::isfinite(factor)) return;
  for (const auto& m : members) m->scale(centre, factor);
  pathLength *= factor;
  xyLength *= factor;
  zTravel *= factor;
  aTravel *= factor;
  bTravel *= factor;
  cTravel *= factor;
  computeBounds();
}

bool CGlyBendPipe::isPlanar() const {
  return std::all_of(members.begin(), members.end(), [](const auto& m) { return m->isPlanar(); });
}

bool CGlyBendPipe::arcsToSplines() {
  bool changed = false;
  // The call stands before the || on purpose: the other way round, members after the first changed
  // one would be skipped.
  for (const auto& m : members) changed = m->arcsToSplines() || changed;
  return changed;
}

void CGlyBendPipe::mirror(const Point2d& point, bool aboutHorizontal) {
  for (const auto& m : members) m->mirror(point, aboutHorizontal);
  computeBounds();
}

bool CGlyBendPipe::hitForDrag(const Point2d& point, double tol) {
  // Only a selected group can be grabbed, and any member under the point starts the drag for all
  // of them.
  if (!selected || members.empty()) return false;
  for (const auto& m : members) {
    if (m->hitTest(point, tol)) {
      dragging = true;
      dragPoint = point;
      return true;
    }
  }
  return false;
}

// Reports a running drag once and ends it; a second call returns false.
bool CGlyBendPipe::finishDragTest(int) {
  if (members.empty() || !dragging || !selected) return false;
  dragging = false;
  return true;
}

bool CGlyBendPipe::isDragging(int) const { return !members.empty() && dragging && selected; }

// A group has no single path to measure along, so the fraction is ignored and the answer is fixed:
// the zero position here, the X direction in directionAt.
void CGlyBendPipe::pointAt(AxisPosition& out, double) const { out = AxisPosition{}; }

void CGlyBendPipe::directionAt(AxisPosition& out, double) const { out = AxisPosition{1, 0, 0, 0, 0, 0}; }

void CGlyBendPipe::deselectHandles() {
  for (const auto& m : members) m->deselectHandles();
}

int CGlyBendPipe::memorySize() const {
  long long bytes = sizeof(*this);
  // Adds up in 64 bits, counts a negative member size as 0 and caps the result at 2147483647, the
  // largest int.
  for (const auto& m : members) bytes += std::max(0, m->memorySize());
  return static_cast<int>(std::min<long long>(bytes, 0x7fffffff));
}

void CGlyBendPipe::setLayer(int value) {
  // Runs even when the group's layer already matches, since members may be on layers of their own.
  for (const auto& m : members) m->setLayer(value);
  if (layer != value) noteGraphLooksChanged(this);
  layer = value;
}

bool CGlyBendPipe::hasArcs() const {
  return std::any_of(members.begin(), members.end(), [](const auto& m) { return m->hasArcs(); });
}

bool CGlyBendPipe::applyProperties(const GraphPropRecord& values) {
  if (members.empty()) return false;
  const bool changed = applyGroupProperties(values);
  if (changed) {
    computeBounds();
    sumLengths();
  }
  return changed;
}

void CGlyBendPipe::fillProperties(GraphPropRecord& values, GraphPropMask& mask) const {
  // An empty group leaves both the values and the mask untouched.
  if (!members.empty()) fillGroupProperties(values, mask);
}

void CGlyBendPipe::getStartPosition(AxisPosition& out) const {
  if (members.empty()) out = AxisPosition{};
  else members.front()->getStartPosition(out);
}

void CGlyBendPipe::getPathEnd(AxisPosition& out) const {
  if (members.empty()) out = AxisPosition{};
  else members.back()->getPathEnd(out);
}

void CGlyBendPipe::beginDrag(const Point2d& point) {
  for (const auto& m : members) m->beginDrag(point);
  dragPoint = point;
}

// Leaves the box at its value from before the drag; endDrag gathers it again.
void CGlyBendPipe::dragTo(const Point2d& point) {
  for (const auto& m : members) m->dragTo(point);
}

void CGlyBendPipe::endDrag(const Point2d& point) {
  for (const auto& m : members) m->endDrag(point);
  computeBounds();
}

bool CGlyBendPipe::isInsideRect(const Rect2d& box) const { return boxInside(bounds, box); }

bool CGlyBendPipe::touchesRect(const Rect2d& box) const {
  if (!boxesTouch(bounds, box)) return false;
  // The cheap box tests come first; the vertices are searched only for members whose box overlaps
  // the rectangle without lying inside it.
  if (boxInside(bounds, box)) return true;
  for (size_t i = members.size(); i-- > 0;) {
    const CGlyContour& m = *members[i];
    if (!boxesTouch(m.bounds, box)) continue;
    if (boxInside(m.bounds, box)) return true;
    for (const ContourElement& e : m.elements) {
      for (const Point2d& v : e.primitive->vertices) {
        if (box.contains(v)) return true;
      }
    }
  }
  return false;
}

bool CGlyBendPipe::reverse() {
  // Each member is reversed in place and their order stays, so the start position is still read
  // from the first member.
  for (const auto& m : members) m->reverse();
  return true;
}

void CGlyBendPipe::setLayerFromList(const std::vector<int>& layers) {
  // Stops at the shorter of the two: with 3 members and 2 layers the third keeps its own. An empty
  // list changes nothing.
  for (size_t i = 0; i < members.size() && i < layers.size(); ++i) members[i]->setLayer(layers[i]);
  if (!layers.empty() && layer != layers.front()) {
    noteGraphLooksChanged(this);
    layer = layers.front();
  }
}

std::vector<int> CGlyBendPipe::getLayers() const {
  std::vector<int> out;
  out.reserve(members.size());
  for (const auto& m : members) out.push_back(m->layer);
  return out;
}

void CGlyBendPipe::setSelected(bool value) {
  for (const auto& m : members) m->setSelected(value);
  if (selected != value) noteGraphLooksChanged(this);
  selected = value;
}

void CGlyBendPipe::getExtentSize(AxisPosition& out) const {
  AxisPosition lo, hi;
  getExtents6d(lo, hi);
  out = axisSub(hi, lo);
}

void CGlyBendPipe::getExtents6d(AxisPosition& outMin, AxisPosition& outMax) const {
  outMin = outMax = AxisPosition{};
  if (members.empty()) return;
  AxisPosition s;
  members.front()->getStartPosition(s);
  // Seeded with a real position instead of zero, so a group between z 5 and 8 yields 5 to 8 and
  // not 0 to 8.
  outMin = outMax = s;
  for (const auto& m : members) {
    for (const ContourElement& e : m->elements) {
      for (const AxisPosition* p : {&e.primitive->startPos, &e.primitive->endPos}) {
        // Starts at 2 because x and y are taken from the box below, which the end points of a
        // curved primitive need not reach.
        for (int axis = 2; axis < 6; ++axis) {
          outMin.at(axis) = std::min(outMin.at(axis), p->at(axis));
          outMax.at(axis) = std::max(outMax.at(axis), p->at(axis));
        }
      }
    }
  }
  outMin.x = bounds.minX;
  outMin.y = bounds.minY;
  outMax.x = bounds.maxX;
  outMax.y = bounds.maxY;
}

// ---- File record ----

void CGlyBendPipe::save(CSerialEng& file, int level) const {
  // The order of the fields must match load. The lengths and box corners keep their place in the
  // record, but load passes over them and computes its own.
  recordio::writeLengths(file, *this);
  file.writePoint2(bounds.minX, bounds.minY);
  file.writePoint2(bounds.maxX, bounds.maxY);
  recordio::writePose(file, startPos);
  recordio::writePose(file, endPos);
  file.writeInt(static_cast<int>(members.size()));
  int number = 0;
  for (const auto& m : members) {
    file.writeTextInt("####Group elem NO:", ++number);
    m->save(file, level + 1);
  }
  file.writeInt(layer);
  file.writeInt(graphFlag);
}

bool CGlyBendPipe::load(CSerialEng& file, int version, bool quick) {
  using namespace recordio;
  Point2d corner;
  AxisPosition start, end;
  int n = 0;
  if (!skipLengths(file) || !readPoint(file, corner) || !readPoint(file, corner) || !readPose(file, start) ||
      !readPose(file, end) || !readCount(file, n, 20)) {
    return false;
  }
  // Members are gathered in a local list and swapped in only after the record has been read
  // through, so a failed read keeps the old ones. graphFlag is read straight into its field.
  std::vector<std::unique_ptr<CGlyContour>> list;
  for (int i = 0; i < n; ++i) {
    auto member = std::make_unique<CGlyContour>(0.01);
    if (!file.readLine() || !member->load(file, version, quick)) return false;
    // Empty contours are dropped, so fewer than n members may remain. Even none is a success here;
    // readGraphList then leaves the group out.
    if (!member->elements.empty()) list.push_back(std::move(member));
  }
  int layerRead = 0;
  if (!readLayer(file, layerRead) || !file.readInt(graphFlag)) return false;
  clearMembers();
  members = std::move(list);
  startPos = start;
  endPos = end;
  computeBounds();
  sumLengths();
  // The members keep the layers of their own records.
  layer = layerRead;
  return true;
}
