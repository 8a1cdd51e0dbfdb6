#pragma once
// The four user IO grids of the system configuration dialog without their windows: user digital
// outputs, alarm inputs, user inputs and input processes (an input that runs a PLC step list).
// Each row shows a name, a port picked from none and the ports no other setting uses (the row's
// own included), and a flag. Every edit goes straight into the lists of the parameter block;
// the process rows and the process list match one to one by index, the other lists are copied
// from their grids whole. Names that the parameter file could not read back are refused.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shared/SysParaBlock.h"

class ParamDialogServices;

class UserIoGrids {
 public:
  enum Kind : int { kDo = 0, kAlarmDi = 1, kUserDi = 2, kProcess = 3 };
  static constexpr int kGridCount = 4;

  struct Row {
    std::wstring name;
    std::wstring port;  // "DO_n", "DI_n" or the none text
    bool flag = false;
    std::vector<std::wstring> options;  // the port choices
  };

  // Runs the step list editor on a process's steps; the edited steps after OK.
  using StepsEditor =
      std::function<std::optional<std::vector<UserDiProcessStep>>(const std::vector<UserDiProcessStep>&)>;

  // `modified`: the dialog's flag, set by every accepted change, add, delete and step edit.
  UserIoGrids(SysParaBlock& block, bool& modified, ParamDialogServices& services);

  // Below level 2 the grids are only shown.
  void setReadOnly(bool readOnly) { readOnly_ = readOnly; }
  bool readOnly() const { return readOnly_; }

  // The four grids from their lists.
  void fillAll();
  const std::vector<Row>& rows(Kind kind) const { return rows_[kind]; }
  // Rises with every change of any grid (the window shows the grids again then).
  int revision() const { return revision_; }

  // Cell edits; each then copies its grid back. A name holding "," "#" "$" or "&" is refused:
  // the cell keeps its name and the operator is told (false).
  bool setName(Kind kind, size_t row, const std::wstring& name);
  void pickPort(Kind kind, size_t row, int option);
  void setFlag(Kind kind, size_t row, bool flag);
  // The Add and Delete buttons (row -1: none selected).
  void addRow(Kind kind);
  void deleteRow(Kind kind, int row);
  // The Edit button of the process grid.
  void editProcessSteps(int row, const StepsEditor& editor);

  static bool isOutput(Kind kind) { return kind == kDo; }
  static const wchar_t* captionKey(Kind kind);
  static const wchar_t* columnKey(Kind kind, int column);
  static const wchar_t* newNameKey(Kind kind);
  // "DO_n" / "DI_n", the none text for 0.
  static std::wstring portText(bool output, int port);

 private:
  // Port choices of one row: none and every port 1..min(count, 20) nobody uses.
  std::vector<std::wstring> portOptions(bool output) const;
  void refreshUsage(bool output);
  void refreshPortOptions(Kind kind);
  void fillIoGrid(Kind kind, const std::vector<DoPortSetting>& list);
  void fillProcessGrid();
  bool readIoGrid(std::vector<DoPortSetting>& list, Kind kind, bool* portChanged);
  bool readProcessGrid(bool* portChanged);
  void gridChanged(Kind kind);
  std::vector<DoPortSetting>* listOf(Kind kind);

  SysParaBlock& block_;
  bool& modified_;
  ParamDialogServices& services_;
  bool readOnly_ = false;
  std::vector<Row> rows_[kGridCount];
  int revision_ = 0;
};
