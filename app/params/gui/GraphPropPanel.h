#pragma once
// CGraphPropPanel: the property list of the selected graphs (kind, number, sub-graph and link
// data, node data, position and size per axis, tilt, radii, polygon and star data, the
// double-station input and the lift flag). The message panel shows it as a tab page and calls
// refresh whenever the selection or the drawing changes; an edit goes to the selection at once.
#include <memory>
#include <vector>

#include <wx/font.h>
#include <wx/panel.h>

#include "app/params/GraphPropModel.h"

class CGraphManager;
class ParamDialogServices;
class wxPGProperty;
class wxPropertyGrid;
class wxPropertyGridEvent;

class CGraphPropPanel : public wxPanel {
 public:
  // `manager`: the drawing shown (the main one by default); `services`: message boxes.
  explicit CGraphPropPanel(wxWindow* parent, wxWindowID id = wxID_ANY, CGraphManager* manager = nullptr,
                           ParamDialogServices* services = nullptr);
  ~CGraphPropPanel() override;

  // Reloads the record from the selection and shows it.
  void refresh();
  GraphPropModel& model() { return *model_; }
  wxPropertyGrid* list() const { return list_; }
  // The property of a row of the graph property table (null for a row without one).
  wxPGProperty* propertyOf(int row) const;

 private:
  void buildProperties();
  void showItems();
  void onPropertyChanged(wxPropertyGridEvent& event);
  void onSize(wxSizeEvent& event);
  void placeSplitter();

  std::unique_ptr<GraphPropModel> model_;
  wxPropertyGrid* list_ = nullptr;
  std::vector<wxPGProperty*> properties_;  // by row
  wxFont font_;
};
