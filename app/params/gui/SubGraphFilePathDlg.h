#pragma once
// The sub-graph file list dialog (900 x 540): a grid of (id, drawing file, "...") rows with Add
// and Remove below it; "..." chooses the file. After the dialog closes, model().modified tells
// the caller to load the sub-graph files again and link them.
#include <functional>
#include <string>

#include "app/params/gui/ParamDialog.h"

class SubGraphPathModel;
class wxGrid;
class wxGridEvent;

enum SubGraphDialogIds : int {
  kIdSubGraphGrid = 10001,
  kIdSubGraphAdd = 10100,
  kIdSubGraphRemove = 10101,
};

class CSubGraphFilePathDlg : public CBCGParaDlg {
 public:
  CSubGraphFilePathDlg(wxWindow* parent, ParamDialogServices* services = nullptr);

  SubGraphPathModel& pathModel() const;
  wxGrid* grid() const { return grid_; }
  wxButton* addButton() const { return addButton_; }
  wxButton* removeButton() const { return removeButton_; }

  void onAdd();
  void onRemove();
  // The "..." cell of a row: a drawing file chosen for that row.
  void chooseFile(int row);
  // The file chooser; the default is the open-file dialog (empty: cancelled).
  std::function<std::wstring()> chooseDrawing;

 protected:
  void onOk() override;
  void onCancel() override;

 private:
  // List to grid.
  void showRows();
  // Grid to list.
  void takeRows();
  int selectedRow() const;
  void onCellClick(wxGridEvent& event);

  wxGrid* grid_ = nullptr;
  wxButton* addButton_ = nullptr;
  wxButton* removeButton_ = nullptr;
};
