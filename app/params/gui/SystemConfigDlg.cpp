#include "app/params/gui/SystemConfigDlg.h"

#include <cmath>

#include <wx/button.h>
#include <wx/dc.h>
#include <wx/settings.h>
#include <wx/stattext.h>
#include <wx/vlbox.h>

#include "app/core/AppServices.h"
#include "app/params/SystemConfigModel.h"
#include "app/params/gui/ParamPropList.h"

namespace {

constexpr int kPageListId = 20000;
constexpr int kPageListWidth = 120;
constexpr int kPageRowHeight = 50;

int roundHalfAway(double v) { return static_cast<int>(std::lround(v)); }

// The page selector: one 50-pixel row per page with its translated title.
class PageListBox final : public wxVListBox {
 public:
  PageListBox(wxWindow* parent, const wxRect& rect) {
    Create(parent, kPageListId, rect.GetPosition(), rect.GetSize(), wxBORDER_SIMPLE);
    for (int page = 0; page < SystemConfigModel::kPageCount; ++page) {
      titles_.push_back(wxString(tr(SystemConfigModel::pageTitleKey(page))));
    }
    SetItemCount(titles_.size());
  }

 private:
  void OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const override {
    dc.SetFont(GetFont());
    dc.SetTextForeground(IsSelected(n) ? wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT)
                                       : wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOXTEXT));
    dc.DrawLabel(titles_.at(n), rect.Deflate(8, 0), wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL);
  }
  wxCoord OnMeasureItem(size_t) const override { return kPageRowHeight; }

  std::vector<wxString> titles_;
};

}  // namespace

CSystemConfigDlg::CSystemConfigDlg(wxWindow* parent, ParamDialogServices* services)
    : CBCGParaDlg(parent, std::make_unique<SystemConfigModel>(services ? services : &wxDialogServices())) {
  using M = SystemConfigModel;
  dialogWidth = 900;
  dialogHeight = 556;
  showExportImport = true;
  showOkCancel = true;
  styleDialog();
  SetTitle(wxString(tr(L"UI_Title_SystemConfig")));
  M& m = configModel();
  m.open();

  const int W = dialogWidth;
  const int H = dialogHeight;
  const int L = kPageListWidth;
  const int G = gap;
  const int B = buttonHeight;
  const int Mg = margin;
  pageList_ = new PageListBox(this, wxRect(0, 0, L, H));
  pageList_->SetFont(largeBoldFont);

  struct Place {
    M::ListKind kind;
    int left;
    int width;
    double nameFraction;
    bool tallCaption;
  };
  const int axisWidth = (W - 2 * G - L - Mg) / 2;
  const int halfWidth = roundHalfAway(0.5 * (W - L - G - Mg));
  const Place places[] = {
      {M::kAxisList, L + G, axisWidth, 0.58, false},
      {M::kHomingList, L + 2 * G + axisWidth, axisWidth, 0.58, false},
      {M::kLaserList, L + G, halfWidth, 0.6, false},
      {M::kAuxOutList, L + G, halfWidth, 0.6, false},
      {M::kIoList, L + G, roundHalfAway(0.45 * (W - 2 * G - L - Mg)), 0.618, true},
      {M::kAdvancedList, L + G, roundHalfAway(0.5 * (W - 2 * G - L - Mg)), 0.6, true},
  };
  for (const Place& p : places) {
    const int captionBottom = p.tallCaption ? G + B : G + 20;
    const int listTop = p.tallCaption ? B + G + 1 : 2 * G + 20;
    wxStaticText* caption =
        addStatic(wxString(tr(M::captionKey(p.kind))), wxRect(p.left, G, p.width, captionBottom - G), largeBoldFont,
                  wxALIGN_LEFT);
    CQKPropList* list = addPropList(m.list(p.kind), wxRect(p.left, listTop, p.width, H - B - 2 * Mg - listTop));
    list->SetSplitterPosition(roundHalfAway(p.nameFraction * p.width));
    kindLists_[p.kind] = list;
    auto& group = pageGroups_[M::pageOf(p.kind)];
    group.push_back(caption);
    group.push_back(list);
  }

  pageList_->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { showPage(); });
  selectPage(0);
  if (m.readOnly()) {
    for (wxButton* button : {okButton(), exportButton(), importButton()}) {
      if (button) button->Disable();
    }
  }
}

SystemConfigModel& CSystemConfigDlg::configModel() const { return static_cast<SystemConfigModel&>(model()); }

void CSystemConfigDlg::selectPage(int page) {
  pageList_->SetSelection(page);
  showPage();
}

void CSystemConfigDlg::showPage() {
  const int selected = pageList_->GetSelection();
  for (int page = 0; page < static_cast<int>(pageGroups_.size()); ++page) {
    for (wxWindow* window : pageGroups_[page]) window->Show(page == selected);
  }
}

void CSystemConfigDlg::onExport() {
  configModel().exportParams();
  syncLists();
}

void CSystemConfigDlg::onImport() {
  configModel().importParams();
  syncLists();
}
