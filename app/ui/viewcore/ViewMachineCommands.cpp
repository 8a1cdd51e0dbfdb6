// The main view's commands that work with the machine position or generate contours: move to
// the clicked point, the origin at the machine position, the intersecting line and the bend
// pipe, the selection to the machine, height-measurement nodes and the sub-graph base point.
#include <algorithm>
#include <cmath>
#include <mutex>

#include "app/core/AppServices.h"
#include "app/editing/EditablePoint.h"
#include "app/model/Graph.h"
#include "app/model/drawing/DrawingFile.h"
#include "app/model/drawing/GlyBendPipe.h"
#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/GraphManager.h"
#include "app/model/drawing/IntersectingLine.h"
#include "app/model/drawing/OperationCmds.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/operation/MachineGate.h"
#include "app/ui/viewcore/MainViewCore.h"
#include "app/ui/viewcore/ViewRules.h"
#include "shared/IMotionCore.h"
#include "shared/SysParaBlock.h"

namespace {

// Height-measurement nodes and the sub-graph base point are both put on this layer.
constexpr int kNodeLayer = 10;

// A contour holding one point at the position.
std::unique_ptr<CGlyContour> pointContour(const AxisPosition& position) {
  auto contour = std::make_unique<CGlyContour>(0.01);
  auto point = std::make_unique<CEditablePoint>(position);
  // The point is rebuilt while it is still owned here, so the contour receives it finished; once
  // it is moved into the contour, the local pointer is null.
  point->rebuild();
  contour->appendElement(std::move(point), true);
  return contour;
}

}  // namespace

// Without a machine or a motion module the result keeps the values an AxisPosition starts with. A
// command that must not run on those tests the motion module itself, as addHeightNode does.
AxisPosition MainViewCore::machinePosition(bool keep) const {
  AxisPosition p;
  IMotionCore* motion = machine ? machine->motion() : nullptr;
  if (motion) {
    if (keep) {
      motion->getAxisPositionKeep(&p);
    } else {
      motion->getAxisPosition(&p);
    }
  }
  return p;
}

// Takes over the graph: callers release their unique_ptr into it and must not touch the graph
// afterwards. The lock covers the append alone and is released before the window is refreshed.
void MainViewCore::addRecorded(IGraph* graph) {
  {
    std::lock_guard guard(manager_.lock);
    manager_.appendRecorded({graph});
  }
  window_.refreshPanels();
  window_.redraw();
}

void MainViewCore::moveToClicked() {
  IMotionCore* motion = machine ? machine->motion() : nullptr;
  // The menu offered it while the machine stood; it must still stand now.
  if (!motion || !motion->isConnected() || motion->getMotionState() != 0) return;
  // Starting from the machine's own position keeps the axes a click says nothing about. With the
  // machine at x 5, y 5 and a third axis at 12, a click on empty ground at x 100, y 50 gives 100,
  // 50 and still 12.
  AxisPosition target = machinePosition(false);
  {
    std::lock_guard guard(manager_.lock);
    AxisPosition pose;
    // The order is a preference: a taught point in teach mode, then a key pose of a graph, then
    // the bare mouse position. A caught pose replaces the whole target, while the mouse replaces
    // only x and y. A negative answer from pickPoint means no taught point was hit.
    if (block_.handwheel.teachMode && manager_.teachProgram.pickPoint(pose, mouseWorld.x, mouseWorld.y, catchTolerance) >= 0) {
      target = pose;
    } else if (manager_.pointCatcher.catchKeyPose(pose, manager_.graphs, manager_.selection, mouseWorld,
                                                  catchTolerance, false)) {
      target = pose;
    } else {
      target.x = mouseWorld.x;
      target.y = mouseWorld.y;
    }
  }
  machine->moveToPosition(target);
}

// Needs a homed machine. The new offsets for the four axes are worked out first, then saved, and
// the card is reset last; if the offsets would not change, nothing is written.
void MainViewCore::setOriginHere() {
  IMotionCore* motion = machine ? machine->motion() : nullptr;
  if (!motion || !block_.soft.homed) return;
  // A paused job resumes in the coordinates it was started in.
  if (jobUnderWay(block_)) {
    window_.message(tr(L"Msg_JobUnderWay_StopFirst"));
    return;
  }
  AxisPosition position;
  motion->getAxisPositionKeep(&position);
  const OriginChange change = originAtPosition(block_.axes, position);
  if (!change.changed) return;
  // The save takes no arguments, so the new offsets must already stand in the block when it runs.
  // The old ones are kept here so that a failed save can put all four back.
  std::array<double, 4> before{};
  for (int i = 0; i < 4; ++i) {
    before[static_cast<size_t>(i)] = block_.axes[i].homing.FindOriginOffset;
    block_.axes[i].homing.FindOriginOffset = change.offsets[static_cast<size_t>(i)];
  }
  // The card's origin moves only once the new offsets are kept (the save tells its failure).
  if (!window_.saveHardwareParams()) {
    for (int i = 0; i < 4; ++i) block_.axes[i].homing.FindOriginOffset = before[static_cast<size_t>(i)];
    return;
  }
  if (!motion->resetAxisCoords(&change.position)) window_.message(tr(L"Msg_SetOriginResetFailed"));
}

void MainViewCore::intersectingLine() {
  GraphSetting& g = block_.graph;
  // A big diameter under 0.01 counts as not yet set, and the dialog then starts from these values.
  // The overlap comes to 20 * pi / 4, about 15.71, a quarter of the small cylinder's
  // circumference. They are written into the settings themselves, so they stay even if the dialog
  // is cancelled.
  if (g.BigCylinderDiameter < 0.01) {
    g.BigCylinderDiameter = 40;
    g.SmallCylinderDiameter = 20;
    g.CylinderAxisAngleSpan = 90;
    g.CylinderAxisEccentricDist = 0;
    g.OverlapLen = g.SmallCylinderDiameter * 3.14159265358979323846 / 4;
    g.StartPositionAngle = 0;
    g.RotateAixsID = 0;
    g.CenterAxisID = 0;
  }
  if (!window_.graphTemplateDialog(0)) return;
  IntersectingLineParams p;
  p.bigDiameter = g.BigCylinderDiameter;
  p.smallDiameter = g.SmallCylinderDiameter;
  p.axisAngleDeg = g.CylinderAxisAngleSpan;
  p.eccentricDist = g.CylinderAxisEccentricDist;
  p.overlapLength = g.OverlapLen;
  p.startAngleDeg = g.StartPositionAngle;
  // The stored choices 0, 1 and 2 become axes 4, 5 and 6, while 3 stays 3. The centre axis is
  // simply counted from 1 instead of 0.
  p.rotateAxis = g.RotateAixsID == 3 ? 3 : g.RotateAixsID + 4;
  p.centreAxis = g.CenterAxisID + 1;
  const auto points = intersectingLinePoints(p);
  // One point makes no line, so fewer than two is refused in the same way as a failed calculation.
  if (!points || points->size() < 2) {
    window_.message(tr(L"Msg_Create_IntersctingLineFail"));
    return;
  }
  addRecorded(intersectingLineContour(*points, machinePosition(true)).release());
}

void MainViewCore::bendPipe() {
  if (!window_.graphTemplateDialog(1)) return;
  // Stored before the template is built, so that fromSettings sees settings that already hold the
  // present machine position.
  block_.graph.templateBasePos = machinePosition(false);
  auto pipe = std::make_unique<CGlyBendPipe>();
  pipe->setTemplate(BendPipeTemplate::fromSettings(block_.graph));
  addRecorded(pipe.release());
}

// Moves the whole selection by one offset, so that a reference point lands on the machine
// position: the middle of the extents if centre is set, otherwise the start of the first selected
// graph.
void MainViewCore::moveSelectionToMachine(bool centre) {
  const AxisPosition machineAt = machinePosition(false);
  {
    std::lock_guard guard(manager_.lock);
    if (manager_.selection.empty()) return;
    AxisPosition reference;
    if (centre) {
      AxisPosition low, high;
      manager_.getExtents6d(low, high, true);
      // The middle is taken on each of the six axes: extents from 10 to 30 give 20.
      for (int i = 0; i < 6; ++i) reference.at(i) = (low.at(i) + high.at(i)) / 2;
    } else {
      const int first = manager_.selection.front();
      // The selection holds indices into graphs; if the first is out of range or its graph is
      // null, nothing is moved.
      if (first < 0 || static_cast<size_t>(first) >= manager_.graphs.size() || !manager_.graphs[first]) return;
      manager_.graphs[static_cast<size_t>(first)]->getStartPosition(reference);
    }
    const auto offset = offsetToMachine(reference, machineAt);
    if (!offset) return;  // already there: nothing to record
    manager_.translate6d(*offset, true);
  }
  window_.refreshPanels();
  window_.redraw();
}

// Channels count from 1, as the index into adPorts shows. No node is added if the channel has no
// port or the reading gives no height.
void MainViewCore::addHeightNode(int channel) {
  IMotionCore* motion = machine ? machine->motion() : nullptr;
  if (!motion) return;
  const AxisPosition position = machinePosition(false);
  const int port = heightChannelPort(block_, channel);
  if (port == 0) {
    window_.message(tr(L"Msg_NoAvailableHeightFinder"));
    return;
  }
  const auto height = heightAtReading(block_.adGroup.adPorts[channel - 1], motion->getAnalogInput(port));
  if (!height) {
    window_.message(tr(L"Msg_Ad_NotInMeasurableRange"));
    return;
  }
  auto contour = pointContour(position);
  contour->height.heightId = channel;
  contour->height.destValue = *height;
  contour->setLayer(kNodeLayer);
  addRecorded(contour.release());
}

// Works in two locked stretches with the input read between them, so the drawing is not locked
// while the card answers. What the first stretch found must therefore be checked again in the
// second.
void MainViewCore::updateHeightNode() {
  IMotionCore* motion = machine ? machine->motion() : nullptr;
  if (!motion || !motion->isConnected()) return;
  CGlyContour* contour = nullptr;
  int port = 0;
  {
    std::lock_guard guard(manager_.lock);
    if (manager_.selection.size() != 1) return;
    const int i = manager_.selection.front();
    if (i < 0 || static_cast<size_t>(i) >= manager_.graphs.size()) return;
    contour = dynamic_cast<CGlyContour*>(manager_.graphs[static_cast<size_t>(i)]);
    // Only channels 1 and 2 pass, which keeps the later index into adPorts at 0 or 1.
    if (!contour || contour->height.heightId < 1 || contour->height.heightId > 2) return;
    port = heightChannelPort(block_, contour->height.heightId);
    if (port == 0) return;
  }
  const double reading = motion->getAnalogInput(port);
  // Filled under the lock but shown after it, so the lock is not held while the message is up.
  std::wstring refusal;
  {
    std::lock_guard guard(manager_.lock);
    // Until it is found in the list again, the pointer is only compared and never followed, since
    // its contour may have been deleted.
    if (std::find(manager_.graphs.begin(), manager_.graphs.end(), static_cast<IGraph*>(contour)) == manager_.graphs.end())
      return;  // gone while the input was read
    const auto height = heightAtReading(block_.adGroup.adPorts[contour->height.heightId - 1], reading);
    if (!height) {
      refusal = tr(L"Msg_Ad_NotInMeasurableRange");
    } else {
      // Recorded, so that the close check sees the new height and one undo restores the old.
      HeightAdjustData before = contour->height, after = contour->height;
      after.destValue = *height;
      contour->height = after;
      auto cmd = std::make_unique<COpVisionHeightCmd>(manager_);
      cmd->set(contour, nullptr, &before, nullptr, &after);
      store_.push(std::move(cmd));
    }
  }
  if (!refusal.empty()) {
    window_.message(refusal);
    return;
  }
  window_.refreshPanels();
  window_.redraw();
}

// Refuses a position that already holds a point graph, before anything is created.
void MainViewCore::addSubGraphBasePoint() {
  const AxisPosition position = machinePosition(false);
  bool overlap = false;
  {
    std::lock_guard guard(manager_.lock);
    overlap = pointGraphAt(manager_.graphs, position);
  }
  if (overlap) {
    window_.message(tr(L"vhint_NodeOverlap_AddFailed"));
    return;
  }
  auto contour = pointContour(position);
  contour->subGraphId = 1;
  contour->setLayer(kNodeLayer);
  {
    // Appended here and not through addRecorded, which would refresh the window before the
    // sub-graph's copies are made.
    std::lock_guard guard(manager_.lock);
    manager_.appendRecorded({contour.release()});
  }
  // Its copies show at once: the sub-graph's file is read when the drawing named none of its
  // contours' sub-graph before, and the copies are made anew as an open makes them. A sub-graph
  // that cannot be loaded is told as an open tells it.
  loadSubGraphsNamedSince(manager_);
  // The text is shown last, after the redraw; the new base point stays in the drawing even when
  // there is something to tell.
  const std::wstring told = relinkSubGraphs(manager_);
  window_.refreshPanels();
  window_.redraw();
  if (!told.empty()) window_.message(told);
}
