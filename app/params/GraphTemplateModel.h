#pragma once
// The graph template dialog without its window: the dimensions of an intersecting line of two
// cylinders (kind 0) or of a bend pipe (kind 1), with the corrections that keep them buildable.
// Nothing is saved; OK and Cancel only close.
#include <string>

#include "app/params/ParamDialogModel.h"

class GraphTemplateModel : public ParamDialogModel {
 public:
  // Any kind other than 1 is the intersecting line.
  explicit GraphTemplateModel(int templateKind, ParamDialogServices* services = nullptr);

  void open() override;
  void onPropertyChanged(int item) override;
  Close ok() override { return Close::ok; }
  Close cancel() override { return Close::cancel; }
  std::vector<std::wstring> handlerKeys() const override;

  int templateKind() const { return kind_; }
  int list() const { return list_; }
  // The caption key, the picture file below the program's folder and the picture height.
  const wchar_t* titleKey() const;
  const wchar_t* pictureFile() const;
  int pictureHeight() const;

 private:
  // Writes a corrected value into the block and its item.
  void correct(const wchar_t* key, double value);

  int kind_;
  int list_ = -1;
};
