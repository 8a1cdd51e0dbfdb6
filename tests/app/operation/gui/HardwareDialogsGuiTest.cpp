// The hardware status and firmware upgrade windows under Xvfb with the openbox window manager,
// driven by real mouse and key input (wxUIActionSimulator), over the program's modules and the
// motion module linked to a virtual card on 127.0.0.1 whose machine the test sets (inputs, axis
// signals, analogue inputs) and reads back (outputs, drives, coordinates, DA values).
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/eventfilter.h>
#include <wx/evtloop.h>
#include <wx/gauge.h>
#include <wx/propgrid/propgrid.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "app/core/AppServices.h"
#include "app/core/ModuleManager.h"
#include "app/core/Prompt.h"
#include "app/core/SysParaHost.h"
#include "app/core/TextFormat.h"
#include "app/operation/FirmwareUpgrade.h"
#include "app/operation/gui/HardwareStatusDlg.h"
#include "app/operation/gui/HardwareUpdateDlg.h"
#include "app/params/gui/ParamDialog.h"
#include "modules/motion/HalAPI/CardCommands.h"
#include "platform/Text.h"
#include "shared/IMotionCore.h"
#include "shared/ModuleNames.h"
#include "tests/app/operation/gui/GuiMachine.h"
#include "tests/app/params/gui/ScreenGrab.h"
#include "tests/app/params/gui/ScreenshotSupport.h"
#include "tests/modules/motion/Core/support/MotionFixture.h"
#include "tests/support/TestEnv.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using k7mtest::click;
using k7mtest::GuiMachine;
using k7mtest::waitUntil;
using k7mtest::WxTestApp;

// Replaces an edit's text by typing: click into it, go to its end, erase, type.
void typeInto(wxTextCtrl* edit, const char* text) {
  click(edit);
  // Typed keys go to whichever window has the focus, so typing starts only once the edit has it. A
  // failed ASSERT here returns from this helper alone and the calling test goes on, which is why
  // callers check the edit's text afterwards.
  ASSERT_TRUE(k7mtest::waitFor("the keyboard in the edit", [edit] { return wxWindow::FindFocus() == edit; }));
  wxUIActionSimulator sim;
  ASSERT_TRUE(k7mtest::inputKey(sim, WXK_END));
  // Backspace erases only to the left, hence the End key first: the click put the caret somewhere
  // inside the text. The length is read once, before the first key, so "100" gets three
  // backspaces.
  for (size_t i = edit->GetValue().size(); i > 0; --i) ASSERT_TRUE(k7mtest::inputKey(sim, WXK_BACK));
  if (*text) {
    ASSERT_TRUE(k7mtest::inputText(sim, text));
  }
}

// Runs `look` once, at the first event handled after `started` holds: a sequence that `started`
// marks from inside an event handler is seen before any later event (such as its own timer's
// next step) has run.
class FirstEventAfter final : public wxEventFilter {
 public:
  // wxWidgets keeps a plain pointer to the filter, so the object takes itself off the list in its
  // destructor. Both functions may capture a test's locals by reference; declare those before the
  // filter so that they outlive it.
  FirstEventAfter(std::function<bool()> started, std::function<void()> look)
      : started_(std::move(started)), look_(std::move(look)) {
    wxEvtHandler::AddFilter(this);
  }
  ~FirstEventAfter() override { wxEvtHandler::RemoveFilter(this); }
  int FilterEvent(wxEvent&) override {
    if (!looked && started_()) {
      // Set before the call, so that events handled while `look_` runs, which pass through this
      // filter again, do not start it a second time.
      looked = true;
      look_();
    }
    // The filter only watches: Event_Skip hands every event on to its normal handling.
    return Event_Skip;
  }
  bool looked = false;

 private:
  std::function<bool()> started_;
  std::function<void()> look_;
};

// Fixture whose tests share one program and one virtual card, while each has its own window,
// prompt list and prepared answers. SetUp rewrites only the parameter fields it names; other
// changes a test makes to the block or the card carry over to the next test, so a test sets what
// it depends on.
class HardwareGui : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Card time runs at about five times real time.
    GuiMachine::start({"libLanguagePack.so", "libSystemLog.so", "libParamEngine.so", "libBasicControls.so",
                       "libMotionCore.so"},
                      {}, 2ms);
    // GuiMachine::start returns early when a step fails and leaves these pointers null or
    // `connected` false. It reports nothing itself; SetUp turns that into a failure of each test.
    app = GuiMachine::app;
    card = GuiMachine::card;
    motion = GuiMachine::motion;
    connected = GuiMachine::connected;
  }

  static void TearDownTestSuite() {
    setPromptHandler(nullptr);
    GuiMachine::stop();
  }

  void SetUp() override {
    ASSERT_TRUE(app && app->ok());
    ASSERT_NE(motion, nullptr);
    ASSERT_TRUE(connected);
    SysParaBlock& b = block();
    b.soft.cardType = 2;
    b.soft.userLevel = 2;
    b.portCounts = PortCounts{20, 20, 2, 2, 1};
    b.work.EmptyMoveSpeed = 100.0;
    b.autoHeight.Enable = true;
    b.doGroup.doPorts[kDoLaser].name = L"Laser";
    b.diGroup.diPorts[kDiStop] = {2, L"Stop", 0};
    b.adGroup.adPorts[0].port = 1;
    b.adGroup.adPorts[0].name = L"Height";
    // An identity calibration: volts and millimetres have the same number, so an input of 2.0 V
    // reads as 2.00 mm until a test calibrates anew.
    b.adGroup.adPorts[0].calibration = {{0.0, 0.0}, {10.0, 10.0}};
    b.adGroup.adPorts[0].encodeCalibration();
    asked.clear();
    answers.clear();
    // Stands in for the message boxes, which would otherwise wait for an operator. Each text is
    // recorded in `asked`; the prepared `answers` are used up from the front, and once they run
    // out the default for the buttons is given. The handler captures this fixture, so TearDown has
    // to remove it.
    setPromptHandler([this](const std::wstring& text, PromptButtons buttons) {
      asked.push_back(text);
      if (answers.empty()) return defaultAnswer(buttons);
      const PromptAnswer a = answers.front();
      answers.erase(answers.begin());
      return a;
    });
    // The card outlives the tests, and so does a hook set on it. Clearing it here keeps one test's
    // delays or sensor changes out of the next.
    card->setHook(nullptr);
  }

  void TearDown() override {
    // Closing the window only hides it, so it still has to be destroyed here. A test that destroys
    // it itself must set `dialog` to null, or it would be destroyed twice.
    if (dialog) {
      EXPECT_TRUE(k7mtest::destroyTopLevel(dialog));
    }
    dialog = nullptr;
    setPromptHandler(nullptr);
  }

  static SysParaBlock& block() { return *getSysParaBlock(); }

  // The status window as the opener shows it.
  void open() {
    dialog = new CHardwareStatusDlg(nullptr, motion);
    dialog->Move(20, 20);
    dialog->Show();
    dialog->buildIoNameMaps();
    dialog->Raise();
    ASSERT_TRUE(k7mtest::waitFor("the status window on the screen, laid out",
                                 [this] { return k7mtest::shownOnScreen(dialog) && k7mtest::laidOut(dialog); }));
  }
  // Two polls' time (the window polls every 300 ms): for what must not change.
  void nextPolls() {
    // The click's own events are handled first, so the 700 ms that follow hold two full 300 ms
    // polls after it.
    k7mtest::runPendingEvents();
    k7mtest::observe(700ms);
  }
  // Asks the card itself, not the window, so a LED that merely looks right does not pass. Ports
  // count from 1, while the request carries port - 1 from bit 8 up: port 3 asks 0x30200. The
  // answer's second word is the output's state.
  bool cardOutput(int port) { return card->ask({0x30000u + static_cast<uint32_t>(port - 1) * 0x100u})[1] != 0; }
  bool cardDriveEnabled(int port) {
    // Bit 0x80 of the axis status word tells that the drive is on; the port in the command counts
    // from 0.
    return (card->ask({CardCmd::withPort(CardCmd::ReadAxisStatus.code, port - 1)})[1] & 0x80u) != 0;
  }
  void setCardAnalogInput(int channel, double volts) {
    // The card takes thousandths of a volt: 2.0 V on channel 1 is sent as 0x90001 with the value
    // 2000.
    card->ask({0x90001u + static_cast<uint32_t>(channel - 1) * 0x100u, static_cast<uint32_t>(volts * 1000.0)});
  }
  void closeByKeys() {
    // The window manager closes the window it has made active (a focus the toolkit took on its
    // own does not count).
    std::string why;
    EXPECT_TRUE(k7mtest::closeByWindowManager(dialog, &why)) << why;
  }

  static inline mctest::LoopbackCard* card = nullptr;
  static inline WxTestApp* app = nullptr;
  static inline IMotionCore* motion = nullptr;
  static inline bool connected = false;
  CHardwareStatusDlg* dialog = nullptr;
  // Prompt texts in the order they came; an empty list proves that nothing was asked.
  std::vector<std::wstring> asked;
  std::vector<PromptAnswer> answers;
};

TEST_F(HardwareGui, ADoLedSwitchesItsOutputFromLevelOne) {
  open();
  CLed* led = dialog->doLed(3);
  ASSERT_NE(led, nullptr);
  EXPECT_EQ(dialog->doName(3)->GetLabel(), wxString());
  EXPECT_FALSE(cardOutput(3));

  block().soft.userLevel = 0;
  dialog->buildIoNameMaps();
  click(led);
  // A click that must do nothing leaves no change to wait for, so the test lets two polls pass
  // before it checks that output and LED are still off.
  nextPolls();
  EXPECT_FALSE(cardOutput(3));
  EXPECT_FALSE(led->lit());

  block().soft.userLevel = 1;
  dialog->buildIoNameMaps();
  click(led);
  EXPECT_TRUE(waitUntil([&] { return cardOutput(3); }));
  EXPECT_TRUE(waitUntil([&] { return led->lit(); }));
  // The neighbouring LED stays dark, which shows that the click and the display use the same port
  // number.
  EXPECT_FALSE(dialog->doLed(4)->lit());
  click(led);
  EXPECT_TRUE(waitUntil([&] { return !cardOutput(3); }));
  EXPECT_TRUE(waitUntil([&] { return !led->lit(); }));
  EXPECT_TRUE(asked.empty());
}

TEST_F(HardwareGui, InputsLimitsAndHomeSwitchesLightTheirLeds) {
  block().doGroup.doPorts[kDoLaser].port = 5;
  open();
  EXPECT_EQ(dialog->doName(5)->GetLabel(), wxS("Laser"));
  card->card().setInputWord(1 << 6);  // input 7
  card->card().setAxisStatus(2, 0x1 | 0x4);  // port 2: positive limit, home switch
  card->card().setAxisStatus(3, 0x2);  // port 3: negative limit
  EXPECT_TRUE(waitUntil([&] { return dialog->diLed(7)->lit(); }));
  // The first index is the port less 1. The second is 0 for the negative limit, 1 for the positive
  // limit, 2 for the home switch and 3 for the drive. Port 2's word 0x5 therefore lights (1, 1)
  // and (1, 2), and port 3's word 0x2 lights (2, 0).
  EXPECT_TRUE(waitUntil([&] { return dialog->axisLed(1, 2)->lit() && dialog->axisLed(2, 0)->lit(); }));
  // Checks for dark LEDs count only after the waits above: before the window has polled the new
  // words, every one of these would be dark anyway.
  EXPECT_FALSE(dialog->diLed(6)->lit());
  EXPECT_TRUE(dialog->axisLed(1, 1)->lit());
  EXPECT_FALSE(dialog->axisLed(1, 0)->lit());
  EXPECT_FALSE(dialog->axisLed(2, 1)->lit());
  EXPECT_FALSE(dialog->axisLed(0, 2)->lit());
  EXPECT_TRUE(dialog->axisLed(0, 3)->lit());  // every drive is on
  // The status grid shows the card's input word.
  EXPECT_TRUE(waitUntil([&] { return dialog->statusGrid()->GetPropertyByName("status1")->GetValueAsString() == "0x40"; }));

  // Besides showing that the LEDs go out again, this takes the limits and the input off the shared
  // card for the tests that follow.
  card->card().setInputWord(0);
  card->card().setAxisStatus(2, 0);
  card->card().setAxisStatus(3, 0);
  EXPECT_TRUE(waitUntil([&] { return !dialog->diLed(7)->lit() && !dialog->axisLed(1, 2)->lit(); }));
}

TEST_F(HardwareGui, TheEnableLedSwitchesTheDriveAtLevelTwo) {
  open();
  CLed* led = dialog->axisLed(1, 3);
  ASSERT_TRUE(waitUntil([&] { return led->lit(); }));
  // Level 1 is enough to switch an output but not a drive, so the click has to leave the drive on.
  block().soft.userLevel = 1;
  dialog->buildIoNameMaps();
  click(led);
  nextPolls();
  EXPECT_TRUE(cardDriveEnabled(2));

  block().soft.userLevel = 2;
  dialog->buildIoNameMaps();
  click(led);
  EXPECT_TRUE(waitUntil([&] { return !cardDriveEnabled(2); }));
  EXPECT_TRUE(waitUntil([&] { return !led->lit(); }));
  EXPECT_TRUE(cardDriveEnabled(1));
  // A second click switches back, and it also leaves port 2's drive on for the later tests.
  click(led);
  EXPECT_TRUE(waitUntil([&] { return cardDriveEnabled(2) && led->lit(); }));
}

TEST_F(HardwareGui, SetZeroOnThePortOfYZeroesOnlyY) {
  // Each of the four axes gets a different value, so a zero set on the wrong one shows up. The
  // card counts 1000 to the millimetre: Y at 2.0 reads 2000.
  const AxisPosition start{1.0, 2.0, 3.0, 4.0, 0.0, 0.0};
  ASSERT_TRUE(motion->resetAxisCoords(&start));
  ASSERT_TRUE(waitUntil([&] { return card->position(2) == 2000; }));
  open();
  EXPECT_EQ(dialog->setZeroButton(1)->GetLabel(), wxS("Y"));
  click(dialog->setZeroButton(1));
  EXPECT_TRUE(waitUntil([&] { return card->position(2) == 0; }));
  EXPECT_EQ(card->position(1), 1000);
  EXPECT_EQ(card->position(3), 3000);
  EXPECT_EQ(card->position(4), 4000);
}

TEST_F(HardwareGui, ATypedDaValueReachesTheCardAndAnEmptyEditIsRefused) {
  open();
  wxTextCtrl* edit = dialog->daEdit(0);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->GetValue(), wxS("100"));
  typeInto(edit, "37");
  EXPECT_EQ(edit->GetValue(), wxS("37"));
  click(dialog->daButton(0));
  // The card holds a hundred times the number in the edit: 37 becomes 3700.
  EXPECT_TRUE(waitUntil([&] { return card->ask({0x40000u})[1] == 3700u; }));
  EXPECT_TRUE(asked.empty());
  // The arrows beside the edit step its number.
  click(dialog->daSpin(0), 0.25);
  click(dialog->daSpin(0), 0.25);
  click(dialog->daSpin(0), 0.75);
  // A quarter down the spin control is its up arrow, three quarters down its down arrow: 37 + 1 +
  // 1 - 1 = 38.
  EXPECT_EQ(edit->GetValue(), wxS("38"));
  click(dialog->daButton(0));
  EXPECT_TRUE(waitUntil([&] { return card->ask({0x40000u})[1] == 3800u; }));

  typeInto(edit, "");
  EXPECT_EQ(edit->GetValue(), wxString());
  click(dialog->daButton(0));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], L"DA " + tr(L"str_InputValueInvalid"));
  // After the refusal the keyboard is back in the edit, and the card still holds the last valid
  // value, 3800.
  EXPECT_TRUE(waitUntil([&] { return wxWindow::FindFocus() == edit; }));
  EXPECT_EQ(card->ask({0x40000u})[1], 3800u);
}

TEST_F(HardwareGui, AMeasuredCalibrationStoresTwoPointsAndTheCloseSavesOnce) {
  SysParaBlock& b = block();
  b.graphTool.HeightCalibType = 0;
  b.graphTool.HeightCalibH = 10.0;
  b.wireFeedAxis.WaitMachineSteadyTime = 50;
  // Z starts at 5 mm with the sensor at 2 V, which is to be the first point. The move by
  // HeightCalibH, 10 mm, leads to the second at 15 mm, where the hook below has set 7 V.
  const AxisPosition start{0.0, 0.0, 5.0, 0.0, 0.0, 0.0};
  ASSERT_TRUE(motion->resetAxisCoords(&start));
  setCardAnalogInput(1, 2.0);
  // The sensor sees the other height once Z moves.
  card->setHook([this](const CardWords& request, CardWords&) {
    // The port in the command counts from 0, so 2 is Z's port 3. The voltage changes on the jog
    // command, after the first point was measured and before the second.
    if (request[0] == CardCmd::withPort(CardCmd::WriteAxisJogCmd.code, 2)) setCardAnalogInput(1, 7.0);
    return false;
  });
  const fs::path main = platform::toUtf8(b.soft.hardParaFile);
  const fs::path backup = platform::toUtf8(b.soft.hardParaBackupFile);
  // With both files gone, finding them later proves that the close wrote them; the check before
  // the close shows that the calibration alone does not.
  fs::remove(main);
  fs::remove(backup);
  open();
  // Waits until the window shows the 2 V, so that the calibration does not start from an older
  // reading.
  ASSERT_TRUE(waitUntil([&] { return dialog->adValue(0)->GetLabel() == wxS("2.00V | 2.00mm"); }));
  EXPECT_EQ(dialog->adButton(0)->GetLabel(), wxS("Height"));

  // The height-calibration page opens modally; its OK is clicked once it shows.
  wxTimer pageTimer;
  bool pageSeen = false;
  pageTimer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    for (wxWindow* w : wxTopLevelWindows) {
      auto* page = dynamic_cast<CBCGParaDlg*>(w);
      if (!page || !page->IsModal()) continue;
      pageSeen = true;
      // Stopped before the click, because the click handles events while it waits and another tick
      // would click OK again.
      pageTimer.Stop();
      click(page->okButton());
      return;
    }
  });
  pageTimer.Start(100);
  // The confirmed hint starts the move; meanwhile (before the calibration's first step, whenever
  // the test gets back) the other commands are off.
  bool calibratingMeanwhile = false, daEnabledMeanwhile = true;
  // The two flags start with the values the test must not find, so it also fails if this look
  // never happens. The prompt handler fills `asked` when the hint is confirmed, and that is what
  // sets it off.
  FirstEventAfter meanwhile([&] { return !asked.empty(); }, [&] {
    calibratingMeanwhile = dialog->commands().calibrating();
    daEnabledMeanwhile = dialog->daButton(0)->IsEnabled();
  });
  click(dialog->adButton(0));
  ASSERT_TRUE(waitUntil([&] { return pageSeen && meanwhile.looked; }));
  pageTimer.Stop();
  EXPECT_EQ(asked.back(), fillTextFormat(tr(L"Msg_AdCalib_SafeOpertionHint"), {L"10"}));
  EXPECT_TRUE(calibratingMeanwhile);
  EXPECT_FALSE(daEnabledMeanwhile);
  ASSERT_TRUE(waitUntil([&] { return !dialog->commands().calibrating(); }));
  // One prompt only, the hint itself. A calibration that ended with an error message would add a
  // second, and its text is printed here.
  EXPECT_EQ(asked.size(), 1u) << platform::toUtf8(asked.back());
  const auto& points = b.adGroup.adPorts[0].calibration;
  ASSERT_EQ(points.size(), 2u);
  EXPECT_NEAR(points[0].measured, 2.0, 1e-9);
  EXPECT_NEAR(points[0].value, 5.0, 1e-9);
  EXPECT_NEAR(points[1].measured, 7.0, 1e-9);
  EXPECT_NEAR(points[1].value, 15.0, 1e-9);
  // The last number is the slope: (15.0 - 5.0) mm / (7.0 - 2.0) V = 2.00 mm per volt.
  EXPECT_EQ(dialog->adCalibrationLabel(0)->GetLabel(), wxS("(5.0,15.0)mm/[2.0,7.0]V=2.00"));
  EXPECT_TRUE(dialog->daButton(0)->IsEnabled());
  EXPECT_FALSE(fs::exists(main));

  // Closing writes the main file, then the backup.
  closeByKeys();
  ASSERT_FALSE(dialog->IsShown());
  ASSERT_TRUE(fs::exists(main));
  ASSERT_TRUE(fs::exists(backup));
  // Equal times are allowed, since the two writes can fall within one step of the file system's
  // clock.
  EXPECT_LE(fs::last_write_time(main), fs::last_write_time(backup));
  // The points are stored as pairs, measured volts before millimetres.
  EXPECT_NE(k7mtest::readAll(main).find("2.000,5.000,7.000,15.000"), std::string::npos);

  // Opened and closed again without a change: nothing is written.
  fs::remove(main);
  fs::remove(backup);
  // The same window object is shown again, so this also checks that the first close cleared its
  // mark of unsaved changes.
  dialog->Show();
  dialog->buildIoNameMaps();
  ASSERT_TRUE(k7mtest::waitFor("the status window on the screen again", [this] { return k7mtest::shownOnScreen(dialog); }));
  closeByKeys();
  EXPECT_FALSE(dialog->IsShown());
  EXPECT_FALSE(fs::exists(main));
  EXPECT_FALSE(fs::exists(backup));
}

TEST_F(HardwareGui, Screenshots) {
  SysParaBlock& b = block();
  b.doGroup.doPorts[kDoLaser].port = 1;
  b.doGroup.doPorts[kDoJointProtectGas].port = 2;
  b.doGroup.doPorts[kDoJointProtectGas].name = L"Joint gas";
  b.diGroup.diPorts[kDiEStop] = {1, L"E-stop", 0};
  // The smaller card type comes first; the window is then built anew for type 2, as the two
  // layouts must have the same outer size and grid width.
  b.soft.cardType = 1;
  b.portCounts = PortCounts{8, 8, 0, 0, 0};
  open();
  EXPECT_EQ(dialog->GetClientSize(), wxSize(840, 700));
  EXPECT_EQ(dialog->statusGrid()->GetPosition().x, 560);
  EXPECT_EQ(dialog->statusGrid()->GetSize().x, 270);
  EXPECT_TRUE(k7mtest::saveScreenshot(dialog, "hardware_status_type1"));
  ASSERT_TRUE(k7mtest::destroyTopLevel(dialog));
  dialog = nullptr;

  b.soft.cardType = 2;
  b.portCounts = PortCounts{20, 20, 2, 2, 1};
  open();
  EXPECT_EQ(dialog->GetClientSize(), wxSize(840, 700));
  EXPECT_EQ(dialog->statusGrid()->GetSize().x, 270);
  EXPECT_TRUE(dialog->focusButton(1)->IsShown());
  EXPECT_TRUE(k7mtest::saveScreenshot(dialog, "hardware_status_type2"));
}

// ---------------------------------------------------------------------------------------------
// Firmware upgrade (last: the card restarts)

TEST_F(HardwareGui, TheUpgradeWindowFollowsTheTransferAndTheRestart) {
  // Each data frame takes the card a little while, so the bar is seen moving.
  card->setHook([](const CardWords& request, CardWords&) {
    if (request[0] == CardCmd::WriteUpdateData.code) std::this_thread::sleep_for(15ms);
    return false;
  });
  // The card's request list runs on from test to test; emptied here, the counts below cover this
  // transfer alone.
  card->clearRequests();
  // Thirty frames of 960 values. At 15 ms each the transfer takes at least 450 ms, long enough for
  // the 30 ms sampler to catch the bar on its way.
  const std::vector<int> image(960 * 30, 0x5A);
  ASSERT_TRUE(motion->startFirmwareUpdate(&image));
  CFirmwareUpgrade upgrade(motion);
  std::vector<int> bars;
  wxTimer sampler;
  sampler.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    for (wxWindow* w : wxTopLevelWindows) {
      if (auto* d = dynamic_cast<CHardwareUpdateDlg*>(w)) bars.push_back(d->progressBar()->GetValue());
    }
  });
  sampler.Start(30);
  // Returns only when the window has closed, so the bar can be read only by a timer that runs
  // inside the window's own event loop.
  showFirmwareUpgradeDialog(nullptr, upgrade);
  sampler.Stop();
  EXPECT_EQ(upgrade.phase(), CFirmwareUpgrade::Phase::RestartRequested);
  EXPECT_EQ(motion->getFirmwareUpdateProgress(), 100);
  EXPECT_EQ(card->requestsWithCode(CardCmd::WriteUpdateData.code).size(), 30u);
  EXPECT_EQ(card->requestsWithCode(CardCmd::WriteRestartMainCardCmd.code).size(), 1u);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], tr(L"Msg_HardwareRestartDone_RestartSoft"));
  // The bar rose while sending, then counted the restart wait from 1.
  ASSERT_FALSE(bars.empty());
  EXPECT_TRUE(std::any_of(bars.begin(), bars.end(), [](int v) { return v > 0 && v < 100; }));
  const auto restart = std::find(bars.begin(), bars.end(), 1);
  ASSERT_NE(restart, bars.end());
  EXPECT_LE(bars.back(), 14);
  // The highest value is sought only from the restart's first 1 on, since the bar stood higher
  // while sending. The count has to reach at least 10 and, by the check above, end at no more than
  // 14.
  EXPECT_GE(*std::max_element(restart, bars.end()), 10);
}

TEST_F(HardwareGui, CancelWhileSendingAsksAndEndsTheTransfer) {
  // The test before this one restarted the card, so the link may still be coming back.
  ASSERT_TRUE(waitUntil([&] { return motion->isConnected(); }));
  card->setHook([](const CardWords& request, CardWords&) {
    if (request[0] == CardCmd::WriteUpdateData.code) std::this_thread::sleep_for(20ms);
    return false;
  });
  card->clearRequests();
  // 200 frames at 20 ms take at least 4 s, which leaves time to cancel well before the end.
  const std::vector<int> image(960 * 200, 0x5A);
  ASSERT_TRUE(motion->startFirmwareUpdate(&image));
  CFirmwareUpgrade upgrade(motion);
  answers = {PromptAnswer::Yes};
  bool shot = false;
  wxTimer canceller;
  canceller.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    for (wxWindow* w : wxTopLevelWindows) {
      auto* d = dynamic_cast<CHardwareUpdateDlg*>(w);
      // Waits for a bar of at least 5, so that the cancel meets a transfer that is really under
      // way.
      if (!d || !d->IsModal() || d->progressBar()->GetValue() < 5) continue;
      // Stopped first, because the screenshot and the click may handle events, and a further tick
      // would cancel a second time.
      canceller.Stop();
      shot = k7mtest::saveScreenshot(d, "firmware_upgrade");
      click(d->cancelButton());
      return;
    }
  });
  canceller.Start(50);
  showFirmwareUpgradeDialog(nullptr, upgrade);
  canceller.Stop();
  EXPECT_TRUE(shot);
  EXPECT_EQ(upgrade.phase(), CFirmwareUpgrade::Phase::Cancelled);
  ASSERT_EQ(asked.size(), 1u);  // the question; no closing message
  EXPECT_EQ(asked[0], tr(L"Msg_SureCancelUpgrade"));
  // The transfer stops: no more data frames reach the card.
  k7mtest::runPendingEvents();  // what the cancel queued
  const size_t frames = card->requestsWithCode(CardCmd::WriteUpdateData.code).size();
  // At 20 ms a frame, a transfer still running would send several more in 150 ms, so an unchanged
  // count means it has ended.
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(card->requestsWithCode(CardCmd::WriteUpdateData.code).size(), frames);
  EXPECT_LT(frames, 200u);
  EXPECT_TRUE(card->requestsWithCode(CardCmd::WriteRestartMainCardCmd.code).empty());
  EXPECT_LT(motion->getFirmwareUpdateProgress(), 100);
}

}  // namespace
