#pragma once
// The program's open dialog: the file list with its filter, beside it a preview of the selected
// file (CQKPreviewView, filled by a PreviewWorker), and for the Open command a spin box of the
// number of copies. OK takes an existing file only; the worker is stopped and joined before the
// preview goes.
#include <memory>

#include <wx/dialog.h>

class CQKPreviewView;
class PreviewWorker;
class wxFileCtrlEvent;
class wxGenericFileCtrl;
class wxSpinCtrl;
class wxStaticText;
class wxTextCtrl;
class wxTimer;

class CQKFileDialog : public wxDialog {
 public:
  static constexpr int kMaxCount = 10000;

  // filter: "text|patterns|text|patterns..."; a name typed without an extension takes
  // defaultExtension when only that file exists; withCount shows the copies spin box.
  CQKFileDialog(wxWindow* parent, const wxString& title, const wxString& filter, const wxString& defaultExtension,
                bool withCount);
  ~CQKFileDialog() override;

  // After OK: the chosen file's full path and its name.
  wxString GetPath() const { return path_; }
  wxString GetFilename() const;
  // The copies, 1 to 10000 (1 without the spin box).
  int getCount() const;

  wxGenericFileCtrl* fileControl() const { return files_; }
  // The file control's name box, which has the keyboard focus when the dialog opens.
  wxTextCtrl* nameBox() const { return nameBox_; }
  CQKPreviewView* previewView() const { return preview_; }
  wxSpinCtrl* countSpin() const { return count_; }
  // Why the selected file shows no preview, or why the file named cannot be opened (empty when
  // neither).
  wxString refusalText() const;
  // How far the preview of the selected file is while it loads (empty otherwise).
  wxString progressText() const;

 private:
  void onSelectionChanged(wxFileCtrlEvent& event);
  void onActivated(wxFileCtrlEvent& event);
  void onOk(wxCommandEvent& event);
  // The file the control names, with the default extension when only that exists; empty when
  // no such file exists.
  wxString chosenFile() const;
  void accept();

  wxGenericFileCtrl* files_ = nullptr;
  CQKPreviewView* preview_ = nullptr;
  wxStaticText* refusal_ = nullptr;
  wxStaticText* progress_ = nullptr;
  wxTimer* progressTimer_ = nullptr;
  wxTextCtrl* nameBox_ = nullptr;
  bool focusGiven_ = false;
  wxSpinCtrl* count_ = nullptr;
  wxString defaultExtension_;
  wxString path_;
  std::unique_ptr<PreviewWorker> worker_;
};
