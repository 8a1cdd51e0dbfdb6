#include "app/params/gui/ParamDialog.h"

#include <algorithm>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>

#include "app/core/AppServices.h"
#include "app/core/ModuleManager.h"
#include "app/core/Prompt.h"
#include "app/core/SysParaHost.h"
#include "app/params/gui/ParamPropList.h"
#include "shared/IBasicControls.h"
#include "shared/ModuleNames.h"

namespace {

class WxServices final : public ParamDialogServices {
 public:
  void inform(const std::wstring& text) override {
    if (!promptsAreInteractive()) {
      promptDialogServices().inform(text);
      return;
    }
    wxMessageDialog box(wxTheApp ? wxTheApp->GetTopWindow() : nullptr, text, wxS("K7M"),
                        wxOK | wxICON_INFORMATION);
    box.SetOKLabel(wxString(tr(L"UI_Btn_OK")));
    box.ShowModal();
  }
  bool confirm(const std::wstring& text, const std::wstring& okLabel, const std::wstring& cancelLabel) override {
    if (!promptsAreInteractive()) return promptDialogServices().confirm(text, okLabel, cancelLabel);
    wxMessageDialog box(wxTheApp ? wxTheApp->GetTopWindow() : nullptr, text, wxS("K7M"),
                        wxOK | wxCANCEL | wxICON_QUESTION);
    box.SetOKCancelLabels(wxString(okLabel), wxString(cancelLabel));
    return box.ShowModal() == wxID_OK;
  }
  std::wstring chooseXmlFile(const std::wstring& title, bool open) override {
    if (!promptsAreInteractive()) return {};
    const wxString filter = wxString(tr(L"FileDlg_Filter_Str_XMLFile")) + wxS(" (*.xml)|*.xml");
    const long style = open ? (wxFD_OPEN | wxFD_FILE_MUST_EXIST) : (wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    wxFileDialog chooser(wxTheApp ? wxTheApp->GetTopWindow() : nullptr, wxString(title), wxEmptyString,
                         wxEmptyString, filter, style);
    if (chooser.ShowModal() != wxID_OK) return {};
    wxString path = chooser.GetPath();
    if (!open && !path.Lower().EndsWith(wxS(".xml"))) path += wxS(".xml");
    return path.ToStdWstring();
  }
};

IBasicControls* basicControls() { return findModuleAs<IBasicControls>(kModuleBasicControls); }

}  // namespace

ParamDialogServices& wxDialogServices() {
  static WxServices services;
  return services;
}

wxFont createDialogFont(int height, const wxString& face, bool bold) {
  wxFontInfo info(wxSize(0, height > 0 ? height : 12));
  info.Family(wxFONTFAMILY_SWISS).Weight(bold ? 600 : 500);
  if (!face.empty()) info.FaceName(face);
  return wxFont(info);
}

CBCGParaDlg::CBCGParaDlg(wxWindow* parent, std::unique_ptr<ParamDialogModel> model)
    : wxDialog(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      model_(std::move(model)) {
  Bind(wxEVT_BUTTON, &CBCGParaDlg::onButton, this, kIdOk, kIdImport);
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { onCancel(); });
  SetEscapeId(kIdCancel);
  SetAffirmativeId(kIdOk);
}

CBCGParaDlg::~CBCGParaDlg() {
  // The lists refer to the model: they go first.
  DestroyChildren();
}

void CBCGParaDlg::styleDialog() {
  const SysParaBlock* block = getSysParaBlock();
  const int small = block ? block->soft.uiFontSize : 12;
  const int large = block ? block->soft.uiLargeFontSize : 14;
  const wxString face(tr(L"UI_Font_SongTi"));
  normalFont = createDialogFont(small, face, false);
  largeFont = createDialogFont(large, face, false);
  largeBoldFont = createDialogFont(large, face, true);
  SetFont(normalFont);

  const wxSize screen = wxGetDisplaySize();
  SetSize(static_cast<int>((screen.x - dialogWidth) * 0.5), static_cast<int>((screen.y - dialogHeight) * 0.25),
          dialogWidth, dialogHeight);
  const wxSize client = GetClientSize();
  dialogWidth = client.x;
  dialogHeight = client.y;
  buttonWidth = std::min(buttonWidth, (dialogWidth - 3 * margin) / 2);

  wxRect slot(dialogWidth - margin - buttonWidth, dialogHeight - margin - buttonHeight, buttonWidth, buttonHeight);
  auto next = [&] { slot.x -= buttonWidth + margin; };
  if (showOkCancel) {
    cancelButton_ = makeButton(kIdCancel, wxString(tr(L"UI_Btn_Cancel")), slot);
    next();
    okButton_ = makeButton(kIdOk, wxString(tr(L"UI_Btn_OK")), slot);
    next();
  }
  if (showExportImport) {
    exportButton_ = makeButton(kIdExport, wxString(tr(L"UI_Btn_Export")), slot);
    next();
    importButton_ = makeButton(kIdImport, wxString(tr(L"UI_Btn_Import")), slot);
  }
}

wxButton* CBCGParaDlg::makeButton(int id, const wxString& caption, const wxRect& rect) {
  IBasicControls* controls = basicControls();
  wxButton* button = controls ? controls->newButton(0) : new wxButton();
  button->Create(this, id, caption, rect.GetPosition(), rect.GetSize());
  button->SetFont(normalFont);
  return button;
}

wxStaticText* CBCGParaDlg::addStatic(const wxString& text, const wxRect& rect, const wxFont& font, long style) {
  IBasicControls* controls = basicControls();
  wxStaticText* label = controls ? controls->newStatic(0) : new wxStaticText();
  label->Create(this, kIdStatic, text, rect.GetPosition(), rect.GetSize(), style | wxST_NO_AUTORESIZE);
  label->SetFont(font);
  return label;
}

CQKPropList* CBCGParaDlg::addPropList(int list, const wxRect& rect) {
  auto* props = new CQKPropList(this, model_->grid(), list, rect.GetPosition(), rect.GetSize(), kIdPropList);
  props->SetFont(normalFont);
  props->populate();
  props->setChangeHandler([this](int item) {
    model_->onPropertyChanged(item);
    afterChange(item);
    syncLists();
  });
  lists_.push_back(props);
  return props;
}

void CBCGParaDlg::syncLists() {
  for (CQKPropList* list : lists_) list->sync();
}

void CBCGParaDlg::finish(ParamDialogModel::Close close) {
  if (close == ParamDialogModel::Close::stay) {
    syncLists();
    return;
  }
  const int code = close == ParamDialogModel::Close::ok ? wxID_OK : wxID_CANCEL;
  if (IsModal()) {
    EndModal(code);
  } else {
    SetReturnCode(code);
    Hide();
  }
}

void CBCGParaDlg::onOk() { finish(model_->ok()); }

void CBCGParaDlg::onCancel() { finish(model_->cancel()); }

void CBCGParaDlg::runCommand(int id) {
  switch (id) {
    case kIdOk: onOk(); break;
    case kIdCancel: onCancel(); break;
    case kIdExport: onExport(); break;
    case kIdImport: onImport(); break;
    default: break;
  }
}

void CBCGParaDlg::onButton(wxCommandEvent& event) { runCommand(event.GetId()); }
