#pragma once
// The work parameters dialog without its window: every row of the work table, the rows that
// depend on others, OK saving when a record changed and Cancel restoring the work, vision and
// workpiece-counter records. An OK while a job is under way saves nothing and restores them.
#include "app/params/ParamDialogModel.h"
#include "shared/SysParaBlock.h"

class ManuParaModel : public ParamDialogModel {
 public:
  explicit ManuParaModel(bool editable, ParamDialogServices* services = nullptr);

  void open() override;
  void onPropertyChanged(int item) override;
  Close ok() override;
  Close cancel() override;
  std::vector<std::wstring> handlerKeys() const override;

  // A compared record differs from the copy taken at opening (the done count is not compared).
  bool hasChanged() const;
  void updateDependentRows();
  int list() const { return list_; }
  // Opened read-only (not editable, or below CraftDebug): every row is disabled.
  bool readOnly() const { return readOnly_; }

 private:
  // The work, vision and counter records as they were at opening; not modified.
  void restoreOpened();

  bool editable_;
  bool readOnly_ = false;
  int list_ = -1;
  WorkSetting savedWork_;
  VisionSetting savedVision_;
  WorkpieceCounter savedCounter_;
};
