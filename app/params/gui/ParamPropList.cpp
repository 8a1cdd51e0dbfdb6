/*
 * Turns one list of a ParamGrid into property rows and carries edits back. populate() creates the
 * rows and fills two maps, one from item id to property and one back, which the later steps use to
 * find their counterpart. An edit arrives as wxEVT_PG_CHANGED, goes into the model item by its
 * kind, and then the owner's handler runs. The other direction is sync(), which takes the ids the
 * model marked as changed and redraws just those rows. A keypad value is offered to the grid as a
 * pending edit, so it ends in the same change handler.
 */
#include "app/params/gui/ParamPropList.h"

#include <algorithm>

#include <wx/propgrid/props.h>

#include "app/params/ParamGrid.h"
#include "app/params/gui/ChoiceProperty.h"

namespace {

wxString wx(const std::wstring& text) { return wxString(text); }

// A function-local static is made on first use, so a runner can be installed whatever the
// initialisation order of other units. The one runner is shared by every list.
NumKeypadRunner& keypadRunner() {
  static NumKeypadRunner runner;
  return runner;
}

// The keypad button of an int or real item: the text box with a button; a click on the button
// runs the keypad and commits its value.
bool keypadButtonEvent(wxPGProperty* property, wxPropertyGrid* grid, wxEvent& event) {
  // Returning false hands the event to the base class in OnEvent, so typing and focus in the text
  // box keep working.
  if (!grid->IsMainButtonEvent(event)) return false;
  auto* list = dynamic_cast<CQKPropList*>(grid);
  wxVariant value;
  if (!list || !list->runKeypad(property, value)) return false;
  // The grid takes this as the new value of the row and then reports the change, which brings it
  // to onPropertyChanged.
  property->SetValueInEvent(value);
  return true;
}

class CIntDlgProp : public wxIntProperty {
 public:
  using wxIntProperty::wxIntProperty;
  const wxPGEditor* DoGetEditorClass() const override { return wxPGEditor_TextCtrlAndButton; }
  bool OnEvent(wxPropertyGrid* grid, wxWindow* primary, wxEvent& event) override {
    return keypadButtonEvent(this, grid, event) || wxIntProperty::OnEvent(grid, primary, event);
  }
};

class CDoubleDlgProp : public wxFloatProperty {
 public:
  using wxFloatProperty::wxFloatProperty;
  const wxPGEditor* DoGetEditorClass() const override { return wxPGEditor_TextCtrlAndButton; }
  bool OnEvent(wxPropertyGrid* grid, wxWindow* primary, wxEvent& event) override {
    return keypadButtonEvent(this, grid, event) || wxFloatProperty::OnEvent(grid, primary, event);
  }
};

}  // namespace

// Rows already built keep their editors: populate() asks for the runner when it creates a row. An
// empty function takes the keypad away, as runKeypad() then returns false.
void setNumKeypadRunner(NumKeypadRunner runner) { keypadRunner() = std::move(runner); }

const NumKeypadRunner& numKeypadRunner() { return keypadRunner(); }

// An empty description leaves no trailing line break: "Speed" stays "Speed", with a description it
// becomes two lines.
std::wstring rowTip(const std::wstring& name, const std::wstring& description) {
  return description.empty() ? name : name + L"\n" + description;
}

// The widest row decides. A name 70 pixels wide at depth 1 needs the margin + 0 + 10 + 70, at
// depth 2 ten more. Without visible rows the result is 0, which makes fitNames() leave the
// splitter alone.
int fittingSplitter(wxPropertyGrid& grid) {
  const wxFont bold = grid.GetFont().Bold();
  int needed = 0;
  for (wxPropertyGridIterator it = grid.GetIterator(wxPG_ITERATE_VISIBLE); !it.AtEnd(); ++it) {
    const wxPGProperty* p = *it;
    if (p->IsCategory()) continue;
    wxCoord w = 0, h = 0;
    grid.GetTextExtent(p->GetLabel(), &w, &h, nullptr, nullptr, &bold);
    // The margin column, the indent of the row's depth and the space around the text.
    needed = std::max(needed, grid.GetMarginWidth() + static_cast<int>(p->GetDepth() - 1) * 10 + 10 + w);
  }
  return needed;
}

// Only sets up the empty window; the rows come with populate(). The model is held by reference and
// must outlive the list.
CQKPropList::CQKPropList(wxWindow* parent, ParamGrid& grid, int list, const wxPoint& pos,
                         const wxSize& size, int id)
    : wxPropertyGrid(parent, id, pos, size, wxPG_BOLD_MODIFIED | wxPG_STATIC_SPLITTER | wxPG_TOOLTIPS | wxBORDER_SIMPLE),
      grid_(grid),
      list_(list) {
  SetVerticalSpacing(5);  // rows: text height + 10 (and the grid's own line)
  // Shows the help strings that populate() sets as tool tips of the rows.
  SetExtraStyle(GetExtraStyle() | wxPG_EX_HELP_AS_TOOLTIPS);
  Bind(wxEVT_PG_CHANGED, &CQKPropList::onPropertyChanged, this);
  // The owner places the splitter after building the list; the names are fitted afterwards.
  Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    // Skipping lets the grid's own size handling run too; the deferred call then measures the new
    // client width.
    event.Skip();
    CallAfter([this] { fitNames(); });
  });
}

// Moves the splitter only to the right, so a wider name column stays. The values keep a quarter of
// the width, at least 80 pixels: a client width of 300 limits the splitter to 220, one of 400 to
// 300. Below 80 the limit is negative and nothing moves.
void CQKPropList::fitNames() {
  const int width = GetClientSize().x;
  if (width <= 0) return;
  const int to = std::min(fittingSplitter(*this), width - std::max(80, width / 4));  // room for the values
  if (to > GetSplitterPosition()) SetSplitterPosition(to);
}

// Expects an empty list and empty maps, since it appends to them; rebuild() clears both first.
void CQKPropList::populate() {
  const ParamList& list = grid_.list(list_);
  Freeze();
  for (size_t g = 0; g < list.groups.size(); ++g) {
    const ParamGroup& group = list.groups[g];
    // Property names identify rows within a grid, so groups get "g" with list and index ("g0_2")
    // and items "i" with their id.
    wxPropertyCategory* category =
        new wxPropertyCategory(wx(group.name), wxString::Format("g%d_%zu", list_, g));
    Append(category);
    categories_.push_back(category);
    for (int id : group.items) {
      const ParamItem& item = grid_.item(id);
      const wxString name = wxString::Format("i%d", id);
      const wxString label = wx(item.name);
      wxPGProperty* property = nullptr;
      const bool keypad = item.keypad && numKeypadRunner();
      switch (item.kind) {
        case ParamValueKind::integer:
          if (keypad) {
            property = new CIntDlgProp(label, name, static_cast<long>(item.number));
          } else {
            property = new wxIntProperty(label, name, static_cast<long>(item.number));
          }
          break;
        case ParamValueKind::real:
          if (keypad) {
            property = new CDoubleDlgProp(label, name, item.number);
          } else {
            property = new wxFloatProperty(label, name, item.number);
          }
          property->SetAttribute(wxPG_FLOAT_PRECISION, 2);
          break;
        case ParamValueKind::text:
          property = new wxStringProperty(label, name, wx(item.text));
          break;
        case ParamValueKind::flag:
          property = new wxBoolProperty(label, name, item.flag);
          property->SetAttribute(wxPG_BOOL_USE_CHECKBOX, true);
          property->SetAttribute(wxPG_BOOL_USE_DOUBLE_CLICK_CYCLING, true);
          break;
        case ParamValueKind::choice:
          if (item.isPort()) {
            // The callback captures the id and looks the item up again after the rebuild, so it
            // passes on the fresh options. The value of a port row is its text, not an index,
            // because positions can shift when the options are rebuilt.
            auto* port = new CTextChoiceProperty(label, name, wx(item.text), [this, id](CTextChoiceProperty* p) {
              grid_.rebuildPortOptions(id);
              p->setChoiceTexts(grid_.item(id).options);
            });
            port->setChoiceTexts(item.options);
            property = port;
          } else {
            wxPGChoices choices;
            // Each choice has its option index as value; showItem() and onPropertyChanged() rely
            // on the two being the same. A negative selected index starts the row at the first
            // option.
            for (size_t i = 0; i < item.options.size(); ++i) choices.Add(wx(item.options[i]), static_cast<int>(i));
            property = new wxEnumProperty(label, name, choices, std::max(0, item.selectedOption()));
          }
          break;
      }
      if (!property) continue;
      property->SetHelpString(wx(rowTip(item.name, item.description)));
      AppendIn(category, property);
      items_[property] = id;
      properties_[id] = property;
    }
  }
  for (int id : list.items) showItem(id);
  showGroups();
  // The rows already show the current state, so the pending changes are dropped; otherwise the
  // first sync() would show them again.
  grid_.takeChanged(list_);
  Thaw();
  CallAfter([this] { fitNames(); });
}

// Clear() deletes the property objects, so the maps and categories_ must be emptied too or they
// would keep dangling pointers. Freeze() calls are counted: the Thaw() inside populate() does not
// repaint before the outer one.
void CQKPropList::rebuild() {
  Freeze();
  Clear();
  items_.clear();
  properties_.clear();
  categories_.clear();
  populate();
  Thaw();
}

// Setting a value from code sends no wxEVT_PG_CHANGED, so showing an item does not write it back
// to the model. Items without a row are passed over.
void CQKPropList::showItem(int id) {
  wxPGProperty* property = propertyOf(id);
  if (!property) return;
  const ParamItem& item = grid_.item(id);
  switch (item.kind) {
    case ParamValueKind::integer:
      SetPropertyValue(property, static_cast<long>(item.number));
      break;
    case ParamValueKind::real:
      SetPropertyValue(property, item.number);
      break;
    case ParamValueKind::text:
      SetPropertyValue(property, wx(item.text));
      break;
    case ParamValueKind::flag:
      SetPropertyValue(property, item.flag);
      break;
    case ParamValueKind::choice:
      if (auto* port = dynamic_cast<CTextChoiceProperty*>(property)) {
        port->setChoiceTexts(item.options);
        SetPropertyValue(property, wx(item.text));
      } else if (item.selectedOption() >= 0) {
        SetPropertyValue(property, static_cast<long>(item.selectedOption()));
      }
      break;
  }
  if (property->IsEnabled() != item.enabled) EnableProperty(property, item.enabled);
  if (IsPropertyShown(property) != item.shown) HideProperty(property, !item.shown);
}

void CQKPropList::sync() {
  const std::vector<int> changed = grid_.takeChanged(list_);
  if (changed.empty()) return;
  for (int id : changed) showItem(id);
  showGroups();
  fitNames();
  Refresh();
}

// categories_ is filled in group order, so its index is the group's index. wxPG_DONT_RECURSE
// limits the change to the heading; the items below keep the visibility showItem() gave them.
void CQKPropList::showGroups() {
  for (size_t g = 0; g < categories_.size(); ++g) {
    const bool shown = grid_.groupShown(list_, static_cast<int>(g));
    if (IsPropertyShown(categories_[g]) != shown) HideProperty(categories_[g], !shown, wxPG_DONT_RECURSE);
  }
}

wxPGProperty* CQKPropList::propertyOf(int item) const {
  const auto it = properties_.find(item);
  return it == properties_.end() ? nullptr : it->second;
}

int CQKPropList::itemOf(const wxPGProperty* property) const {
  const auto it = items_.find(property);
  return it == items_.end() ? -1 : it->second;
}

// After the keypad is confirmed the value is read back from the model item, not parsed from the
// typed text, so the row gets what the model holds.
bool CQKPropList::runKeypad(const wxPGProperty* property, wxVariant& value) {
  const int id = itemOf(property);
  const NumKeypadRunner& runner = numKeypadRunner();
  if (id < 0 || !runner) return false;
  wxWindow* parent = wxGetTopLevelParent(this);
  const bool entered = grid_.editWithKeypad(id, [&](const ParaDef& row, const std::wstring& text, std::wstring& typed) {
    return runner(parent, row, text, typed);
  });
  if (!entered) return false;
  const ParamItem& item = grid_.item(id);
  if (item.kind == ParamValueKind::integer) {
    // The variant's type has to fit the property: long for an int row, double for a real one.
    value = wxVariant(static_cast<long>(item.number));
  } else {
    value = wxVariant(item.number);
  }
  return true;
}

void CQKPropList::onPropertyChanged(wxPropertyGridEvent& event) {
  wxPGProperty* property = event.GetProperty();
  const int id = itemOf(property);
  if (id < 0) return;
  const wxVariant value = property->GetValue();
  switch (grid_.item(id).kind) {
    case ParamValueKind::integer:
      grid_.setNumber(id, static_cast<double>(value.GetLong()));
      break;
    case ParamValueKind::real:
      grid_.setNumber(id, value.GetDouble());
      break;
    case ParamValueKind::text:
      grid_.setText(id, value.GetString().ToStdWstring());
      break;
    case ParamValueKind::flag:
      grid_.setFlag(id, value.GetBool());
      break;
    case ParamValueKind::choice:
      if (dynamic_cast<CTextChoiceProperty*>(property)) {
        grid_.setText(id, value.GetString().ToStdWstring());
      } else {
        grid_.selectOption(id, property->GetChoiceSelection());
      }
      break;
  }
  // Runs last, so the handler finds the new value in the model. Other rows the edit affects change
  // only with the next sync().
  if (onChange_) onChange_(id);
}
