#pragma once
// CLayerPanel: the narrow strip of the main frame with the process-parameter button (it opens
// the layer dialog on the current layer) and eight layer buttons (each makes its layer current
// and gives it to the selected graphs). UI thread.
#include <functional>
#include <memory>
#include <vector>

#include <wx/font.h>
#include <wx/panel.h>

#include "app/params/LayerPanelModel.h"

class wxButton;

class CLayerPanel : public wxPanel {
 public:
  explicit CLayerPanel(wxWindow* parent, wxWindowID id = wxID_ANY);
  ~CLayerPanel() override;

  // Makes a layer (0-based) current.
  void selectLayer(int layer);
  // Shows the current layer again (after another panel changed it).
  void showCurrentLayer();
  // The process-parameter button (the machining panel enables it only while no job runs).
  wxButton* firstButton() const { return buttons_.empty() ? nullptr : buttons_.front(); }
  // Every button: the process-parameter button, then the layer buttons 1..8.
  const std::vector<wxButton*>& buttons() const { return buttons_; }
  LayerPanelModel& model() { return *model_; }

  // The handlers of the commands 20000 and 20001..20100.
  void onProcessParam();
  void onLayerButton(int id);
  // Lays the buttons out for a panel of that size (nothing below 100 x 10).
  void layoutButtons(int width, int height);

  // Runs the layer dialog on a layer; the default runs it modally over the main view.
  std::function<void(int layer)> runLayerDialog;

 private:
  void onSize(wxSizeEvent& event);

  std::unique_ptr<LayerPanelModel> model_;
  std::vector<wxButton*> buttons_;
  wxFont font_;
  int fontHeight_ = 14;
};
