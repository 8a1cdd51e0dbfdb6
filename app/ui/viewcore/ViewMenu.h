#pragma once
// The main view's context menu without a window: which items the state offers, in order.
#include <string>
#include <vector>

// The view commands the context menu sends (and the view answers).
namespace viewcmd {
enum : int {
  FinishDraw = 1001,
  Cancel = 1002,
  ClearTrackLine = 1003,
  EndDraw = 1010,
  Enclose = 1011,
  Line = 1012,
  Arc = 1013,
  ZoomExtents = 1020,
  Copy = 1021,
  Paste = 1022,
  Delete = 1023,
  EndStartPosOp = 1031,
  PreviousStep = 1035,
  ExitSort = 1036,
  LastProcess = 1037,
  FirstProcess = 1038,
  ResumeFromPosition = 1040,
  MoveToClicked = 1045,
  SelectNext = 1060,
  SelectPrevious = 1061,
  SelectByNumber = 1062,
  OutputPositions = 1065,
  SetOriginHere = 1066,
  IntersectingLine = 1069,
  BendPipe = 1070,
  BindVisionNode = 1071,
  MoveStartToMachine = 1072,
  MoveCentreToMachine = 1073,
  HeightNodeFirst = 1075,  // 1074 + channel; 1077..1080 reach the same handler
  HeightNodeLast = 1080,
  UpdateHeightNode = 1081,
  SubGraphBasePoint = 1082,
};
}  // namespace viewcmd

// The creation tool as the menu sees it (the drawing tools fill it); kind 6 is the free
// polyline, 7 the spline.
struct ViewToolState {
  bool active = false;
  int kind = 0;
  int pointCount = 0;
  bool arcFlag = false;
};

struct ViewMenuState {
  bool motionIdle = false;          // the motion module answers motion state 0
  bool simulating = false;
  bool jobContourPicked = false;    // the right press hit a contour of the last job
  bool resumeAtPickAllowed = false; // the job's command table lets the job resume at a pick
  int graphCount = 0;
  ViewToolState tool;
  int selectionCount = 0;
  int selectedIndex = -1;           // with exactly one selected graph
  bool copyFlag = false;
  int toolMode = 0;
  int manualSortCount = 0;
  int userLevel = 0;
  bool outputPositionsOffered = false;  // the window has the output positions dialog, not busy
  bool selectedHasSwitchPoints = false; // the one selected graph is a contour with switch points
  bool selectedIsHeightNode = false;    // the one selected graph is a contour of height channel > 0
  bool heightChannelUsable[2] = {false, false};  // channels 1, 2: port between 1 and the card's count
  bool homed = false;
};

struct ViewMenuItem {
  int id = 0;                 // 0: a separator
  std::wstring key;           // the caption's text key
  std::wstring suffix;        // appended to the translated caption
  bool operator==(const ViewMenuItem&) const = default;
};

std::vector<ViewMenuItem> buildViewMenu(const ViewMenuState& state);
