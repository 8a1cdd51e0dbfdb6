// The function-button strip's rules: layout, level and busy rules, the mode buttons and the
// work parameters' resend, on a recording window host and a recording motion module.
#include <gtest/gtest.h>

#include "app/core/SysParaHost.h"
#include "app/model/drawing/GraphManager.h"
#include "app/ui/framecore/CommandTable.h"
#include "app/ui/framecore/FnButtons.h"
#include "shared/SysParaBlock.h"
#include "tests/support/FakeMotionCore.h"

namespace {

// Cases set up a parameter block, build a strip on it, press buttons or report the machine's
// state, then read three things: what reached the host, the mode flags in the block, and the
// strip's own answers on enabling and captions. The block is shared by strip and case, so an edit
// made while a dialog is open is seen by the strip when the dialog returns. The host's inDialog
// hook makes such edits. A new strip counts as busy, so a case that presses buttons reports an
// idle machine first.
class RecordingHost final : public IFnButtonHost {
 public:
  void documentCommand(int id) override { documents.push_back(id); }
  void setTeachMode(bool on) override { teach.push_back(on); }
  void showHomeBar(bool show) override { homeBar = show; }
  void showOptionsBar(bool show) override { optionsBar = show; }
  void showTeachList(bool t) override { teachList = t; }
  void fitToGraphsAndPoint(const Point2d&) override { ++fits; }
  void repaintView() override {}
  void openLayerParams() override { ++layerDialogs; }
  void workParamsDialog(bool editable) override {
    editableDialogs.push_back(editable);
    // The hook is tested first because calling an empty std::function throws, and many cases leave
    // it unset.
    if (inDialog) inDialog();
  }
  void setGaugeValue(const std::wstring& gauge, const std::wstring& text) override { gauges.push_back(gauge + L"=" + text); }
  void showHardwareStatus() override { ++statusWindows; }
  bool visionPanelAvailable() override { return vision; }
  void showVisionPanel() override { ++visionPanels; }
  // The hook runs before the result is returned, so a level raised in it is already in the block
  // when the strip learns that the level was switched.
  bool aboutDialog() override {
    if (inDialog) inDialog();
    return levelSwitched;
  }
  void levelChanged() override { ++levelChanges; }
  void updateTitle(const std::wstring& text) override { titles.push_back(text); }
  void closeProgram() override { ++closes; }
  void buttonsChanged() override { ++changes; }

  std::vector<int> documents;
  std::vector<bool> teach;
  bool homeBar = false, optionsBar = false, teachList = false;
  int fits = 0, layerDialogs = 0, statusWindows = 0, visionPanels = 0, levelChanges = 0, closes = 0, changes = 0;
  std::vector<bool> editableDialogs;
  std::function<void()> inDialog;
  std::vector<std::wstring> gauges, titles;
  bool vision = true;
  bool levelSwitched = false;
};

class Motion final : public k7mtest::FakeMotionCore {
 public:
  // Counts the sends; a case sets the counter back to 0 before a press and compares it afterwards.
  bool writeAxisConfig() override {
    ++axisConfigs;
    return true;
  }
  int axisConfigs = 0;
};

class Strip : public ::testing::Test {
 protected:
  // Level 1 and camera type 1 are the setting in which all thirteen buttons are shown and none is
  // held back by the level. Cases that need another setting overwrite these values.
  void SetUp() override {
    block.soft.userLevel = 1;
    block.vision.CameraType = 1;
  }
  // Called by each case rather than by SetUp, so that level and camera type can be set first. The
  // strip is a local of the case and therefore goes before the block, host and motion it was
  // given.
  std::unique_ptr<FnButtons> make() { return std::make_unique<FnButtons>(host, block, manager, &motion); }

  SysParaBlock block;
  CGraphManager manager;
  RecordingHost host;
  Motion motion;
};

TEST_F(Strip, VisibleButtonsShareTheWidthInIndexOrder) {
  auto strip = make();
  auto places = strip->layout(1304, 73);
  // 1300 / 13 gives a slot of 100: button 0 covers 4 to 100, button 10 starts at 1004, and button
  // 12 starts at 1204 and ends at 1300.
  const int w = (1304 - 4) / 13;
  EXPECT_EQ(places[0].x, 4);
  EXPECT_EQ(places[0].width, w - 4);
  EXPECT_EQ(places[10].x, 4 + 10 * w);
  EXPECT_EQ(places[12].x + places[12].width, 1300);
  for (const auto& p : places) {
    EXPECT_EQ(p.y, 4);
    // 73 less a margin of 4 above and 4 below.
    EXPECT_EQ(p.height, 65);
  }

  // Camera type 0: the Vision button is hidden and the other twelve share the width.
  block.vision.CameraType = 0;
  strip = make();
  places = strip->layout(1304, 73);
  // 1300 / 12 is 108 with 4 left over. Exit starts at 4 + 11 * 108 = 1192 and must still end at
  // 1300, so the last button is 108 wide where w12 - 4 would give 104: it takes up the remainder.
  const int w12 = (1304 - 4) / 12;
  EXPECT_FALSE(places[FnButtons::Vision].shown);
  EXPECT_FALSE(strip->enabled(FnButtons::Vision));
  // A hidden button leaves no gap; those after it move up one slot.
  EXPECT_EQ(places[FnButtons::About].x, 4 + 10 * w12);
  EXPECT_EQ(places[FnButtons::Exit].x, 4 + 11 * w12);
  EXPECT_EQ(places[FnButtons::Exit].x + places[FnButtons::Exit].width, 1300);
}

TEST_F(Strip, LevelAndBusyRules) {
  block.soft.userLevel = 0;
  auto strip = make();
  ASSERT_TRUE(strip->busy());  // until the first report of an idle machine
  // The result tells whether the state changed: true here because the strip starts busy, false for
  // the repeated report further down.
  EXPECT_TRUE(strip->setMachineBusy(false));
  for (int i = 0; i < FnButtons::Count; ++i) {
    // The gate is a range over the button indices, so a button inserted between Save and Draw
    // would be expected to need the level too.
    const bool levelGated = i >= FnButtons::Save && i <= FnButtons::Draw;
    EXPECT_EQ(strip->enabled(i), !levelGated) << i;
  }
  EXPECT_STREQ(strip->refusalKey(FnButtons::Save), L"HitBox_NoPermissionLevel");

  // CraftDebug through the about box enables them at once; the title is rebuilt either way.
  host.levelSwitched = true;
  host.inDialog = [this] { block.soft.userLevel = 1; };
  block.soft.currentFilePath = L"/d/a.jwd";
  ASSERT_TRUE(strip->press(FnButtons::About));
  for (int i = FnButtons::Save; i <= FnButtons::Draw; ++i) EXPECT_TRUE(strip->enabled(i)) << i;
  EXPECT_EQ(host.levelChanges, 1);
  EXPECT_EQ(host.titles, std::vector<std::wstring>{L"/d/a.jwd"});

  // Busy: only the kept buttons stay; a level switch does not bring Teach and Draw back.
  EXPECT_TRUE(strip->setMachineBusy(true));
  // In index order, at level 1, so a false here comes from the busy state and not from the level.
  const bool kept[FnButtons::Count] = {false, false, true, true, false, false, false, true, true, false, false, true, true};
  for (int i = 0; i < FnButtons::Count; ++i) EXPECT_EQ(strip->enabled(i), kept[i]) << i;
  EXPECT_STREQ(strip->refusalKey(FnButtons::New), L"Msg_SystemIsMoving_CannotExecuteCommand");
  strip->applyUserLevel();
  EXPECT_FALSE(strip->enabled(FnButtons::Teach));
  EXPECT_FALSE(strip->enabled(FnButtons::Draw));
  EXPECT_FALSE(strip->press(FnButtons::New));
  EXPECT_TRUE(host.documents.empty());

  // Reporting busy twice changes nothing the second time.
  const int changes = host.changes;
  EXPECT_FALSE(strip->setMachineBusy(true));
  EXPECT_EQ(host.changes, changes);
  EXPECT_TRUE(strip->setMachineBusy(false));
  EXPECT_TRUE(strip->enabled(FnButtons::Teach));

  // Without a vision panel the Vision button stays disabled.
  host.vision = false;
  // The strip asks the host at the time of the call; no new machine report is needed for the
  // change to show.
  EXPECT_FALSE(strip->enabled(FnButtons::Vision));
}

TEST_F(Strip, ABusyMachineEndsEveryMode) {
  auto strip = make();
  strip->setMachineBusy(false);
  strip->press(FnButtons::Option);
  EXPECT_TRUE(host.optionsBar);
  EXPECT_STREQ(strip->captionKey(FnButtons::Option), L"fn_CloseOption");
  strip->press(FnButtons::Teach);
  EXPECT_TRUE(block.handwheel.teachMode);
  EXPECT_TRUE(host.teachList);
  EXPECT_STREQ(strip->captionKey(FnButtons::Teach), L"fn_CloseTeach");
  strip->setMachineBusy(true);
  EXPECT_FALSE(block.handwheel.teachMode);
  EXPECT_FALSE(block.soft.optionModeOn);
  EXPECT_FALSE(host.optionsBar);
  EXPECT_FALSE(host.teachList);
  // One switch on and one off: ending the mode reaches the host once.
  EXPECT_EQ(host.teach, (std::vector<bool>{true, false}));
}

TEST_F(Strip, DrawEndsTeachAndTeachHidesTheHomeBar) {
  auto strip = make();
  strip->setMachineBusy(false);
  strip->press(FnButtons::Draw);
  EXPECT_TRUE(host.homeBar);
  EXPECT_STREQ(strip->captionKey(FnButtons::Draw), L"fn_CloseDraw");
  strip->press(FnButtons::Teach);
  EXPECT_FALSE(host.homeBar);
  EXPECT_FALSE(block.soft.drawModeOn);
  EXPECT_TRUE(block.handwheel.teachMode);
  EXPECT_EQ(host.fits, 1);
  strip->press(FnButtons::Draw);
  EXPECT_TRUE(host.homeBar);
  EXPECT_FALSE(block.handwheel.teachMode);
  EXPECT_STREQ(strip->captionKey(FnButtons::Teach), L"fn_Teach");
  EXPECT_EQ(host.teach, (std::vector<bool>{true, false}));
}

TEST_F(Strip, WorkParametersResendTheAxisConfigurationOnlyForARealChange) {
  auto strip = make();
  strip->setMachineBusy(false);
  block.workpieceCounter.WorkpieceCount_DoneNum = 17;
  struct Case {
    double moveAccDelta;
    int accTimeDelta;
    int sends;
  };
  // A MoveAcc change of 0.05 or 0.09 is not sent and one of 1.0 is, in either case without a
  // change of AccTime; a changed AccTime is enough alone. The edits add up in the block from row
  // to row, as nothing resets it.
  const Case cases[] = {{0.05, 0, 0}, {1.0, 0, 1}, {0.0, 5, 1}, {-0.09, 0, 0}};
  for (const Case& c : cases) {
    host.inDialog = [&] {
      block.work.MoveAcc += c.moveAccDelta;
      block.work.AccTime += c.accTimeDelta;
    };
    motion.axisConfigs = 0;
    strip->press(FnButtons::ManuParam);
    EXPECT_EQ(motion.axisConfigs, c.sends) << c.moveAccDelta << " " << c.accTimeDelta;
  }
  EXPECT_EQ(host.gauges.back(), L"SUM=17");
  // Busy: the dialog opens read-only.
  strip->setMachineBusy(true);
  strip->press(FnButtons::ManuParam);
  // Four editable openings from the loop, then the read-only one.
  EXPECT_EQ(host.editableDialogs, (std::vector<bool>{true, true, true, true, false}));
}

TEST_F(Strip, ButtonsRunTheirCommands) {
  auto strip = make();
  strip->setMachineBusy(false);
  for (int i : {FnButtons::New, FnButtons::Open, FnButtons::Save, FnButtons::SaveAs}) strip->press(i);
  EXPECT_EQ(host.documents, (std::vector<int>{cmd::FileNew, cmd::FileOpenTeach, cmd::FileSave, cmd::FileSaveAs}));
  strip->press(FnButtons::IOState);
  strip->press(FnButtons::LayerParam);
  strip->press(FnButtons::Exit);
  EXPECT_EQ(host.statusWindows, 1);
  EXPECT_EQ(host.layerDialogs, 1);
  EXPECT_EQ(host.closes, 1);
  // The camera type still shows the button; a negative vision type makes the press open nothing,
  // while 0 already counts as a valid type.
  block.vision.VisionType = -1;
  strip->press(FnButtons::Vision);
  EXPECT_EQ(host.visionPanels, 0);
  block.vision.VisionType = 0;
  strip->press(FnButtons::Vision);
  EXPECT_EQ(host.visionPanels, 1);
  // Open answers to two ids: its press sends FileOpenTeach, and FileOpen maps back to the same
  // button.
  EXPECT_EQ(FnButtons::buttonOfCommand(cmd::FileOpen), FnButtons::Open);
  // -1 stands for a command without a button in this mapping, although the strip has an About
  // button.
  EXPECT_EQ(FnButtons::buttonOfCommand(cmd::About), -1);
}

}  // namespace
