/*
 * Shows the rows of a GraphPropModel in a property grid and sends edits back to it. The grid
 * properties are built once, one per usable row and all hidden; showItems later copies values,
 * read-only state and visibility from the model into them. An edit travels the other way: the
 * changed property is mapped to its row, its value is stored in the model, and the model then
 * processes the row. The vector properties_ ties both directions together, since its index is the
 * model's row number.
 */
#include "app/params/gui/GraphPropPanel.h"

#include <algorithm>

#include <wx/propgrid/propgrid.h>
#include <wx/propgrid/props.h>

#include "app/core/AppServices.h"
#include "app/core/SysParaHost.h"
#include "app/model/drawing/GraphManager.h"
#include "app/params/gui/ParamDialog.h"
#include "app/params/gui/ParamPropList.h"
#include "app/ui/MainView.h"

namespace {

constexpr int kListId = 1000;

// A real value shown with two decimals ("%.2f"); edited and stored in full.
class FixedFloatProperty : public wxFloatProperty {
 public:
  FixedFloatProperty(const wxString& label, const wxString& name, double value)
      : wxFloatProperty(label, name, value) {}
  wxString ValueToString(wxVariant& value, int argFlags = 0) const override {
    // Callers that ask for the full value, and values that are not doubles, get the base class
    // text. Otherwise 1.23456 reads 1.23, while the stored number keeps its digits.
    if ((argFlags & wxPG_FULL_VALUE) || value.GetType() != wxS("double")) {
      return wxFloatProperty::ValueToString(value, argFlags);
    }
    return wxString::Format("%.2f", value.GetDouble());
  }
};

}  // namespace

CGraphPropPanel::CGraphPropPanel(wxWindow* parent, wxWindowID id, CGraphManager* manager,
                                 ParamDialogServices* services)
    : wxPanel(parent, id) {
  model_ = std::make_unique<GraphPropModel>(manager ? *manager : getGraphManager(),
                                            services ? services : &wxDialogServices(), [] {
                                              // The view is looked up at each call, so no pointer
                                              // to it is kept and a null one is skipped.
                                              if (CMainView* view = getMainView()) view->Refresh(false);
                                            });
  list_ = new wxPropertyGrid(this, kListId, wxPoint(0, 0), wxDefaultSize,
                             wxPG_BOLD_MODIFIED | wxPG_STATIC_SPLITTER | wxPG_TOOLTIPS | wxBORDER_NONE);
  const SysParaBlock* block = getSysParaBlock();
  font_ = createDialogFont(block ? block->soft.uiFontSize : 14, wxString(tr(L"UI_Font_SongTi")), false);
  font_.SetWeight(wxFONTWEIGHT_NORMAL);
  list_->SetFont(font_);
  list_->SetVerticalSpacing(5);  // rows: text height + 10
  list_->SetExtraStyle(list_->GetExtraStyle() | wxPG_EX_HELP_AS_TOOLTIPS);
  list_->SetSplitterPosition(100);
  // The model needs its rows before buildProperties reads them. Nothing is visible yet after these
  // two calls: the rows stay hidden until refresh runs.
  model_->create();
  buildProperties();
  list_->Bind(wxEVT_PG_CHANGED, &CGraphPropPanel::onPropertyChanged, this);
  Bind(wxEVT_SIZE, &CGraphPropPanel::onSize, this);
}

CGraphPropPanel::~CGraphPropPanel() = default;

// A row out of range and a row of kind none both give null, so callers need only one test.
wxPGProperty* CGraphPropPanel::propertyOf(int row) const {
  return row >= 0 && row < static_cast<int>(properties_.size()) ? properties_[static_cast<size_t>(row)] : nullptr;
}

void CGraphPropPanel::buildProperties() {
  list_->Clear();
  // Clear has deleted the old properties, which the grid owns, so their pointers are replaced by
  // nulls here. The full row count is kept so that rows without a property do not shift the
  // others.
  properties_.assign(static_cast<size_t>(model_->rowCount()), nullptr);
  for (int row = 0; row < model_->rowCount(); ++row) {
    const GraphPropItem& item = model_->item(row);
    const wxString label(item.name);
    // The row number keeps the names unique whatever the labels are: row 7 becomes "r7".
    const wxString name = wxString::Format("r%d", row);
    wxPGProperty* property = nullptr;
    switch (item.kind) {
      case GraphPropKind::integer:
        property = new wxIntProperty(label, name, 0);
        break;
      case GraphPropKind::real:
        property = new FixedFloatProperty(label, name, item.value);
        break;
      case GraphPropKind::text:
        property = new wxStringProperty(label, name, wxEmptyString);
        break;
      case GraphPropKind::flag:
        property = new wxBoolProperty(label, name, false);
        property->SetAttribute(wxPG_BOOL_USE_CHECKBOX, true);
        break;
      case GraphPropKind::choice: {
        wxPGChoices choices;
        // Each choice value equals its position, so the selected index of the item can serve
        // directly as the property's value.
        for (size_t i = 0; i < item.options.size(); ++i) choices.Add(wxString(item.options[i]), static_cast<int>(i));
        property = new wxEnumProperty(label, name, choices, item.selected);
        break;
      }
      case GraphPropKind::none:
        break;
    }
    if (!property) continue;
    property->SetHelpString(wxString(rowTip(item.name, item.description)));
    list_->Append(property);
    // Visibility belongs to showItems, which uncovers the rows the model marks as shown.
    list_->HideProperty(property, true);
    properties_[static_cast<size_t>(row)] = property;
  }
}

void CGraphPropPanel::showItems() {
  // A row that goes away takes its open editor with it.
  if (wxPGProperty* selected = list_->GetSelection()) {
    for (int row = 0; row < model_->rowCount(); ++row) {
      // Passing false closes the editor without validating what was typed in it.
      if (propertyOf(row) == selected && !model_->item(row).shown) list_->ClearSelection(false);
    }
  }
  list_->Freeze();
  for (int row = 0; row < model_->rowCount(); ++row) {
    wxPGProperty* property = propertyOf(row);
    if (!property) continue;
    const GraphPropItem& item = model_->item(row);
    switch (item.kind) {
      case GraphPropKind::integer:
        // The cast drops decimals, so 2.7 is shown as 2. SetPropertyValue sends no change event,
        // so loading values here does not run onPropertyChanged.
        list_->SetPropertyValue(property, static_cast<long>(item.value));
        break;
      case GraphPropKind::real:
        list_->SetPropertyValue(property, item.value);
        break;
      case GraphPropKind::text:
        list_->SetPropertyValue(property, wxString(item.text));
        break;
      case GraphPropKind::flag:
        list_->SetPropertyValue(property, item.flag);
        break;
      case GraphPropKind::choice:
        list_->SetPropertyValue(property, static_cast<long>(item.selected));
        break;
      case GraphPropKind::none:
        break;
    }
    list_->SetPropertyReadOnly(property, item.readOnly);
    // The call is made only when the visibility differs, which spares the grid needless layout
    // work.
    if (list_->IsPropertyShown(property) != item.shown) list_->HideProperty(property, !item.shown);
  }
  // The grid prints modified values in bold; clearing the status keeps loaded values in normal
  // type.
  list_->ClearModifiedStatus();
  list_->Thaw();
  placeSplitter();
  list_->Refresh();
}

// Half the width, more where a shown row's name needs it, keeping 60 pixels for the values.
void CGraphPropPanel::placeSplitter() {
  const int width = list_->GetClientSize().x;
  if (width < 100) return;
  // At width 300 the splitter may lie between 150 and 240. At 110 the upper bound would be 50,
  // below the lower bound 55, so the max lifts it to 55; std::clamp requires its bounds in order.
  list_->SetSplitterPosition(std::clamp(fittingSplitter(*list_), width / 2, std::max(width / 2, width - 60)));
}

void CGraphPropPanel::refresh() {
  model_->refresh();
  showItems();
}

void CGraphPropPanel::onPropertyChanged(wxPropertyGridEvent& event) {
  wxPGProperty* property = event.GetProperty();
  int row = -1;
  // Finds the model row by pointer. A property that is not in the vector leaves row at -1 and the
  // event is ignored.
  for (int i = static_cast<int>(properties_.size()); i-- > 0;) {
    if (properties_[static_cast<size_t>(i)] == property) {
      row = i;
      break;
    }
  }
  if (row < 0) return;
  const wxVariant value = property->GetValue();
  // The switch only stores the new value in the model; the model's onPropertyChanged after it
  // processes the edit. It may change other rows too, which is why showItems then reloads the
  // whole list.
  switch (model_->item(row).kind) {
    case GraphPropKind::integer:
      model_->setValue(row, static_cast<double>(value.GetLong()));
      break;
    case GraphPropKind::real:
      model_->setValue(row, value.GetDouble());
      break;
    case GraphPropKind::text:
      model_->setText(row, value.GetString().ToStdWstring());
      break;
    case GraphPropKind::flag:
      model_->setFlag(row, value.GetBool());
      break;
    case GraphPropKind::choice:
      // The model expects the option's index, not its text.
      model_->selectOption(row, property->GetChoiceSelection());
      break;
    case GraphPropKind::none:
      return;
  }
  // A rejected link text stays in the item until the next refresh.
  if (model_->onPropertyChanged(row) != GraphPropModel::Edit::formatError) showItems();
}

void CGraphPropPanel::onSize(wxSizeEvent& event) {
  event.Skip();
  const wxSize size = event.GetSize();
  const wxWindow* top = wxGetTopLevelParent(this);
  const auto* frame = dynamic_cast<const wxTopLevelWindow*>(top);
  // While the window is minimised or the panel is tiny, the list keeps its last size and splitter.
  if ((frame && frame->IsIconized()) || size.x < 100 || size.y < 50) return;
  list_->SetSize(0, 0, size.x, size.y);
  placeSplitter();
  list_->Refresh();
  list_->Update();
}
