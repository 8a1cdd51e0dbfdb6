/*
 * Holds what the parameter dialogs share: prompts, fonts, a layout that follows the window's size,
 * and the frame of buttons and property lists. A derived constructor sets its size and button
 * flags, calls styleDialog() and then adds its lists. Button events pass through runCommand() to
 * the handlers; the model's answer to OK or Cancel reaches finish(), which closes the dialog or
 * leaves it open. An edit in a list goes to the model and from there back into all the lists.
 */
#include "app/params/gui/ParamDialog.h"

#include <algorithm>
#include <cmath>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/filedlg.h>
#include <wx/stattext.h>

#include "app/core/AppServices.h"
#include "app/core/ModuleManager.h"
#include "app/core/Prompt.h"
#include "app/core/SysParaHost.h"
#include "app/params/gui/MessageBox.h"
#include "app/params/gui/ParamPropList.h"
#include "shared/IBasicControls.h"
#include "shared/ModuleNames.h"

namespace {

class WxServices final : public ParamDialogServices {
 public:
  void inform(const std::wstring& text) override {
    // While a job is under way the prompt goes to the operator log.
    if (!promptsAreInteractive() || modalsHeld()) {
      promptDialogServices().inform(text);
      return;
    }
    CMessageBox box(wxTheApp ? wxTheApp->GetTopWindow() : nullptr, text, wxOK | wxICON_INFORMATION);
    box.SetOKLabel(wxString(tr(L"UI_Btn_OK")));
    box.ShowModal();
  }
  void notice(const std::wstring& text) override { showNotice(text); }
  bool confirm(const std::wstring& text, const std::wstring& okLabel, const std::wstring& cancelLabel) override {
    // When no box may open, the answer comes from the prompt services instead.
    if (!promptsAreInteractive() || modalsHeld()) return promptDialogServices().confirm(text, okLabel, cancelLabel);
    CMessageBox box(wxTheApp ? wxTheApp->GetTopWindow() : nullptr, text, wxOK | wxCANCEL | wxICON_QUESTION);
    box.SetOKCancelLabels(wxString(okLabel), wxString(cancelLabel));
    return box.ShowModal() == wxID_OK;
  }
  std::wstring chooseXmlFile(const std::wstring& title, bool open) override {
    // An empty path stands for a refused chooser as well as for a cancelled one.
    if (!promptsAreInteractive() || modalRefused()) return {};
    const wxString filter = wxString(tr(L"FileDlg_Filter_Str_XMLFile")) + wxS(" (*.xml)|*.xml");
    const long style = open ? (wxFD_OPEN | wxFD_FILE_MUST_EXIST) : (wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    wxFileDialog chooser(wxTheApp ? wxTheApp->GetTopWindow() : nullptr, wxString(title), wxEmptyString,
                         wxEmptyString, filter, style);
    if (chooser.ShowModal() != wxID_OK) return {};
    wxString path = chooser.GetPath();
    // The test runs on a lower-case copy: "a" becomes "a.xml", while "A.XML" stays as typed.
    if (!open && !path.Lower().EndsWith(wxS(".xml"))) path += wxS(".xml");
    return path.ToStdWstring();
  }
};

IBasicControls* basicControls() { return findModuleAs<IBasicControls>(kModuleBasicControls); }

}  // namespace

ParamDialogServices& wxDialogServices() {
  // Built at the first call and kept until the program ends, so a model may hold on to its
  // address.
  static WxServices services;
  return services;
}

wxFont createDialogFont(int height, const wxString& face, bool bold) {
  // Width 0 leaves the glyph width to the toolkit; a height of 0 or less becomes 12 pixels.
  wxFontInfo info(wxSize(0, height > 0 ? height : 12));
  info.Family(wxFONTFAMILY_SWISS).Weight(bold ? 600 : 500);
  if (!face.empty()) info.FaceName(face);
  return wxFont(info);
}

// ---- Client layout ----

namespace {

int scaled(int v, int from, int to) {
  return from > 0 ? static_cast<int>(std::lround(static_cast<double>(v) * to / from)) : v;
}

// One axis of a child outside the bottom row: its start and length in an area of `from` pixels
// that now has `to`.
std::pair<int, int> follow(int start, int length, int from, int to) {
  // A child longer than half the area stretches. Start 50 and length 500 in 800, now 1000, give 63
  // and 625. Scaling both ends, not the length, keeps children with a shared edge touching.
  if (length > from / 2) {
    const int a = scaled(start, from, to);
    return {a, scaled(start + length, from, to) - a};
  }
  // A shorter child keeps its length and its share of the free space: start 700 and length 100 in
  // 800, now 1000, give start 900, so a child flush with the right edge stays flush.
  return {from > length ? scaled(start, from - length, to - length) : start, length};
}

}  // namespace

ClientLayout::ClientLayout(wxWindow& dialog, int bottomRow) : dialog_(dialog), bottomRow_(bottomRow) {
  dialog_.Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    event.Skip();
    follow();
  });
  dialog_.Bind(wxEVT_SHOW, [this](wxShowEvent& event) {
    event.Skip();
    // Places the window at its first show after a plan only; later shows leave it where it is.
    if (!event.IsShown() || placed_ || planned_.x <= 0) return;
    placed_ = true;
    // The toolkit skips a move to the place it believes the window stands at already.
    dialog_.Move(place_ + wxPoint(1, 1));
    dialog_.Move(place_);
    follow();
  });
}

// Forgets the recorded children, so their places are read afresh at the next real change of size.
// They may therefore be created after this call.
void ClientLayout::plan(const wxSize& client, const wxPoint& place) {
  planned_ = client;
  place_ = place;
  children_.clear();
}

void ClientLayout::follow() {
  const wxSize now = dialog_.GetClientSize();
  // Only the frame's share changes the client area: sizes of a window on its way (hidden,
  // going, not yet framed) are no layout.
  if (planned_.x <= 0 || planned_.y <= 0 || !dialog_.IsShown()) return;
  // A client area under half the planned size on either axis is ignored: for 860 planned, 429 is
  // dropped and 430 is used.
  if (2 * now.x < planned_.x || 2 * now.y < planned_.y) return;
  // In this mode the children never move; a client area that came out too small is set back to the
  // plan.
  if (keepClient_) {
    if (now.x < planned_.x || now.y < planned_.y) dialog_.SetClientSize(planned_);
    return;
  }
  // Recorded once per plan, as plain pointers: a child added later is not moved, and a recorded
  // one must live as long as the layout is in use.
  if (children_.empty()) {
    if (now == planned_) return;
    // The children still stand where the layout put them.
    for (wxWindow* child : dialog_.GetChildren())
      if (!child->IsTopLevel()) children_.emplace_back(child, child->GetRect());
  }
  // Measured from the plan, not from the last size, so rounding does not build up and a return to
  // the planned size restores the first places.
  const int dx = now.x - planned_.x;
  const int dy = now.y - planned_.y;
  const int band = planned_.y - bottomRow_;  // the top of the bottom row, as planned
  for (const auto& [child, r] : children_) {
    wxRect to = r;
    // The bottom row keeps its size and distance to the lower right corner.
    if (r.y >= band) {
      to.Offset(dx, dy);
    } else {
      // The leading :: picks the free function; the plain name would find this member. The
      // vertical call works on the area above the bottom row, which takes the whole change in
      // height.
      const auto [x, w] = ::follow(r.x, r.width, planned_.x, now.x);
      const auto [y, h] = ::follow(r.y, r.height, band, band + dy);
      to = wxRect(x, y, w, h);
    }
    if (to != child->GetRect()) child->SetSize(to);
  }
}

// ---- Dialog ----

CBCGParaDlg::CBCGParaDlg(wxWindow* parent, std::unique_ptr<ParamDialogModel> model)
    : wxDialog(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      model_(std::move(model)),
      clientLayout_(*this, margin + buttonHeight) {
  Bind(wxEVT_BUTTON, &CBCGParaDlg::onButton, this, kIdOk, kIdImport);
  // The event is not skipped, so the close box does what Cancel does, and the model can keep the
  // dialog open.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { onCancel(); });
  // The client layout follows the real client area; the dialog's sizes follow it.
  Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    event.Skip();
    // Before the plan exists these fields still hold the size the derived class asked for, which
    // styleDialog() has yet to read.
    if (clientLayout_.planned().x > 0) {
      dialogWidth = GetClientSize().x;
      dialogHeight = GetClientSize().y;
    }
  });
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
  // Centred across, with a quarter of the spare height above: a 360 x 500 dialog on a 1920 x 1080
  // screen goes to (780, 145).
  const wxPoint place(static_cast<int>((screen.x - dialogWidth) * 0.5), static_cast<int>((screen.y - dialogHeight) * 0.25));
  SetSize(place.x, place.y, dialogWidth, dialogHeight);
  const wxSize client = GetClientSize();
  dialogWidth = client.x;
  dialogHeight = client.y;
  clientLayout_.plan(client, place);
  // Keeps two buttons and three margins within the width: 360 wide with margins of 10 allows at
  // most 165 each.
  buttonWidth = std::min(buttonWidth, (dialogWidth - 3 * margin) / 2);

  // Slots are filled from the right: Cancel, OK, Export, Import. Without OK and Cancel, Export
  // takes the rightmost one.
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
  // wxST_NO_AUTORESIZE keeps the given rectangle when the text changes.
  label->Create(this, kIdStatic, text, rect.GetPosition(), rect.GetSize(), style | wxST_NO_AUTORESIZE);
  label->SetFont(font);
  return label;
}

CQKPropList* CBCGParaDlg::addPropList(int list, const wxRect& rect) {
  auto* props = new CQKPropList(this, model_->grid(), list, rect.GetPosition(), rect.GetSize(), kIdPropList);
  props->SetFont(normalFont);
  props->populate();
  // The model works first, then the derived class's hook, and the sync comes last so that the
  // lists show what both changed, in other rows too.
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
  // The dialog stays open, and the lists show any values the model altered while checking.
  if (close == ParamDialogModel::Close::stay) {
    syncLists();
    return;
  }
  const int code = close == ParamDialogModel::Close::ok ? wxID_OK : wxID_CANCEL;
  // EndModal is valid only in a modal loop; a modeless dialog is just hidden, and its owner still
  // has to destroy it.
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
