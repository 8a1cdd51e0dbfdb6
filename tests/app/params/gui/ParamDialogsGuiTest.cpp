// Every parameter dialog in a real window: a value edited through the real property grid, the
// OK button pressed, the value found in the block and in the saved files; a screenshot each. The
// keypad buttons of the lists driven by real input.
#include <wx/button.h>
#include <wx/propgrid/propgrid.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/panel.h>
#include <wx/evtloop.h>
#include <wx/timer.h>
#include <wx/vlbox.h>

#include "app/core/AppServices.h"
#include "app/params/GraphParaModel.h"
#include "app/params/ManuParaModel.h"
#include "app/params/SystemConfigModel.h"
#include "app/params/gui/GraphParaDlg.h"
#include "app/params/gui/GraphScaleDlg.h"
#include "app/params/gui/GraphTemplateDlg.h"
#include "app/params/gui/ManuParaDlg.h"
#include "app/params/gui/MessageBox.h"
#include "app/params/gui/ParamPropList.h"
#include "app/params/gui/SoftPropDlg.h"
#include "app/params/gui/SystemConfigDlg.h"
#include "app/ui/frame/NumTouchKeyboard.h"
#include "tests/app/params/ParamTestSupport.h"
#include "tests/app/params/gui/ScreenshotSupport.h"
#include "tests/support/UiInput.h"

namespace fs = std::filesystem;

namespace {

class ParamDialogsGui : public k7mtest::ParamDialogTest {
 protected:
  void SetUp() override {
    ParamDialogTest::SetUp();
    ASSERT_TRUE(k7mtest::sharedWxTestApp().ok());
  }

  // The property of a key in one of the dialog's lists.
  static wxPGProperty* property(CBCGParaDlg& dialog, const std::wstring& key, CQKPropList** owner = nullptr) {
    const int item = dialog.model().grid().itemOf(key);
    for (CQKPropList* list : dialog.propLists()) {
      if (wxPGProperty* p = list->propertyOf(item)) {
        if (owner) *owner = list;
        return p;
      }
    }
    ADD_FAILURE() << "no property for " << platform::toUtf8(key);
    return nullptr;
  }
  // Changes a value as the user would (validation and the changed event included).
  static void change(CBCGParaDlg& dialog, const std::wstring& key, const wxVariant& value) {
    CQKPropList* list = nullptr;
    wxPGProperty* p = property(dialog, key, &list);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(list->ChangePropertyValue(p, value)) << platform::toUtf8(key);
    k7mtest::runPendingEvents();  // what the change queued
  }
  static bool hidden(CBCGParaDlg& dialog, const std::wstring& key) {
    wxPGProperty* p = property(dialog, key);
    return p && !p->GetGrid()->IsPropertyShown(p);
  }
  // Presses a bottom button through its click event.
  static void press(wxButton* button) {
    ASSERT_NE(button, nullptr);
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    button->ProcessWindowEvent(click);
    k7mtest::runPendingEvents();  // what the click queued
  }
  static void show(wxDialog& dialog) { ASSERT_TRUE(k7mtest::showOnScreen(&dialog)); }
};

// With the parameter keypad on, a row's button opens the keypad; the digits typed on it and
// confirmed go through the dialog's handler (the ramp rows follow the keep time) and OK saves
// them; Cancel on the keypad changes nothing. With the keypad off the rows have no button.
TEST_F(ParamDialogsGui, KeypadButtonsOfTheWorkParameters) {
  using k7mtest::shownWindow;
  setNumKeypadRunner(runNumKeypad);  // as the main window installs it
  SysParaBlock& b = block();
  b.displayOptions.numKeyboardForEdit = true;
  b.work.PtLaserKeepTime = 0;
  b.work.GasPressure = 5;
  auto* dialog = new CManuParaDlg(nullptr, true, &services_);
  show(*dialog);
  CQKPropList* list = nullptr;
  wxPGProperty* keep = property(*dialog, L"WCP.PtLaserKeepTime", &list);
  wxPGProperty* gas = property(*dialog, L"WCP.GasPressure");
  ASSERT_TRUE(keep && gas);
  EXPECT_TRUE(hidden(*dialog, L"WCP.PtLaserPowerUpTime"));

  k7mtest::UiInput input;
  const auto buttonOf = [list](wxPGProperty* p) -> wxWindow* {
    wxWindow* button = list->GetSelection() == p ? list->GetEditorControlSecondary() : nullptr;
    return button && button->IsShownOnScreen() ? button : nullptr;
  };
  // The keypad takes input once the window manager has given it the focus.
  const auto keypadReady = [] {
    auto* pad = shownWindow<CNumTouchKeyboard>();
    return pad && pad->IsModal() && pad->IsActive() ? pad : nullptr;
  };
  const auto shows = [&](const char* text) {
    return [&keypadReady, text] { return keypadReady() && keypadReady()->display()->GetLabel() == text; };
  };
  // Keys of the keypad by their place: 5 is key 5, 0 key 13, OK key 11, Cancel key 15, 7 key 0.
  const auto typeKey = [&](int index) { input.click(keypadReady()->key(index)); };
  k7mtest::UiScript script;
  script.then("select the keep time", [&] { input.clickValue(list, keep); })
      .then("its keypad button", [&] { return buttonOf(keep) != nullptr; }, [&] {
        EXPECT_TRUE(k7mtest::saveScreenshot(dialog, "work_parameters_keypad"));
        input.click(buttonOf(keep));
      })
      .then("keypad open", [&] { return keypadReady() != nullptr; }, [&] {
        EXPECT_EQ(keypadReady()->title()->GetLabel().ToStdWstring(),
                  captionItemName(tr(L"pr_Maun_Laser_LengthOfTimeLaser")) + L" (0 - 9999)");
        EXPECT_EQ(keypadReady()->display()->GetLabel(), "0");
        typeKey(5);
      })
      .then("5", shows("5"), [&] { typeKey(13); })
      .then("50", shows("50"), [&] { typeKey(13); })
      .then("500", shows("500"), [&] { typeKey(11); })
      .then("keypad closed", [&] { return !shownWindow<CNumTouchKeyboard>(); }, [&] { input.clickValue(list, gas); })
      .then("the gas pressure's button", [&] { return buttonOf(gas) != nullptr; }, [&] { input.click(buttonOf(gas)); })
      .then("keypad open again", [&] { return keypadReady() != nullptr; }, [&] {
        EXPECT_EQ(keypadReady()->display()->GetLabel(), "5.00");
        typeKey(0);
      })
      .then("7", shows("7"), [&] { typeKey(15); })
      .then("keypad cancelled", [&] { return !shownWindow<CNumTouchKeyboard>(); }, nullptr);
  ASSERT_TRUE(script.run());

  EXPECT_EQ(b.work.PtLaserKeepTime, 500);
  EXPECT_EQ(keep->GetValue().GetLong(), 500);
  EXPECT_FALSE(hidden(*dialog, L"WCP.PtLaserPowerUpTime"));
  EXPECT_DOUBLE_EQ(b.work.GasPressure, 5);
  EXPECT_DOUBLE_EQ(gas->GetValue().GetDouble(), 5);
  press(dialog->okButton());
  EXPECT_EQ(dialog->GetReturnCode(), wxID_OK);
  EXPECT_EQ(fileValue(manuFile(), "WCP.PtLaserKeepTime"), "500");
  dialog->Destroy();

  // Switched off: a selected row has its text box and no button.
  b.displayOptions.numKeyboardForEdit = false;
  auto* plain = new CManuParaDlg(nullptr, true, &services_);
  show(*plain);
  CQKPropList* plainList = nullptr;
  wxPGProperty* plainKeep = property(*plain, L"WCP.PtLaserKeepTime", &plainList);
  ASSERT_NE(plainKeep, nullptr);
  input.clickValue(plainList, plainKeep);
  ASSERT_TRUE(k7mtest::pumpUntil([&] { return plainList->GetSelection() == plainKeep && plainList->GetEditorControl(); }));
  EXPECT_EQ(plainList->GetEditorControlSecondary(), nullptr);
  press(plain->cancelButton());
  plain->Destroy();

  // Read-only lists (an Operator's): a selected row offers no keypad.
  b.displayOptions.numKeyboardForEdit = true;
  b.soft.userLevel = 0;
  auto* readOnly = new CManuParaDlg(nullptr, true, &services_);
  show(*readOnly);
  CQKPropList* readOnlyList = nullptr;
  wxPGProperty* readOnlyKeep = property(*readOnly, L"WCP.PtLaserKeepTime", &readOnlyList);
  ASSERT_NE(readOnlyKeep, nullptr);
  input.clickValue(readOnlyList, readOnlyKeep);
  ASSERT_TRUE(k7mtest::pumpUntil([&] { return readOnlyList->GetSelection() == readOnlyKeep; }));
  EXPECT_EQ(readOnlyList->GetEditorControlSecondary(), nullptr);
  // Greyed rows and only Cancel, as in the layer dialog.
  EXPECT_FALSE(readOnlyKeep->IsEnabled());
  EXPECT_FALSE(readOnly->okButton()->IsEnabled());
  press(readOnly->cancelButton());
  readOnly->Destroy();
  setNumKeypadRunner(nullptr);
}

TEST_F(ParamDialogsGui, WorkParameters) {
  block().work.PtLaserKeepTime = 0;
  auto* dialog = new CManuParaDlg(nullptr, true, &services_);
  show(*dialog);
  EXPECT_EQ(dialog->GetTitle(), "Process parameters");
  EXPECT_TRUE(hidden(*dialog, L"WCP.PtLaserPowerUpTime"));
  change(*dialog, L"WCP.PtLaserKeepTime", 500L);
  EXPECT_EQ(block().work.PtLaserKeepTime, 500);
  EXPECT_FALSE(hidden(*dialog, L"WCP.PtLaserPowerUpTime"));
  change(*dialog, L"WCP.GasPressure", 6.25);
  change(*dialog, L"WCP.AccTime", 999L);  // above the maximum: the grid shows the old value again
  EXPECT_EQ(property(*dialog, L"WCP.AccTime")->GetValue().GetLong(), block().work.AccTime);
  EXPECT_TRUE(k7mtest::saveScreenshot(dialog, "work_parameters"));
  press(dialog->okButton());
  EXPECT_EQ(dialog->GetReturnCode(), wxID_OK);
  EXPECT_DOUBLE_EQ(block().work.GasPressure, 6.25);
  EXPECT_EQ(fileValue(manuFile(), "WCP.GasPressure"), "6.25");
  EXPECT_EQ(fileValue(manuBackup(), "WCP.GasPressure"), "6.25");
  dialog->Destroy();
}

TEST_F(ParamDialogsGui, SoftwareParameters) {
  block().soft.EnableDebugLog = false;
  auto* dialog = new CSoftPropDlg(nullptr, &services_);
  show(*dialog);
  ASSERT_EQ(dialog->propLists().size(), 2u);
  change(*dialog, L"SP.EnableDebugLog", true);
  change(*dialog, L"IGP.MicoGraphGate", 0.25);
  EXPECT_TRUE(k7mtest::saveScreenshot(dialog, "software_parameters"));
  press(dialog->okButton());
  EXPECT_EQ(dialog->GetReturnCode(), wxID_OK);
  EXPECT_TRUE(block().soft.EnableDebugLog);
  EXPECT_EQ(fileValue(manuFile(), "SP.EnableDebugLog"), "1");
  EXPECT_EQ(fileValue(manuFile(), "IGP.MicoGraphGate"), "0.25");
  EXPECT_FALSE(fs::exists(manuBackup()));
  EXPECT_TRUE(services_.messages.empty());
  dialog->Destroy();
}

TEST_F(ParamDialogsGui, GraphProcessParameters) {
  block().graph.ArrayType = 0;
  auto* dialog = new CGraphParaDlg(nullptr, GraphParaModel::kArray, &services_);
  show(*dialog);
  EXPECT_FALSE(hidden(*dialog, L"GRP.ArrayRowNum"));
  change(*dialog, L"GRP.ArrayType", 1L);
  EXPECT_TRUE(hidden(*dialog, L"GRP.ArrayRowNum"));
  EXPECT_FALSE(hidden(*dialog, L"GRP.LoopArrayLoyoutType"));
  change(*dialog, L"GRP.LoopArraySectorCentralAngle", 180.0);
  EXPECT_TRUE(k7mtest::saveScreenshot(dialog, "graph_process_parameters"));
  press(dialog->okButton());
  EXPECT_EQ(dialog->GetReturnCode(), wxID_OK);
  EXPECT_EQ(block().graph.ArrayType, 1);
  EXPECT_EQ(fileValue(manuFile(), "GRP.ArrayType"), "1");
  EXPECT_EQ(fileValue(manuBackup(), "GRP.LoopArraySectorCentralAngle"), "180");
  dialog->Destroy();

  const SysParaBlock before = block();
  auto* cancelled = new CGraphParaDlg(nullptr, GraphParaModel::kRotation, &services_);
  show(*cancelled);
  change(*cancelled, L"GRP.RotateAngle_deg", 45L);
  press(cancelled->cancelButton());
  EXPECT_EQ(cancelled->GetReturnCode(), wxID_CANCEL);
  EXPECT_EQ(block().graph.RotateAngle_deg, before.graph.RotateAngle_deg);
  cancelled->Destroy();
}

TEST_F(ParamDialogsGui, GraphZoom) {
  GraphSetting& g = block().graph;
  g.ZoomRatioIsLock = true;
  g.ZoomWidth = 100;
  g.ZoomHeight = 50;
  g.zoomAlign = 0;
  auto* dialog = new CGraphScaleDlg(nullptr, &services_);
  show(*dialog);
  ASSERT_EQ(dialog->anchorButtons().size(), 10u);
  EXPECT_TRUE(dialog->anchorButtons()[9]->GetValue());  // the start point
  change(*dialog, L"GRP.ZoomWidth", 200.0);
  EXPECT_DOUBLE_EQ(g.ZoomHeight, 100);
  EXPECT_DOUBLE_EQ(property(*dialog, L"GRP.ZoomHeight")->GetValue().GetDouble(), 100);
  wxRadioButton* centre = dialog->anchorButtons()[4];
  centre->SetValue(true);
  wxCommandEvent pick(wxEVT_RADIOBUTTON, centre->GetId());
  pick.SetEventObject(centre);
  centre->ProcessWindowEvent(pick);
  EXPECT_EQ(g.zoomAlign, 5);
  EXPECT_TRUE(k7mtest::saveScreenshot(dialog, "graph_zoom"));
  press(dialog->okButton());
  EXPECT_EQ(dialog->GetReturnCode(), wxID_OK);
  EXPECT_FALSE(fs::exists(manuFile()));  // the zoom is never saved to a file
  dialog->Destroy();
}

TEST_F(ParamDialogsGui, GraphTemplates) {
  GraphSetting& g = block().graph;
  g.BigCylinderDiameter = 40;
  g.SmallCylinderDiameter = 20;
  g.CylinderAxisEccentricDist = 15;
  auto* line = new CGraphTemplateDlg(nullptr, 0, &services_);
  show(*line);
  EXPECT_EQ(line->GetTitle(), "Intersecting line of two cylinders");
  EXPECT_FALSE(line->pictureLoaded());  // no picture file in the test's folder: a sketch instead
  EXPECT_GT(line->picture()->GetSize().x, 500);
  change(*line, L"GRP.BigCylinderDiameter", 45.0);
  EXPECT_DOUBLE_EQ(g.SmallCylinderDiameter, 15);
  EXPECT_DOUBLE_EQ(property(*line, L"GRP.SmallCylinderDiameter")->GetValue().GetDouble(), 15);
  EXPECT_TRUE(k7mtest::saveScreenshot(line, "graph_template_intersecting_line"));
  press(line->okButton());
  EXPECT_EQ(line->GetReturnCode(), wxID_OK);
  line->Destroy();

  g.InnerD = 200;
  g.Thickness = 1;
  g.BendRadius = 300;
  auto* pipe = new CGraphTemplateDlg(nullptr, 1, &services_);
  show(*pipe);
  // The picture area follows the taller picture (450) rather than six button heights.
  EXPECT_GE(pipe->GetClientSize().y, 450 + 30 + 30);
  change(*pipe, L"GBPP.BendRadius", 90.0);
  EXPECT_DOUBLE_EQ(g.BendRadius, 103);
  EXPECT_TRUE(k7mtest::saveScreenshot(pipe, "graph_template_bend_pipe"));
  press(pipe->cancelButton());
  EXPECT_EQ(pipe->GetReturnCode(), wxID_CANCEL);
  EXPECT_DOUBLE_EQ(g.BendRadius, 103);  // edits stay in the block
  pipe->Destroy();
}

TEST_F(ParamDialogsGui, SystemConfiguration) {
  SysParaBlock& b = block();
  b.soft.userLevel = 2;
  b.soft.cardType = 4;
  for (int n = 0; n < kAxisCount; ++n) b.axes[n].AxisNO = n + 1;
  b.doGroup.doPorts[kDoLaser].port = 4;
  auto* dialog = new CSystemConfigDlg(nullptr, &services_);
  show(*dialog);
  EXPECT_EQ(dialog->pageList()->GetItemCount(), 5u);
  EXPECT_TRUE(dialog->listOf(SystemConfigModel::kAxisList)->IsShown());
  EXPECT_FALSE(dialog->listOf(SystemConfigModel::kIoList)->IsShown());
  // Bottom row from the right: Cancel, OK, Export, Import, one width, 10 pixels apart.
  const wxSize client = dialog->GetClientSize();
  EXPECT_EQ(dialog->cancelButton()->GetRect().GetRight() + 1, client.x - 10);
  EXPECT_EQ(dialog->cancelButton()->GetRect().GetBottom() + 1, client.y - 10);
  EXPECT_EQ(dialog->okButton()->GetRect().GetRight() + 1 + 10, dialog->cancelButton()->GetRect().x);
  EXPECT_EQ(dialog->importButton()->GetRect().GetRight() + 1 + 10, dialog->exportButton()->GetRect().x);
  EXPECT_EQ(dialog->exportButton()->GetSize(), dialog->okButton()->GetSize());

  change(*dialog, L"A0.ScrewPitch", 5.0);
  EXPECT_TRUE(k7mtest::saveScreenshot(dialog, "system_configuration_axes"));

  dialog->selectPage(3);
  EXPECT_TRUE(dialog->listOf(SystemConfigModel::kIoList)->IsShown());
  EXPECT_FALSE(dialog->listOf(SystemConfigModel::kAxisList)->IsShown());
  // Opening a port list offers the free ports only.
  CQKPropList* io = nullptr;
  wxPGProperty* ring = property(*dialog, L"IO.AlarmRing", &io);
  ASSERT_NE(ring, nullptr);
  io->SelectProperty(ring, true);
  k7mtest::runPendingEvents();  // what the selection queued
  const wxPGChoices& choices = ring->GetChoices();
  EXPECT_EQ(choices.GetLabel(0), "None");
  EXPECT_EQ(choices.Index("DO_4"), wxNOT_FOUND);
  EXPECT_NE(choices.Index("DO_6"), wxNOT_FOUND);
  change(*dialog, L"IO.AlarmRing", wxString("DO_6"));
  EXPECT_EQ(b.doGroup.doPorts[kDoAlarmRing].port, 6);
  EXPECT_TRUE(k7mtest::saveScreenshot(dialog, "system_configuration_io"));

  dialog->selectPage(4);
  change(*dialog, L"VP.CameraType", 3L);
  EXPECT_TRUE(hidden(*dialog, L"VP.VisionLinkType"));
  EXPECT_FALSE(hidden(*dialog, L"VP.IsOpenPuginSoft"));
  EXPECT_TRUE(k7mtest::saveScreenshot(dialog, "system_configuration_advanced"));
  dialog->selectPage(1);
  EXPECT_TRUE(k7mtest::saveScreenshot(dialog, "system_configuration_laser"));
  dialog->selectPage(2);
  EXPECT_TRUE(k7mtest::saveScreenshot(dialog, "system_configuration_aux_outputs"));

  press(dialog->okButton());
  EXPECT_EQ(dialog->GetReturnCode(), wxID_OK);
  EXPECT_DOUBLE_EQ(b.axes[0].ScrewPitch, 5);
  EXPECT_EQ(fileValue(hardFile(), "A0.ScrewPitch"), "5");
  EXPECT_EQ(fileValue(hardBackup(), "A0.ScrewPitch"), "5");
  EXPECT_EQ(fileValue(hardFile(), "IO.AlarmRing"), "6");
  EXPECT_EQ(fileValue(hardFile(), "VP.VisionLinkType"), "1");
  dialog->Destroy();

  // CraftDebug: everything but Cancel is disabled.
  b.soft.userLevel = 1;
  auto* readOnly = new CSystemConfigDlg(nullptr, &services_);
  show(*readOnly);
  EXPECT_FALSE(readOnly->okButton()->IsEnabled());
  EXPECT_FALSE(readOnly->exportButton()->IsEnabled());
  EXPECT_FALSE(readOnly->importButton()->IsEnabled());
  EXPECT_TRUE(readOnly->cancelButton()->IsEnabled());
  EXPECT_FALSE(property(*readOnly, L"A0.ScrewPitch")->IsEnabled());
  press(readOnly->cancelButton());
  EXPECT_EQ(readOnly->GetReturnCode(), wxID_CANCEL);
  EXPECT_TRUE(services_.questions.empty());
  EXPECT_TRUE(k7mtest::destroyTopLevel(readOnly));
}

// A message box over a dialog, both modal, ended as the program ends what is modal: on a close
// request of the session (its close watch) and when a job starts under them (the machining
// panel's tick). Each call ends the innermost, the box with its answer that does nothing (nothing
// starts then: not a job, a homing or an upgrade), then the dialog as its close box would; both
// ShowModal calls return. A dialog ended under the box would be hidden with its loop still
// running, and its ShowModal never returned.
TEST_F(ParamDialogsGui, NestedModalDialogsEndInnermostFirst) {
  struct Case {
    bool forJob;
    long style;
    int answer;
  };
  for (const Case& c : {Case{false, wxOK | wxCANCEL, wxID_CANCEL}, Case{true, wxOK | wxCANCEL, wxID_CANCEL},
                        Case{false, wxYES_NO, wxID_NO}, Case{true, wxYES_NO, wxID_NO},
                        Case{false, wxYES_NO | wxCANCEL, wxID_CANCEL}, Case{false, wxOK, wxID_OK}}) {
    const bool forJob = c.forJob;
    SCOPED_TRACE(std::string(forJob ? "a job starts, style " : "a close request, style ") + std::to_string(c.style));
    wxDialog outer(nullptr, wxID_ANY, wxS("outer"));
    int outerAnswer = -1, boxAnswer = -1;
    bool boxOpen = false, stuck = false;
    wxTimer opener, ticks, watchdog;
    // The box opens from within the dialog's loop.
    opener.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      CMessageBox box(&outer, wxS("inner"), c.style);
      boxOpen = true;
      boxAnswer = box.ShowModal();
    });
    // Ends what is modal, a call a tick, until nothing modal is left.
    ticks.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      if (!boxOpen) return;
      if (!(forJob ? endModalsForJob() : endModalDialogs())) ticks.Stop();
    });
    // A dialog hidden with its loop going on: its loop ended here, and the test fails.
    watchdog.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      stuck = true;
      if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) loop->Exit(wxID_ABORT);
    });
    opener.StartOnce(100);
    ticks.Start(50);
    watchdog.Start(30000);
    outerAnswer = outer.ShowModal();
    ticks.Stop();
    watchdog.Stop();
    EXPECT_FALSE(stuck);
    EXPECT_EQ(boxAnswer, c.answer);
    EXPECT_EQ(outerAnswer, wxID_CANCEL);
    EXPECT_FALSE(outer.IsShown());
  }
}

}  // namespace
