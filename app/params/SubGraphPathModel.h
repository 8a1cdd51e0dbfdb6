#pragma once
// The sub-graph file list: which drawing file (".jwd") each sub-graph id stands for. It lives in
// "SubGraphFilePathPara.ini" in the user's K7M folder, a text record file (not an INI file):
//   0 / "SubGraphFilePath" / "#ParaItemNum" / count / per item "#ParaItem: n", id, path.
// Paths written by the Windows program (with backslashes) are read as paths of this machine.
// The dialog model edits a copy of the list; OK writes it (atomically) when it changed.
#include <filesystem>
#include <string>
#include <vector>

#include "app/model/drawing/DrawingFile.h"
#include "app/params/ParamDialogModel.h"

// <local application data>/K7M/SubGraphFilePathPara.ini
std::filesystem::path subGraphPathFile();
// Reads the list; false when the file cannot be read or is not this list, or at the first line
// that cannot be read (the items read before it stay in `out`).
bool readSubGraphPathFile(std::vector<SubGraphPathItem>& out, const std::filesystem::path& file);
// Writes the whole list, replacing the file only when every line was written.
bool writeSubGraphPathFile(const std::vector<SubGraphPathItem>& list, const std::filesystem::path& file);
// Makes the drawing's sub-graph loading read its list from subGraphPathFile().
void installSubGraphPathSource();

class SubGraphPathModel : public ParamDialogModel {
 public:
  // The text of one grid row: the id cell and the path cell.
  struct Row {
    std::wstring id;
    std::wstring path;
  };

  explicit SubGraphPathModel(ParamDialogServices* services = nullptr,
                             std::filesystem::path file = subGraphPathFile());

  // Reads the file into the edited list and keeps a copy of it.
  void open() override;
  void onPropertyChanged(int) override {}
  // Both take the grid's rows first (takeRows). OK writes a changed list; Cancel asks.
  Close ok() override;
  Close cancel() override;

  // Grid to list: every row in order, the id read tolerantly ("a7b" is 7, "" is 0).
  void takeRows(const std::vector<Row>& rows);
  // A new item with the smallest unused positive id and an empty path, after the selected row
  // (at the top without a valid selection). Its position.
  int add(int selectedRow);
  // Erases the selected item; false without a valid selection.
  bool remove(int selectedRow);
  // The chosen file of a row.
  void setPath(int row, const std::wstring& path);
  // The smallest positive id no item uses.
  int nextFreeId() const;
  // Sorts the edited list by id; true (also kept in `modified`) when it differs from the list
  // as opened.
  bool hasChanged();

  const std::vector<SubGraphPathItem>& items() const { return items_; }
  const std::filesystem::path& file() const { return file_; }

 private:
  bool write();

  std::filesystem::path file_;
  std::vector<SubGraphPathItem> opened_;
  std::vector<SubGraphPathItem> items_;
};
