/*
 * Creates the controls of all pages in one window and switches pages by showing and hiding them.
 * Each caption, list, button and grid is entered in pageGroups_ under its page, which is all that
 * showPage looks at. Edits in the user IO grids go to the model's UserIoGrids, and showIoGrids
 * copies the rows back only when the revision there has moved. The constructor opens the model
 * before it asks for the lists and applies the read-only state last, when the buttons and grids it
 * disables exist.
 */
#include "app/params/gui/SystemConfigDlg.h"

#include <algorithm>
#include <cmath>

#include <wx/button.h>
#include <wx/dc.h>
#include <wx/grid.h>
#include <wx/settings.h>
#include <wx/stattext.h>
#include <wx/vlbox.h>

#include "app/core/AppServices.h"
#include "app/core/SysParaHost.h"
#include "app/operation/PlcSteps.h"
#include "app/params/SystemConfigModel.h"
#include "app/params/gui/ParamPropList.h"
#include "app/params/gui/SimplePlcDlg.h"

namespace {

constexpr int kPageListId = 20000;
constexpr int kPageListWidth = 120;
constexpr int kPageRowHeight = 50;

// Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
int roundHalfAway(double v) { return static_cast<int>(std::lround(v)); }

// The page selector: one 50-pixel row per page with its translated title.
class PageListBox final : public wxVListBox {
 public:
  PageListBox(wxWindow* parent, const wxRect& rect) {
    Create(parent, kPageListId, rect.GetPosition(), rect.GetSize(), wxBORDER_SIMPLE);
    for (int page = 0; page < SystemConfigModel::kPageCount; ++page) {
      titles_.push_back(wxString(tr(SystemConfigModel::pageTitleKey(page))));
    }
    // Set after the titles are loaded, so OnDrawItem is not asked for a row without one.
    SetItemCount(titles_.size());
  }

 private:
  void OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const override {
    dc.SetFont(GetFont());
    dc.SetTextForeground(IsSelected(n) ? wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT)
                                       : wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOXTEXT));
    // The inset of 8 is counted in the list width that the dialog's constructor works out; change
    // both together.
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
  // The page list as wide as its longest title needs (its rows' text is inset by 8 on each side).
  int L = kPageListWidth;
  for (int page = 0; page < M::kPageCount; ++page) {
    wxCoord w = 0, h = 0;
    // Measured in the font the page list is given below; another font there would make the width
    // wrong.
    GetTextExtent(wxString(tr(M::pageTitleKey(page))), &w, &h, nullptr, nullptr, &largeBoldFont);
    // A title 150 pixels wide gives 170, while titles up to 100 pixels leave the default of 120.
    L = std::max(L, static_cast<int>(w) + 2 * 8 + 4);
  }
  const int G = gap;
  const int B = buttonHeight;
  const int Mg = margin;
  pageList_ = new PageListBox(this, wxRect(0, 0, L, H));
  pageList_->SetFont(largeBoldFont);

  // Layout of one property list with its caption. nameFraction places the splitter as a share of
  // the width. tallCaption makes the caption as high as a button and starts the list at G + B + 1,
  // level with the first grid beside it.
  struct Place {
    M::ListKind kind;
    int left;
    int width;
    double nameFraction;
    bool tallCaption;
  };
  // Two columns, the gaps before them and the right margin fill the width beside the page list.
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
    // Indexed by list kind, unlike pageGroups_, which is indexed by page and may hold several
    // lists in one group.
    kindLists_[p.kind] = list;
    auto& group = pageGroups_[M::pageOf(p.kind)];
    group.push_back(caption);
    group.push_back(list);
  }

  // The user IO sections right of the IO list and of the advanced list.
  const int ioWidth = roundHalfAway(0.45 * (W - 2 * G - L - Mg));
  // ioWidth repeats the width given to the IO list in the table above, so the sections start one
  // gap to its right. The factor 0.45 must stay the same in both places, as must the 0.5 for the
  // advanced list.
  const int ioLeft = L + 2 * G + ioWidth;
  const int ioRest = W - 2 * G - L - Mg - ioWidth;
  const int sectionHeight = roundHalfAway((H - 3 * G - 2 * Mg - B) / 3.0);
  // At most 100, and less in a narrow section, so that two buttons and the margin between them
  // leave 100 for the caption and its margin. With a section of 290 and a margin of 10 the buttons
  // are 90 wide.
  const int ioButtonWidth = std::min(100, (ioRest - Mg - 100) / 2);
  const UserIoGrids::Kind ioKinds[] = {UserIoGrids::kDo, UserIoGrids::kAlarmDi, UserIoGrids::kUserDi};
  for (int k = 0; k < 3; ++k) {
    const int y = G + k * (sectionHeight + G + 1);
    buildIoSection(ioKinds[k], M::pageOf(M::kIoList), wxRect(ioLeft, y, ioRest, sectionHeight), ioButtonWidth);
  }
  const int advWidth = roundHalfAway(0.5 * (W - 2 * G - L - Mg));
  const int advRest = W - 2 * G - L - Mg - advWidth;
  const SysParaBlock* block = getSysParaBlock();
  const int font = block ? block->soft.uiFontSize : 12;
  // Three buttons share this caption row, so each takes a fifth of the width but at least four
  // font sizes: 400 pixels give 80, and with font size 12 the floor is 48.
  buildIoSection(UserIoGrids::kProcess, M::pageOf(M::kAdvancedList),
                 wxRect(L + 2 * G + advWidth, G, advRest, H - B - 2 * Mg - G),
                 std::max(4 * font, roundHalfAway(advRest / 5.0)));
  // One handler serves the whole id range 10100 to 10402. The grid ids start at 10500 and stay
  // outside it; another button with an id inside the range would land in onGridButton too.
  Bind(wxEVT_BUTTON, &CSystemConfigDlg::onGridButton, this, kIdAddDo, kIdEditProcess);
  // shownIoRevision_ starts at -1, so this first call fills the grids for a revision of 0 or more.
  showIoGrids();

  pageList_->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { showPage(); });
  selectPage(0);
  // Disabling survives page switches, because showPage changes visibility only. The base class
  // buttons are checked for null; those in gridButtons_ were all created above.
  if (m.readOnly()) {
    for (wxButton* button : {okButton(), exportButton(), importButton()}) {
      if (button) button->Disable();
    }
    for (wxButton* button : gridButtons_) button->Disable();
    for (wxGrid* grid : grids_) grid->EnableEditing(false);
  }
}

// Builds caption, buttons and grid of one user IO section inside area and adds them to the page's
// group. Buttons and grid start hidden and appear when showPage reaches their page.
void CSystemConfigDlg::buildIoSection(UserIoGrids::Kind kind, int page, const wxRect& area, int width) {
  using G = UserIoGrids;
  const int B = buttonHeight;
  const int Mg = margin;
  auto& group = pageGroups_[page];
  struct ButtonDef {
    int id;
    const wchar_t* key;
  };
  std::vector<ButtonDef> defs;
  switch (kind) {
    case G::kDo: defs = {{kIdAddDo, L"hpUserIO_Add"}, {kIdDeleteDo, L"hpUserIO_Delete"}}; break;
    case G::kAlarmDi: defs = {{kIdAddAlarm, L"hpUserIO_Add"}, {kIdDeleteAlarm, L"hpUserIO_Delete"}}; break;
    case G::kUserDi: defs = {{kIdAddDi, L"hpUserIO_Add"}, {kIdDeleteDi, L"hpUserIO_Delete"}}; break;
    case G::kProcess:
      defs = {{kIdAddProcess, L"hpUserIO_Add"}, {kIdDeleteProcess, L"hpUserIO_Delete"}, {kIdEditProcess, L"hpUserIO_Edit"}};
      break;
  }
  // Right-aligned in the caption row, the last at the section's right edge; the caption left of them.
  int x = area.GetRight() + 1 - static_cast<int>(defs.size()) * width - (static_cast<int>(defs.size()) - 1) * Mg;
  // With an area 300 wide at x 0, two buttons of 90 and a margin of 10, the first button starts at
  // 110 and the caption gets 100. A longer caption is cut with an ellipsis instead of running
  // under the buttons.
  group.push_back(addStatic(wxString(tr(G::captionKey(kind))), wxRect(area.x, area.y, x - Mg - area.x, B),
                            largeBoldFont, wxALIGN_LEFT | wxST_ELLIPSIZE_END));
  for (const ButtonDef& d : defs) {
    wxButton* button = makeButton(d.id, wxString(tr(d.key)), wxRect(x, area.y, width, B));
    button->Hide();  // the page switch shows it
    gridButtons_.push_back(button);
    group.push_back(button);
    x += width + Mg;
  }

  // Indexed by kind, so the order must follow the Kind enum. The id values do not: the alarm
  // inputs have 10502 and the user inputs 10501.
  const int gridIds[] = {kIdDoGrid, kIdAlarmDiGrid, kIdUserDiGrid, kIdProcessGrid};
  auto* grid = new wxGrid(this, gridIds[kind], wxPoint(area.x, area.y + B + 1),
                          wxSize(area.width, area.height - B - 1), wxBORDER_SIMPLE);
  grid->CreateGrid(0, 3, wxGrid::wxGridSelectRows);
  grid->SetDefaultCellFont(normalFont);
  grid->SetLabelFont(normalFont);
  grid->SetRowLabelSize(30);
  grid->SetColLabelAlignment(wxALIGN_CENTRE, wxALIGN_CENTRE);
  // The columns take 85 percent of the width and leave the rest for the row labels and a scroll
  // bar. At 400 pixels they are 168, 84 and 88 wide, which makes 370 with the labels.
  const double fractions[] = {0.42, 0.21, 0.22};
  for (int c = 0; c < 3; ++c) {
    grid->SetColLabelValue(c, wxString(tr(G::columnKey(kind, c))));
    grid->SetColSize(c, roundHalfAway(fractions[c] * area.width));
    wxGridCellAttr* attr = new wxGridCellAttr();
    attr->SetAlignment(wxALIGN_CENTRE, wxALIGN_CENTRE);
    if (c == 2) {
      // The check box cells work on text, "1" for set and empty for clear, which is what
      // showIoGrid writes. The attribute takes over the renderer and the editor.
      attr->SetRenderer(new wxGridCellBoolRenderer());
      attr->SetEditor(new wxGridCellBoolEditor());
    }
    grid->SetColAttr(c, attr);
  }
  grid->Bind(wxEVT_GRID_CELL_CHANGED, &CSystemConfigDlg::onGridChanged, this);
  grid->Hide();
  group.push_back(grid);
  // onGridChanged finds the kind of a grid by searching this array for the event's sender.
  grids_[kind] = grid;
}

// Brings one grid in line with the model. Rows are added or dropped only at the end to match the
// count, then every row is rewritten in place; freezing hides the steps in between.
void CSystemConfigDlg::showIoGrid(UserIoGrids::Kind kind) {
  const std::vector<UserIoGrids::Row>& rows = configModel().userIo().rows(kind);
  wxGrid* grid = grids_[kind];
  grid->Freeze();
  const int have = grid->GetNumberRows();
  const int want = static_cast<int>(rows.size());
  if (have > want) grid->DeleteRows(want, have - want);
  if (want > have) grid->AppendRows(want - have);
  for (int r = 0; r < want; ++r) {
    const UserIoGrids::Row& row = rows[static_cast<size_t>(r)];
    grid->SetCellValue(r, 0, wxString(row.name));
    wxArrayString choices;
    for (const std::wstring& option : row.options) choices.Add(wxString(option));
    // Each row has its own list of ports, so the editor is set per cell; false allows no text
    // outside the list. The call replaces the cell's former editor, which is why it must not run
    // while the grid is still using that one.
    grid->SetCellEditor(r, 1, new wxGridCellChoiceEditor(choices, false));
    grid->SetCellValue(r, 1, wxString(row.port));
    grid->SetCellValue(r, 2, row.flag ? wxS("1") : wxString());
  }
  grid->Thaw();
  grid->ForceRefresh();
}

// Can be called after any action, since an unchanged revision ends it at once. One revision covers
// all the grids, so a change in one refills every one of them.
void CSystemConfigDlg::showIoGrids() {
  const int revision = configModel().userIo().revision();
  if (revision == shownIoRevision_) return;
  shownIoRevision_ = revision;
  for (int k = 0; k < UserIoGrids::kGridCount; ++k) showIoGrid(static_cast<UserIoGrids::Kind>(k));
}

// Gives the first selected row, or -1 without a selection, which the model's methods receive
// unchanged.
int CSystemConfigDlg::selectedRow(UserIoGrids::Kind kind) const {
  const wxArrayInt rows = grids_[kind]->GetSelectedRows();
  return rows.empty() ? -1 : rows[0];
}

void CSystemConfigDlg::onGridButton(wxCommandEvent& event) {
  using G = UserIoGrids;
  G& io = configModel().userIo();
  const int id = event.GetId();
  // Ids are grouped by hundreds, one group per grid, with Add at the round number. Id 10201 is not
  // below 10200 but is below 10300, so it means kAlarmDi, and its remainder of 1 makes it Delete.
  // New buttons must keep to this scheme.
  const G::Kind kind = id < kIdAddAlarm ? G::kDo : (id < kIdAddDi ? G::kAlarmDi : (id < kIdAddProcess ? G::kUserDi : G::kProcess));
  wxGrid* grid = grids_[kind];
  // Closing an open editor stores its text, so onGridChanged passes it to the model before rows
  // are added, deleted or edited.
  if (grid->IsCellEditControlEnabled()) grid->DisableCellEditControl();
  if (id == kIdEditProcess) {
    // The model supplies the steps and takes back the edited list. Cancel returns nullopt, which
    // differs from OK with an empty list.
    io.editProcessSteps(selectedRow(kind), [this](const std::vector<UserDiProcessStep>& steps)
                                               -> std::optional<std::vector<UserDiProcessStep>> {
      const SysParaBlock* block = getSysParaBlock();
      CSimplePlcDlg editor(this, PlcListMode::UserDiProcess, block && block->soft.cardType == 1,
                           editorServices ? editorServices : &configModel().services());
      editor.setNodes(processStepsToNodes(steps));
      if (editor.ShowModal() != wxID_OK) return std::nullopt;
      return nodesToProcessSteps(editor.getNodes());
    });
  } else if (id % 100 == 0) {
    io.addRow(kind);
    // The new row has to be in the grid before the view can scroll to it.
    showIoGrids();
    grid->SetFocus();
    grid->MakeCellVisible(grid->GetNumberRows() - 1, 0);
  } else {
    io.deleteRow(kind, selectedRow(kind));
    // Otherwise the row that moves up could stay selected, and pressing Delete again would remove
    // it as well.
    grid->ClearSelection();
  }
  showIoGrids();
}

void CSystemConfigDlg::onGridChanged(wxGridEvent& event) {
  using G = UserIoGrids;
  G& io = configModel().userIo();
  G::Kind kind = G::kDo;
  for (int k = 0; k < G::kGridCount; ++k) {
    if (grids_[k] == event.GetEventObject()) kind = static_cast<G::Kind>(k);
  }
  const int row = event.GetRow();
  const wxString value = grids_[kind]->GetCellValue(row, event.GetCol());
  // Until the deferred refresh has run, the grid can have more rows than the model, so the row is
  // checked against the model.
  if (row >= 0 && static_cast<size_t>(row) < io.rows(kind).size()) {
    switch (event.GetCol()) {
      case 0: io.setName(kind, static_cast<size_t>(row), value.ToStdWstring()); break;
      case 1: {
        const std::vector<std::wstring>& options = io.rows(kind)[static_cast<size_t>(row)].options;
        const auto it = std::find(options.begin(), options.end(), value.ToStdWstring());
        // The model takes the port as an index into the row's options: the third option gives 2.
        // Text that is not among them changes nothing.
        if (it != options.end()) io.pickPort(kind, static_cast<size_t>(row), static_cast<int>(it - options.begin()));
        break;
      }
      case 2: io.setFlag(kind, static_cast<size_t>(row), !value.empty() && value != wxS("0")); break;
      default: break;
    }
  }
  // The grid is still in its own change handling: its cells and editors change afterwards.
  CallAfter([this] { showIoGrids(); });
}

// Runs whichever item was changed, so a property edit that alters the user IO rows also reaches
// the grids.
void CSystemConfigDlg::afterChange(int) { showIoGrids(); }

SystemConfigModel& CSystemConfigDlg::configModel() const { return static_cast<SystemConfigModel&>(model()); }

void CSystemConfigDlg::selectPage(int page) {
  // Selecting from code sends no wxEVT_LISTBOX, so showPage has to be called here.
  pageList_->SetSelection(page);
  showPage();
}

// With nothing selected the index is -1, no page matches and all groups are hidden.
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

// Lists and grids are both refreshed here, whereas an export is followed by the lists alone.
void CSystemConfigDlg::onImport() {
  configModel().importParams();
  syncLists();
  showIoGrids();
}
