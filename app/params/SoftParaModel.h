#pragma once
// The software parameters dialog without its window: the drawing-import rows and the software
// rows of the software table in two lists; OK saves the work-parameter file (no backup) and
// switches the language; Cancel restores both records.
#include "app/params/ParamDialogModel.h"
#include "shared/SysParaBlock.h"

class SoftParaModel : public ParamDialogModel {
 public:
  explicit SoftParaModel(ParamDialogServices* services = nullptr);

  void open() override;
  void onPropertyChanged(int item) override;
  Close ok() override;
  Close cancel() override;
  std::vector<std::wstring> handlerKeys() const override;

  bool hasChanged() const;
  int importList() const { return importList_; }
  int softList() const { return softList_; }

 private:
  int importList_ = -1;
  int softList_ = -1;
  SoftSetting savedSoft_;
  ImportGraphSetting savedImport_;
};
