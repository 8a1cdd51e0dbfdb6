/*
 * Builds the strip of buttons and turns clicks into calls on the model, which holds the current
 * layer. A layer choice goes to the model first, and the first button is drawn again only when the
 * model answers true. The process button opens the dialog through a replaceable function and then
 * redraws the first button in either case. Positions are worked out again from the panel's size at
 * each size event.
 */
#include "app/params/gui/LayerPanel.h"

#include <algorithm>

#include <wx/button.h>

#include "app/core/AppServices.h"
#include "app/core/Prompt.h"
#include "app/core/ModuleManager.h"
#include "app/core/SysParaHost.h"
#include "app/model/drawing/GraphManager.h"
#include "app/params/gui/LayerBitmaps.h"
#include "app/params/gui/LayerPropDlg.h"
#include "app/params/gui/ParamDialog.h"
#include "app/ui/MainView.h"
#include "shared/IBasicControls.h"
#include "shared/IMotionCore.h"
#include "shared/ModuleNames.h"

namespace {

constexpr int kSwatch = 16;

void runDialogOverMainView(wxWindow* parent, int layer) {
  // Modal: refused in the operator log while a job is under way.
  if (modalRefused()) return;
  CMainView* view = getMainView();
  if (view) view->releaseContext();
  {
    // The inner block destroys the dialog before the view takes its context back.
    CLayerPropDlg dialog(parent, layer);
    dialog.ShowModal();
  }
  // Looked up again, not reused: the modal loop handles other events, and the view may have gone
  // meanwhile.
  if ((view = getMainView())) {
    view->activate();
    view->Refresh(false);
  }
}

}  // namespace

CLayerPanel::CLayerPanel(wxWindow* parent, wxWindowID id) : wxPanel(parent, id) {
  LayerPanelModel::Hooks hooks;
  // Without a main view editing counts as allowed, and the view counts as not loading.
  hooks.editingAllowed = [] {
    const CMainView* view = getMainView();
    return !view || view->editingAllowed();
  };
  hooks.redrawView = [] {
    if (CMainView* view = getMainView()) view->Refresh(false);
  };
  hooks.viewLoading = [] {
    const CMainView* view = getMainView();
    return view && view->isLoading();
  };
  model_ = std::make_unique<LayerPanelModel>(getGraphManager(), findModuleAs<IMotionCore>(kModuleMotionCore),
                                             std::move(hooks));
  runLayerDialog = [this](int layer) { runDialogOverMainView(wxGetTopLevelParent(this), layer); };

  const SysParaBlock* block = getSysParaBlock();
  fontHeight_ = block ? block->soft.uiFontSize : 14;
  font_ = createDialogFont(fontHeight_, wxString(tr(L"UI_Font_SongTi")), false);
  font_.SetWeight(wxFONTWEIGHT_NORMAL);

  IBasicControls* controls = findModuleAs<IBasicControls>(kModuleBasicControls);
  auto make = [&](int command, const wxString& caption, const wxRect& rect, long style) {
    // The button is made without a window, and Create supplies parent, id and place, so both
    // sources are set up alike.
    wxButton* button = controls ? controls->newButton(0) : new wxButton();
    button->Create(this, command, caption, rect.GetPosition(), rect.GetSize(), wxBU_EXACTFIT | style);
    button->SetFont(font_);
    // The order matters: firstButton() and layoutButtons() take the front entry for the process
    // button.
    buttons_.push_back(button);
    return button;
  };
  make(LayerPanelModel::kProcessParamCommand, wxString(model_->processCaption()), wxRect(0, 0, 100, 36), 0);
  for (int k = 1; k <= LayerPanelModel::kLayerButtons; ++k) {
    const int left = 112 + 32 * (k - 1);
    // Flat, so that the picture fills the small button.
    wxButton* button =
        make(LayerPanelModel::kFirstLayerCommand + k - 1, wxEmptyString, wxRect(left, 8, 20, 20), wxBORDER_NONE);
    button->SetBitmap(layerSwatch(k - 1, kSwatch));
    button->SetToolTip(wxString(tr(L"UI_Btn_ProcessParam")) << k);
  }
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { onProcessParam(); }, LayerPanelModel::kProcessParamCommand);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) { onLayerButton(e.GetId()); }, LayerPanelModel::kFirstLayerCommand,
       LayerPanelModel::kLastLayerCommand);
  Bind(wxEVT_SIZE, &CLayerPanel::onSize, this);
  // Comes last, because showCurrentLayer() does nothing while there are no buttons.
  selectLayer(0);
}

CLayerPanel::~CLayerPanel() = default;

void CLayerPanel::showCurrentLayer() {
  wxButton* first = firstButton();
  if (!first) return;
  first->SetLabel(wxString(model_->processCaption()));
  first->SetBitmap(layerSwatch(model_->currentLayer(), kSwatch));
  first->Refresh();
}

void CLayerPanel::selectLayer(int layer) {
  if (model_->selectLayer(layer)) showCurrentLayer();
}

void CLayerPanel::onLayerButton(int id) {
  if (model_->onLayerButton(id)) showCurrentLayer();
}

void CLayerPanel::onProcessParam() {
  // Returns after the modal loop, in which the layer's colour or the current layer may have
  // changed, so the button is shown again without a condition.
  if (runLayerDialog) runLayerDialog(model_->currentLayer());
  showCurrentLayer();
}

void CLayerPanel::layoutButtons(int width, int height) {
  if (width < 100 || height < 10 || buttons_.empty()) return;
  // A font height of 14 gives 84, raised to 100; 20 gives 120. With 14 the first layer button then
  // stands at x = 116 and the next at 150.
  const int w = std::max(fontHeight_ * 30 / 5, 100);
  buttons_.front()->SetSize(2, 2, w, height - 6);
  int x = w + fontHeight_ + 2;
  for (size_t i = 1; i < buttons_.size(); ++i) {
    buttons_[i]->SetSize(x, (height - 22) / 2, 20, 20);
    x += fontHeight_ + 20;
  }
  for (wxButton* button : buttons_) button->Refresh();
}

void CLayerPanel::onSize(wxSizeEvent& event) {
  const wxSize size = event.GetSize();
  layoutButtons(size.x, size.y);
  // Lets the toolkit's own size handling go on.
  event.Skip();
}
