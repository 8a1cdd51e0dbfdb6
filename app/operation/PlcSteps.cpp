/*
 * Puts PLC steps into words, checks where jump steps may stand, converts steps to and from the
 * user process form, and applies edited lists to the drawing. A text is made by choosing a
 * translated format by step type and filling it with the step's arguments. The two apply functions
 * first make sure that no job or simulation holds the drawing, then set the lists and hand the old
 * ones to an undo command. They take no lock themselves; the step panel calls them with the
 * drawing's lock held.
 */
#include "app/operation/PlcSteps.h"

#include <charconv>
#include <memory>

#include "app/core/AppServices.h"
#include "app/core/SysParaHost.h"
#include "app/core/TextFormat.h"
#include "app/model/Geometry.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/EditCmds.h"
#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/GraphManager.h"
#include "app/operation/MachineGate.h"
#include "shared/ParaDef.h"

namespace {

std::wstring intText(long long v) { return std::to_wstring(v); }

// The shortest text that reads back as the same number.
std::wstring realText(double v) {
  // The shortest form of a double needs far fewer than 64 characters.
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::wstring(buf, end) : L"?";
}

// "-" and the port's name, or nothing when it has none. kind 0 outputs, 1 inputs.
std::wstring namePart(int port, int kind) {
  const std::wstring name = getPortName(port, kind);
  return name.empty() ? std::wstring() : L"-" + name;
}

// Ports count from 1 and the table from 0: port 1 is AxisNames[0]. A port outside 1 to 8 shows as
// its number.
std::wstring axisName(int port) { return port >= 1 && port <= 8 ? AxisNames[port - 1] : intText(port); }

struct Keys {
  const wchar_t* shortKey;
  const wchar_t* longKey;
};

const Keys* keysOf(int type) {
  // The row number is the step's type code, so the order must not change, and a new type needs
  // both its row and a higher bound below. Any other code gives null, and describe then uses the
  // text for unknown steps.
  static const Keys keys[] = {
      {L"slpDes_Simple_OpenDO_x", L"slpDes_OpenDO_x"},
      {L"slpDes_Simple_CloseDO_x", L"slpDes_CloseDO_x"},
      {L"slpDes_Simple_Delay_x", L"slpDes_Delay_x"},
      {L"slpDes_Simple_WaitDI_x_Trigger", L"slpDes_WaitDI_x_Trigger"},
      {L"slpDes_Simple_WaitAdjust", L"slpDes_WaitAdjusNextPathPosition"},
      {L"slpDes_Simple_No_x_DI_Jump", L"slpDes_No_x_DI_Jump"},
      {L"slpDes_Simple_No_x_AxisVel", L"slpDes_Setting_x_AxisVel"},
      {L"slpDes_Simple_Setting_x_DAValue", L"slpDes_Setting_x_DAValue"},
  };
  return type >= 0 && type < 8 ? &keys[type] : nullptr;
}

// The arguments stand in the order in which the format texts take them. An unknown type yields its
// own code.
std::vector<std::wstring> argsOf(const PlcNode& n, bool shortForm) {
  switch (n.type) {
    case CPlcNodeEditType::OpenIO:
    case CPlcNodeEditType::CloseIO:
      return {intText(n.port), namePart(n.port, 0)};
    case CPlcNodeEditType::Delay:
      // The short text rounds to a whole number: 199.6 shows as 200 there and as 199.6 in the long
      // text.
      return {shortForm ? intText(roundHalfAway(n.value)) : realText(n.value)};
    case CPlcNodeEditType::WaitDI:
    case CPlcNodeEditType::WaitAdjustPos:
    case CPlcNodeEditType::Select:
      return {intText(n.port), namePart(n.port, 1)};
    case CPlcNodeEditType::SetAxisVel:
      return {axisName(n.port), realText(n.value)};
    case CPlcNodeEditType::SetDA:
      // The short form folds its numbers: port 3 shows as 1, and a value of 50 stays 50 because
      // the remainder by 101 leaves 0 to 100 as they are.
      if (shortForm) return {intText(n.port % 2), intText(roundHalfAway(n.value) % 101)};
      return {intText(n.port), realText(n.value)};
    default:
      return {intText(n.type)};
  }
}

std::wstring describe(const PlcNode& n, bool shortForm) {
  const Keys* keys = keysOf(n.type);
  const std::wstring format = keys ? tr(shortForm ? keys->shortKey : keys->longKey) : tr(L"slpDes_UnknownStep_x");
  return fillTextFormat(format, argsOf(n, shortForm));
}

}  // namespace

std::vector<std::wstring> plcNodeShortArgs(const PlcNode& node) { return argsOf(node, true); }
std::vector<std::wstring> plcNodeLongArgs(const PlcNode& node) { return argsOf(node, false); }
std::wstring describePlcNodeShort(const PlcNode& node) { return describe(node, true); }
std::wstring describePlcNodeLong(const PlcNode& node) { return describe(node, false); }

// Returns the text key of the first breach, or null when the list is fine. A jump is accepted just
// as the first step of a contour's head list: jump then delay passes, delay then jump does not.
// Two jumps cannot pass either, since the second one is not first.
const wchar_t* checkSelectPlacement(const std::vector<PlcNode>& list, PlcListKind kind) {
  for (size_t k = 0; k < list.size(); ++k) {
    if (list[k].type != CPlcNodeEditType::Select) continue;
    if (kind != PlcListKind::ContourHead) return L"slp_msg_DonotAcceptJumpCmd";
    if (k > 0) return L"slp_msg_CnnotPutJumpCmdGraphFrist";
  }
  return nullptr;
}

const wchar_t* plcListModeTitleKey(PlcListMode mode) {
  // The rows follow the numbers of PlcListMode, so both must change together. A mode outside the
  // table gets an empty key.
  static const wchar_t* const keys[kPlcListModeCount] = {
      L"slp_title_SingleCtHead", L"slp_title_SingleCtTail", L"slp_title_MuitiCtHead", L"slp_title_MuitiCtTail",
      L"slp_title_TheFirst",     L"slp_title_TheLast",      L"slp_title_UserDefindDIProcess",
  };
  const int m = static_cast<int>(mode);
  return m >= 0 && m < kPlcListModeCount ? keys[m] : L"";
}

// One or several contours makes no difference to the placement rules, so those modes share a kind.
// A mode not named here counts as a user process.
PlcListKind plcListKindOf(PlcListMode mode) {
  switch (mode) {
    case PlcListMode::SingleContourHead:
    case PlcListMode::MultiContourHead: return PlcListKind::ContourHead;
    case PlcListMode::SingleContourTail:
    case PlcListMode::MultiContourTail: return PlcListKind::ContourTail;
    case PlcListMode::GlobalHead: return PlcListKind::GlobalHead;
    case PlcListMode::GlobalTail: return PlcListKind::GlobalTail;
    default: return PlcListKind::UserProcess;
  }
}

std::vector<PlcNode> processStepsToNodes(const std::vector<UserDiProcessStep>& steps) {
  std::vector<PlcNode> nodes;
  nodes.reserve(steps.size());
  // A process step has one number, which goes into both port and value, since it is not known here
  // which of them the step type uses. 5.0 becomes port 5 and value 5.0.
  for (const UserDiProcessStep& s : steps) nodes.push_back({s.code, roundHalfAway(s.value), s.value, 0.0});
  return nodes;
}

std::vector<UserDiProcessStep> nodesToProcessSteps(const std::vector<PlcNode>& nodes) {
  std::vector<UserDiProcessStep> steps;
  steps.reserve(nodes.size());
  for (const PlcNode& n : nodes) {
    // Opening and closing an output take the number from the port, other steps from the value. An
    // open step on port 5 is stored as 5.0, which processStepsToNodes turns into port 5 again.
    const bool output = n.type == CPlcNodeEditType::OpenIO || n.type == CPlcNodeEditType::CloseIO;
    steps.push_back({n.type, output ? static_cast<double>(n.port) : n.value});
  }
  return steps;
}

namespace {

// A job computes from the drawing, or one under way (a pause too) or a simulation holds it.
bool drawingBusy(const CCmdDeque& store) {
  const SysParaBlock* block = getSysParaBlock();
  // Without a parameter block just the store's own job lock counts.
  return store.jobLocked() || (block && drawingHeldKey(*block));
}

}  // namespace

// The lists belong to the contours by position. False means that nothing was touched: the tests
// come before the first change. True also covers an edit that altered nothing.
bool applyContourPlcEdit(const std::vector<CGlyContour*>& contours, const std::vector<std::vector<PlcNode>>& heads,
                         const std::vector<std::vector<PlcNode>>& tails) {
  CCmdDeque& store = getCmdDeque();
  if (drawingBusy(store) || heads.size() != contours.size() || tails.size() != contours.size()) return false;
  auto cmd = std::make_unique<CPlcNodePropCmd>();
  for (size_t i = 0; i < contours.size(); ++i) {
    CGlyContour* c = contours[i];
    if (!c) continue;
    // Real copies are needed, as the lines below overwrite the contour's lists.
    const std::vector<PlcNode> oldHead = c->headPlcNodes();
    const std::vector<PlcNode> oldTail = c->tailPlcNodes();
    c->extras().headPlcNodes = heads[i];
    c->extras().tailPlcNodes = tails[i];
    // Comes after both lists are set, so that it judges the new contents and not the old.
    c->dropEmptyExtras();
    cmd->addContour(c, oldHead, oldTail);
  }
  // An edit that left the lists as they were adds no undo step.
  if (!cmd->contours.empty() && cmd->isChanged()) store.push(std::move(cmd));
  return true;
}

bool applyGlobalPlcEdit(CGraphManager& manager, const std::vector<PlcNode>& head, const std::vector<PlcNode>& tail) {
  CCmdDeque& store = getCmdDeque();
  if (drawingBusy(store)) return false;
  auto cmd = std::make_unique<CGlobalPlcNodePropCmd>(manager);
  const std::vector<PlcNode> oldHead = manager.headPlcNodes;
  const std::vector<PlcNode> oldTail = manager.tailPlcNodes;
  // The panel passes the manager's own list for the side it leaves alone; assigning that list to
  // itself changes nothing.
  manager.headPlcNodes = head;
  manager.tailPlcNodes = tail;
  cmd->record(oldHead, oldTail);
  // Pushed without a test for a change, so a global edit that alters nothing still adds an undo
  // step.
  store.push(std::move(cmd));
  return true;
}
