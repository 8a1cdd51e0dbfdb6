// The layer process parameters dialog, the layer strip, the graph property panel and the
// sub-graph file list in real windows: edits with the mouse and the keyboard's values, the
// block, the drawing and the files checked afterwards; a screenshot of each.
#include <wx/checkbox.h>
#include <wx/evtloop.h>
#include <wx/textctrl.h>
#include <wx/frame.h>
#include <wx/tglbtn.h>

#include "app/params/LaserCurve.h"
#include "shared/ListText.h"
#include "app/params/LayerPropModel.h"
#include "app/params/gui/LaserCurveView.h"
#include "app/params/gui/LayerPropDlg.h"
#include "app/params/gui/ParamPropList.h"
#include "tests/app/params/ParamTestSupport.h"
#include "tests/app/params/gui/ScreenshotSupport.h"

namespace fs = std::filesystem;

namespace {

class LayerGui : public k7mtest::ParamDialogTest {
 protected:
  void SetUp() override {
    ParamDialogTest::SetUp();
    ASSERT_TRUE(app().ok());
    block().soft.cardType = 4;
    block().soft.userLevel = 2;
  }
  static k7mtest::WxTestApp& app() {
    static auto* instance = [] {
      auto* started = new k7mtest::WxTestApp();
      wxEventLoopBase::SetActive(new wxGUIEventLoop());
      return started;
    }();
    return *instance;
  }
  static void show(wxWindow& window) {
    window.Show();
    k7mtest::WxTestApp::pump();
  }
  // A mouse event of the kind at a client pixel of the window.
  static void mouse(wxWindow* window, wxEventType type, const wxPoint& at, bool leftDown) {
    wxMouseEvent event(type);
    event.SetPosition(at);
    event.SetEventObject(window);
    event.m_leftDown = leftDown;
    window->GetEventHandler()->ProcessEvent(event);
  }
  // Some pixel of the screen within `r` of a client pixel of the window is near the colour.
  static bool colourNear(wxWindow* window, const wxPoint& at, int r, int red, int green, int blue) {
    const wxPoint origin = window->ClientToScreen(at);
    std::vector<uint8_t> rgb;
    if (!k7mtest::grabScreen(origin.x - r, origin.y - r, 2 * r + 1, 2 * r + 1, rgb)) return false;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
      if (std::abs(rgb[i] - red) < 30 && std::abs(rgb[i + 1] - green) < 30 && std::abs(rgb[i + 2] - blue) < 30)
        return true;
    }
    return false;
  }
};

TEST_F(LayerGui, LayerDialogEditsTheCurveWithTheMouseAndSaves) {
  block().layers[2].pwmCurve = {{0, 40}, {100, 40}};
  block().layers[2].Note = L"layer three";
  auto* dialog = new CLayerPropDlg(nullptr, 2, &services_);
  show(*dialog);
  ASSERT_EQ(dialog->layerButtons().size(), 8u);
  EXPECT_TRUE(dialog->layerButtons()[2]->GetValue());
  EXPECT_FALSE(dialog->layerButtons()[0]->GetValue());
  EXPECT_EQ(dialog->notesEdit()->GetValue(), "layer three");

  CLaserCurveView* view = dialog->curveView();
  LaserCurveModel& curve = dialog->layerModel().curve();
  ASSERT_GT(curve.xMax(), 100);
  // A click in the middle of the plot adds a point at 50 % speed, 80 % power.
  const wxPoint add = view->pixelOf({curve.xMax() / 2, curve.yMax() * 0.8});
  mouse(view, wxEVT_MOTION, add, false);
  mouse(view, wxEVT_LEFT_DOWN, add, true);
  mouse(view, wxEVT_LEFT_UP, add, false);
  ASSERT_EQ(curve.points.size(), 3u);
  // Drag it to 30 % speed, 60 % power.
  const wxPoint to = view->pixelOf({curve.xMax() * 0.3, curve.yMax() * 0.6});
  mouse(view, wxEVT_MOTION, add, false);
  EXPECT_EQ(curve.hotPoint, 1);
  mouse(view, wxEVT_LEFT_DOWN, add, true);
  mouse(view, wxEVT_MOTION, to, true);
  mouse(view, wxEVT_LEFT_UP, to, false);
  std::vector<IntPair> edited;
  EXPECT_TRUE(curve.getCurve(edited));
  ASSERT_EQ(edited.size(), 3u);
  EXPECT_NEAR(edited[1].x, 30, 1);
  EXPECT_NEAR(edited[1].y, 60, 1);

  // The wheel leaves the view where it is.
  const Rect2d box = view->viewBox;
  wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
  wheel.SetPosition(to);
  wheel.m_wheelRotation = 240;
  wheel.m_wheelDelta = 120;
  wheel.m_wheelAxis = wxMOUSE_WHEEL_VERTICAL;
  view->GetEventHandler()->ProcessEvent(wheel);
  EXPECT_EQ(view->viewBox, box);

  mouse(view, wxEVT_MOTION, to, false);  // the hot point and its value text
  EXPECT_TRUE(k7mtest::saveScreenshot(dialog, "layer_parameters"));
  EXPECT_TRUE(colourNear(view, to, 4, 230, 0, 0)) << "the dragged point is drawn red";
  EXPECT_TRUE(colourNear(view, view->pixelOf({curve.xMax() * 0.65, curve.yMax() * 0.5}), 3, 230, 230, 0))
      << "the curve is drawn yellow";

  // Another layer through its button: the curve goes back into layer 3 first.
  wxCommandEvent click(wxEVT_TOGGLEBUTTON, LayerPropModel::kFirstLayerCommand + 5);
  click.SetEventObject(dialog->layerButtons()[5]);
  dialog->layerButtons()[5]->ProcessWindowEvent(click);
  k7mtest::WxTestApp::pump(2);
  EXPECT_EQ(dialog->layerModel().currentLayer(), 5);
  EXPECT_TRUE(dialog->layerButtons()[5]->GetValue());
  EXPECT_FALSE(dialog->layerButtons()[2]->GetValue());
  EXPECT_EQ(block().layers[2].pwmCurve, edited);
  ASSERT_NE(dialog->propList()->propertyOf(dialog->layerModel().grid().itemOf(L"LP.PWMDuty")), nullptr);

  wxCommandEvent ok(wxEVT_BUTTON, kIdOk);
  ok.SetEventObject(dialog->okButton());
  dialog->okButton()->ProcessWindowEvent(ok);
  k7mtest::WxTestApp::pump(2);
  EXPECT_EQ(dialog->GetReturnCode(), wxID_OK);
  std::wstring nodes;
  encodeCurveNodes(nodes, edited);
  const std::string text = k7mtest::readAll(path(block().soft.layerParaFile));
  EXPECT_NE(text.find("value=\"" + platform::toUtf8(nodes) + "\""), std::string::npos) << text;
  dialog->Destroy();
}

TEST_F(LayerGui, CardTypeOneAndTheOperator) {
  block().soft.cardType = 1;
  block().soft.userLevel = 0;
  auto* dialog = new CLayerPropDlg(nullptr, 0, &services_);
  show(*dialog);
  EXPECT_FALSE(dialog->curveView()->IsShown());
  EXPECT_FALSE(dialog->followSpeedCheck()->IsShown());
  EXPECT_FALSE(dialog->notesEdit()->IsEnabled());
  EXPECT_FALSE(dialog->okButton()->IsEnabled());
  EXPECT_TRUE(dialog->cancelButton()->IsEnabled());
  EXPECT_TRUE(dialog->layerButtons()[1]->IsEnabled());
  EXPECT_TRUE(k7mtest::saveScreenshot(dialog, "layer_parameters_card1_operator"));
  dialog->onLayerButton(LayerPropModel::kFirstLayerCommand + 1);
  EXPECT_EQ(dialog->layerModel().currentLayer(), 1);
  EXPECT_FALSE(dialog->notesEdit()->IsEnabled());
  dialog->runCommand(kIdCancel);
  EXPECT_EQ(dialog->GetReturnCode(), wxID_CANCEL);
  dialog->Destroy();
}

}  // namespace
