#include "app/ui/frame/QKFileDialog.h"

#include <wx/button.h>
#include <wx/filectrl.h>
#include <wx/filename.h>
#include <wx/generic/filectrlg.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include "app/core/AppServices.h"
#include "app/core/SysParaHost.h"
#include "app/params/gui/MessageBox.h"
#include "app/ui/frame/Controls.h"
#include "app/ui/frame/QKPreviewView.h"
#include "app/ui/framecore/LoadProgressText.h"
#include "app/ui/framecore/PreviewWorker.h"

namespace {

// The preview's width in pixels.
constexpr int kPreviewWidth = 446;

// The folder of the last file chosen: the next dialog opens there, as the platform's does.
wxString& lastDirectory() {
  static wxString folder;
  return folder;
}

PreviewColours layerColours() {
  PreviewColours colours;
  if (const SysParaBlock* block = getSysParaBlock()) {
    for (size_t i = 0; i < colours.size(); ++i) {
      const LayerStyle& s = block->layers[i].style;
      colours[i] = {s.red, s.green, s.blue};
    }
  }
  return colours;
}

}  // namespace

CQKFileDialog::CQKFileDialog(wxWindow* parent, const wxString& title, const wxString& filter,
                             const wxString& defaultExtension, bool withCount)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxSize(1000, 600),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      defaultExtension_(defaultExtension) {
  files_ = new wxGenericFileCtrl(this, wxID_ANY, lastDirectory(), wxEmptyString, filter,
                                 wxFC_OPEN | wxFC_NOSHOWHIDDEN);
  preview_ = new CQKPreviewView(this, wxSize(kPreviewWidth, 400));
  // Why the selected file shows nothing, below the preview.
  refusal_ = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(kPreviewWidth, -1));
  refusal_->SetForegroundColour(wxColour(200, 0, 0));
  preview_->onRefusal = [this](const std::wstring& text) {
    refusal_->SetLabel(wxString(text));
    refusal_->Wrap(kPreviewWidth);
    Layout();
  };

  // How far the preview of a large file is; another file picked or the dialog closed ends it.
  progress_ = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(kPreviewWidth, -1),
                               wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
  progressTimer_ = new wxTimer(this);
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
    const wxString text = worker_ && !worker_->idle() ? wxString(loadProgressText(worker_->progress().figures()))
                                                      : wxString();
    if (progress_->GetLabel() != text) progress_->SetLabel(text);
  }, progressTimer_->GetId());
  progressTimer_->Start(100);

  auto* previewColumn = new wxBoxSizer(wxVERTICAL);
  previewColumn->Add(preview_, 1, wxEXPAND);
  previewColumn->Add(progress_, 0, wxEXPAND | wxTOP, 4);
  previewColumn->Add(refusal_, 0, wxEXPAND | wxTOP, 4);
  auto* top = new wxBoxSizer(wxHORIZONTAL);
  top->Add(files_, 1, wxEXPAND | wxALL, 4);
  top->Add(previewColumn, 0, wxEXPAND | wxTOP | wxBOTTOM | wxRIGHT, 4);

  auto* bottom = new wxBoxSizer(wxHORIZONTAL);
  if (withCount) {
    const SysParaBlock* block = getSysParaBlock();
    auto* label = new wxStaticText(this, wxID_ANY, wxString(tr(L"FileDlg_CopyCount")));
    label->SetFont(ui::uiFont(block ? block->soft.uiFontSize : 14, wxFONTWEIGHT_NORMAL));
    count_ = new wxSpinCtrl(this, wxID_ANY, wxS("1"), wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 1,
                            kMaxCount, 1);
    bottom->Add(label, 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 6);
    bottom->Add(count_, 0, wxALIGN_CENTER_VERTICAL);
  }
  bottom->AddStretchSpacer();
  bottom->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxALIGN_CENTER_VERTICAL);
  for (int id : {wxID_OK, wxID_CANCEL})
    if (wxWindow* button = FindWindow(id)) button->SetLabel(toolkitButtonLabel(id));

  auto* all = new wxBoxSizer(wxVERTICAL);
  all->Add(top, 1, wxEXPAND);
  all->Add(bottom, 0, wxEXPAND | wxALL, 6);
  SetSizer(all);
  SetMinSize(wxSize(700, 400));
  CentreOnParent();

  // The name box takes the keyboard: a path typed and Return open the file without a click. The
  // window manager activates the dialog after it is shown, and the focus is given once it has.
  for (wxWindow* child : files_->GetChildren())
    if (auto* text = dynamic_cast<wxTextCtrl*>(child)) nameBox_ = text;
  Bind(wxEVT_INIT_DIALOG, [this](wxInitDialogEvent& event) {
    event.Skip();
    if (nameBox_) nameBox_->SetFocus();
  });
  Bind(wxEVT_ACTIVATE, [this](wxActivateEvent& event) {
    event.Skip();
    if (!event.GetActive() || focusGiven_ || !nameBox_) return;
    focusGiven_ = true;
    nameBox_->SetFocus();
  });

  files_->Bind(wxEVT_FILECTRL_SELECTIONCHANGED, &CQKFileDialog::onSelectionChanged, this);
  files_->Bind(wxEVT_FILECTRL_FILEACTIVATED, &CQKFileDialog::onActivated, this);
  Bind(wxEVT_BUTTON, &CQKFileDialog::onOk, this, wxID_OK);

  worker_ = std::make_unique<PreviewWorker>(*preview_, layerColours());
}

CQKFileDialog::~CQKFileDialog() {
  progressTimer_->Stop();
  delete progressTimer_;
  // The worker hands over to the preview: it ends before the preview does.
  worker_.reset();
  preview_->onRefusal = nullptr;
  // A large file's preview takes hundreds of megabytes: they go back with the dialog.
  preview_->releasePreview();
}

wxString CQKFileDialog::refusalText() const { return refusal_->GetLabel(); }

wxString CQKFileDialog::progressText() const { return progress_->GetLabel(); }

wxString CQKFileDialog::GetFilename() const { return wxFileName(path_).GetFullName(); }

int CQKFileDialog::getCount() const { return count_ ? count_->GetValue() : 1; }

void CQKFileDialog::onSelectionChanged(wxFileCtrlEvent&) { worker_->select(files_->GetPath().ToStdWstring()); }

void CQKFileDialog::onActivated(wxFileCtrlEvent&) { accept(); }

void CQKFileDialog::onOk(wxCommandEvent&) { accept(); }

wxString CQKFileDialog::chosenFile() const {
  const wxString path = files_->GetPath();
  if (path.empty()) return path;
  if (wxFileName::FileExists(path)) return path;
  const wxFileName name(path);
  if (!name.HasExt() && !defaultExtension_.empty()) {
    const wxString withExtension = path + wxS(".") + defaultExtension_;
    if (wxFileName::FileExists(withExtension)) return withExtension;
  }
  return wxString();
}

void CQKFileDialog::accept() {
  const wxString file = chosenFile();
  if (file.empty()) {
    // A folder typed into the name box is opened; anything else that is no file stays, and the
    // dialog says so under the preview.
    const wxString typed = files_->GetPath();
    if (wxFileName::DirExists(typed)) {
      files_->SetDirectory(typed);
    } else {
      wxBell();
      const wxString shown = nameBox_ && !nameBox_->GetValue().empty() ? nameBox_->GetValue() : typed;
      refusal_->SetLabel(wxString(tr(L"FileDlg_Msg_NoSuchFile")) + wxS("\n") + shown);
      refusal_->Wrap(kPreviewWidth);
      Layout();
    }
    return;
  }
  path_ = file;
  lastDirectory() = wxFileName(file).GetPath();
  worker_->stop();
  EndModal(wxID_OK);
}
