#pragma once
// Undo records of in-place edits: the edit commands of one primitive (its whole geometry before
// and after, applied through the primitive's setter), the edit group of one contour, the graph
// property command and the PLC step commands.
#include <memory>
#include <vector>

#include "app/editing/EditableArc.h"
#include "app/editing/EditableLwpoly.h"
#include "app/editing/EditablePoint.h"
#include "app/editing/EditableSegment.h"
#include "app/editing/EditableSpline.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/PlcNode.h"

class CGlyContour;
class CGraphManager;
class IGraph;

struct SegmentSpec {
  AxisPosition start, end;
};

struct CircleSpec {
  Point2d centre;
  double radius = 0.0;
  AxisPosition start;
};

using PolylineSpec = LwpolyRecord;

// The geometry record of each primitive class: read it, apply it through the class's setter
// (which rebuilds the primitive), compare two records exactly.
namespace editrec {
AxisPosition recordOf(const CEditablePoint& g);
SegmentSpec recordOf(const CEditableSegment& g);
ArcSpec recordOf(const CEditableArc& g);
CircleSpec recordOf(const CEditableCircle& g);
PolylineSpec recordOf(const CEditableLwpoly& g);
SplineSpec recordOf(const CEditableSpline& g);
void apply(CEditablePoint& g, const AxisPosition& r);
void apply(CEditableSegment& g, const SegmentSpec& r);
void apply(CEditableArc& g, const ArcSpec& r);
void apply(CEditableCircle& g, const CircleSpec& r);
void apply(CEditableLwpoly& g, const PolylineSpec& r);
void apply(CEditableSpline& g, const SplineSpec& r);
bool same(const AxisPosition& a, const AxisPosition& b);
bool same(const SegmentSpec& a, const SegmentSpec& b);
bool same(const ArcSpec& a, const ArcSpec& b);
bool same(const CircleSpec& a, const CircleSpec& b);
bool same(const PolylineSpec& a, const PolylineSpec& b);
bool same(const SplineSpec& a, const SplineSpec& b);
}  // namespace editrec

// Base of the edit commands: the target primitive (not owned).
class CEditCmd : public ICmd {
 public:
  CEditCmd() { kind = 1; }
  IEditableGlyph* target() const { return targetGlyph; }

 protected:
  IEditableGlyph* targetGlyph = nullptr;
};

// One edit command class per primitive class: the record before and after.
template <class Glyph, class Record>
class CEditCmdOf : public CEditCmd {
 public:
  Record before{};
  Record after{};

  void setTarget(Glyph* glyph) { targetGlyph = glyph; }
  void setOld(const Record& r) { before = r; }
  void setNew(const Record& r) { after = r; }
  void redo() override {
    if (targetGlyph) editrec::apply(static_cast<Glyph&>(*targetGlyph), after);
  }
  void undo() override {
    if (targetGlyph) editrec::apply(static_cast<Glyph&>(*targetGlyph), before);
  }
  using GlyphClass = Glyph;
};

class CEditPointCmd final : public CEditCmdOf<CEditablePoint, AxisPosition> {};
class CEditSegmentCmd final : public CEditCmdOf<CEditableSegment, SegmentSpec> {};
class CEditArcCmd final : public CEditCmdOf<CEditableArc, ArcSpec> {};
class CEditCircleCmd final : public CEditCmdOf<CEditableCircle, CircleSpec> {};
class CEditLwpolyCmd final : public CEditCmdOf<CEditableLwpoly, PolylineSpec> {};
class CEditSplineCmd final : public CEditCmdOf<CEditableSpline, SplineSpec> {};

// The edit commands of one contour, undone and redone together (last member first), the contour
// updated after each.
class CEditCmdArrayCmd final : public ICmd {
 public:
  explicit CEditCmdArrayCmd(CGlyContour* contour);
  ~CEditCmdArrayCmd() override;
  void add(std::unique_ptr<CEditCmd> cmd);
  void redo() override;
  void undo() override;

  std::vector<std::unique_ptr<CEditCmd>> members;
  CGlyContour* contour = nullptr;  // not owned
};

// The graph property panel's edit of one graph.
class CGraphPropCmd final : public ICmd {
 public:
  CGraphPropCmd();
  CGraphPropCmd(IGraph* graph, const GraphPropRecord& before, const GraphPropRecord& after);
  void redo() override;
  void undo() override;

  IGraph* graph = nullptr;  // not owned
  GraphPropRecord before{};
  GraphPropRecord after{};
};

// The PLC step panel's edit of the head and tail lists of some contours. The edit is applied
// first; the command then records each changed contour with its lists before the edit.
class CPlcNodePropCmd final : public ICmd {
 public:
  CPlcNodePropCmd();
  // Records the contour with its lists before the edit; its current lists are the new ones.
  void addContour(CGlyContour* contour, const std::vector<PlcNode>& oldHead,
                  const std::vector<PlcNode>& oldTail);
  // Sets the lists of every recorded contour, last first.
  void redo() override;
  void undo() override;
  // True when some contour's old and new lists differ (every field of every step compared).
  bool isChanged() const;

  std::vector<CGlyContour*> contours;
  std::vector<std::vector<PlcNode>> headBefore;
  std::vector<std::vector<PlcNode>> tailBefore;
  std::vector<std::vector<PlcNode>> headAfter;
  std::vector<std::vector<PlcNode>> tailAfter;

 private:
  void apply(bool after);
};

// The edit of the drawing's own head and tail PLC steps.
class CGlobalPlcNodePropCmd final : public ICmd {
 public:
  explicit CGlobalPlcNodePropCmd(CGraphManager& manager);
  // Stores the lists before the edit; the manager's current lists are the new ones.
  void record(const std::vector<PlcNode>& oldHead, const std::vector<PlcNode>& oldTail);
  void redo() override;
  void undo() override;

  std::vector<PlcNode> headBefore, tailBefore, headAfter, tailAfter;

 private:
  CGraphManager* manager;
};
