#pragma once
// Undo records of changes to the graph list and to whole graphs. Each is created by the
// operation that made the change, filled with what is needed to repeat and revert it, and pushed
// already applied. A command that takes graphs out of the drawing or puts new ones in owns the
// graphs that are out of the drawing in its current state and deletes them with itself.
// List changes go through the graph manager's list operations.
#include <vector>

#include "app/model/Geometry.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/GraphManager.h"

class COperationCmd : public ICmd {
 public:
  explicit COperationCmd(CGraphManager& manager);
  ~COperationCmd() override;

 protected:
  CGraphManager* manager;
};

class COpCreateCmd final : public COperationCmd {
 public:
  explicit COpCreateCmd(CGraphManager& manager = getGraphManager());
  COpCreateCmd(CGraphManager& manager, CGlyContour* contour, int index);
  ~COpCreateCmd() override;
  void redo() override;
  void undo() override;

  CGlyContour* contour = nullptr;
  bool inDrawing = true;
  int index = 0;
};

class COpDeleteCmd final : public COperationCmd {
 public:
  explicit COpDeleteCmd(CGraphManager& manager = getGraphManager());
  ~COpDeleteCmd() override;
  void add(IGraph* graph, int index);
  void redo() override;
  void undo() override;

  std::vector<IGraph*> graphs;
  std::vector<int> indices;  // ascending
  bool applied = false;
};

class COpCopyCmd final : public COperationCmd {
 public:
  explicit COpCopyCmd(CGraphManager& manager = getGraphManager());
  ~COpCopyCmd() override;
  void redo() override;
  void undo() override;

  std::vector<IGraph*> graphs;  // the copies, appended at firstIndex
  bool applied = true;
  int firstIndex = 0;
};

class COpSplitContourCmd final : public COperationCmd {
 public:
  explicit COpSplitContourCmd(CGraphManager& manager = getGraphManager());
  ~COpSplitContourCmd() override;
  void set(CGlyContour* whole, CGlyContour* first, CGlyContour* second, int index);
  void redo() override;
  void undo() override;

  bool applied = true;
  CGlyContour* firstPiece = nullptr;
  CGlyContour* secondPiece = nullptr;
  int index = 0;
  CGlyContour* whole = nullptr;
};

class COpSwitchGraphCmd final : public COperationCmd {
 public:
  explicit COpSwitchGraphCmd(CGraphManager& manager = getGraphManager());
  ~COpSwitchGraphCmd() override;
  void setRemoved(const std::vector<IGraph*>& graphs, const std::vector<int>& indices);
  void setInserted(const std::vector<IGraph*>& graphs, const std::vector<int>& indices);
  void redo() override;
  void undo() override;

  std::vector<IGraph*> removed;
  std::vector<int> removedIndices;
  std::vector<IGraph*> inserted;
  std::vector<int> insertedIndices;
  bool applied = true;
};

class COpSmoothContourCmd final : public COperationCmd {
 public:
  explicit COpSmoothContourCmd(CGraphManager& manager = getGraphManager());
  ~COpSmoothContourCmd() override;
  void redo() override;
  void undo() override;

  std::vector<CGlyContour*> replaced;
  std::vector<CGlyContour*> copies;
  bool applied = true;
};

class COpTranslateCmd final : public COperationCmd {
 public:
  explicit COpTranslateCmd(CGraphManager& manager = getGraphManager());
  void redo() override;
  // Also drops the vision-correction copies of every contour it moved.
  void undo() override;

  std::vector<IGraph*> graphs;
  Point2d xyOffset;
  AxisPosition offset6d;
  bool is6d = false;
  // The taught points moved with the graphs (Align), by this offset.
  AxisPosition teachOffset;
  bool movesTeach = false;
};

class COpRotateCmd final : public COperationCmd {
 public:
  explicit COpRotateCmd(CGraphManager& manager = getGraphManager());
  COpRotateCmd(CGraphManager& manager, const Point2d& centre, double angle);
  void redo() override;
  void undo() override;

  std::vector<IGraph*> graphs;
  Point2d centre;
  double angle = 0.0;  // radians
};

class COpMirrorCmd final : public COperationCmd {
 public:
  explicit COpMirrorCmd(CGraphManager& manager = getGraphManager());
  void redo() override;
  void undo() override;

  std::vector<IGraph*> graphs;
  Point2d centre;
  bool direction = false;
};

class COpReverseContourCmd final : public COperationCmd {
 public:
  explicit COpReverseContourCmd(CGraphManager& manager = getGraphManager());
  void redo() override;
  void undo() override;

  std::vector<IGraph*> graphs;
};

class COpAlignCmd final : public COperationCmd {
 public:
  explicit COpAlignCmd(CGraphManager& manager = getGraphManager());
  void redo() override;
  void undo() override;

  std::vector<IGraph*> graphs;
  std::vector<Point2d> offsets;
};

// Uniform scale. Undo scales by 1 / factor exactly (no lower limit on the inverse).
class COpScaleCmd final : public COperationCmd {
 public:
  explicit COpScaleCmd(CGraphManager& manager = getGraphManager());
  void redo() override;
  void undo() override;

  std::vector<IGraph*> graphs;
  AxisPosition centre;
  double factor = 1.0;
};

// Per-axis scale: graphs scaled in place, and copies that replace graphs which cannot be scaled
// unevenly (created already scaled).
class COpScale2Cmd final : public COperationCmd {
 public:
  explicit COpScale2Cmd(CGraphManager& manager = getGraphManager());
  ~COpScale2Cmd() override;
  void redo() override;
  void undo() override;

  std::vector<IGraph*> graphs;
  AxisPosition centre;
  AxisPosition factors{1, 1, 1, 1, 1, 1};
  std::vector<IGraph*> copies;
  std::vector<IGraph*> replaced;
  bool applied = true;
};

class COpStartPosCmd final : public COperationCmd {
 public:
  explicit COpStartPosCmd(CGraphManager& manager = getGraphManager());
  void redo() override;
  void undo() override;

  CGlyContour* contour = nullptr;
  double oldFraction = 0.0;
  double newFraction = 0.0;
};

class COpGraphLayerCmd final : public COperationCmd {
 public:
  explicit COpGraphLayerCmd(CGraphManager& manager = getGraphManager());
  void redo() override;
  void undo() override;

  std::vector<IGraph*> graphs;
  std::vector<int> oldLayers;
  std::vector<int> newLayers;
  // Per graph its members' layers (IGraph::getLayers) before and after; a group's members need
  // not share its layer. An empty entry falls back to the graph's layer.
  std::vector<std::vector<int>> oldMemberLayers;
  std::vector<std::vector<int>> newMemberLayers;
};

class COpOverCutContourCmd final : public COperationCmd {
 public:
  explicit COpOverCutContourCmd(CGraphManager& manager = getGraphManager());
  void set(const std::vector<CGlyContour*>& contours, const std::vector<double>& oldValues,
           const std::vector<double>& newValues);
  void redo() override;
  void undo() override;

  std::vector<CGlyContour*> contours;
  std::vector<double> oldOverCuts;
  std::vector<double> newOverCuts;
};

class COpAutoSortCmd final : public COperationCmd {
 public:
  explicit COpAutoSortCmd(CGraphManager& manager = getGraphManager());
  void redo() override;
  void undo() override;

  std::vector<IGraph*> oldOrder;
  std::vector<IGraph*> newOrder;
  std::vector<IGraph*> reversed;  // graphs whose direction the ordering reversed
};

// Which list of a contour COpCtPosCraftCmd edits: 0 open crafts ("CtOutDo_open"), 1 close crafts
// ("CtOutDo_close"), 2 or more the fixed positions ("FixedPos").
enum CraftListKind : int { CraftOpen = 0, CraftClose = 1, CraftFixed = 2 };

class COpCtPosCraftCmd final : public COperationCmd {
 public:
  explicit COpCtPosCraftCmd(CGraphManager& manager = getGraphManager());
  void redo() override;
  void undo() override;

  std::vector<CGlyContour*> contours;
  int mode = CraftOpen;
  std::vector<std::vector<double>> oldFixed;
  std::vector<std::vector<double>> newFixed;
  std::vector<std::vector<PositionCraft>> oldCrafts;
  std::vector<std::vector<PositionCraft>> newCrafts;

 private:
  void apply(bool after);
};

// The ports of both switch lists of one contour (the places stay): the lists are swapped whole.
class COpCtDOPortCmd final : public COperationCmd {
 public:
  explicit COpCtDOPortCmd(CGraphManager& manager = getGraphManager());
  COpCtDOPortCmd(CGraphManager& manager, CGlyContour* contour, std::vector<PositionCraft> oldOpen,
                 std::vector<PositionCraft> oldClose, std::vector<PositionCraft> newOpen,
                 std::vector<PositionCraft> newClose);
  void redo() override;
  void undo() override;

  CGlyContour* contour = nullptr;
  std::vector<PositionCraft> oldOpen;
  std::vector<PositionCraft> oldClose;
  std::vector<PositionCraft> newOpen;
  std::vector<PositionCraft> newClose;
};

class COpVisionHeightCmd final : public COperationCmd {
 public:
  explicit COpVisionHeightCmd(CGraphManager& manager = getGraphManager());
  // Each part is taken, and its flag set, only when both its old and new value are given.
  void set(CGlyContour* contour, const VisionData* oldVision, const HeightAdjustData* oldHeight,
           const VisionData* newVision, const HeightAdjustData* newHeight);
  void redo() override;
  void undo() override;

  CGlyContour* contour = nullptr;
  VisionData newVision;
  HeightAdjustData newHeight;
  VisionData oldVision;
  HeightAdjustData oldHeight;
  bool hasVision = false;
  bool hasHeight = false;
};
