// The layer process parameters dialog, the layer strip, the graph property panel and the
// sub-graph file list in real windows: edits with the mouse and the keyboard's values, the
// block, the drawing and the files checked afterwards; a screenshot of each.
#include <set>

#include <wx/checkbox.h>
#include <wx/textctrl.h>
#include <wx/frame.h>
#include <wx/tglbtn.h>

#include <wx/button.h>
#include <wx/grid.h>
#include <wx/propgrid/propgrid.h>

#include "app/core/AppServices.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/GraphManager.h"
#include "app/params/GraphPropModel.h"
#include "app/params/LaserCurve.h"
#include "app/params/SubGraphPathModel.h"
#include "app/params/gui/GraphPropPanel.h"
#include "app/params/gui/LayerPanel.h"
#include "app/params/gui/SubGraphFilePathDlg.h"
#include "tests/app/model/drawing/GraphFixtures.h"
#include "shared/ListText.h"
#include "app/params/LayerPropModel.h"
#include "app/params/gui/LaserCurveView.h"
#include "app/params/gui/LayerPropDlg.h"
#include "app/params/gui/ParamPropList.h"
#include "tests/app/params/ParamTestSupport.h"
#include "tests/app/params/gui/ScreenshotSupport.h"

namespace fs = std::filesystem;

namespace {

// Opens real wxWidgets windows on the screen and works them with hand-made mouse and command
// events. A test fills the parameter block, shows the window, sends the events and lets queued
// work finish before it looks at the result. It then checks the model behind the window, the
// block, the pixels on the screen and the files saved. The window must be laid out before pixel
// positions are used, since these depend on its final size.
class LayerGui : public k7mtest::ParamDialogTest {
 protected:
  void SetUp() override {
    ParamDialogTest::SetUp();
    // No window can be created without a wx application, so a failure here ends the set-up.
    ASSERT_TRUE(k7mtest::sharedWxTestApp().ok());
    block().soft.cardType = 4;
    block().soft.userLevel = 2;
    for (int n = 0; n < kLayerCount; ++n) {  // colours of the layers' pictures
      LayerStyle& style = block().layers[n].style;
      // Each part stays between 0 and 1. Layer index 5 gets red 1.0, green 0.33 and blue 0.5.
      style.red = (n % 3) / 2.0;
      style.green = (n % 4) / 3.0;
      style.blue = 1.0 - n / 10.0;
    }
  }
  // A failed ASSERT returns from this helper and not from the test that called it.
  static void show(wxTopLevelWindow& window) {
    ASSERT_TRUE(k7mtest::showOnScreen(&window));
    ASSERT_TRUE(k7mtest::waitFor("the window laid out", [&] { return k7mtest::laidOut(&window); }));
  }
  // A mouse event of the kind at a client pixel of the window.
  static void mouse(wxWindow* window, wxEventType type, const wxPoint& at, bool leftDown) {
    wxMouseEvent event(type);
    event.SetPosition(at);
    event.SetEventObject(window);
    // A motion event carries the button state, which is how a drag differs from a plain hover.
    event.m_leftDown = leftDown;
    // The handler runs before this call returns, so the model can be checked on the next line.
    window->GetEventHandler()->ProcessEvent(event);
  }
  // Some pixel of the screen within `r` of a client pixel of the window is near the colour.
  static bool colourNear(wxWindow* window, const wxPoint& at, int r, int red, int green, int blue) {
    const wxPoint origin = window->ClientToScreen(at);
    std::vector<uint8_t> rgb;
    // With r = 3 this takes a square of 7 by 7 pixels. A failed grab also gives false, so a check
    // that a colour is absent should go with one that finds a colour in the same place.
    if (!k7mtest::grabScreen(origin.x - r, origin.y - r, 2 * r + 1, 2 * r + 1, rgb)) return false;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
      // Subtracting bytes promotes them to int, so the difference can be negative and does not
      // wrap. An expected 230 accepts 201 to 255, which includes full red.
      if (std::abs(rgb[i] - red) < 30 && std::abs(rgb[i + 1] - green) < 30 && std::abs(rgb[i + 2] - blue) < 30)
        return true;
    }
    return false;
  }
};

// The group headings a list shows, each once, each over at least one shown row; every row's
// tool tip starts with its whole name (a narrow column cuts long names).
void expectGroupsShownOnceOverRows(wxPropertyGrid* list) {
  EXPECT_TRUE(list->HasFlag(wxPG_TOOLTIPS));
  for (wxPropertyGridIterator it = list->GetIterator(wxPG_ITERATE_PROPERTIES); !it.AtEnd(); ++it)
    EXPECT_TRUE((*it)->GetHelpString().StartsWith((*it)->GetLabel())) << (*it)->GetLabel();
  std::set<wxString> names;
  for (wxPropertyGridIterator it = list->GetIterator(wxPG_ITERATE_CATEGORIES); !it.AtEnd(); ++it) {
    wxPGProperty* group = *it;
    if (!group->IsCategory() || !list->IsPropertyShown(group)) continue;
    // insert() reports false for a name already in the set, which reveals a heading shown twice.
    EXPECT_TRUE(names.insert(group->GetLabel()).second) << group->GetLabel() << " twice";
    bool rowShown = false;
    for (unsigned int i = 0; i < group->GetChildCount(); ++i) rowShown = rowShown || list->IsPropertyShown(group->Item(i));
    EXPECT_TRUE(rowShown) << group->GetLabel() << " has no row";
  }
  // Without this, a list showing no headings at all would pass the loop above.
  EXPECT_FALSE(names.empty());
}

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
  // The flat curve had nodes at 0 and 100 percent, so the click makes three.
  ASSERT_EQ(curve.points.size(), 3u);
  // Drag it to 30 % speed, 60 % power.
  const wxPoint to = view->pixelOf({curve.xMax() * 0.3, curve.yMax() * 0.6});
  mouse(view, wxEVT_MOTION, add, false);
  // The new point lies between the two old nodes, hence index 1. The hover marks it before the
  // press that starts the drag.
  EXPECT_EQ(curve.hotPoint, 1);
  mouse(view, wxEVT_LEFT_DOWN, add, true);
  mouse(view, wxEVT_MOTION, to, true);
  mouse(view, wxEVT_LEFT_UP, to, false);
  std::vector<IntPair> edited;
  EXPECT_TRUE(curve.getCurve(edited));
  ASSERT_EQ(edited.size(), 3u);
  // getCurve() returns percent of the axes, so 0.3 of xMax and 0.6 of yMax come back as 30 and 60.
  // The tolerance of 1 allows for rounding to pixels.
  EXPECT_NEAR(edited[1].x, 30, 1);
  EXPECT_NEAR(edited[1].y, 60, 1);

  // The wheel leaves the view where it is.
  const Rect2d box = view->viewBox;
  wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
  wheel.SetPosition(to);
  // A rotation of 240 with a delta of 120 is two notches.
  wheel.m_wheelRotation = 240;
  wheel.m_wheelDelta = 120;
  wheel.m_wheelAxis = wxMOUSE_WHEEL_VERTICAL;
  view->GetEventHandler()->ProcessEvent(wheel);
  EXPECT_EQ(view->viewBox, box);

  mouse(view, wxEVT_MOTION, to, false);  // the hot point and its value text
  expectGroupsShownOnceOverRows(dialog->propList());
  EXPECT_TRUE(k7mtest::saveScreenshot(dialog, "layer_parameters"));
  // The power axis title stands left of the axis: a first node at the top of the axis leaves it
  // readable (black pixels where it is drawn, none of the node's red).
  const double firstY = curve.points.front().y;
  // The node is moved in the model directly, without an event to the view, so the view has to be
  // painted by hand before the screen is read.
  curve.points.front().y = curve.yMax();
  ASSERT_TRUE(k7mtest::paintNow(view));
  const wxPoint title = view->pixelOf({kCurveTitleX + 12, curve.yMax() + kCurveTitleRise + 6});
  EXPECT_TRUE(colourNear(view, title, 8, 0, 0, 0)) << "the title is drawn";
  EXPECT_FALSE(colourNear(view, title, 8, 230, 0, 0)) << "no node covers the title";
  EXPECT_TRUE(colourNear(view, view->pixelOf({0, curve.yMax()}), 3, 230, 0, 0)) << "the first node is drawn";
  EXPECT_TRUE(k7mtest::saveScreenshot(view, "layer_curve_titles"));
  // The original height must be back before the layer changes, because the curve is stored into
  // the layer then and is compared with the edited one below.
  curve.points.front().y = firstY;
  EXPECT_TRUE(colourNear(view, to, 4, 230, 0, 0)) << "the dragged point is drawn red";
  // The curve falls from 30, 60 to 100, 40. At 65 percent speed it is halfway, so its height is 50
  // percent, well away from any node.
  EXPECT_TRUE(colourNear(view, view->pixelOf({curve.xMax() * 0.65, curve.yMax() * 0.5}), 3, 230, 230, 0))
      << "the curve is drawn yellow";

  // Another layer through its button: the curve goes back into layer 3 first.
  wxCommandEvent click(wxEVT_TOGGLEBUTTON, LayerPropModel::kFirstLayerCommand + 5);
  click.SetEventObject(dialog->layerButtons()[5]);
  dialog->layerButtons()[5]->ProcessWindowEvent(click);
  k7mtest::runPendingEvents();  // what the click queued
  EXPECT_EQ(dialog->layerModel().currentLayer(), 5);
  EXPECT_TRUE(dialog->layerButtons()[5]->GetValue());
  EXPECT_FALSE(dialog->layerButtons()[2]->GetValue());
  // Leaving the layer is enough to store its curve in the block; OK has not been pressed yet.
  EXPECT_EQ(block().layers[2].pwmCurve, edited);
  ASSERT_NE(dialog->propList()->propertyOf(dialog->layerModel().grid().itemOf(L"LP.PWMDuty")), nullptr);

  wxCommandEvent ok(wxEVT_BUTTON, kIdOk);
  ok.SetEventObject(dialog->okButton());
  dialog->okButton()->ProcessWindowEvent(ok);
  k7mtest::runPendingEvents();  // what the click queued
  EXPECT_EQ(dialog->GetReturnCode(), wxID_OK);
  std::wstring nodes;
  encodeCurveNodes(nodes, edited);
  const std::string text = k7mtest::readAll(path(block().soft.layerParaFile));
  // The dialog stands on another layer when OK is pressed, yet the file must hold the curve of the
  // layer edited before.
  EXPECT_NE(text.find("value=\"" + platform::toUtf8(nodes) + "\""), std::string::npos) << text;
  dialog->Destroy();
}

// Card type 1 hides the curve and the follow-speed box, and level 0 locks the notes and OK. Cancel
// and the layer buttons stay usable, so the operator can still look through the layers and leave.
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
  expectGroupsShownOnceOverRows(dialog->propList());
  EXPECT_TRUE(k7mtest::saveScreenshot(dialog, "layer_parameters_card1_operator"));
  dialog->onLayerButton(LayerPropModel::kFirstLayerCommand + 1);
  EXPECT_EQ(dialog->layerModel().currentLayer(), 1);
  // Changing the layer refreshes the controls, and this must not unlock the notes.
  EXPECT_FALSE(dialog->notesEdit()->IsEnabled());
  dialog->runCommand(kIdCancel);
  EXPECT_EQ(dialog->GetReturnCode(), wxID_CANCEL);
  dialog->Destroy();
}

// The main drawing with two squares, the first selected.
class DrawingGui : public LayerGui {
 protected:
  void SetUp() override {
    LayerGui::SetUp();
    // The command deque and the graph manager are shared by the tests, so both are emptied before
    // and after each one.
    getCmdDeque().clear();
    CGraphManager& m = getGraphManager();
    m.clear();
    m.graphs.push_back(fixtures::squareAt(0, 0, 10));
    m.graphs.push_back(fixtures::squareAt(20, 0, 10));
    m.assignGraphIds();
    m.refreshBounds();
    // A selection is held in two places, the flag on the graph and the index list of the manager,
    // and the two must agree.
    m.graphs[0]->setSelected(true);
    m.selection = {0};
  }
  void TearDown() override {
    getCmdDeque().clear();
    getGraphManager().clear();
    // The base class goes last, in the reverse order of SetUp().
    LayerGui::TearDown();
  }
  static void press(wxButton* button) {
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    button->ProcessWindowEvent(click);
    k7mtest::runPendingEvents();  // what the click queued
  }
};

TEST_F(DrawingGui, TheLayerStripSelectsALayerAndTheSelectionTakesIt) {
  block().soft.uiFontSize = 14;
  auto* frame = new wxFrame(nullptr, wxID_ANY, "layers", wxDefaultPosition, wxSize(500, 80));
  auto* panel = new CLayerPanel(frame);
  // The value -1 means that the dialog was not asked for; the callback below records the layer
  // instead of opening a window.
  int dialogLayer = -1;
  panel->runLayerDialog = [&dialogLayer](int layer) { dialogLayer = layer; };
  show(*frame);
  panel->layoutButtons(480, 40);
  // The first button opens the layer dialog and the other eight choose a layer, so button 5 stands
  // for layer index 4, shown to the user as 5.
  ASSERT_EQ(panel->buttons().size(), 9u);
  EXPECT_EQ(panel->firstButton()->GetLabel().ToStdWstring(), tr(L"UI_Btn_ProcessParam") + L"1");
  EXPECT_EQ(panel->firstButton()->GetSize().x, 100);
  EXPECT_EQ(panel->buttons()[1]->GetPosition().x, 116);
  EXPECT_EQ(panel->buttons()[2]->GetPosition().x - panel->buttons()[1]->GetPosition().x, 34);
  const wxPoint kept = panel->buttons()[1]->GetPosition();
  panel->layoutButtons(90, 40);  // too narrow: the layout stays
  EXPECT_EQ(panel->buttons()[1]->GetPosition(), kept);

  press(panel->buttons()[5]);
  EXPECT_EQ(block().soft.currentLayer, 4);
  // The chosen layer goes to the selected square and leaves the other one on layer 0.
  EXPECT_EQ(getGraphManager().graphs[0]->layer, 4);
  EXPECT_EQ(getGraphManager().graphs[1]->layer, 0);
  EXPECT_EQ(panel->firstButton()->GetLabel().ToStdWstring(), tr(L"UI_Btn_ProcessParam") + L"5");
  EXPECT_TRUE(k7mtest::saveScreenshot(frame, "layer_strip"));
  press(panel->firstButton());
  EXPECT_EQ(dialogLayer, 4);
  EXPECT_TRUE(k7mtest::destroyTopLevel(frame));
}

TEST_F(DrawingGui, ThePropertyPanelMovesTheSelectionByANewX) {
  block().displayOptions.AttrMask = 0xF3F;
  auto* frame = new wxFrame(nullptr, wxID_ANY, "properties", wxDefaultPosition, wxSize(320, 700));
  auto* panel = new CGraphPropPanel(frame, 10020, nullptr, &services_);
  show(*frame);
  // The panel reads the selection when it is refreshed, so this has to come before the rows are
  // checked, and again after the selection is cleared below.
  panel->refresh();
  wxPropertyGrid* list = panel->list();
  wxPGProperty* x = panel->propertyOf(GraphProp::Coord_x);
  ASSERT_NE(x, nullptr);
  EXPECT_TRUE(list->IsPropertyShown(x));
  EXPECT_FALSE(list->IsPropertyShown(panel->propertyOf(GraphProp::Radius)));
  EXPECT_TRUE(panel->propertyOf(GraphProp::GraphTye)->HasFlag(wxPG_PROP_READONLY));
  EXPECT_EQ(x->GetValueAsString(), "0.00");

  // Unlike setting the value directly, this call runs the validation and sends the change event,
  // as an edit by the user does.
  ASSERT_TRUE(list->ChangePropertyValue(x, 42.5));
  k7mtest::runPendingEvents();  // what the change queued
  // The left edge of the selected square moves from 0 to 42.5 while the other square stays at 20.
  EXPECT_NEAR(getGraphManager().graphs[0]->bounds.minX, 42.5, 1e-6);
  EXPECT_NEAR(getGraphManager().graphs[1]->bounds.minX, 20, 1e-9);
  EXPECT_EQ(x->GetValueAsString(), "42.50");

  // The grid accepts the number, and the panel puts the old one back afterwards, so the call still
  // returns true.
  ASSERT_TRUE(list->ChangePropertyValue(x, 100000.0));  // beyond the limit: back to 42.5
  k7mtest::runPendingEvents();  // what the change queued
  EXPECT_EQ(x->GetValueAsString(), "42.50");
  EXPECT_NEAR(getGraphManager().graphs[0]->bounds.minX, 42.5, 1e-6);
  EXPECT_TRUE(k7mtest::saveScreenshot(frame, "graph_properties"));

  getGraphManager().deselectAll();
  panel->refresh();
  EXPECT_FALSE(list->IsPropertyShown(x));
  EXPECT_TRUE(k7mtest::destroyTopLevel(frame));
}

TEST_F(LayerGui, SubGraphListAddsChoosesAndSaves) {
  const fs::path file = subGraphPathFile();
  // Id 2 is written first to show that the grid keeps the order of the file when it loads.
  ASSERT_TRUE(writeSubGraphPathFile({{2, L"/jobs/b.jwd"}, {1, L"/jobs/a.jwd"}}, file));
  auto* dialog = new CSubGraphFilePathDlg(nullptr, &services_);
  dialog->chooseDrawing = [] { return std::wstring(L"/jobs/new part.jwd"); };
  show(*dialog);
  wxGrid* grid = dialog->grid();
  ASSERT_EQ(grid->GetNumberRows(), 2);
  EXPECT_EQ(grid->GetCellValue(0, 0), "2");
  EXPECT_EQ(grid->GetCellValue(1, 2), "...");
  grid->SelectRow(0);
  // The new row goes below the selected row 0, which pushes id 1 down to row 2. Ids 1 and 2 are in
  // use, so it gets 3.
  dialog->onAdd();
  ASSERT_EQ(grid->GetNumberRows(), 3);
  EXPECT_EQ(grid->GetCellValue(1, 0), "3");  // after the selected row, the smallest free id
  dialog->chooseFile(1);
  EXPECT_EQ(grid->GetCellValue(1, 1), "/jobs/new part.jwd");
  grid->SetCellValue(2, 1, "/jobs/a2.jwd");  // typed: taken when the dialog closes
  EXPECT_TRUE(k7mtest::saveScreenshot(dialog, "sub_graph_files"));
  dialog->runCommand(kIdOk);
  EXPECT_EQ(dialog->GetReturnCode(), wxID_OK);
  EXPECT_TRUE(dialog->pathModel().modified);
  std::vector<SubGraphPathItem> items;
  ASSERT_TRUE(readSubGraphPathFile(items, file));
  ASSERT_EQ(items.size(), 3u);
  // The saved file is ordered by id, 1, 2, 3, although the grid showed 2, 3, 1. The path typed in
  // the last row therefore comes first.
  EXPECT_EQ(items[0].path, L"/jobs/a2.jwd");
  EXPECT_EQ(items[1].id, 2);
  EXPECT_EQ(items[2].id, 3);
  EXPECT_EQ(items[2].path, L"/jobs/new part.jwd");
  dialog->Destroy();
}

}  // namespace
