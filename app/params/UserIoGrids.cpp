/*
 * Keeps four editable grids of user-defined inputs and outputs in step with the lists in the
 * parameter block. The fill methods turn records into rows of text. A setter changes one row and
 * calls gridChanged(), which reads the rows back into the block, sets the owner's modified flag
 * and renews the port choices when a port has changed. Adding and deleting rows write to the block
 * directly instead. revision_ goes up whenever the rows may need to be shown again.
 */
#include "app/params/UserIoGrids.h"

#include <algorithm>

#include "app/core/AppServices.h"
#include "app/params/ParamDialogModel.h"
#include "app/params/ParamGrid.h"
#include "shared/IoPorts.h"
#include "shared/ListText.h"

namespace {

// Upper limit for the choices, even if the card reports more ports: with 24 ports the list ends at
// 20.
constexpr int kMaxOfferedPort = 20;

}  // namespace

// Block, flag and services are kept by reference, so they have to outlive this object.
UserIoGrids::UserIoGrids(SysParaBlock& block, bool& modified, ParamDialogServices& services)
    : block_(block), modified_(modified), services_(services) {}

const wchar_t* UserIoGrids::captionKey(Kind kind) {
  static const wchar_t* const keys[kGridCount] = {L"hpUserIO_DO", L"hpUserIO_DI_Alarm", L"hpUserIO_DI",
                                                  L"pdUserDIPro_UserDefinedPro"};
  return keys[kind];
}

const wchar_t* UserIoGrids::columnKey(Kind kind, int column) {
  static const wchar_t* const keys[kGridCount][3] = {
      {L"hpUserIO_DO_Name", L"hpUserIO_DO_Port", L"hpUserIO_DO_CloseWhenStop"},
      {L"hpUserIO_DI_Alarm_Name", L"hpUserIO_DI_Alarm_Port", L"hpUserIO_DI_Alarm_Type"},
      {L"hpUserIO_DI_Name", L"hpUserIO_DI_Port", L"hpUserIO_DI_Type"},
      {L"hpUserIO_DI_Name", L"hpUserIO_DI_Port", L"hpUserIO_DI_Type"},
  };
  return column >= 0 && column < 3 ? keys[kind][column] : L"";
}

const wchar_t* UserIoGrids::newNameKey(Kind kind) {
  static const wchar_t* const keys[kGridCount] = {L"hpUserIO_DO_NewName", L"hpUserIO_DI_Alarm_NewName",
                                                  L"hpUserIO_DI_NewName", L"hpUserIO_DI_Process_NewName"};
  return keys[kind];
}

// The row stores this text, not the number. The read methods rely on textToInt() turning DO_5 back
// into 5 and the text for a closed port into 0, so a change of format has to suit both directions.
std::wstring UserIoGrids::portText(bool output, int port) {
  if (port <= 0) return tr(L"ph_IO_Close_Desc");
  return (output ? L"DO_" : L"DI_") + std::to_wstring(port);
}

// The process grid has no list here because its records are of another type; callers must handle
// kProcess before using the result.
std::vector<DoPortSetting>* UserIoGrids::listOf(Kind kind) {
  switch (kind) {
    case kDo: return &block_.doGroup.userDoList;
    case kAlarmDi: return &block_.diGroup.alarmDiList;
    case kUserDi: return &block_.diGroup.userDiList;
    default: return nullptr;
  }
}

void UserIoGrids::refreshUsage(bool output) {
  if (output) {
    updateDoPortUsage(block_);
  } else {
    updateDiPortUsage(block_);
  }
}

// Port 0 stands for closed and passes the same test as the others. Because used ports are left
// out, a row's current port can be missing from its own options; the row keeps that text
// separately. The usage table has to be refreshed before this call.
std::vector<std::wstring> UserIoGrids::portOptions(bool output) const {
  const int count = std::min<int>(output ? block_.portCounts.doPortCount : block_.portCounts.diPortCount, kMaxOfferedPort);
  const bool* used = output ? block_.doGroup.doUsed : block_.diGroup.diUsed;
  std::vector<std::wstring> options;
  for (int port = 0; port <= count; ++port) {
    if (!used[port]) options.push_back(portText(output, port));
  }
  return options;
}

void UserIoGrids::refreshPortOptions(Kind kind) {
  refreshUsage(isOutput(kind));
  const std::vector<std::wstring> options = portOptions(isOutput(kind));
  for (Row& row : rows_[kind]) row.options = options;
}

void UserIoGrids::fillIoGrid(Kind kind, const std::vector<DoPortSetting>& list) {
  const bool output = isOutput(kind);
  refreshUsage(output);
  const std::vector<std::wstring> options = portOptions(output);
  std::vector<Row>& rows = rows_[kind];
  rows.clear();
  for (const DoPortSetting& item : list) rows.push_back({item.name, portText(output, item.port), item.option != 0, options});
}

// Converts the processes to plain port records so that fillIoGrid() can serve this grid too. Their
// steps are not part of the rows.
void UserIoGrids::fillProcessGrid() {
  std::vector<DoPortSetting> records;
  for (const UserDiProcess& p : block_.diGroup.userDiProcessList) records.push_back({p.port, p.name, p.option});
  fillIoGrid(kProcess, records);
}

void UserIoGrids::fillAll() {
  fillIoGrid(kDo, block_.doGroup.userDoList);
  fillIoGrid(kAlarmDi, block_.diGroup.alarmDiList);
  fillIoGrid(kUserDi, block_.diGroup.userDiList);
  fillProcessGrid();
  ++revision_;
}

bool UserIoGrids::readIoGrid(std::vector<DoPortSetting>& list, Kind kind, bool* portChanged) {
  const std::vector<Row>& rows = rows_[kind];
  bool changed = rows.size() != list.size();
  // Stops at the first difference. That is enough for the setters, which change one cell per call,
  // and portChanged is set only if that cell is the port.
  for (size_t i = 0; !changed && i < rows.size(); ++i) {
    const int port = textToInt(rows[i].port);
    if (port != list[i].port || rows[i].flag != (list[i].option != 0) || rows[i].name != list[i].name) {
      changed = true;
      if (portChanged && port != list[i].port) *portChanged = true;
    }
  }
  if (!changed) return false;
  // Rewriting all entries also carries out additions and deletions: rows A and C against records
  // A, B and C leave two records, with C copied over B.
  list.resize(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    list[i].port = textToInt(rows[i].port);
    list[i].option = rows[i].flag ? 1 : 0;
    list[i].name = rows[i].name;
  }
  return true;
}

bool UserIoGrids::readProcessGrid(bool* portChanged) {
  const std::vector<Row>& rows = rows_[kProcess];
  std::vector<UserDiProcess>& list = block_.diGroup.userDiProcessList;
  bool changed = false;
  // Never resizes the list, because the records also hold steps that the rows do not know.
  // addRow() and deleteRow() therefore change the record list themselves before calling this.
  for (size_t i = 0; i < rows.size() && i < list.size(); ++i) {
    const int port = textToInt(rows[i].port);
    const int option = rows[i].flag ? 1 : 0;
    if (port != list[i].port && portChanged) *portChanged = true;
    if (port != list[i].port || (list[i].option != 0) != rows[i].flag || rows[i].name != list[i].name) {
      changed = true;
      list[i].port = port;
      list[i].option = option;
      list[i].name = rows[i].name;
    }
  }
  return changed;
}

void UserIoGrids::gridChanged(Kind kind) {
  bool outputPort = false;
  bool inputPort = false;
  bool changed = false;
  switch (kind) {
    case kDo:
      changed = readIoGrid(block_.doGroup.userDoList, kDo, &outputPort);
      if (outputPort) refreshPortOptions(kDo);
      break;
    case kUserDi: changed = readIoGrid(block_.diGroup.userDiList, kUserDi, &inputPort); break;
    case kAlarmDi: changed = readIoGrid(block_.diGroup.alarmDiList, kAlarmDi, &inputPort); break;
    case kProcess: changed = readProcessGrid(&inputPort); break;
  }
  if (changed) modified_ = true;
  if (inputPort) {
    // The inputs' usage is shared: a port taken in one grid leaves the others' choices.
    for (Kind k : {kUserDi, kAlarmDi, kProcess}) refreshPortOptions(k);
  }
  ++revision_;
}

bool UserIoGrids::setName(Kind kind, size_t row, const std::wstring& name) {
  if (readOnly_ || row >= rows_[kind].size()) return false;
  // A refused name leaves both row and block as they were. revision_ still goes up, so that a view
  // following it can show the old name again.
  if (!isListNameAllowed(name)) {
    services_.inform(tr(L"hpUserIO_Msg_NameHasSeparator"));
    ++revision_;
    return false;
  }
  rows_[kind][row].name = name;
  gridChanged(kind);
  return true;
}

void UserIoGrids::pickPort(Kind kind, size_t row, int option) {
  if (readOnly_ || row >= rows_[kind].size()) return;
  Row& r = rows_[kind][row];
  if (option < 0 || option >= static_cast<int>(r.options.size())) return;
  // option is an index into this row's own choices, not a port number. The text is copied before
  // gridChanged() may replace those choices.
  r.port = r.options[option];
  gridChanged(kind);
}

void UserIoGrids::setFlag(Kind kind, size_t row, bool flag) {
  if (readOnly_ || row >= rows_[kind].size()) return;
  rows_[kind][row].flag = flag;
  gridChanged(kind);
}

void UserIoGrids::addRow(Kind kind) {
  if (readOnly_) return;
  const bool output = isOutput(kind);
  refreshUsage(output);
  // A new row starts closed at port 0, so it takes no port from the others. Its flag is on only in
  // the output grid.
  rows_[kind].push_back({tr(newNameKey(kind)), portText(output, 0), kind == kDo, portOptions(output)});
  if (kind == kProcess) {
    // The empty record has to exist first, since readProcessGrid() only fills records that are
    // already there.
    block_.diGroup.userDiProcessList.emplace_back();
    readProcessGrid(nullptr);
  } else {
    readIoGrid(*listOf(kind), kind, nullptr);
  }
  modified_ = true;
  ++revision_;
}

void UserIoGrids::deleteRow(Kind kind, int row) {
  if (readOnly_) return;
  std::vector<Row>& rows = rows_[kind];
  if (row >= 0 && static_cast<size_t>(row) < rows.size()) {
    rows.erase(rows.begin() + row);
    std::vector<UserDiProcess>& processes = block_.diGroup.userDiProcessList;
    // Erases the record at the same position, steps included, so that the remaining rows keep
    // their own steps.
    if (kind == kProcess && static_cast<size_t>(row) < processes.size()) processes.erase(processes.begin() + row);
  }
  if (kind == kProcess) {
    readProcessGrid(nullptr);
  } else {
    readIoGrid(*listOf(kind), kind, nullptr);
  }
  modified_ = true;
  ++revision_;
}

void UserIoGrids::editProcessSteps(int row, const StepsEditor& editor) {
  if (readOnly_) return;
  std::vector<UserDiProcess>& processes = block_.diGroup.userDiProcessList;
  if (editor && row >= 0 && static_cast<size_t>(row) < rows_[kProcess].size() &&
      static_cast<size_t>(row) < processes.size()) {
    // An empty result from the editor leaves the steps unchanged. The modified flag is set below
    // in either case, and SystemConfigModel::ok() compares the blocks before it saves.
    if (std::optional<std::vector<UserDiProcessStep>> steps = editor(processes[row].steps)) {
      processes[row].steps = std::move(*steps);
    }
  }
  modified_ = true;
  ++revision_;
}
