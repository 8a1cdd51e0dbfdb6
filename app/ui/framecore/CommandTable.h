#pragma once
// The main window's commands: their numeric ids, the content of the two ribbon bars (Home and
// Options) and the update rules that enable, disable and check the elements. Plain data and
// functions; the frame builds its ribbons and its update handlers from them.
#include <array>
#include <vector>

#include "app/operation/MachineGate.h"

namespace cmd {
enum : int {
  FileNew = 9900,
  FileOpenTeach = 9901,
  FileSave = 9902,
  FileSaveAs = 9903,
  FileOpen = 9905,
  HelpFolder = 10015,
  About = 10016,
  ExportParams = 10020,
  ImportParams = 10021,
  ToolSelect = 10050,
  ToolVertex = 10051,
  ToolPan = 10052,
  ToolStartPoint = 10053,
  ToolSplit = 10054,
  ZoomMenu = 10063,
  ZoomIn = 10064,
  ZoomOut = 10065,
  ZoomFit = 10066,
  Undo = 10070,
  Redo = 10071,
  SelectMenu = 10080,
  ShowMenu = 10100,
  ShowFirst = 10110,  // 10110..10115: the six display options
  ShowLast = 10115,
  RecoverLastWork = 16004,
  ZeroAxisCoords = 16005,
  SystemConfig = 13001,
  RestartCard = 13004,
  UpgradeController = 13005,
  NetworkSetup = 13006,
  NetworkTest = 13011,
  OpenLog = 14004,
  OpenLogFolder = 14005,
  SimulationSpeed = 14100,
  SoftSettings = 16001,
  SubGraphPaths = 40011,
  TeachMode = 50110,
  ReconnectCard = 53003,
};
}

// How a ribbon element looks and acts.
enum class RibbonKind {
  Button,    // sends its id
  IconOnly,  // no caption; the translated text is its tool tip
  Split,     // its main part sends its id, its arrow drops down the sub-items
  Menu,      // only drops down the sub-items; its own id is never sent
};

struct RibbonSubItem {
  int id = 0;
  const wchar_t* caption = L"";  // a text key, or a literal when `literal`
  bool literal = false;
  int smallImage = -1;  // -1: none
  int largeImage = -1;
};

struct RibbonElement {
  int id = 0;
  RibbonKind kind = RibbonKind::Button;
  const wchar_t* caption = L"";  // text key
  bool tip = false;               // the translated caption is also the tool tip
  int smallImage = -1;
  int largeImage = -1;            // -1: the element is shown small
  std::vector<RibbonSubItem> items;
};

// Both image strips hold this many square images, index i at x = i * size.
inline constexpr int kRibbonImageCount = 55;

const std::vector<RibbonElement>& homeRibbonElements();
const std::vector<RibbonElement>& optionsRibbonElements();

// Every id the main window answers (the command table), ascending; the no-action range 16006 to
// 28938 included.
const std::vector<int>& commandTableIds();
bool isCommandTableId(int id);

// ---- Update rules ----

enum class UpdateRule {
  None,         // always enabled
  Tool,         // checked while the frame's tool mode is the id's mode
  UndoRedo,     // the command store can undo / redo
  Selection,    // something is selected (10403: the drawing has a graph)
  Level,        // the user level reaches the id's minimum
  DisplayFlag,  // checked while its display option is set
  Teach,        // caption follows teach mode
};

// What the rules read, gathered once per refresh.
struct CommandContext {
  int ribbonToolMode = 0;
  int commandTop = -1;    // the command store's top index
  int commandCount = 0;   // the number of stored commands
  int graphCount = 0;
  int selectedCount = 0;
  int userLevel = 3;
  std::array<bool, 6> displayFlags{};  // the options of 10110..10115, in id order
  bool teachMode = false;
  bool machineBusy = false;  // the function buttons' busy state (a job runs)
  // While a job under way or a simulation holds the drawing: the refusal's text key, else null.
  const wchar_t* drawingHeld = nullptr;
  // The job state as the job's command table tells them apart.
  JobPhase jobPhase = JobPhase::Idle;
};

struct CommandUi {
  bool enabled = true;
  bool checked = false;
};

UpdateRule updateRuleOf(int id);
// The elements that edit the drawing or touch the machine's coordinates: disabled while the
// machine is busy, whatever their rule says.
bool heldWhileBusy(int id);
// The commands that replace or change the drawing (the document's New, Open and recovery, every
// edit, drawing tool and editing tool mode): disabled while a job under way or a simulation holds
// the drawing, a pause included, whatever their rule says.
bool editsDrawing(int id);
// The row of the job's command table that rules the id: EditDrawing for the commands that edit
// the drawing, the machine's rows for zero, restart, reconnect and upgrade, ViewOnly for the rest.
JobCommand jobCommandOfId(int id);
// The job's refusal of the command in the context, null while the job leaves it free.
const wchar_t* jobRefusalKey(int id, const CommandContext& context);
// The tool mode whose element shows a check mark (10050..10054), -1 for other ids.
int toolModeOfCommand(int id);
// The lowest user level allowed to run the command (0 for commands without a level gate).
int requiredUserLevel(int id);
// The element state the rule of the id gives.
CommandUi commandUi(int id, const CommandContext& context);
// Why an element is disabled, as a text key for its tool tip: null while the rule enables it
// and `wired` (the window has a handler for the id) is set.
const wchar_t* disabledReasonKey(int id, const CommandContext& context, bool wired);
// The caption key of the teach command for the current mode.
const wchar_t* teachCaptionKey(bool teachMode);
