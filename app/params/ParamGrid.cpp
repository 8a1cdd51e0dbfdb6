/*
 * Turns parameter-table rows into list items and carries values between those items and the
 * parameter block. buildItems creates items with default values, refreshValues then loads the
 * stored ones, and an edit goes into the item first and reaches the block through applyPropValue.
 * An item's id is its index in items_, and the key maps lead from a row key to its first row and
 * item. Changes to what a list shows are queued by touch and drained per list by takeChanged.
 * Numbers in real items are in display units, while range checks on write-back use stored units.
 */
#include "app/params/ParamGrid.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>

#include "app/core/AppServices.h"
#include "app/core/ParaTables.h"
#include "shared/IoPorts.h"
#include "shared/SysParaBlock.h"

// A sign counts after skipped letters too: "A-5" gives -5, while the second '-' in "-5-3" is
// skipped and the result is -53.
int textToInt(std::wstring_view text) {
  bool negative = false;
  bool collected = false;  // a digit or the sign was taken
  long long value = 0;
  bool saturated = false;
  for (wchar_t c : text) {
    if (c >= L'0' && c <= L'9') {
      collected = true;
      if (!saturated) {
        value = value * 10 + (c - L'0');
        // INT_MAX + 1 is still let through because it is the magnitude of INT_MIN. Beyond it the
        // digits are no longer added, which keeps the long long from overflowing on a long entry.
        // "2147483648" therefore ends as INT_MAX and "-2147483648" as INT_MIN.
        if (value > static_cast<long long>(INT_MAX) + 1) saturated = true;
      }
    } else if (c == L'-' && !collected) {
      negative = true;
      collected = true;
    }
  }
  if (negative) {
    if (saturated || value > static_cast<long long>(INT_MAX) + 1) return INT_MIN;
    return static_cast<int>(-value);
  }
  if (saturated || value > INT_MAX) return INT_MAX;
  return static_cast<int>(value);
}

bool ParamItem::isPort() const {
  return row && row->type >= kParaDo && row->type <= kParaCom;
}

// Compares texts, so of two options with the same translation the first is reported.
int ParamItem::selectedOption() const {
  for (size_t i = 0; i < options.size(); ++i) {
    if (options[i] == text) return static_cast<int>(i);
  }
  return -1;
}

// "A..B" gives "A" and "B": the second dot finds an empty piece and adds nothing. The clear after
// the move is needed because a moved-from string has no defined content.
std::vector<std::wstring> splitCaption(const std::wstring& caption) {
  std::vector<std::wstring> pieces;
  std::wstring piece;
  for (wchar_t c : caption) {
    if (c == L'.') {
      if (!piece.empty()) pieces.push_back(std::move(piece));
      piece.clear();
    } else {
      piece.push_back(c);
    }
  }
  if (!piece.empty()) pieces.push_back(std::move(piece));
  return pieces;
}

// A third piece is dropped: "Speed.Cut.Max" gives "Cut". "Speed." has a single piece, so the whole
// caption comes back, dot included.
std::wstring captionItemName(const std::wstring& caption) {
  const std::vector<std::wstring> pieces = splitCaption(caption);
  return pieces.size() >= 2 ? pieces[1] : caption;
}

namespace {

// The target must be non-null and point to an int; enumeration and port rows are read through it
// as well as int rows.
int intTarget(const ParaDef& row) { return *static_cast<const int*>(row.target); }

// The int limited to the row's limits, a limit used in its place truncated toward zero.
int limitedInt(const ParaDef& row, int v) {
  // The limits are doubles, so with a maximum of 10.7 a value of 11 becomes 10, and with a minimum
  // of 0.5 a value of 0 stays 0.
  if (v < row.minValue) return static_cast<int>(std::trunc(row.minValue));
  if (v > row.maxValue) return static_cast<int>(std::trunc(row.maxValue));
  return v;
}

double limitedReal(const ParaDef& row, double v) {
  if (v < row.minValue) return row.minValue;
  if (v > row.maxValue) return row.maxValue;
  return v;
}

// Relies on the port types lying together in ParaType, from kParaDo to kParaCom; ParamItem::isPort
// uses the same range. A new port type has to go between them.
bool isPortType(ParaType type) { return type >= kParaDo && type <= kParaCom; }

}  // namespace

// The block is not owned and must outlive the grid. An empty error log is allowed; lines are then
// dropped.
ParamGrid::ParamGrid(SysParaBlock& block, ErrorLog errorLog)
    : block_(&block), errorLog_(std::move(errorLog)) {}

void ParamGrid::logError(const std::wstring& line) const {
  if (errorLog_) errorLog_(line);
}

// lists_ and changed_ grow together, since one list index addresses both.
int ParamGrid::addList() {
  lists_.emplace_back();
  changed_.emplace_back();
  return static_cast<int>(lists_.size()) - 1;
}

// The flags and the queued ids must go with the items: both refer to item ids, which are handed
// out anew from 0.
void ParamGrid::reset() {
  items_.clear();
  changedFlag_.clear();
  rowsByKey_.clear();
  itemsByKey_.clear();
  for (ParamList& list : lists_) list = ParamList{};
  for (std::vector<int>& changed : changed_) changed.clear();
}

// Items are hidden, not erased, because erasing would shift the ids of those behind them.
void ParamGrid::clearList(int list) {
  for (int id : lists_.at(list).items) mut(id).shown = false;
  lists_.at(list) = ParamList{};
  changed_.at(list).clear();
}

bool ParamGrid::groupShown(int list, int group) const {
  for (int id : lists_.at(list).groups.at(static_cast<size_t>(group)).items)
    if (items_[static_cast<size_t>(id)].shown) return true;
  return false;
}

// The flag keeps an id from being queued twice: an item that gets a new value and is then disabled
// is reported once. The queue keeps the order of first changes.
void ParamGrid::touch(int id) {
  if (changedFlag_.at(id)) return;
  changedFlag_[id] = 1;
  changed_.at(items_[id].list).push_back(id);
}

// Clearing the flags lets the same items be queued again; without it their later changes would go
// unreported.
std::vector<int> ParamGrid::takeChanged(int list) {
  std::vector<int> out;
  out.swap(changed_.at(list));
  for (int id : out) changedFlag_[id] = 0;
  return out;
}

// The caller must keep first and last inside the table, as the indexes are not checked. The items
// start with the rows' defaults; showRow replaces them with the stored values for rows that have a
// target.
void ParamGrid::buildItems(int list, const ParaDef* table, int first, int last, bool append) {
  if (list < 0 || list >= listCount() || !table) return;
  if (!append) clearList(list);
  ParamList& target = lists_[list];
  const SysParaBlock& b = *block_;
  const bool keypadOn = b.displayOptions.numKeyboardForEdit;
  std::wstring currentGroup;
  bool haveGroup = false;
  for (int index = first; index <= last; ++index) {
    const ParaDef& row = table[index];
    const std::wstring caption = paraCaption(row, b.work.speedUnit, b.work.accUnit);
    const std::vector<std::wstring> pieces = splitCaption(caption);
    // A caption without exactly two pieces is logged, but its row still gets an item.
    if (pieces.size() != 2) logError(caption);
    std::wstring groupName = pieces.empty() ? std::wstring() : pieces[0];
    std::wstring name = pieces.size() >= 2 ? pieces[1] : caption;
    // A row without a group part joins the group of the row before it: "Speed.Max" followed by
    // "Min" puts both under "Speed". The memory starts empty in each call, so an appended run does
    // not continue the last group of the previous one.
    if (pieces.size() < 2) groupName = haveGroup ? currentGroup : std::wstring();

    ParamItem item;
    item.row = &row;
    item.key = row.key;
    item.name = std::move(name);
    item.description = row.description;
    double def = 0.0;
    const bool numeric = row.type != kParaText;
    if (numeric && !parseParaNumber(row, row.defaultText, &def)) {
      logError(row.key + L": default \"" + row.defaultText + L"\" is not a number");
      def = 0.0;
    }
    switch (row.type) {
      case kParaInt:
        item.kind = ParamValueKind::integer;
        // original is set along with number so that a refused entry has a value to return to even
        // before the first refresh.
        item.number = item.original = static_cast<int>(def);
        item.keypad = keypadOn;
        break;
      case kParaDouble:
      case kParaPulse:
        item.kind = ParamValueKind::real;
        item.number = item.original = def;
        item.keypad = keypadOn;
        break;
      case kParaText:
        item.kind = ParamValueKind::text;
        item.text = row.defaultText;
        break;
      case kParaBool:
        item.kind = ParamValueKind::flag;
        item.flag = static_cast<int>(def) != 0;
        break;
      case kParaEnum: {
        item.kind = ParamValueKind::choice;
        for (int k = 0; k < row.optionCount; ++k) item.options.push_back(tr(row.options[k]));
        const int selected = static_cast<int>(def);
        // A default outside the options falls back to the first one, so the item shows a real
        // choice whenever the row has options.
        if (selected >= 0 && selected < static_cast<int>(item.options.size())) {
          item.text = item.options[selected];
        } else if (!item.options.empty()) {
          item.text = item.options[0];
        }
        break;
      }
      default:
        // The continue goes on to the next row, not just out of the switch, so a skipped row uses
        // no id and creates no group.
        if (!isPortType(row.type)) continue;  // no item for other types
        item.kind = ParamValueKind::choice;
        // A placeholder: showRow sets the real port text and rebuildPortOptions the real choices.
        item.text = L"0";
        item.options = {L"0"};
        break;
    }

    // A row joins the group of its name where the list has one already (one heading per name,
    // also for rows of a group that are not consecutive in the table).
    int group = -1;
    for (size_t g = 0; g < target.groups.size(); ++g) {
      if (target.groups[g].name == groupName) group = static_cast<int>(g);
    }
    if (group < 0) {
      target.groups.push_back({groupName, {}});
      group = static_cast<int>(target.groups.size()) - 1;
    }
    currentGroup = groupName;
    haveGroup = true;
    // The id has to equal the position the item gets in items_, so it is taken before the push.
    // items_ and changedFlag_ must grow in step.
    item.id = static_cast<int>(items_.size());
    item.list = list;
    item.group = group;
    target.groups[static_cast<size_t>(group)].items.push_back(item.id);
    target.items.push_back(item.id);
    // emplace does not overwrite, so building the same rows again leaves their keys on the earlier
    // items unless reset() was called first. Key and id are read here, before the item is moved
    // away.
    rowsByKey_.emplace(item.key, &row);
    itemsByKey_.emplace(item.key, item.id);
    items_.push_back(std::move(item));
    changedFlag_.push_back(0);
  }
}

// A missing key still empties the list when append is false, so the rows of an earlier build do
// not stay on view.
bool ParamGrid::buildRange(int list, const ParaDef* table,
                           const std::map<std::wstring, int, std::less<>>& keys,
                           std::wstring_view firstKey, std::wstring_view lastKey, bool append) {
  const int first = findParaIndex(keys, firstKey);
  const int last = findParaIndex(keys, lastKey);
  if (first < 0 || last < 0) {
    logError(L"parameter key missing: " + std::wstring(first < 0 ? firstKey : lastKey));
    if (!append && list >= 0 && list < listCount()) clearList(list);
    return false;
  }
  buildItems(list, table, first, last, append);
  // With the keys in reverse order buildItems adds nothing, and the result is false without a log
  // line.
  return first <= last;
}

// The row's type must match what its target points to, since the casts rely on it. Limiting
// affects the item alone: with limits 1 to 100, a stored 250 shows as 100 and the block keeps 250.
// The item is queued even when its value is the same as before.
void ParamGrid::showRow(ParamItem& item, const ParaDef& row) {
  if (!row.target) return;
  const SysParaBlock& b = *block_;
  switch (row.type) {
    case kParaInt:
      item.number = item.original = limitedInt(row, intTarget(row));
      break;
    case kParaDouble:
    case kParaPulse: {
      // Limited before the conversion, because the row's limits are in stored units.
      const double stored = limitedReal(row, *static_cast<const double*>(row.target));
      item.number = item.original = toParaDisplay(row, stored, b.work.speedUnit, b.work.accUnit);
      break;
    }
    case kParaText:
      item.text = *static_cast<const std::wstring*>(row.target);
      break;
    case kParaBool:
      item.flag = *static_cast<const bool*>(row.target);
      break;
    case kParaEnum: {
      const int index = limitedInt(row, intTarget(row));
      // An index that has no option leaves the text as it was.
      if (index >= 0 && index < static_cast<int>(item.options.size())) item.text = item.options[index];
      break;
    }
    default:
      if (isPortType(row.type)) item.text = portText(row.type, limitedInt(row, intTarget(row)));
      break;
  }
  touch(item.id);
}

// Walks the registered keys, not the items, so a later item with an already registered key is not
// refreshed here.
void ParamGrid::refreshValues() {
  for (const auto& [key, row] : rowsByKey_) {
    const auto it = itemsByKey_.find(key);
    if (it == itemsByKey_.end()) {
      logError(L"parameter item missing: " + key);
      continue;
    }
    showRow(mut(it->second), *row);
  }
}

void ParamGrid::refreshItem(int id) {
  if (id < 0 || id >= itemCount()) return;
  if (const ParaDef* row = rowOfItem(id)) showRow(mut(id), *row);
}

// Leaves the block alone: the entry goes into the item, and original keeps the earlier value for
// applyPropValue to bring back if the entry is out of range.
bool ParamGrid::editWithKeypad(int id, const KeypadRun& keypad) {
  if (id < 0 || id >= itemCount() || !keypad) return false;
  ParamItem& item = mut(id);
  if (!item.keypad || !item.enabled || !item.row || !item.row->target) return false;
  const ParaDef& source = *item.row;
  // A copy of the row is changed, because the table row itself keeps its limits in stored units.
  const SysParaBlock& b = *block_;
  // The keypad works in the units the list shows.
  ParaDef row = source;
  row.minValue = toParaDisplay(source, source.minValue, b.work.speedUnit, b.work.accUnit);
  row.maxValue = toParaDisplay(source, source.maxValue, b.work.speedUnit, b.work.accUnit);
  char buffer[64];
  std::to_chars_result written{};
  if (item.kind == ParamValueKind::integer) {
    // The opening text comes from the target, not from the item, so an entry not yet applied is
    // not shown on the keypad.
    written = std::to_chars(buffer, buffer + sizeof buffer, intTarget(source));
  } else {
    const double shown =
        toParaDisplay(source, *static_cast<const double*>(source.target), b.work.speedUnit, b.work.accUnit);
    // Two decimals, so 12.3456 opens as "12.35". A number too long for the buffer makes to_chars
    // fail, and the keypad then opens with an empty text.
    written = std::to_chars(buffer, buffer + sizeof buffer, shown, std::chars_format::fixed, 2);
  }
  const std::wstring text(buffer, written.ec == std::errc() ? written.ptr : buffer);

  std::wstring value;
  if (!keypad(row, text, value)) return false;
  double number = 0.0;
  // Tests just that the text is a number for this row; the limits are checked on write-back.
  if (!parseParaNumber(source, value, &number)) {
    logError(source.key + L": keypad value \"" + value + L"\" is not a number");
    return false;
  }
  // An integer item drops the fraction: "12.7" becomes 12.
  item.number = item.kind == ParamValueKind::integer ? std::trunc(number) : number;
  touch(id);
  return true;
}

// Row and item are passed separately, so each case checks that the row's type fits the item's kind
// before casting the target. A false result covers both a refused entry and one that left the
// parameter as it was.
bool ParamGrid::applyPropValue(int id, const ParaDef& row) {
  if (id < 0 || id >= itemCount() || !row.target) return false;
  ParamItem& item = mut(id);
  const SysParaBlock& b = *block_;
  switch (item.kind) {
    case ParamValueKind::real: {
      if (row.type != kParaDouble && row.type != kParaPulse) return false;
      double& target = *static_cast<double*>(row.target);
      const double old = target;
      const double v = fromParaDisplay(row, item.number, b.work.speedUnit, b.work.accUnit);
      // The finite test is needed for NaN, which compares false with both limits and would
      // otherwise be stored.
      if (!std::isfinite(v) || v > row.maxValue || v < row.minValue) {
        item.number = item.original;
        touch(id);
        return false;
      }
      target = v;
      item.original = item.number;
      // The new value is stored in either case, but a difference of 0.00001 or less is not
      // reported as a change: going from 5.0 to 5.000001 gives false.
      return std::fabs(old - v) > 0.00001;
    }
    case ParamValueKind::text: {
      if (row.type != kParaText) return false;
      std::wstring& target = *static_cast<std::wstring*>(row.target);
      if (target == item.text) return false;
      target = item.text;
      return true;
    }
    case ParamValueKind::choice: {
      // Choices are written as an int, so the row must be of an int-backed type; kParaInt itself
      // is left out because its items are of the integer kind.
      if (!isIntParaType(row.type) || row.type == kParaInt) return false;
      int& target = *static_cast<int*>(row.target);
      const int old = target;
      int v = 0;
      if (isPortType(row.type)) {
        // Reads the number back out of the port text, "DO_12" giving 12, so the port need not be
        // among the current options. A none text without digits gives 0.
        v = textToInt(item.text);
      } else {
        v = item.selectedOption();
        // An enumeration is stored as the option's index, so a text that matches no option cannot
        // be written.
        if (v < 0) return false;
      }
      if (v < row.minValue || v > row.maxValue) {
        // Choice items have no use for original; the text is rebuilt from the target, which has
        // not been changed yet.
        showRow(item, row);
        return false;
      }
      target = v;
      return old != v;
    }
    case ParamValueKind::flag: {
      if (row.type != kParaBool) return false;
      bool& target = *static_cast<bool*>(row.target);
      const bool old = target;
      target = item.flag;
      return old != item.flag;
    }
    case ParamValueKind::integer: {
      if (row.type != kParaInt) return false;
      int& target = *static_cast<int*>(row.target);
      // Truncated before the check: with a maximum of 10, an entry of 10.9 is accepted as 10,
      // while 11 is refused and the earlier value returns.
      const double v = std::trunc(item.number);
      if (!std::isfinite(v) || v > row.maxValue || v < row.minValue) {
        item.number = item.original;
        touch(id);
        return false;
      }
      const int old = target;
      target = static_cast<int>(v);
      item.number = item.original = v;
      return old != target;
    }
  }
  return false;
}

const ParaDef* ParamGrid::rowOf(std::wstring_view key) const {
  const auto it = rowsByKey_.find(key);
  return it == rowsByKey_.end() ? nullptr : it->second;
}

int ParamGrid::itemOf(std::wstring_view key) const {
  const auto it = itemsByKey_.find(key);
  return it == itemsByKey_.end() ? -1 : it->second;
}

// Goes through the key, so for an item whose key was registered earlier this is the first row,
// which can differ from the item's own row pointer.
const ParaDef* ParamGrid::rowOfItem(int id) const {
  if (id < 0 || id >= itemCount()) return nullptr;
  return rowOf(items_[id].key);
}

// The -1 for a missing key can be passed on to show, setEnabled, refreshItem, applyPropValue and
// rebuildPortOptions, which ignore it. The setters such as setNumber and setFlag throw
// std::out_of_range on it.
int ParamGrid::requireItem(std::wstring_view key) const {
  const int id = itemOf(key);
  if (id < 0) logError(L"parameter item missing: " + std::wstring(key));
  return id;
}

const ParaDef* ParamGrid::requireRow(std::wstring_view key) const {
  const ParaDef* row = rowOf(key);
  if (!row) logError(L"parameter row missing: " + std::wstring(key));
  return row;
}

std::vector<std::wstring> ParamGrid::keys() const {
  std::vector<std::wstring> out;
  out.reserve(rowsByKey_.size());
  for (const auto& entry : rowsByKey_) out.push_back(entry.first);
  return out;
}

// Neither checks limits nor queues the item, and original stays as it was; applyPropValue needs
// that to undo a refused entry.
void ParamGrid::setNumber(int id, double value) {
  mut(id).number = value;
}

void ParamGrid::setText(int id, std::wstring text) { mut(id).text = std::move(text); }

void ParamGrid::setFlag(int id, bool value) { mut(id).flag = value; }

// An index outside the options leaves the current text in place.
void ParamGrid::selectOption(int id, int index) {
  ParamItem& item = mut(id);
  if (index >= 0 && index < static_cast<int>(item.options.size())) item.text = item.options[index];
}

// An unchanged state returns early, so repeated calls from a handler do not queue the item for
// redrawing.
void ParamGrid::show(int id, bool shown) {
  if (id < 0 || id >= itemCount()) return;
  ParamItem& item = mut(id);
  if (item.shown == shown) return;
  item.shown = shown;
  touch(id);
}

// True means that the key has an item, not that its visibility changed.
bool ParamGrid::showKey(std::wstring_view key, bool shown) {
  const int id = requireItem(key);
  if (id < 0) return false;
  show(id, shown);
  return true;
}

void ParamGrid::setEnabled(int id, bool enabled) {
  if (id < 0 || id >= itemCount()) return;
  ParamItem& item = mut(id);
  if (item.enabled == enabled) return;
  item.enabled = enabled;
  touch(id);
}

// Covers the items of every list, and also those that clearList has taken out of theirs.
void ParamGrid::setAllEnabled(bool enabled) {
  for (int id = 0; id < itemCount(); ++id) setEnabled(id, enabled);
}

std::wstring ParamGrid::portPrefix(ParaType type) {
  switch (type) {
    case kParaDo: return L"DO_";
    case kParaDi: return L"DI_";
    case kParaDa: return L"DA_";
    case kParaAd: return L"AD_";
    case kParaPwm: return L"PWM_";
    case kParaAxis: return L"Axis_";
    case kParaCom: return L"COM_";
    default: return {};
  }
}

// Must stay readable for textToInt, which applyPropValue uses to get the port number back. A
// prefix containing a digit would change that number.
std::wstring ParamGrid::portText(ParaType type, int port) {
  if (port == 0) return tr(L"ph_IO_Close_Desc");
  return portPrefix(type) + std::to_wstring(port);
}

// The item's text is not touched: a port that counts as used can be missing from the choices and
// still be shown as the item's value.
void ParamGrid::rebuildPortOptions(int id) {
  if (id < 0 || id >= itemCount()) return;
  ParamItem& item = mut(id);
  if (!item.isPort()) return;
  const ParaType type = item.row->type;
  SysParaBlock& b = *block_;
  const PortCounts& counts = b.portCounts;
  // Stays null for axis rows, whose free ports come as a finished list; the other types give a
  // table of flags in which true leaves the port out.
  const bool* used = nullptr;
  int limit = 0;
  std::vector<int> ports;
  switch (type) {
    case kParaDo:
      // The usage flags are refreshed first, so edits made since the last rebuild count.
      updateDoPortUsage(b);
      used = b.doGroup.doUsed;
      // The smaller of the card's count and the constant is taken, so that a large reported count
      // does not lead the loop past the flag table.
      limit = std::min<int>(counts.doPortCount, kMaxDoPort);
      break;
    case kParaDi:
      updateDiPortUsage(b);
      used = b.diGroup.diUsed;
      limit = std::min<int>(counts.diPortCount, kMaxDiPort);
      break;
    case kParaDa:
      updateDaPortUsage(b);
      used = b.daGroup.daUsed;
      limit = std::min<int>(counts.daPortCount, kMaxDaPort);
      break;
    case kParaAd:
      updateAdPortUsage(b);
      used = b.adGroup.adUsed;
      limit = std::min<int>(counts.adPortCount, kMaxAdPort);
      break;
    case kParaPwm:
      updatePwmPortUsage(b);
      used = b.doGroup.pwmUsed;
      limit = std::min<int>(counts.pwmPortCount, kMaxPwmPort);
      break;
    case kParaCom:
      scanComPorts(b);
      used = b.doGroup.comUnavailable;
      limit = kMaxComNumber;
      break;
    case kParaAxis:
      ports = listFreeAxisPorts(b);
      break;
    default:
      return;
  }
  if (used) {
    // The row's maximum bounds the choices too: a port the row refuses is never offered.
    limit = std::min(limit, static_cast<int>(std::trunc(item.row->maxValue)));
    // Runs from 0, the none entry, up to and including the limit. With 16 ports, a row maximum of
    // 8 and ports 3 and 5 in use, the choices are 0, 1, 2, 4, 6, 7 and 8, provided 0 is not
    // flagged.
    for (int port = 0; port <= limit; ++port) {
      if (!used[port]) ports.push_back(port);
    }
  }
  item.options.clear();
  for (int port : ports) item.options.push_back(portText(type, port));
  touch(id);
}
