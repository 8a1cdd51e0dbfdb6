#pragma once
// The graph process parameters dialog without its window: one run of graph-table rows chosen by
// the operation's mode (0 guide line .. 10 height calibration), its visibility rules, OK saving
// the work-parameter file and Cancel restoring the graph records.
#include <string>

#include "app/params/ParamDialogModel.h"
#include "shared/SysParaBlock.h"

class GraphParaModel : public ParamDialogModel {
 public:
  enum Mode : int {
    kGuideLine, kLoopGap, kOverCut, kArray, kRotation, kOffset, kArcRound, kArcRoundAngle,
    kContourPositions, kVisionCalib, kHeightCalib
  };

  explicit GraphParaModel(int mode, ParamDialogServices* services = nullptr);

  void open() override;
  void onPropertyChanged(int item) override;
  Close ok() override;
  Close cancel() override;
  std::vector<std::wstring> handlerKeys() const override;

  void applyRules();
  int mode() const { return mode_; }
  // The caption: the command's own name for a rotation, an array and an over-cut, the process
  // parameters' caption for the other modes.
  std::wstring title() const;
  int list() const { return list_; }

 private:
  int mode_;
  int list_ = -1;
  GraphSetting savedGraph_;
  GraphToolSetting savedTool_;
};
