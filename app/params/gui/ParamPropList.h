#pragma once
// CQKPropList: a wxPropertyGrid showing one list of a parameter grid model, with rows as high
// as the text plus 10 pixels. Groups become categories, items become typed properties (int,
// real with two decimals, text, check box, option list, port list). An edit goes into the
// model item and the owner's handler runs; sync() shows what the model changed afterwards.
// Port lists rebuild their choices from the free ports each time their list opens. Keypad items
// (the parameter keypad switched on) carry a button that opens the numeric keypad; its confirmed
// value is committed as an edit in place would be.
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include <wx/propgrid/propgrid.h>

class ParamGrid;
struct ParaDef;

// The numeric keypad of the keypad items: opens over `parent` on the row (limits in display
// units) with the text, gives back the confirmed text; false on Cancel.
using NumKeypadRunner =
    std::function<bool(wxWindow* parent, const ParaDef& row, const std::wstring& text, std::wstring& value)>;
// The main window installs the on-screen keypad; without one the keypad items get no button.
void setNumKeypadRunner(NumKeypadRunner runner);
const NumKeypadRunner& numKeypadRunner();

// The tool tip of a row: its whole name (a narrow column cuts it), then its description.
std::wstring rowTip(const std::wstring& name, const std::wstring& description);

// The splitter position at which the name of every shown row fits (a changed value's bold name
// too).
int fittingSplitter(wxPropertyGrid& grid);

class CQKPropList : public wxPropertyGrid {
 public:
  using ChangeHandler = std::function<void(int item)>;

  CQKPropList(wxWindow* parent, ParamGrid& grid, int list, const wxPoint& pos, const wxSize& size,
              int id = 1000);

  // Called after an edited value went into the model item.
  void setChangeHandler(ChangeHandler handler) { onChange_ = std::move(handler); }

  // Builds the categories and properties of the model list (once).
  void populate();
  // Drops every property and builds the list again (after the model grid was reset).
  void rebuild();
  // Shows the model items of this list that changed since the last call.
  void sync();

  wxPGProperty* propertyOf(int item) const;
  // The model item of a property; -1 for a category or a foreign property.
  int itemOf(const wxPGProperty* property) const;
  int list() const { return list_; }
  ParamGrid& model() const { return grid_; }

  // The keypad of a property's button: runs it over the model item; true with the confirmed
  // value to commit.
  bool runKeypad(const wxPGProperty* property, wxVariant& value);

 private:
  void onPropertyChanged(wxPropertyGridEvent& event);
  void showItem(int item);
  // Hides the headings of groups whose items are all hidden.
  void showGroups();
  // Moves the splitter right until every shown row's name fits (a changed value's bold name
  // too), keeping room for the values.
  void fitNames();

  ParamGrid& grid_;
  int list_;
  ChangeHandler onChange_;
  std::unordered_map<const wxPGProperty*, int> items_;
  std::unordered_map<int, wxPGProperty*> properties_;
  std::vector<wxPGProperty*> categories_;  // by group
};
