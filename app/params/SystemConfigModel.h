#pragma once
// The system configuration dialog without its window: the hardware table in six lists on five
// pages (axes with homing, laser, auxiliary outputs, IO, advanced) chosen by the card family,
// the rules that show rows from the live values, the forced corrections of an edit, the change
// and restart tests against a copy of the block, the axis and port checks, and the OK, Cancel,
// export and import roads; the four user IO grids. Below CraftDebug level 2 everything but Cancel
// is read-only.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "app/params/ParamDialogModel.h"
#include "app/params/UserIoGrids.h"
#include "shared/SysParaBlock.h"

class SystemConfigModel : public ParamDialogModel {
 public:
  enum ListKind : int { kAxisList, kHomingList, kLaserList, kAuxOutList, kIoList, kAdvancedList };
  static constexpr int kListCount = 6;
  static constexpr int kPageCount = 5;
  static constexpr int kAxisKeyCount = 22;

  explicit SystemConfigModel(ParamDialogServices* services = nullptr);

  void open() override;
  void onPropertyChanged(int item) override;
  Close ok() override;
  Close cancel() override;
  std::vector<std::wstring> handlerKeys() const override;

  // Export (9002) and import (9003).
  void exportParams();
  void importParams();

  bool readOnly() const { return readOnly_; }
  bool hasChanged() const;
  bool needsRestart() const;
  // Axis numbering check and the axes' pulse factors; false after its message.
  bool checkAxes();
  // The hardware save road; true when both files were written.
  bool saveHardware();
  // Every value, every rule again from the live block.
  void refreshAll();

  void updateAxisRows(int axis);
  void updateHomingRows(int axis);
  void updateAuxLaserRows();
  void updateAuxOutRows();
  void updateHandwheelRows();
  void updateHeightRows();
  void updateVisionRows();

  int list(ListKind kind) const { return lists_[kind]; }
  // The page (0..4) that shows a list.
  static int pageOf(ListKind kind);
  static const wchar_t* captionKey(ListKind kind);
  static const wchar_t* pageTitleKey(int page);
  // Keys of axis n: 14 axis rows, then 8 homing rows.
  const std::vector<std::wstring>& axisKeys(int axis) const { return axisKeys_.at(axis); }
  const SysParaBlock& savedBlock() const { return *savedBlock_; }
  UserIoGrids& userIo() { return userIo_; }

 private:
  // OK while a job is under way (started while the dialog was open): told, the hardware records
  // restored as at opening; false when no job is under way.
  bool refusedDuringJob();
  void buildLists();
  void refreshList(ListKind kind);
  bool isKey(int item, const std::wstring& key) const;

  std::array<int, kListCount> lists_{};
  std::array<std::vector<std::wstring>, kAxisCount> axisKeys_;
  int axisRowCount_ = 0;
  int homingRowCount_ = 0;
  std::unique_ptr<SysParaBlock> savedBlock_;
  bool readOnly_ = false;
  UserIoGrids userIo_;
};
