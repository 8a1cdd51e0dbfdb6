/*
 * Turns a snapshot of the view's state into the ordered list of context menu items, touching
 * neither the window nor the drawing. Items are appended in the order they are to appear, so
 * moving a test also moves its entry. A running simulation cuts the list short; otherwise an
 * active drawing tool and the editing commands exclude each other, and the origin command may
 * follow either. User levels 1 and 2 unlock further entries.
 */
#include "app/ui/viewcore/ViewMenu.h"

#include "app/ui/viewcore/ToolModes.h"
#include "app/ui/viewcore/ViewTexts.h"

std::vector<ViewMenuItem> buildViewMenu(const ViewMenuState& s) {
  std::vector<ViewMenuItem> items;
  const auto add = [&items](int id, const wchar_t* key) { items.push_back({id, key, {}}); };
  // A default item has id 0, which marks a separator.
  const auto separator = [&items] { items.push_back({}); };
  const bool level1 = s.userLevel >= 1;

  if (s.motionIdle) add(viewcmd::MoveToClicked, L"UI_RightBtnMenu_Move2CurPos");
  add(viewcmd::ZoomExtents, L"UI_RightBtnMenu_Graph2ViewCenter");
  if (s.simulating) {
    add(viewcmd::ClearTrackLine, L"UI_RightBtnMenu_ClearTrackLine");
    // Returning here also keeps the origin command at the end out of the menu during a simulation.
    return items;
  }
  if (s.jobContourPicked && s.resumeAtPickAllowed)
    add(viewcmd::ResumeFromPosition, L"UI_RightBtnMenu_FromCurrentPosMaun");
  if (s.graphCount > 0) {
    add(viewcmd::SelectNext, L"UI_RightBtnMenu_SelectNextGraph");
    add(viewcmd::SelectPrevious, L"UI_RightBtnMenu_SelectPrevGraph");
    add(viewcmd::SelectByNumber, L"UI_RightBtnMenu_SelectOneGraph");
  }
  if (s.tool.active) {
    // Finishing, closing and the segment kind belong to the free polyline and the spline only.
    const bool polyline = s.tool.kind == 6, spline = s.tool.kind == 7;
    if (polyline || spline) add(viewcmd::FinishDraw, L"UI_RightBtnMenu_FinishDraw");
    add(viewcmd::EndDraw, L"UI_RightBtnMenu_EndDraw");
    separator();
    if (polyline) {
      if (s.tool.pointCount >= 1) add(viewcmd::Enclose, L"UI_RightBtnMenu_Enclose");
      // The flag shows the present segment kind, so the menu offers only the other one.
      if (s.tool.arcFlag) {
        add(viewcmd::Line, L"UI_RightBtnMenu_Line");
      } else {
        add(viewcmd::Arc, L"UI_RightBtnMenu_Arc");
      }
      separator();
    } else if (spline && s.tool.pointCount >= 1) {
      add(viewcmd::Enclose, L"UI_RightBtnMenu_Enclose");
    }
  } else {
    if (s.selectionCount > 0 && level1) {
      add(viewcmd::Copy, L"UI_RightBtnMenu_Copy");
      if (s.copyFlag) add(viewcmd::Paste, L"UI_RightBtnMenu_Paste");
      add(viewcmd::Delete, L"UI_RightBtnMenu_Delete");
      add(viewcmd::MoveStartToMachine, L"UI_RightBtnMenu_MoveGraphStartPt2BeamCenter");
      add(viewcmd::MoveCentreToMachine, L"UI_RightBtnMenu_MoveGraphCenterPt2BeamCenter");
    }
    if (s.toolMode != ToolMode::ManualSort) {
      add(viewcmd::Cancel, L"UI_RightBtnMenu_Cancel");
      add(viewcmd::ClearTrackLine, L"UI_RightBtnMenu_ClearTrackLine");
    }
    if (s.toolMode == ToolMode::SetStart) add(viewcmd::EndStartPosOp, L"UI_RightBtnMenu_EndStartPosOp");
    if (s.toolMode == ToolMode::ManualSort) {
      if (s.manualSortCount > 0) add(viewcmd::PreviousStep, L"UI_RightBtnMenu_PreviousStep");
      add(viewcmd::ExitSort, L"UI_RightBtnMenu_ExitSort");
    }
    if (s.toolMode == ToolMode::Select && s.selectionCount == 1 && level1) {
      // An end of the order is offered only if the graph is not there yet. Of five graphs, index 4
      // gets no LastProcess and index 0 no FirstProcess; a lone graph gets neither.
      if (s.selectedIndex < s.graphCount - 1) add(viewcmd::LastProcess, L"UI_RightBtnMenu_LastProcess");
      if (s.selectedIndex > 0) add(viewcmd::FirstProcess, L"UI_RightBtnMenu_FristProcess");
    }
    if (level1) add(viewcmd::BindVisionNode, L"UI_RightBtnMenu_BindVisionNodeWithGraph");
    if (s.outputPositionsOffered && s.selectionCount == 1 && level1 && s.selectedHasSwitchPoints)
      add(viewcmd::OutputPositions, L"UI_RightBtnMenu_Ct_DO_SegmentSetting");
    for (int n = 1; n <= 2; ++n) {
      // Channel n sits at array index n - 1 and gets id 1074 + n: channel 2 sends 1076 and its
      // caption ends in "2*". The suffix tells the two entries apart, as they share one text key.
      if (s.heightChannelUsable[n - 1] && level1)
        items.push_back({viewcmd::HeightNodeFirst - 1 + n, L"UI_RightBtnMenu_AddHeightMessureNode", intToWString(n) + L"*"});
    }
    if (level1) {
      if (s.selectionCount == 1 && s.selectedIsHeightNode)
        add(viewcmd::UpdateHeightNode, L"UI_RightBtnMenu_UpdateHeightSensorPos");
      add(viewcmd::IntersectingLine, L"UI_RightBtnMenu_CreateIntersectingLine");
      add(viewcmd::BendPipe, L"UI_RightBtnMenu_CreateBendPipe");
      add(viewcmd::SubGraphBasePoint, L"UI_RightBtnMenu_AddSubGraphBasicPt");
    }
  }
  // Stands outside the tool branches, so it is offered while drawing too, but needs a homed
  // machine and a higher user level than the editing commands.
  if (s.homed && s.userLevel >= 2) add(viewcmd::SetOriginHere, L"UI_RightBtnMenu_SetCurPosAsOrigin");
  return items;
}
