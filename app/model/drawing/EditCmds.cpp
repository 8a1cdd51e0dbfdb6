/*
 * Turns a finished handle drag into an undo record and carries out the undo and redo of geometry,
 * graph property and PLC step edits. makeEditCommand picks the command class from the primitive's
 * type, and editOf records the geometry on both sides of the drag through the editrec overloads,
 * which the commands later use to put it back. Property and PLC step edits are stored as complete
 * before and after values too, so a command can be applied repeatedly. Commands hold plain
 * pointers to the graphs, contours and manager they change, which must outlive them.
 */
#include "app/model/drawing/EditCmds.h"

#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/GraphManager.h"

namespace {

// Exact comparison without a tolerance: the smallest move of one axis counts as a change and earns
// an undo step.
bool sameAxis(const AxisPosition& a, const AxisPosition& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z && a.a == b.a && a.b == b.b && a.c == b.c;
}

bool sameArc(const ArcGeom& a, const ArcGeom& b) {
  return a.centre == b.centre && a.radius == b.radius && a.startAngle == b.startAngle && a.endAngle == b.endAngle &&
         a.startPoint == b.startPoint && a.endPoint == b.endPoint;
}

bool samePiece(const SplinePiece& a, const SplinePiece& b) {
  return a.knots == b.knots && a.controlPoints == b.controlPoints && a.fitPoints == b.fitPoints &&
         a.startTangent == b.startTangent && a.endTangent == b.endTangent && a.degree == b.degree &&
         a.flags == b.flags;
}

}  // namespace

// ---- Records of each primitive class ----

namespace editrec {

// The records are returned by value, so a copy taken before a drag keeps the old geometry while
// the primitive changes. A new primitive class needs its own recordOf, apply and same, a command
// class, and a case in makeEditCommand.
AxisPosition recordOf(const CEditablePoint& g) { return g.position(); }
SegmentSpec recordOf(const CEditableSegment& g) { return {g.start(), g.end()}; }
ArcSpec recordOf(const CEditableArc& g) { return g.arcSpec(); }
CircleSpec recordOf(const CEditableCircle& g) { return {g.centre(), g.radius(), g.start()}; }
PolylineSpec recordOf(const CEditableLwpoly& g) { return g.record(); }
SplineSpec recordOf(const CEditableSpline& g) { return {g.definition(), g.splineStart(), g.splineEnd()}; }

void apply(CEditablePoint& g, const AxisPosition& r) { g.setPosition(r); }
void apply(CEditableSegment& g, const SegmentSpec& r) { g.setEnds(r.start, r.end); }
void apply(CEditableArc& g, const ArcSpec& r) { g.setArc(r); }
void apply(CEditableCircle& g, const CircleSpec& r) { g.setCircleWithStart(r.centre, r.radius, r.start); }
void apply(CEditableLwpoly& g, const PolylineSpec& r) { g.setVertices(r); }
void apply(CEditableSpline& g, const SplineSpec& r) { g.setSpline(r); }

bool same(const AxisPosition& a, const AxisPosition& b) { return sameAxis(a, b); }
bool same(const SegmentSpec& a, const SegmentSpec& b) { return sameAxis(a.start, b.start) && sameAxis(a.end, b.end); }
bool same(const ArcSpec& a, const ArcSpec& b) {
  return sameArc(a.arc, b.arc) && sameAxis(a.startPos, b.startPos) && sameAxis(a.endPos, b.endPos);
}
bool same(const CircleSpec& a, const CircleSpec& b) {
  return a.centre == b.centre && a.radius == b.radius && sameAxis(a.start, b.start);
}
bool same(const PolylineSpec& a, const PolylineSpec& b) {
  return a.vertices == b.vertices && a.closedFlags == b.closedFlags && sameAxis(a.start, b.start);
}
bool same(const SplineSpec& a, const SplineSpec& b) {
  return samePiece(a.piece, b.piece) && sameAxis(a.startPos, b.startPos) && sameAxis(a.endPos, b.endPos);
}

}  // namespace editrec

// ---- The factory ----

namespace {

// Copies the record, lets the primitive take its grabbed handle to the point, and builds the
// command when the record changed.
template <class Cmd>
std::unique_ptr<CEditCmd> editOf(IEditableGlyph* p, const Point2d& point) {
  // The cast is unchecked; it holds because makeEditCommand pairs each type with the command of
  // the same class.
  auto& g = static_cast<typename Cmd::GlyphClass&>(*p);
  // Must be copied before endDrag, which changes the geometry in place.
  auto before = editrec::recordOf(g);
  if (!g.endDrag(point)) return nullptr;
  auto after = editrec::recordOf(g);
  // A handle dropped where it was grabbed leaves equal records, and no empty undo step is made.
  if (editrec::same(before, after)) return nullptr;
  // The primitive already holds the new geometry here; the command only remembers both states.
  auto cmd = std::make_unique<Cmd>();
  cmd->setOld(before);
  cmd->setTarget(&g);
  cmd->setNew(after);
  return cmd;
}

}  // namespace

// Null means there is nothing to undo: no primitive, a type without a command, a refused drag or
// an unchanged record. CEditCmdArrayCmd::add takes such a null as it is.
std::unique_ptr<CEditCmd> CGraphManager::makeEditCommand(IEditableGlyph* p, const Point2d& point) {
  if (!p) return nullptr;
  switch (p->type) {
    case GlyphType::Point: return editOf<CEditPointCmd>(p, point);
    case GlyphType::Segment: return editOf<CEditSegmentCmd>(p, point);
    case GlyphType::Arc: return editOf<CEditArcCmd>(p, point);
    case GlyphType::Circle: return editOf<CEditCircleCmd>(p, point);
    case GlyphType::Lwpoly: return editOf<CEditLwpolyCmd>(p, point);
    case GlyphType::Spline: return editOf<CEditSplineCmd>(p, point);
    default: return nullptr;
  }
}

// ---- Edit group ----

CEditCmdArrayCmd::CEditCmdArrayCmd(CGlyContour* c) : contour(c) { kind = 3; }

// Destroys the members last first, an order the vector's own destructor does not promise.
CEditCmdArrayCmd::~CEditCmdArrayCmd() {
  while (!members.empty()) members.pop_back();
}

// Drops null commands, because redo and undo use the members without a check.
void CEditCmdArrayCmd::add(std::unique_ptr<CEditCmd> cmd) {
  if (cmd) members.push_back(std::move(cmd));
}

// Members hold whole records, not differences, so running last to first in both directions relies
// on one member per primitive.
void CEditCmdArrayCmd::redo() {
  for (size_t i = members.size(); i-- > 0;) {
    members[i]->redo();
    if (contour) contour->update();
  }
}

void CEditCmdArrayCmd::undo() {
  for (size_t i = members.size(); i-- > 0;) {
    members[i]->undo();
    if (contour) contour->update();
  }
}

// ---- Graph properties ----

CGraphPropCmd::CGraphPropCmd() = default;
CGraphPropCmd::CGraphPropCmd(IGraph* g, const GraphPropRecord& b, const GraphPropRecord& a)
    : graph(g), before(b), after(a) {}

// The graph is selected after redo and undo alike, whatever its selection was before. A
// default-constructed command has no graph and does nothing.
void CGraphPropCmd::redo() {
  if (!graph) return;
  graph->applyProperties(after);
  graph->setSelected(true);
}

void CGraphPropCmd::undo() {
  if (!graph) return;
  graph->applyProperties(before);
  graph->setSelected(true);
}

// ---- PLC steps ----

CPlcNodePropCmd::CPlcNodePropCmd() = default;

// Call it after the edit, as the new lists are read from the contour itself. The five vectors grow
// together, so index i means the same contour in each.
void CPlcNodePropCmd::addContour(CGlyContour* contour, const std::vector<PlcNode>& oldHead,
                                 const std::vector<PlcNode>& oldTail) {
  if (!contour) return;
  contours.push_back(contour);
  headBefore.push_back(oldHead);
  tailBefore.push_back(oldTail);
  headAfter.push_back(contour->headPlcNodes());
  tailAfter.push_back(contour->tailPlcNodes());
}

void CPlcNodePropCmd::apply(bool after) {
  const auto& head = after ? headAfter : headBefore;
  const auto& tail = after ? tailAfter : tailBefore;
  // Should a contour be recorded twice, say at 0 and 2, index 0 is written last and its lists
  // stay.
  for (size_t i = contours.size(); i-- > 0;) {
    if (!contours[i]) continue;
    if (i < head.size()) contours[i]->extras().headPlcNodes = head[i];
    if (i < tail.size()) contours[i]->extras().tailPlcNodes = tail[i];
    // Comes after both lists are set, since extras whose lists have just become empty may then be
    // dropped.
    contours[i]->dropEmptyExtras();
  }
}

void CPlcNodePropCmd::redo() { apply(true); }
void CPlcNodePropCmd::undo() { apply(false); }

bool CPlcNodePropCmd::isChanged() const {
  // Stands in for a list that was not recorded, so a missing list equals an empty one. It is
  // static because the lambda returns a reference to it.
  static const std::vector<PlcNode> none;
  auto listOf = [](const std::vector<std::vector<PlcNode>>& lists, size_t i) -> const std::vector<PlcNode>& {
    return i < lists.size() ? lists[i] : none;
  };
  for (size_t i = 0; i < contours.size(); ++i) {
    if (listOf(headBefore, i) != listOf(headAfter, i) || listOf(tailBefore, i) != listOf(tailAfter, i)) return true;
  }
  return false;
}

CGlobalPlcNodePropCmd::CGlobalPlcNodePropCmd(CGraphManager& m) : manager(&m) {}

// Until this has run all four lists are empty, and redo or undo would clear the manager's steps.
void CGlobalPlcNodePropCmd::record(const std::vector<PlcNode>& oldHead, const std::vector<PlcNode>& oldTail) {
  headBefore = oldHead;
  tailBefore = oldTail;
  headAfter = manager->headPlcNodes;
  tailAfter = manager->tailPlcNodes;
}

void CGlobalPlcNodePropCmd::redo() {
  manager->headPlcNodes = headAfter;
  manager->tailPlcNodes = tailAfter;
}

void CGlobalPlcNodePropCmd::undo() {
  manager->headPlcNodes = headBefore;
  manager->tailPlcNodes = tailBefore;
}
