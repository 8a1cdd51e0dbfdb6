/*
 * Edits PLC steps at two levels: a dialog model that works on one step in node_, and a list model
 * that obtains each new or changed step through its editStep callback. In the dialog, setNode must
 * come before open, which builds the items and fills those of the step's kind. An edit goes first
 * into an item through selectOption or setNumber; onPropertyChanged then carries it into node_ and
 * writes the accepted number back. The list model keeps its rows and selection in step, and its OK
 * tests where select steps stand.
 */
#include "app/params/PlcStepModels.h"

#include <algorithm>
#include <cmath>

#include "app/core/AppServices.h"
#include "app/core/SysParaHost.h"
#include "app/core/TextFormat.h"
#include "app/model/Geometry.h"
#include "shared/ParaDef.h"

namespace {

// The position in this table is the step's type number: showForType indexes it with node_.type,
// and onPropertyChanged stores the chosen position as the type. SetDA must stay last, because
// hiding it just shortens the list by one.
constexpr const wchar_t* kKindKeys[] = {
    L"plcNodePara_type_OpenIO", L"plcNodePara_type_CloseIO",       L"plcNodePara_type_delay",
    L"plcNodePara_type_waitDI", L"plcNodePara_type_waitAdjustPos", L"plcNodePara_type_Select",
    L"plcNodePara_type_SetAxisVel", L"plcNodePara_type_SetDA",
};
constexpr int kKindCount = 8;
// A WaitDI step keeps its trigger as the position in this table, held in node_.value, so
// reordering the rows would change the meaning of existing steps.
constexpr const wchar_t* kTriggerKeys[] = {
    L"plcNodePara_DITrigType_RiseEdge", L"plcNodePara_DITrigType_FallEdge", L"plcNodePara_DITrigType_HighLevel",
    L"plcNodePara_DITrigType_LowLevel",
};
constexpr int kStepPorts = 20;  // the port lists' fixed length, whatever the machine has
constexpr int kStepAxes = 4;
constexpr int kStepDaPorts = 2;

// "n" and "-name" where the port has a name; kind 0 outputs, 1 inputs.
std::vector<std::wstring> portOptions(int kind) {
  std::vector<std::wstring> out;
  for (int n = 1; n <= kStepPorts; ++n) {
    const std::wstring name = getPortName(n, kind);
    out.push_back(std::to_wstring(n) + (name.empty() ? std::wstring() : L"-" + name));
  }
  return out;
}

// Without a parameter block the default counts are used; they are static so that the returned
// reference stays valid.
const PortCounts& portCounts() {
  static const PortCounts fallback;
  const SysParaBlock* b = getSysParaBlock();
  return b ? b->portCounts : fallback;
}

}  // namespace

// ---- Step dialog ----

PlcStepDialogModel::PlcStepDialogModel(std::wstring title, bool hideAnalogue, bool processStep,
                                       ParamDialogServices* services)
    : ParamDialogModel(services),
      title_(title.empty() ? tr(L"UI_Title_BasicProcessParaConfig") : std::move(title)),
      hideAnalogue_(hideAnalogue),
      kindCount_(processStep ? CPlcNodeEditType::Delay + 1 : (hideAnalogue ? kKindCount - 1 : kKindCount)) {}

// Only the type is replaced: an analogue step on port 2 enters as OpenIO still holding port 2 and
// its old value.
void PlcStepDialogModel::setNode(const PlcNode& node) {
  node_ = node;
  if (hideAnalogue_ && node_.type >= CPlcNodeEditType::SetDA) node_.type = CPlcNodeEditType::OpenIO;
}

void PlcStepDialogModel::open() {
  // Item ids are indexes into this list, so it gets its full length before any item is filled.
  // Until then it is empty and showForType does nothing.
  items_.assign(kStepItemCount, PlcStepItem());
  auto choice = [this](int id, const wchar_t* label, std::vector<std::wstring> options) {
    PlcStepItem& it = items_[id];
    it.label = tr(label);
    it.choice = true;
    it.options = std::move(options);
    it.selected = 0;
    it.text = it.options.empty() ? std::wstring() : it.options.front();
  };
  auto number = [this](int id, const wchar_t* label, double initial, bool integer) {
    PlcStepItem& it = items_[id];
    it.label = tr(label);
    it.integer = integer;
    it.number = initial;
  };
  std::vector<std::wstring> kinds;
  for (int k = 0; k < kindCount_; ++k) kinds.push_back(tr(kKindKeys[k]));
  choice(kStepKind, L"plcNodePara_type", std::move(kinds));
  choice(kStepDoPort, L"plcNodePara_DOPort", portOptions(0));
  choice(kStepDiPort, L"plcNodePara_DIPort", portOptions(1));
  std::vector<std::wstring> triggers;
  for (const wchar_t* key : kTriggerKeys) triggers.push_back(tr(key));
  choice(kStepTrigger, L"plcNodePara_DITrigType", std::move(triggers));
  choice(kStepAxis, L"plcNodePara_AxisPort", {AxisNames, AxisNames + kStepAxes});
  std::vector<std::wstring> daPorts;
  for (int n = 1; n <= kStepDaPorts; ++n) daPorts.push_back(std::to_wstring(n));
  choice(kStepDaPort, L"plcNodePara_DAPort", std::move(daPorts));
  // These starting numbers stay hidden: show() overwrites an item's number from node_.value at the
  // moment it makes the item visible.
  number(kStepDelay, L"plcNodePara_delay", 100, true);
  number(kStepLevel, L"plcNodePara_percent", 50, true);
  number(kStepAxisSpeed, L"plcNodePara_AxisVel", 5000.0, false);
  showForType();
}

// The id is used unchecked here; callers pass a constant or test it first. Only the item changes,
// not node_.
void PlcStepDialogModel::select(int id, int option) {
  PlcStepItem& it = items_[id];
  if (option >= 0 && option < static_cast<int>(it.options.size())) {
    it.selected = option;
    it.text = it.options[option];
  } else {
    // A value without an option (port 0 of a new step, a trigger the step does not hold)
    // shows nothing rather than a choice the step does not have.
    it.selected = -1;
    it.text.clear();
  }
}

void PlcStepDialogModel::show(int id, double number) {
  items_[id].number = number;
  items_[id].shown = true;
}

void PlcStepDialogModel::showForType() {
  if (items_.empty()) return;
  for (PlcStepItem& it : items_) it.shown = false;
  PlcStepItem& kind = items_[kStepKind];
  kind.shown = true;
  // A process step dialog offers types 0 to 2, so a step of type 3 falls to the else branch and
  // shows its translated name, while type 9 is in no table and shows its number.
  if (node_.type >= 0 && node_.type < kindCount_) {
    select(kStepKind, node_.type);
  } else {
    // A kind this dialog does not offer is shown by name and kept as it is.
    kind.selected = -1;
    kind.text = node_.type >= 0 && node_.type < kKindCount
                    ? tr(kKindKeys[node_.type])
                    : fillTextFormat(tr(L"slpDes_UnknownStep_x"), {std::to_wstring(node_.type)});
    return;
  }
  const PortCounts& counts = portCounts();
  switch (node_.type) {
    case CPlcNodeEditType::OpenIO:
    case CPlcNodeEditType::CloseIO:
      // Only the upper end is limited, and in the step itself, even if the user edits nothing.
      // With 8 outputs, port 12 becomes 8 and option 7 is selected; port 0 stays 0, asks for
      // option -1 and shows blank.
      node_.port = std::min<int>(node_.port, counts.doPortCount);
      select(kStepDoPort, node_.port - 1);
      items_[kStepDoPort].shown = true;
      break;
    case CPlcNodeEditType::Delay:
      // Rounding affects only the display; node_.value keeps its fraction until the item is
      // edited.
      show(kStepDelay, roundHalfAway(node_.value));
      break;
    case CPlcNodeEditType::WaitDI:
    case CPlcNodeEditType::WaitAdjustPos:
    case CPlcNodeEditType::Select:
      // The three kinds share the input list, but only WaitDI reads its value as a trigger.
      if (node_.type == CPlcNodeEditType::WaitDI) {
        select(kStepTrigger, roundHalfAway(node_.value));
        items_[kStepTrigger].shown = true;
      }
      node_.port = std::min<int>(node_.port, counts.diPortCount);
      select(kStepDiPort, node_.port - 1);
      items_[kStepDiPort].shown = true;
      break;
    case CPlcNodeEditType::SetAxisVel:
      // Axes are limited by the fixed list length, not by the machine's port counts.
      node_.port = std::min(node_.port, kStepAxes);
      select(kStepAxis, node_.port - 1);
      items_[kStepAxis].shown = true;
      show(kStepAxisSpeed, node_.value);
      break;
    case CPlcNodeEditType::SetDA:
      node_.port = std::min<int>(node_.port, counts.daPortCount);
      select(kStepDaPort, node_.port - 1);
      items_[kStepDaPort].shown = true;
      show(kStepLevel, roundHalfAway(node_.value));
      break;
    default:
      break;
  }
}

// Changes the item alone; the step follows in onPropertyChanged. An option out of range clears the
// selection, and onPropertyChanged then leaves the step as it was.
void PlcStepDialogModel::selectOption(int id, int option) {
  if (id < 0 || id >= static_cast<int>(items_.size()) || !items_[id].choice) return;
  select(id, option);
}

void PlcStepDialogModel::setNumber(int id, double value) {
  if (id < 0 || id >= static_cast<int>(items_.size()) || items_[id].choice) return;
  items_[id].number = value;
}

ParamDialogModel::Close PlcStepDialogModel::ok() {
  // A kind outside the offered ones passes OK without a port test, since the dialog has shown no
  // item in which a port could be chosen.
  const bool offered = node_.type >= 0 && node_.type < kindCount_;
  const bool needsPort = node_.type != CPlcNodeEditType::Delay;
  if (offered && needsPort && node_.port < 1) {
    services().inform(tr(L"plcNodePara_Msg_ChoosePort"));
    return Close::stay;
  }
  return Close::ok;
}

int PlcStepDialogModel::takeInteger(int id) const { return roundHalfAway(items_[id].number); }

void PlcStepDialogModel::onPropertyChanged(int id) {
  if (id < 0 || id >= static_cast<int>(items_.size())) return;
  const PlcStepItem& it = items_[id];
  switch (id) {
    case kStepKind:
      if (it.selected < 0) return;
      node_.type = it.selected;
      showForType();  // port and value stay: the next kind's items start from them
      return;
    case kStepDoPort:
    case kStepDiPort:
    case kStepAxis:
    case kStepDaPort:
      // Options count from 0 and ports from 1, so option 0 stores port 1.
      if (it.selected >= 0) node_.port = it.selected + 1;
      return;
    case kStepTrigger:
      if (it.selected >= 0) node_.value = it.selected;
      return;
    case kStepLevel: {
      const int n = takeInteger(id);
      // An entry of 150 becomes 100 and -5 becomes 0, but 10000 leaves the step alone. The next
      // line then puts the step's own value back into the item, so an ignored entry disappears
      // from view.
      if (n < kIgnoredLevel) node_.value = std::clamp(n, 0, 100);
      items_[id].number = roundHalfAway(node_.value);
      return;
    }
    case kStepDelay:
      // Delays have no ignored range: 400000 becomes 300000 and a negative entry becomes 0.
      node_.value = std::clamp(takeInteger(id), 0, kMaxDelayMs);
      items_[id].number = roundHalfAway(node_.value);
      return;
    case kStepAxisSpeed: {
      const double x = it.number;
      // An entry of 9000 becomes 8000 and -9000 becomes -8000, while 999998 or beyond in either
      // direction is ignored. NaN fails both comparisons and is ignored too.
      if (x > -kIgnoredAxisSpeed && x < kIgnoredAxisSpeed) node_.value = std::clamp(x, -kMaxAxisSpeed, kMaxAxisSpeed);
      items_[id].number = node_.value;
      return;
    }
    default:
      return;
  }
}

// ---- List editor ----

PlcListEditorModel::PlcListEditorModel(PlcListMode mode, bool hideAnalogue, ParamDialogServices* services)
    : ParamDialogModel(services), mode_(mode), hideAnalogue_(hideAnalogue), readOnly_(block().soft.userLevel < 1) {}

void PlcListEditorModel::setNodes(std::vector<PlcNode> nodes) {
  nodes_ = std::move(nodes);
  // A row number chosen in the previous list means nothing in the new one.
  selected_ = -1;
}

std::wstring PlcListEditorModel::title() const { return tr(plcListModeTitleKey(mode_)); }

std::vector<std::wstring> PlcListEditorModel::rowTexts() const {
  std::vector<std::wstring> rows;
  rows.reserve(nodes_.size());
  for (const PlcNode& n : nodes_) rows.push_back(describePlcNodeLong(n));
  return rows;
}

void PlcListEditorModel::select(int row) {
  // Keeps selected_ either -1 or a valid row, which insert and buttons rely on.
  selected_ = row >= 0 && row < static_cast<int>(nodes_.size()) ? row : -1;
}

PlcListEditorModel::Buttons PlcListEditorModel::buttons() const {
  Buttons b;
  if (readOnly_) return b;
  const bool any = !nodes_.empty();
  const bool row = selected_ >= 0;
  // An empty list has no row to select, so inserting is allowed there without one; otherwise a row
  // must mark the place.
  b.insertBefore = b.insertAfter = !any || row;
  b.modify = b.remove = any && row;
  return b;
}

bool PlcListEditorModel::insert(bool after) {
  if (readOnly_ || !editStep) return false;
  const int n = static_cast<int>(nodes_.size());
  int index = 0;
  if (n > 0) {
    if (selected_ < 0) return false;
    // With row 1 selected, inserting before gives index 1 and inserting after gives index 2. An
    // empty list skips this and uses index 0.
    index = std::min(after ? selected_ + 1 : selected_, n);
  }
  // The dialog starts from a default step, and the list is touched only once a step comes back, so
  // cancelling changes neither rows nor selection.
  const std::optional<PlcNode> step = editStep(tr(after ? L"slp_Btn_InsertNext" : L"slp_Btn_InsertPerv"), PlcNode{});
  if (!step) return false;
  nodes_.insert(nodes_.begin() + index, *step);
  selected_ = index;
  return true;
}

bool PlcListEditorModel::modify() {
  if (readOnly_ || !editStep || selected_ < 0 || selected_ >= static_cast<int>(nodes_.size())) return false;
  const std::optional<PlcNode> step = editStep(tr(L"slp_Btn_Modify"), nodes_[selected_]);
  if (!step) return false;
  // The row is replaced whole and stays selected.
  nodes_[selected_] = *step;
  return true;
}

bool PlcListEditorModel::remove() {
  const int n = static_cast<int>(nodes_.size());
  if (readOnly_ || selected_ < 0 || selected_ >= n) return false;
  if (!services().confirm(tr(L"slp_msg_SureDeleteProcess"), tr(L"UI_Btn_Yes"), tr(L"UI_Btn_No"))) return false;
  const int p = selected_;
  nodes_.erase(nodes_.begin() + p);
  // Here n is the size before the erase. Of three rows, deleting row 2 selects row 1, while
  // deleting row 0 keeps index 0, now the following step.
  selected_ = p == n - 1 ? n - 2 : p;  // -1 once the list is empty
  return true;
}

ParamDialogModel::Close PlcListEditorModel::ok() {
  // A null result means the placement is accepted; otherwise it is the key of the message to show.
  if (const wchar_t* refusal = checkSelectPlacement(nodes_, plcListKindOf(mode_))) {
    services().inform(tr(refusal));
    return Close::stay;
  }
  return Close::ok;
}
