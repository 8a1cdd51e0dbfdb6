#pragma once
// The graph zoom dialog without its window: the ratio lock and the six zoom lengths (with the
// lock on, a new length scales the other five by the same ratio) and the anchor point.
// Nothing is saved; OK and Cancel only close.
#include "app/params/ParamDialogModel.h"

class GraphScaleModel : public ParamDialogModel {
 public:
  explicit GraphScaleModel(ParamDialogServices* services = nullptr);

  void open() override;
  void onPropertyChanged(int item) override;
  Close ok() override { return Close::ok; }
  Close cancel() override { return Close::cancel; }
  std::vector<std::wstring> handlerKeys() const override;

  // The anchor: 0 the graphs' start point, 1..9 a point of the selection's box.
  int anchor() const;
  void setAnchor(int anchor);
  int list() const { return list_; }

  // Text keys of the anchor choices 1..9 (index 0 is anchor 1) and of anchor 0.
  static const wchar_t* const kAlignKeys[9];
  static constexpr const wchar_t* kStartPointKey = L"Align_StartPt";

 private:
  int list_ = -1;
};
