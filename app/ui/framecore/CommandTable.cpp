/*
 * Describes the ribbon's commands as data and decides from a CommandContext whether each is
 * enabled or checked, and why not. The element lists and the id table are built once, on first
 * use, and then shared by reference. For one id, commandUi applies the rule from updateRuleOf
 * first and then lets a busy machine or a job refusal switch the command off; disabledReasonKey
 * asks commandUi and then retraces the same tests to find the reason. A new command may therefore
 * need an entry in several of these functions, which are linked only by the id.
 */
#include "app/ui/framecore/CommandTable.h"

#include <algorithm>
#include <cstddef>

namespace {

using K = RibbonKind;

// The caption is a text key here, whereas literal takes the text to show, such as "10%". An image
// number of -1 stands for none given.
RibbonSubItem item(int id, const wchar_t* caption, int small = -1, int large = -1) {
  return RibbonSubItem{id, caption, false, small, large};
}
RibbonSubItem literal(int id, const wchar_t* caption) { return RibbonSubItem{id, caption, true, -1, -1}; }

// The vector keeps the order of these calls, which is not the order of the ids: 10507 stands
// before 10506 in the sort menu, for example. Each id used here also lies in a run of
// commandTableIds, and a new one has to be added there if isCommandTableId is to know it.
std::vector<RibbonElement> buildHome() {
  std::vector<RibbonElement> e;
  e.push_back({10070, K::Button, L"mm_Riben_Undo", false, 0, 0, {}});
  e.push_back({10071, K::Button, L"mm_Riben_Redo", false, 1, 1, {}});
  e.push_back({10080, K::Menu, L"mm_Riben_Select", false, 2, -1,
               {item(10081, L"mm_Riben_Select_All"), item(10082, L"mm_Riben_Select_AntiSelect"),
                item(10083, L"mm_Riben_Select_Unclosed"), item(10084, L"mm_Riben_Select_Small"),
                item(10085, L"mm_Riben_Select_Same")}});
  e.push_back({10100, K::Menu, L"mm_Riben_Show", false, 3, -1,
               {item(10110, L"mm_Riben_Show_Box"), item(10111, L"mm_Riben_Show_UncloseRed"),
                item(10112, L"mm_Riben_Show_NO"), item(10113, L"mm_Riben_Show_PathStart"),
                item(10114, L"mm_Riben_Show_Dir"), item(10115, L"mm_Riben_Show_JumpPath")}});
  e.push_back({10063, K::Menu, L"mm_Riben_Show", false, 4, -1,
               {item(10064, L"mm_Riben_Show_ZoomIn"), item(10065, L"mm_Riben_Show_ZoomOut"),
                item(10066, L"mm_Riben_Show_ZoomReset")}});
  e.push_back({10050, K::IconOnly, L"mm_Riben_ContourSelect", true, 5, -1, {}});
  e.push_back({10051, K::IconOnly, L"mm_Riben_VertexEdit", true, 6, -1, {}});
  e.push_back({10052, K::IconOnly, L"mm_Riben_ViewMove", true, 7, -1, {}});
  e.push_back({10130, K::Split, L"mm_Riben_Draw_Line", true, 8, 8, {item(10139, L"mm_Riben_Draw_Lwpolygon", 9, 9)}});
  e.push_back({10135, K::Split, L"mm_Riben_Draw_Rect", true, 10, 10,
               {item(10136, L"mm_Riben_Draw_RoundReact", 10, 10), item(10137, L"mm_Riben_Draw_Polygon", 11, 11),
                item(10138, L"mm_Riben_Draw_Star", 12, 12)}});
  e.push_back({10131, K::Split, L"mm_Riben_Draw_Circle", true, 13, 13,
               {item(10132, L"mm_Riben_Draw_3PtCircle", 14, 14), item(10133, L"mm_Riben_Draw_3PtArc", 15, 15),
                item(10134, L"mm_Riben_Draw_ScanArc", 16, 16), item(10142, L"mm_Riben_Draw_Ellipse", 17, 17)}});
  e.push_back({10140, K::Button, L"mm_Riben_Draw_Point", false, 18, -1, {}});
  e.push_back({10143, K::Button, L"mm_Riben_Draw_Curve", false, 19, -1, {}});
  e.push_back({10144, K::Button, L"mm_Riben_Draw_DetourPoint", false, 18, -1, {}});
  e.push_back({10200, K::Split, L"mm_Riben_Translate_Scale", true, 20, 20,
               {literal(10201, L"10%"), literal(10202, L"30%"), literal(10203, L"50%"), literal(10204, L"75%"),
                literal(10205, L"200%"), literal(10206, L"500%"), literal(10207, L"10mm"), literal(10208, L"50mm"),
                literal(10209, L"100mm"), literal(10210, L"200mm")}});
  e.push_back({10220, K::Menu, L"mm_Riben_Translate_Rotate", false, 21, -1,
               {item(10221, L"mm_Riben_Translate_Rotate_CW90"), item(10222, L"mm_Riben_Translate_Rotate_CCW90"),
                item(10223, L"mm_Riben_Translate_RotateCW45"), item(10224, L"mm_Riben_Translate_RotateCCW45"),
                literal(10225, L"180\u00b0"), item(10226, L"mm_Riben_Translate_Rotate_ArbitraryAnlge")}});
  e.push_back({10240, K::Menu, L"mm_Riben_Translate_Mirrir", true, 22, -1,
               {item(10241, L"mm_Riben_Translate_Mirrir_H"), item(10242, L"mm_Riben_Translate_Mirrir_V")}});
  e.push_back({10250, K::Menu, L"mm_Riben_Translate_Align", true, 23, -1,
               {item(10251, L"mm_Riben_Translate_Align_Left", 23), item(10252, L"mm_Riben_Translate_Align_Right", 24),
                item(10253, L"mm_Riben_Translate_Align_HCenter", 25), item(10254, L"mm_Riben_Translate_Align_Top", 26),
                item(10255, L"mm_Riben_Translate_Align_Bottom", 27),
                item(10256, L"mm_Riben_Translate_Align_VCenter", 28),
                item(10257, L"mm_Riben_Translate_Align_Center", 26)}});
  e.push_back({10300, K::Button, L"mm_Riben_AdvTranslate_Array", false, 29, -1, {}});
  e.push_back({10330, K::Split, L"mm_Riben_AdvTranslate_Merge", false, 30, -1,
               {item(10331, L"mm_Riben_AdvTranslate_Explode", 31)}});
  e.push_back({40011, K::Button, L"mm_Riben_SubGraphFilePath", false, -1, -1, {}});
  e.push_back({10432, K::Split, L"mm_Riben_Craft_Over", true, 32, 32, {item(10433, L"mm_Riben_Craft_ClearOver")}});
  e.push_back({10450, K::Split, L"mm_Riben_Craft_CtOutDO_Open", true, 33, -1,
               {item(10453, L"mm_Riben_Craft_CtOutDO_Open_Auto"), item(10456, L"mm_Riben_Craft_CtOutDO_Open_Clear")}});
  e.push_back({10451, K::Split, L"mm_Riben_Craft_CtOutDO_Close", true, 33, -1,
               {item(10454, L"mm_Riben_Craft_CtOutDO_Close_Auto"),
                item(10457, L"mm_Riben_Craft_CtOutDO_Close_Clear")}});
  e.push_back({10053, K::Button, L"mm_Riben_Craft_StartPt", true, 33, -1, {}});
  e.push_back({10420, K::Button, L"mm_Riben_Craft_AntiDir", true, 34, -1, {}});
  e.push_back({10500, K::Menu, L"mm_Riben_Craft_Sort", true, 48, -1,
               {item(10501, L"mm_Riben_Craft_Sort_L2R"), item(10502, L"mm_Riben_Craft_Sort_R2L"),
                item(10503, L"mm_Riben_Craft_Sort_B2T"), item(10504, L"mm_Riben_Craft_Sort_T2B"),
                item(10505, L"mm_Riben_Craft_Sort_Nearest"), item(10507, L"mm_Riben_Craft_Sort_ManualSort"),
                item(10506, L"mm_Riben_Craft_Sort_In2Out"), item(10508, L"mm_Riben_Craft_Sort_Out2In"),
                item(10509, L"mm_Riben_Craft_Sort_SmallPriority")}});
  e.push_back({10650, K::Button, L"mm_Riben_Aux_Measurement", true, 35, -1, {}});
  return e;
}

std::vector<RibbonElement> buildOptions() {
  struct Row {
    int id;
    const wchar_t* key;
    int image;
  };
  static constexpr Row rows[] = {
      {13001, L"mm_Riben_Options", 36},          {53003, L"mm_Riben_Reconnect", 37},
      {13004, L"mm_Riben_Options_Restart", 38},  {13005, L"mm_Riben_Options_Upgrade", 39},
      {13006, L"mm_Riben_Options_Set_PC_IP", 40}, {13011, L"mm_Riben_Options_TestNet", 41},
      {16001, L"mm_Riben_Options_SoftSetting", 42}, {16004, L"mm_Riben_Options_RecoverLast", 43},
      {10020, L"mm_Riben_Options_BackupParam", 44}, {10021, L"mm_Riben_Options_ImportParam", 45},
      {14004, L"mm_Riben_Options_OpenLog", 46},  {16005, L"mm_Riben_Options_ResetCoordValue", 47},
  };
  std::vector<RibbonElement> e;
  for (const Row& r : rows) {
    RibbonElement element{r.id, K::Button, r.key, true, r.image, r.image, {}};
    // The log entry is the one row with a sub-item, so it is turned from a plain button into a
    // split button here instead of giving every row an item list.
    if (r.id == 14004) {
      element.kind = K::Split;
      element.items.push_back(item(14005, L"mm_Riben_Options_OpenLogFileDirectory", 46, 46));
    }
    e.push_back(std::move(element));
  }
  return e;
}

// Both ends belong to the range.
bool in(int id, int first, int last) { return id >= first && id <= last; }

}  // namespace

const std::vector<RibbonElement>& homeRibbonElements() {
  static const std::vector<RibbonElement> elements = buildHome();
  return elements;
}

const std::vector<RibbonElement>& optionsRibbonElements() {
  static const std::vector<RibbonElement> elements = buildOptions();
  return elements;
}

const std::vector<int>& commandTableIds() {
  static const std::vector<int> ids = [] {
    struct Run {
      int first, last;
    };
    // The runs are inclusive, ascending and do not overlap, so the expanded list comes out sorted.
    // isCommandTableId relies on that for its binary search; a run inserted out of order would
    // make it miss ids.
    static constexpr Run runs[] = {
        {9900, 9903},   {9905, 9906},   {10015, 10016}, {10020, 10021}, {10050, 10054}, {10063, 10066},
        {10070, 10071}, {10080, 10085}, {10100, 10100}, {10110, 10115}, {10130, 10144}, {10200, 10210},
        {10220, 10226}, {10240, 10242}, {10250, 10257}, {10300, 10300}, {10310, 10314}, {10330, 10331},
        {10350, 10350}, {10355, 10355}, {10372, 10373}, {10400, 10404}, {10410, 10410}, {10420, 10420},
        {10432, 10433}, {10440, 10441}, {10450, 10458}, {10460, 10462}, {10500, 10510}, {10520, 10521},
        {10650, 10650}, {13001, 13001}, {13004, 13006}, {13011, 13011}, {14001, 14001}, {14004, 14005},
        {14100, 14100}, {16001, 16001}, {16004, 28938}, {40011, 40011}, {50110, 50110}, {53003, 53003},
    };
    std::vector<int> out;
    for (const Run& r : runs)
      for (int id = r.first; id <= r.last; ++id) out.push_back(id);
    return out;
  }();
  return ids;
}

bool isCommandTableId(int id) {
  const std::vector<int>& ids = commandTableIds();
  return std::binary_search(ids.begin(), ids.end(), id);
}

// Names the one state a command's look depends on. For scaling, rotation, mirroring and alignment
// only the parent id (10200, 10220, 10240, 10250) follows the selection; their entries, such as
// 10201, get None here but are still held by heldWhileBusy.
UpdateRule updateRuleOf(int id) {
  if (in(id, 10050, 10054)) return UpdateRule::Tool;
  if (id == 10070 || id == 10071) return UpdateRule::UndoRedo;
  // These ids have to match those with a level above 0 in requiredUserLevel: commandUi looks at
  // the level only for ids that get this rule.
  if (id == 13001 || id == 10020 || id == 10021 || id == 13005 || id == 13006 || id == 16005) return UpdateRule::Level;
  if (in(id, 10110, 10115)) return UpdateRule::DisplayFlag;
  if (id == 50110) return UpdateRule::Teach;
  switch (id) {
    case 10200: case 10220: case 10240: case 10250: case 10300:
    case 10330: case 10331: case 10350: case 10373: case 10403: case 10420: case 10432: case 10433:
    case 10440: case 10441: case 10453: case 10454: case 10455: case 10456: case 10457: case 10458:
    case 10461: case 10462: case 10520: case 10521:
      return UpdateRule::Selection;
    default:
      break;
  }
  if (in(id, 10310, 10314)) return UpdateRule::Selection;
  return UpdateRule::None;
}

// Commands that are switched off while the machine is busy. editsDrawing falls back on this list,
// so an id added here also counts as a drawing edit during a job unless it is excepted there.
bool heldWhileBusy(int id) {
  switch (id) {
    case 10051: case 10053: case 10054:  // vertex editing, start points, splitting
    case 10070: case 10071:
    case 10300: case 10330: case 10331: case 10350: case 10420: case 10432: case 10433:
    case 16004: case 16005: case 40011:
      return true;
    default:
      break;
  }
  // The drawing tools (10141 only leaves them), scaling, rotation, mirroring, alignment, output
  // switch points and ordering.
  return (in(id, 10130, 10144) && id != 10141) || in(id, 10200, 10210) || in(id, 10220, 10226) ||
         in(id, 10240, 10242) || in(id, 10250, 10257) || in(id, 10450, 10458) || in(id, 10500, 10510);
}

bool editsDrawing(int id) {
  switch (id) {
    case cmd::FileNew: case cmd::FileOpenTeach: case cmd::FileOpen:
      return true;
    case cmd::ZeroAxisCoords:
      // Without this case the id would go to heldWhileBusy, and jobCommandOfId, which asks this
      // function first, could take it for a drawing edit before reaching its own ZeroCoordinates
      // case.
      return false;  // the coordinates: a rule of its own
    default:
      return heldWhileBusy(id);
  }
}

// Sorts an id into the job command whose refusal applies. Ids without a case count as ViewOnly, so
// a new command that acts on the machine needs its own case here.
JobCommand jobCommandOfId(int id) {
  if (editsDrawing(id)) return JobCommand::EditDrawing;
  switch (id) {
    case cmd::ZeroAxisCoords: return JobCommand::ZeroCoordinates;
    case cmd::RestartCard: return JobCommand::RestartController;
    case cmd::ReconnectCard: return JobCommand::Reconnect;
    case cmd::UpgradeController: return JobCommand::UpgradeController;
    default: return JobCommand::ViewOnly;
  }
}

const wchar_t* jobRefusalKey(int id, const CommandContext& c) {
  const JobCommand command = jobCommandOfId(id);
  // For drawing edits the caller has already worked out the refusal and passes it in the context;
  // the job phase is not asked. A null result means that the job does not refuse the command.
  if (command == JobCommand::EditDrawing) return c.drawingHeld;
  return jobCommandRefusal(command, c.jobPhase);
}

// The modes do not follow the ids: 10053 is mode 8 and 10054 is mode 6. Each id with the Tool rule
// needs a case, since -1 would be compared with the current mode like any other value.
int toolModeOfCommand(int id) {
  switch (id) {
    case 10050: return 0;
    case 10051: return 1;
    case 10052: return 2;
    case 10053: return 8;
    case 10054: return 6;
    default: return -1;
  }
}

int requiredUserLevel(int id) {
  switch (id) {
    case 13001: return 1;
    case 10020: case 10021: case 13005: case 13006: case 16005: return 2;
    default: return 0;
  }
}

CommandUi commandUi(int id, const CommandContext& c) {
  CommandUi ui;
  switch (updateRuleOf(id)) {
    case UpdateRule::Tool:
      ui.checked = toolModeOfCommand(id) == c.ribbonToolMode;
      break;
    case UpdateRule::UndoRedo:
      // commandTop is the index of the last command in effect. With 3 commands, a top of 2 allows
      // undo but not redo (2 < 2 fails), and a top of 0 allows both.
      ui.enabled = id == 10070 ? c.commandTop >= 0 : c.commandTop < c.commandCount - 1;
      break;
    case UpdateRule::Selection:
      // 10403 works on the whole drawing and needs only some graph in it; the other ids with this
      // rule need a selection.
      ui.enabled = id == 10403 ? c.graphCount > 0 : c.selectedCount > 0;
      break;
    case UpdateRule::Level:
      ui.enabled = c.userLevel >= requiredUserLevel(id);
      break;
    case UpdateRule::DisplayFlag:
      // The DisplayFlag rule covers 10110 to 10115 only, so the index runs from 0 to 5; widening
      // that range needs as many more flags.
      ui.checked = c.displayFlags[static_cast<std::size_t>(id - 10110)];
      break;
    case UpdateRule::Teach:
    case UpdateRule::None:
      break;
  }
  // This test and the next can only switch a command off, so they come after the rule and never
  // re-enable what it disabled. The checked state is kept.
  if (c.machineBusy && heldWhileBusy(id)) ui.enabled = false;
  if (jobRefusalKey(id, c)) ui.enabled = false;
  return ui;
}

const wchar_t* teachCaptionKey(bool teachMode) { return teachMode ? L"UI_Btn_CloseTeach" : L"UI_Btn_OpenTeach"; }

// Gives the key of the hint for a command that cannot be used, or null when it can. An unwired
// command is reported first, whatever its state would be.
const wchar_t* disabledReasonKey(int id, const CommandContext& c, bool wired) {
  if (!wired) return L"Hint_Cmd_NotAvailable";
  if (commandUi(id, c).enabled) return nullptr;
  // The job's refusal names the way out: stop it first.
  if (const wchar_t* key = jobRefusalKey(id, c)) return key;
  // Comes after the job's refusal because both can hold at once, and before the rules: with
  // nothing selected and the machine moving, 10420 reports the movement, not the missing
  // selection.
  if (c.machineBusy && heldWhileBusy(id)) return L"Msg_SystemIsMoving_CannotExecuteCommand";
  // Here neither the job nor the movement is the cause, which leaves the three rules that set the
  // enabled state in commandUi. A new rule that disables commands needs a case here too, or its
  // commands are greyed without a reason.
  switch (updateRuleOf(id)) {
    case UpdateRule::UndoRedo: return id == 10070 ? L"Hint_Cmd_NothingToUndo" : L"Hint_Cmd_NothingToRedo";
    case UpdateRule::Selection: return id == 10403 ? L"Hint_Cmd_DrawingEmpty" : L"Hint_Cmd_NeedSelection";
    case UpdateRule::Level: return L"Hint_Cmd_NeedLevel";
    default: return nullptr;
  }
}
