#pragma once
// The graph template dialog: the template's dimensions beside its picture. When the picture
// file is missing or unreadable, the area shows a line sketch of the template instead.
#include "app/params/gui/ParamDialog.h"

class GraphTemplateModel;
class wxPanel;

class CGraphTemplateDlg : public CBCGParaDlg {
 public:
  CGraphTemplateDlg(wxWindow* parent, int templateKind, ParamDialogServices* services = nullptr);
  GraphTemplateModel& templateModel() const;
  wxPanel* picture() const { return picture_; }
  // True when the picture came from its file.
  bool pictureLoaded() const { return pictureLoaded_; }

 private:
  wxPanel* picture_ = nullptr;
  bool pictureLoaded_ = false;
};
