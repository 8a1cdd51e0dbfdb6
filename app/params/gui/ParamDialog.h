#pragma once
// CBCGParaDlg: the window side every parameter dialog shares: the dialog model it shows, three
// fonts from the translated face "UI_Font_SongTi", the placement (centred horizontally, a
// quarter down, with or without a parent), the layout kept on the real client area, the bottom
// row of buttons (from the right: Cancel 9001, OK 9000, Export 9002,
// Import 9003), the property lists over the model's lists, and closing with wxID_OK or
// wxID_CANCEL (EndModal when modal). Escape and the close box act as Cancel.
#include <memory>
#include <utility>
#include <vector>

#include <wx/dialog.h>
#include <wx/font.h>

#include "app/params/ParamDialogModel.h"

class CQKPropList;
class wxButton;
class wxStaticText;

enum ParamDialogIds : int {
  kIdPropList = 1000,
  kIdOk = 9000,
  kIdCancel = 9001,
  kIdExport = 9002,
  kIdImport = 9003,
  kIdStatic = wxID_STATIC,  // (65535 is beyond the toolkit's window ids)
};

// Message boxes and the XML file chooser as windows (messages go to stderr with the default
// answer when K7M_NONINTERACTIVE is set).
ParamDialogServices& wxDialogServices();

// A font of `height` pixels: weight 600 when bold, else 500.
wxFont createDialogFont(int height, const wxString& face, bool bold);

// A dialog laid out in code for its client size, kept on the client area the window really has
// and at its place on the screen. Before the window manager has framed a window (the first window
// of the program) its client size is not known, and a place asked for before it is shown may be
// overruled: the layout is made for the client size the dialog expects, and once shown the
// window moves to its place and every child follows the real client size. Controls of the bottom
// button row keep their distance to the bottom-right corner; controls wider or taller than half
// the area stretch with it; the others keep their relative place. The outer size stays what the
// dialog asked for.
class ClientLayout {
 public:
  // `dialog`: the window; `bottomRow`: the height of its bottom button band (margin included).
  ClientLayout(wxWindow& dialog, int bottomRow);
  // The client size the layout is made for and the window's place (call before the children
  // are made).
  void plan(const wxSize& client, const wxPoint& place);
  // The children follow the dialog's client size now (nothing while it is the planned one).
  void follow();
  const wxSize& planned() const { return planned_; }
  // Instead of following a smaller client area, the window grows until its client area has the
  // planned size (a dialog whose outer size counted in a frame it could not measure yet).
  void keepClientSize() { keepClient_ = true; }
  // For a dialog that lays its children out itself at every size: nothing is followed or moved.
  void off() {
    planned_ = wxSize();
    children_.clear();
  }

 private:
  wxWindow& dialog_;
  int bottomRow_;
  wxSize planned_;
  wxPoint place_;
  bool placed_ = false;
  bool keepClient_ = false;
  std::vector<std::pair<wxWindow*, wxRect>> children_;  // children and their planned rectangles
};

class CBCGParaDlg : public wxDialog {
 public:
  CBCGParaDlg(wxWindow* parent, std::unique_ptr<ParamDialogModel> model);
  ~CBCGParaDlg() override;

  ParamDialogModel& model() const { return *model_; }
  const std::vector<CQKPropList*>& propLists() const { return lists_; }
  wxButton* okButton() const { return okButton_; }
  wxButton* cancelButton() const { return cancelButton_; }
  wxButton* exportButton() const { return exportButton_; }
  wxButton* importButton() const { return importButton_; }

  // Runs the command of a bottom button as a click would (9000..9003).
  void runCommand(int id);

 protected:
  // Fonts, placement and the bottom buttons; dialogWidth and dialogHeight become the client size.
  void styleDialog();
  // A property list over one of the model's lists, filled and shown.
  CQKPropList* addPropList(int list, const wxRect& rect);
  // A button (shown) and a static text made by the basic controls module (owned by the dialog).
  wxButton* makeButton(int id, const wxString& caption, const wxRect& rect);
  wxStaticText* addStatic(const wxString& text, const wxRect& rect, const wxFont& font, long style = 0);
  // Shows what the model changed in every list.
  void syncLists();
  ClientLayout& clientLayout() { return clientLayout_; }
  void finish(ParamDialogModel::Close close);

  virtual void onOk();
  virtual void onCancel();
  virtual void onExport() {}
  virtual void onImport() {}
  // After an edit went through the model's handler (the lists are synced afterwards).
  virtual void afterChange(int /*item*/) {}

  int dialogWidth = 0;
  int dialogHeight = 0;
  int buttonWidth = 120;
  int buttonHeight = 30;
  int margin = 10;
  int gap = 5;
  bool showExportImport = false;
  bool showOkCancel = true;
  wxFont normalFont;
  wxFont largeFont;
  wxFont largeBoldFont;

 private:
  void onButton(wxCommandEvent& event);

  std::unique_ptr<ParamDialogModel> model_;
  std::vector<CQKPropList*> lists_;
  ClientLayout clientLayout_;
  wxButton* okButton_ = nullptr;
  wxButton* cancelButton_ = nullptr;
  wxButton* exportButton_ = nullptr;
  wxButton* importButton_ = nullptr;
};
