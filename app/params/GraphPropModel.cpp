/*
 * Carries graph properties between a manager's selection and the panel's items, with propValues as
 * the record in between. create must run first, since refresh does nothing until the items exist.
 * refresh pulls the record from the manager, decides which rows show and may be edited, and copies
 * the values into the items. onPropertyChanged goes the other way: it checks one item, puts its
 * value in the record, sends the whole record to the manager and refreshes. One row number indexes
 * items_, rows_, propValues and propShown alike, so table order matters.
 */
#include "app/params/GraphPropModel.h"

#include <cmath>
#include <mutex>

#include "app/core/AppServices.h"
#include "app/core/ParaTables.h"
#include "app/core/SysParaHost.h"
#include "app/model/drawing/GraphManager.h"
#include "app/params/ParamDialogModel.h"
#include "shared/IoPorts.h"
#include "shared/ListText.h"

namespace {

constexpr int kRowZ = 2;  // axis index of z
constexpr int kDiPortChoices = 20;

std::wstring unitSuffix(const ParaDef& row) {
  if (row.type == kParaBool) return {};  // a switch has no unit (the lock row's "1" is none)
  switch (row.unitKind) {
    case kUnitMm: return L" (mm)";
    case kUnitDegree: return L" (\u00b0)";
    case kUnitPercent: return L" (%)";
    default: return row.unitText.empty() ? std::wstring() : L" (" + shownUnitText(row.unitText) + L")";
  }
}

}  // namespace

// Blank text passes before the split, so clearing the link row is not a format error.
bool isIntegerListText(const std::wstring& text) {
  if (text.find_first_not_of(L" \t") == std::wstring::npos) return true;
  for (std::wstring_view part : listtext::split(text, L',')) {
    int value = 0;
    if (!listtext::parseInt(part, value)) return false;
  }
  return true;
}

GraphPropModel::GraphPropModel(CGraphManager& manager, ParamDialogServices* services, std::function<void()> redraw)
    : manager_(manager), services_(services ? services : &promptDialogServices()), redraw_(std::move(redraw)) {
  propValues[GraphProp::IsLockRatio] = 1.0;
  propValues[GraphProp::Align] = 0.0;
}

void GraphPropModel::create() {
  buildProperties(getGraphPropTable(), 0, getGraphPropCount() - 1, false);
  const SysParaBlock* block = getSysParaBlock();
  // Bits 0 to 3 select axes and bits 8 to 11 select the first four rows. The fallback 0xF3F gives
  // 0xF for both, so without a block neither mask hides anything.
  const unsigned mask = block ? block->displayOptions.AttrMask : 0xF3Fu;
  axisRowMask = mask & 0xFu;
  headRowMask = (mask >> 8) & 0xFu;
}

// Row i of the table fills slot i, and the range is clipped to the slots there are. With keep set,
// the slots must already exist from an earlier build. rows_ points into the table, so the table
// must outlive the model.
void GraphPropModel::buildProperties(const ParaDef* table, int first, int last, bool keep) {
  if (!keep) {
    items_.assign(kGraphPropRows, GraphPropItem{});
    rows_.assign(kGraphPropRows, nullptr);
  }
  if (!table) return;
  const SysParaBlock* block = getSysParaBlock();
  for (int i = std::max(first, 0); i <= last && i < kGraphPropRows; ++i) {
    const ParaDef& row = table[i];
    GraphPropItem item;
    item.name = tr(row.labelKey) + unitSuffix(row);
    item.description = row.description;
    switch (row.type) {
      case kParaInt:
        item.kind = GraphPropKind::integer;
        break;
      case kParaDouble: {
        item.kind = GraphPropKind::real;
        double def = 0.0;
        if (parseParaNumber(row, row.defaultText, &def)) item.value = item.baseline = def;
        break;
      }
      case kParaText:
        item.kind = GraphPropKind::text;
        break;
      case kParaBool:
        item.kind = GraphPropKind::flag;
        break;
      case kParaEnum:
        item.kind = GraphPropKind::choice;
        for (int k = 0; k < row.optionCount; ++k) item.options.push_back(tr(row.options[k]));
        break;
      case kParaDi:
        item.kind = GraphPropKind::choice;
        item.options.push_back(tr(L"ph_IO_Close_Desc"));
        // The option index equals the port number: 0 is the closed entry and 1 to 19 are DI-1 to
        // DI-19.
        for (int port = 1; port < kDiPortChoices; ++port) {
          std::wstring text = L"DI-" + std::to_wstring(port);
          const std::wstring name = block ? getPortName(*block, port, 1) : std::wstring();
          if (!name.empty()) text += L" " + name;
          item.options.push_back(std::move(text));
        }
        item.selected = 1;
        break;
      default:
        // Without keep, the slot stays at kind none with a null row, which refresh and
        // onPropertyChanged both pass over.
        continue;  // no item
    }
    item.shown = false;
    items_[static_cast<size_t>(i)] = std::move(item);
    rows_[static_cast<size_t>(i)] = &row;
  }
}

// Without a parameter block nobody may edit.
bool GraphPropModel::userMayEdit() const {
  const SysParaBlock* block = getSysParaBlock();
  return block && block->soft.userLevel >= 1;
}

void GraphPropModel::refresh() {
  if (static_cast<int>(items_.size()) != getGraphPropCount()) return;
  ++revision_;
  // Remembered because fillGraphProperties writes into the same record; a lock that was on is put
  // back afterwards.
  const int lock = static_cast<int>(propValues[GraphProp::IsLockRatio]);
  propShown.fill(0);
  std::wstring linkText;
  bool selected = false;
  bool single = false;
  bool nodes = false;
  {
    // One lock spans all three reads, so values, count and layer kind describe the same selection.
    // It is released before redraw_ runs.
    std::lock_guard<std::mutex> guard(manager_.lock);
    selected = manager_.fillGraphProperties(propValues, propShown, linkText);
    single = manager_.selection.size() == 1;
    nodes = manager_.anyVisionOrNodeLayer(manager_.selection);
  }
  if (selected) {
    // Marked before the zeroing loop, so that the loop leaves the values of these three rows
    // alone.
    propShown[GraphProp::GraphTye] = propShown[GraphProp::IsLockRatio] = propShown[GraphProp::Align] = 1;
    for (int i = 0; i < kGraphPropRows; ++i) {
      if (!propShown[static_cast<size_t>(i)]) propValues[static_cast<size_t>(i)] = 0.0;
    }
    if (lock == 1) propValues[GraphProp::IsLockRatio] = 1.0;
  } else {
    propShown.fill(0);
  }
  // This comes after the zeroing, so a row masked here is only hidden: its value stays in the
  // record and still goes to the manager with the next edit.
  for (int j = 0; j < 4; ++j) {
    if (!(axisRowMask & (1u << j))) propShown[GraphProp::Coord_x + j] = propShown[GraphProp::Len_x + j] = 0;
    if (!(headRowMask & (1u << j))) propShown[static_cast<size_t>(j)] = 0;
  }
  const SysParaBlock* block = getSysParaBlock();
  const bool autoHeight = block && block->autoHeight.Enable;
  const bool autoUp = block && block->autoHeight.IsAutoUp;
  // The row needs auto height enabled without IsAutoUp, and a selection other than one lone vision
  // or node graph.
  if (!autoHeight || autoUp || (single && nodes)) propShown[GraphProp::UpZ] = 0;

  const bool operatorOnly = !userMayEdit();
  for (int i = 0; i < kGraphPropRows; ++i) {
    GraphPropItem& item = items_[static_cast<size_t>(i)];
    if (item.kind == GraphPropKind::none) continue;
    item.shown = propShown[static_cast<size_t>(i)] != 0;
    item.readOnly = i == GraphProp::GraphTye;
    if (item.kind == GraphPropKind::text) item.text = linkText;  // a hidden link row keeps no old text
    // With auto height on, the z position and z length are read-only unless the selection touches
    // a vision or node layer.
    if (autoHeight && !nodes && (i == GraphProp::Coord_x + kRowZ || i == GraphProp::Len_x + kRowZ)) item.readOnly = true;
    if (!item.shown) continue;
    const double v = propValues[static_cast<size_t>(i)];
    switch (item.kind) {
      case GraphPropKind::integer:
        item.value = item.baseline = std::isfinite(v) ? roundHalfAway(v) : 0;
        break;
      case GraphPropKind::real:
        item.value = item.baseline = v;
        break;
      case GraphPropKind::flag:
        item.flag = std::isfinite(v) && roundHalfAway(v) == 1;
        item.baseline = item.flag ? 1.0 : 0.0;
        break;
      case GraphPropKind::choice: {
        // An index outside the options keeps the previous choice: with 20 options, 25 changes
        // nothing.
        const int index = std::isfinite(v) ? roundHalfAway(v) : 0;
        if (index >= 0 && index < static_cast<int>(item.options.size())) item.selected = index;
        break;
      }
      case GraphPropKind::text:
      case GraphPropKind::none:
        break;
    }
    if (operatorOnly) item.readOnly = true;
  }
  if (redraw_) redraw_();
}

// Expects the new value to be in the item already. propValues changes only after the checks for
// that kind of item have passed.
GraphPropModel::Edit GraphPropModel::onPropertyChanged(int row) {
  if (row < 0 || row >= static_cast<int>(items_.size()) || !rows_[static_cast<size_t>(row)]) return Edit::ignored;
  GraphPropItem& item = items_[static_cast<size_t>(row)];
  if (item.kind == GraphPropKind::none || item.readOnly || !item.shown || !userMayEdit()) {
    ++revision_;  // the window shows the item's accepted value again
    return Edit::ignored;
  }
  ++revision_;
  const ParaDef& def = *rows_[static_cast<size_t>(row)];
  switch (item.kind) {
    case GraphPropKind::real:
    case GraphPropKind::integer: {
      // Truncation comes before the limit check, so 10.7 in an integer row with a maximum of 10 is
      // accepted as 10.
      const double v = item.kind == GraphPropKind::integer ? std::trunc(item.value) : item.value;
      // The finite test is needed because NaN compares false with both limits and would otherwise
      // pass.
      if (!std::isfinite(v) || v < def.minValue || v > def.maxValue) {
        item.value = item.baseline;
        return Edit::refused;
      }
      item.value = item.baseline = v;
      propValues[static_cast<size_t>(row)] = v;
      break;
    }
    case GraphPropKind::flag:
      propValues[static_cast<size_t>(row)] = item.flag ? 1.0 : 0.0;
      item.baseline = propValues[static_cast<size_t>(row)];
      break;
    case GraphPropKind::choice:
      if (item.selected < 0 || item.selected >= static_cast<int>(item.options.size())) return Edit::ignored;
      propValues[static_cast<size_t>(row)] = item.selected;
      break;
    case GraphPropKind::text:
      // The text has no place in propValues; it is passed to the manager separately below.
      // Rejected text stays in the item until a refresh replaces it.
      if (!isIntegerListText(item.text)) {
        services_->inform(tr(L"vhint_FormalError"));
        return Edit::formatError;
      }
      break;
    case GraphPropKind::none:
      return Edit::ignored;
  }
  if (row == GraphProp::Align) {
    refresh();
    return Edit::realigned;
  }
  if (row == GraphProp::IsLockRatio) return Edit::kept;

  // A double-station input the panel does not show (a selection with mixed inputs) is left as
  // each contour has it.
  GraphPropRecord record = propValues;
  // refresh zeroed the hidden row, and that 0 would go out as a real value. The -1 goes into the
  // copy only, so propValues is untouched.
  if (!propShown[GraphProp::D_WorkS]) record[GraphProp::D_WorkS] = -1.0;
  const std::wstring linkText = items_[GraphProp::LinkGraph].text;
  {
    // The scope must end before refresh, which takes the same non-recursive mutex.
    std::lock_guard<std::mutex> guard(manager_.lock);
    manager_.applyGraphProperties(record, linkText);
  }
  // Reading back shows what the selection holds after the manager has applied the record.
  refresh();
  return Edit::applied;
}
