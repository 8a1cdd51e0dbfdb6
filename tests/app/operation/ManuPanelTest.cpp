// The machining panel without its window: the layout model (groups, rows, ids, the logo), the
// editable boxes, the auto/manual button and the teach commands on the controller.
#include <cmath>

#include "app/model/drawing/TeachProgram.h"
#include "app/operation/MachiningText.h"
#include "app/operation/ManuPanelLayout.h"
#include "modules/language/LanguageTable.h"
#include "tests/app/operation/ManuFixture.h"

namespace manutest {
namespace {

using namespace manupanel;
namespace fs = std::filesystem;

// Shared base of the layout tests. The expected sizes follow from the font height of 14: a run row
// is 3 * 14 = 42 pixels and an output row 2 * 14 + 16 = 44. The output test writes 14 and 44 as
// literals, so a change here has to be made there too.
Input panelInput() {
  Input in;
  in.width = 256;
  in.fontHeight = 14;
  return in;
}

// Keeps the order of layout.controls, which the id checks below depend on. The pointers lead into
// the given layout, so it must outlive the result.
std::vector<const Control*> ofRole(const Layout& layout, Role role) {
  std::vector<const Control*> out;
  for (const Control& c : layout.controls)
    if (c.role == role) out.push_back(&c);
  return out;
}

// ---------------------------------------------------------------------------------------------
// Layout

TEST(PanelLayout, RunGroupHasFiveRowsWhenRowFourHoldsAButton) {
  struct Case {
    bool doubleCoord, autoHeight;
    int rows;
    bool goZero, findFocus;
  };
  // The two options share the fifth row: either one alone raises the count from 4 to 5, and both
  // together leave it at 5.
  for (const Case& c : {Case{false, false, 4, false, false}, Case{false, true, 5, false, true},
                        Case{true, false, 5, true, false}, Case{true, true, 5, true, true}}) {
    Input in = panelInput();
    in.doubleCoord = c.doubleCoord;
    in.autoHeight = c.autoHeight;
    const Layout layout = buildLayout(in);
    SCOPED_TRACE(testing::Message() << c.doubleCoord << c.autoHeight);
    EXPECT_EQ(layout.runRows, c.rows);
    const Control* start = layout.find(Role::Start);
    ASSERT_NE(start, nullptr);
    const int h = 3 * in.fontHeight;
    EXPECT_EQ(start->rect.height, h);
    // Start stands in the first row, so the group ends 4 * 42 = 168 or 5 * 42 = 210 pixels below
    // its top, plus one margin.
    EXPECT_EQ(layout.normalBottom, start->rect.y + c.rows * h + kMargin);
    EXPECT_EQ(layout.find(Role::GoZeroMain) != nullptr, c.goZero);
    EXPECT_EQ(layout.find(Role::GoZeroSub) != nullptr, c.goZero);
    const Control* focus = layout.find(Role::FindFocus);
    // Null is the right answer in the cases without auto height, hence the comparison with the
    // case first and the guarded look at the position after it.
    ASSERT_EQ(focus != nullptr, c.findFocus);
    if (focus) {
      // Row 4, column 2 even without the go-zero buttons.
      EXPECT_EQ(focus->rect.y, start->rect.y + 4 * h);
      EXPECT_EQ(focus->rect.right(), in.width - kMargin);
    }
    // Three columns between the margins.
    const Control* stop = layout.find(Role::Stop);
    EXPECT_EQ(start->rect.x, kMargin);
    EXPECT_EQ(stop->rect.right(), in.width - kMargin);
    EXPECT_EQ(start->bitmap, 367);
    EXPECT_EQ(layout.find(Role::FindHome)->bitmap, 0);
  }
}

TEST(PanelLayout, OutputRowsFollowTheAuxiliaryLaserAndTheWireFeed) {
  struct Case {
    bool aux;
    int wirePort;
    std::vector<int> indices;  // in id order
  };
  // Ids follow creation order, not the index. With both options on, index 7 comes sixth and gets
  // id 11005, while index 5 comes eleventh and gets 11010. Code that maps an id to an output
  // therefore cannot just subtract the first id.
  for (const Case& c : {Case{false, 0, {0, 1, 2, 3, 4}}, Case{true, 0, {0, 1, 2, 3, 4, 7, 8, 9, 10, 11}},
                        Case{false, 3, {0, 1, 2, 3, 4, 5, 6}},
                        Case{true, 3, {0, 1, 2, 3, 4, 7, 8, 9, 10, 11, 5, 6}}}) {
    Input in = panelInput();
    in.auxLaser = c.aux;
    in.wireFeedPort = c.wirePort;
    const Layout layout = buildLayout(in);
    const auto outputs = ofRole(layout, Role::Output);
    std::vector<int> indices;
    for (const Control* o : outputs) indices.push_back(o->index);
    EXPECT_EQ(indices, c.indices);
    // Ids from 11000 in creation order, rows of 2s + 16 two pixels apart.
    for (size_t k = 0; k < outputs.size(); ++k) {
      EXPECT_EQ(outputs[k]->id, kFirstControlId + static_cast<int>(k));
      EXPECT_EQ(outputs[k]->rect.height, 2 * 14 + 16);
      // Five buttons to a row: k / 5 drops the remainder, so k = 4 is still in the first row, k =
      // 5 starts 46 pixels lower and k = 10 starts 92 pixels lower.
      EXPECT_EQ(outputs[k]->rect.y, kMargin + static_cast<int>(k / 5) * (2 * 14 + 16 + 2));
      EXPECT_EQ(outputs[k]->bitmap, 347);
    }
    // The jog settings start one margin below the last output row.
    const int rows = static_cast<int>((outputs.size() + 4) / 5);
    // The count of rows is rounded up, so 7 outputs take 2 rows and 12 take 3. For 12 the block is
    // 3 * 44 + 2 * 2 = 136 pixels high, with a margin above and below it.
    EXPECT_EQ(layout.find(Role::StepCheck)->rect.y, kMargin + rows * 44 + (rows - 1) * 2 + kMargin);
  }
}

TEST(PanelLayout, JogPadHasTwelveButtonsOnCardTypeFourAndIdsNameTheAxis) {
  for (int cardType : {3, 4}) {
    Input in = panelInput();
    in.cardType = cardType;
    const Layout layout = buildLayout(in);
    const auto jogs = ofRole(layout, Role::JogButton);
    // Two buttons per axis: six axes on card type 4, four on type 3. The check is fatal because
    // the positions further down are read through find() without a null test.
    ASSERT_EQ(jogs.size(), cardType == 4 ? 12u : 8u);
    // jogIdEnd is one past the last jog id, and the ids in between have no gaps.
    EXPECT_EQ(layout.jogIdEnd - layout.jogIdFirst, static_cast<int>(jogs.size()));
    // Looked up by the control's index, not by its place in the list, so the creation order of the
    // buttons may change without touching this table.
    static const int kBitmaps[12] = {366, 364, 362, 360, 392, 391, 475, 474, 481, 480, 483, 482};
    for (const Control* j : jogs) {
      // Index pairs 0/1, 2/3, 4/5 and so on belong to one axis, the even one being minus. Halving
      // the id offset must give the same axis: indices 6 and 7 both give 3. Which of the two has
      // the lower id is left open.
      EXPECT_EQ((j->id - layout.jogIdFirst) / 2, j->index / 2) << j->id;  // the release finds the axis
      EXPECT_EQ(j->bitmap, kBitmaps[j->index]);
      EXPECT_TRUE(std::wstring(j->caption).empty());
    }
    // X minus left of the centre, X plus right of it, Y plus above, Y minus below.
    const Rect centre = layout.find(kAlignId)->rect;
    // The neighbours touch the centre button exactly, with no gap and no shared pixel, since
    // right() and bottom() are the first coordinate past a rectangle.
    EXPECT_EQ(layout.find(Role::JogButton, 0)->rect.right(), centre.x);
    EXPECT_EQ(layout.find(Role::JogButton, 1)->rect.x, centre.right());
    EXPECT_EQ(layout.find(Role::JogButton, 3)->rect.bottom(), centre.y);
    EXPECT_EQ(layout.find(Role::JogButton, 2)->rect.y, centre.bottom());
    // A at the right edge, Z left of it; plus above minus.
    EXPECT_EQ(layout.find(Role::JogButton, 7)->rect.right(), in.width - kMargin);
    // Screen y grows downwards, so the plus button above the minus button has the smaller y.
    EXPECT_LT(layout.find(Role::JogButton, 5)->rect.right(), layout.find(Role::JogButton, 7)->rect.x);
    EXPECT_LT(layout.find(Role::JogButton, 5)->rect.y, layout.find(Role::JogButton, 4)->rect.y);
  }
}

// Type 0 lays out no button, type 1 an enabled one and type 2 a visible place with a disabled one.
TEST(PanelLayout, AutoModeButtonBySwitchType) {
  for (int type : {0, 1, 2}) {
    Input in = panelInput();
    in.autoModeSwitchType = type;
    const Layout layout = buildLayout(in);
    const Control* button = layout.find(kAutoModeId);
    const Control* fast = layout.find(Role::FastSpeedCombo);
    const Control* slow = layout.find(Role::SlowSpeedCombo);
    // Both speed boxes have the same rectangle, so they must not be shown together; the layout
    // starts with the slow one hidden.
    EXPECT_EQ(fast->rect, slow->rect);
    EXPECT_FALSE(slow->visible);
    if (type == 0) {
      EXPECT_EQ(button, nullptr);
      EXPECT_EQ(fast->rect.right(), in.width - kMargin);  // the box spans the row
    } else {
      ASSERT_NE(button, nullptr);
      EXPECT_EQ(button->enabled, type == 1);
      EXPECT_EQ(button->rect.right(), in.width - kMargin);
      EXPECT_LT(fast->rect.right(), button->rect.x);
    }
  }
}

TEST(PanelLayout, LogoHidesBelowTheLayoutAndReturnsWhenTaller) {
  const Layout layout = buildLayout(panelInput());
  ASSERT_GT(layout.teachBottom, 0);
  for (bool teach : {false, true}) {
    // The teach set and the normal set end at different heights, so the logo's place has to be
    // worked out again when teach mode changes.
    const int bottom = teach ? layout.teachBottom : layout.normalBottom;
    // The limit is exact: 133 spare pixels hide the logo, 134 show it directly under the controls.
    // With 500 it no longer follows the controls but keeps one margin from the lower edge of the
    // panel.
    EXPECT_FALSE(placeLogo(layout, bottom + 133, teach).shown);
    const LogoPlace place = placeLogo(layout, bottom + 134, teach);
    ASSERT_TRUE(place.shown);
    EXPECT_EQ(place.rect, (Rect{kMargin, bottom, 256 - 2 * kMargin, kLogoHeight}));
    const LogoPlace tall = placeLogo(layout, bottom + 500, teach);
    EXPECT_EQ(tall.rect.bottom(), bottom + 500 - kMargin);
  }
}

TEST(PanelLayout, TeachGroupTakesThePlaceOfTheLoopAndRunButtons) {
  Input in = panelInput();
  // 1.5 * 14 is 21, so a box of 34 would reach into the next row if the rows did not make room for
  // it. The overlap loop at the end of this test would report that.
  in.comboHeight = 34;  // the toolkit's boxes are taller than a row of 1.5 font heights
  const Layout layout = buildLayout(in);
  const Control* loopLabel = layout.find(Role::LoopRoundsLabel);
  const auto radios = ofRole(layout, Role::TeachKind);
  ASSERT_EQ(radios.size(), 3u);
  EXPECT_EQ(radios[0]->rect.y, loopLabel->rect.y);
  EXPECT_EQ(radios[0]->id, kFirstTeachKindId);
  const auto commands = ofRole(layout, Role::TeachCommand);
  ASSERT_EQ(commands.size(), 10u);
  // Teach buttons get their ids after the run buttons.
  int lastRunId = 0;
  for (const Control& c : layout.controls)
    if (c.group == Group::Run) lastRunId = std::max(lastRunId, c.id);
  // Ids are handed out in one sequence, so an added run button shifts the ids of all teach
  // commands. Look them up by role or through the layout instead of storing numbers.
  EXPECT_EQ(commands.front()->id, lastRunId + 1);
  EXPECT_EQ(layout.teachBottom, commands.back()->rect.bottom() + kMargin);
  for (const Control& c : layout.controls) {
    if (c.group == Group::Teach) {
      // The layout describes the panel outside teach mode, so the teach controls start hidden.
      EXPECT_FALSE(c.visible);
    }
    // No two controls of the same set overlap.
    for (const Control& d : layout.controls) {
      // Pairs left out are a control with itself, the focus sinks, the logo, which placeLogo
      // positions separately, and controls with equal rectangles, such as the two speed boxes that
      // take turns in one place.
      if (&c == &d || c.kind == Kind::FocusSink || d.kind == Kind::FocusSink || c.kind == Kind::Logo ||
          d.kind == Kind::Logo || c.rect == d.rect)
        continue;
      const bool teachC = c.group == Group::Teach, teachD = d.group == Group::Teach;
      const bool normalC = c.group == Group::Run || c.group == Group::Loop;
      const bool normalD = d.group == Group::Run || d.group == Group::Loop;
      // The teach set replaces the loop and run sets on the same area, so overlaps between them
      // are expected. Within each set, and against the outputs and jog controls, they are not.
      if ((teachC && normalD) || (normalC && teachD)) continue;
      // The strict comparisons let edges touch: a button ending at x = 100 and one starting at x =
      // 100 do not overlap.
      const bool overlap = c.rect.x < d.rect.right() && d.rect.x < c.rect.right() && c.rect.y < d.rect.bottom() &&
                           d.rect.y < c.rect.bottom();
      EXPECT_FALSE(overlap) << c.id << " " << d.id;
    }
  }
}

TEST(PanelLayout, EveryCaptionAndItemHasAnEnglishText) {
  LanguageTable english;
  english.loadFolder(fs::path(K7M_SOURCE_DIR) / "runtime/File/Lang/English");
  LanguageTable chinese;
  chinese.loadFolder(fs::path(K7M_SOURCE_DIR) / "runtime/File/Lang/Chinese");
  Input in = panelInput();
  // Every option is switched on, because a control that is not laid out would leave its caption
  // unchecked. Card type 4 and switch type 1 below serve the same purpose. A new option belongs
  // here as well.
  in.auxLaser = in.doubleCoord = in.autoHeight = true;
  in.wireFeedPort = 2;
  in.cardType = 4;
  in.autoModeSwitchType = 1;
  const Layout layout = buildLayout(in);
  // These texts are shown by state changes and prompts, so they are added by hand to the captions
  // collected from the layout.
  std::vector<std::wstring> keys = {L"UI_Btn_P_StopEx", L"UI_Btn_P_Continue", L"UI_Btn_P_AutoMode_Auto",
                                    L"UI_Btn_P_AutoMode_Manual", L"wndTitle_SaveTeachFile",
                                    L"HintBox_ReTeachWillLostData_IsContiune",
                                    L"HintBox_TeachDataWillOverrideOldData_IsContiune"};
  for (const Control& c : layout.controls)
    if (*c.caption) keys.push_back(c.caption);
  for (const std::wstring& key : keys) {
    // Both languages are checked for each key, and a failure prints the key itself, so one run
    // lists all the gaps.
    EXPECT_NE(english.find(key), nullptr) << platform::toUtf8(key);
    EXPECT_NE(chinese.find(key), nullptr) << platform::toUtf8(key);
  }
}

// ---------------------------------------------------------------------------------------------
// Boxes and the auto/manual button

using PanelSettings = ManuTest;

TEST_F(PanelSettings, BoxesStoreTheNumberOfTheirText) {
  SysParaBlock& b = block();
  b.work.stepLengthLinear = 5.0;
  b.work.fastJogSpeed = 200.0;
  b.work.slowJogSpeed = 10.0;
  b.work.stepLengthRotary = 1.0;
  b.handwheel.teachSpeedFactor = 1.0;
  struct Case {
    int id;
    const wchar_t* text;
    bool stored;
    double value;
  };
  // The cases run in order on one block, so a refused row expects what the last accepted row left
  // in that field: "0" leaves the step at 2.5. Reordering rows breaks them. The number is built
  // from all digits and the first point, so "1.2.3" gives 1.23 and "10 mm2" gives 102. Zero,
  // negative and empty numbers are refused, and the teach factor also refuses 0.05 and anything
  // above 1.0, while 1.0 itself is accepted.
  const Case cases[] = {
      {kFastSpeedComboId, L"12.5 mm/s", true, 12.5},
      {kStepComboId, L"1.2.3", true, 1.23},
      {kStepComboId, L"100 mm", true, 100.0},  // a chosen item
      {kStepComboId, L"2.5", true, 2.5},
      {kAngleComboId, L"45°", true, 45.0},
      {kSlowSpeedComboId, L"10 mm2", true, 102.0},  // digits after a unit count too
      // Refused: the field keeps its value.
      {kStepComboId, L"0", false, 2.5},
      {kStepComboId, L"0.", false, 2.5},
      {kAngleComboId, L"-3 °", false, 45.0},
      {kFastSpeedComboId, L"mm/s", false, 12.5},
      {kSlowSpeedComboId, L"-", false, 102.0},
      {kTeachSpeedComboId, L"0.5", true, 0.5},
      {kTeachSpeedComboId, L"1.0", true, 1.0},
      {kTeachSpeedComboId, L"1.5", false, 1.0},
      {kTeachSpeedComboId, L"0.05", false, 1.0},
      {kTeachSpeedComboId, L"0", false, 1.0},
  };
  for (const Case& c : cases) {
    // The return value says whether the text was stored, which lets the caller put the old text
    // back after a refusal.
    EXPECT_EQ(ctl->onComboText(c.id, c.text), c.stored) << c.id << " " << narrow(c.text);
    const double value = c.id == kFastSpeedComboId   ? b.work.fastJogSpeed
                         : c.id == kStepComboId      ? b.work.stepLengthLinear
                         : c.id == kAngleComboId     ? b.work.stepLengthRotary
                         : c.id == kSlowSpeedComboId ? b.work.slowJogSpeed
                                                     : b.handwheel.teachSpeedFactor;
    EXPECT_DOUBLE_EQ(value, c.value) << c.id << " " << narrow(c.text);
  }
  // The loop rounds: the item "100" stores 100 and the loop record's total.
  EXPECT_TRUE(ctl->onComboText(kLoopRoundsComboId, L"100"));
  EXPECT_EQ(b.work.loopCount, 100);
  // The count lives in two places, the settings and the controller's loop record, and one entry
  // has to update both.
  EXPECT_EQ(ctl->loop().totalRounds, 100);
  EXPECT_TRUE(ctl->onComboText(kLoopIntervalComboId, L"10 s"));
  EXPECT_DOUBLE_EQ(b.work.loopInterval, 10.0);
  // An id that belongs to none of the boxes is refused and stores nothing.
  EXPECT_FALSE(ctl->onComboText(12107, L"5"));

  // The texts are formed from the stored numbers, not from what was typed: "45°" comes back as "45
  // °" and "10 mm2" as "102 mm/s". Trailing zeros are dropped, and the loop interval comes back
  // without a unit although it was entered as "10 s".
  const JogSettingTexts t = jogSettingTexts(block());
  EXPECT_EQ(t.step, L"2.5 mm");
  EXPECT_EQ(t.angle, L"45 °");
  EXPECT_EQ(t.slowSpeed, L"102 mm/s");
  EXPECT_EQ(t.fastSpeed, L"12.5 mm/s");
  EXPECT_EQ(t.loopRounds, L"100");
  EXPECT_EQ(t.loopInterval, L"10");
}

TEST_F(PanelSettings, AutoModeButtonSwitchesOnlyWithSwitchTypeOne) {
  for (int type : {0, 1, 2}) {
    block().soft.AutoModeSwitchType = type;
    block().soft.autoModeState = 1;
    ctl->onAutoModeClicked();
    // State 1 is manual and 2 automatic. Only type 1 lets the click toggle, so the second click
    // below returns it to 1; with types 0 and 2 both clicks leave 1 in place.
    EXPECT_EQ(block().soft.autoModeState, type == 1 ? 2 : 1) << type;
    EXPECT_EQ(ctl->buttons().autoModeEnabled, type == 1);
    // The caption names the mode that is on now, not the one a click would lead to.
    EXPECT_EQ(std::wstring(ctl->buttons().autoModeCaption),
              type == 1 ? L"UI_Btn_P_AutoMode_Auto" : L"UI_Btn_P_AutoMode_Manual");
    ctl->onAutoModeClicked();
    EXPECT_EQ(block().soft.autoModeState, 1) << type;
  }
}

TEST(TeachSaveAction, AsksWithoutATeachFileNameAndSkipsAnUnchangedProgram) {
  struct Case {
    const wchar_t* path;
    bool saved, saveAs, force;
    TeachSave action;
  };
  // The fields are path, saved, saveAs, force. Writing without a question needs a name before a
  // lower-case ".jtd": ".JTD", ".jwd", a bare ".jtd" and an empty path all ask, while "a.jtd"
  // without a folder is enough. An unchanged program is skipped unless force is set, and saveAs
  // asks even when force is set too.
  for (const Case& c : {Case{L"/w/a.jtd", true, false, false, TeachSave::Nothing},
                        Case{L"/w/a.jtd", false, false, false, TeachSave::Write},
                        Case{L"/w/a.JTD", false, false, false, TeachSave::Ask},
                        Case{L"/w/a.jwd", false, false, false, TeachSave::Ask},
                        Case{L".jtd", false, false, false, TeachSave::Ask},
                        Case{L"a.jtd", false, false, false, TeachSave::Write},
                        Case{L"", false, false, false, TeachSave::Ask},
                        Case{L"/w/a.jtd", true, true, true, TeachSave::Ask},
                        Case{L"/w/a.jtd", true, false, true, TeachSave::Write}}) {
    EXPECT_EQ(teachSaveAction(c.path, c.saved, c.saveAs, c.force), c.action) << narrow(c.path);
  }
}

// ---------------------------------------------------------------------------------------------
// Teach commands

class Teach : public ManuTest {
 protected:
  // The base fixture has to come first because it provides the controller. The tick comes before
  // setTeachMode so that the controller has already seen a connected, standing machine when the
  // mode changes.
  void SetUp() override {
    ManuTest::SetUp();
    manager().teachProgram.clear();
    block().handwheel.teachMotionKind = 0;
    block().handwheel.teachSpeedFactor = 1.0;
    tick();  // connected, the machine stands
    ctl->setTeachMode(true);
  }
  void TearDown() override {
    manager().teachProgram.clear();
    block().handwheel.teachMode = false;
    ManuTest::TearDown();
  }
  // Starts from a zero pose, so a z or a set by an earlier call does not carry over when only x
  // and y are given.
  void at(double x, double y, double z = 0.0, double a = 0.0) {
    motion.position = AxisPosition{};
    motion.position.x = x;
    motion.position.y = y;
    motion.position.z = z;
    motion.position.a = a;
  }
  const std::vector<TeachPoint>& points() { return manager().teachProgram.points; }
  int current() { return manager().teachProgram.currentIndex; }
  // Records Line points at the given x, y.
  void teachLine(std::initializer_list<std::pair<double, double>> xy) {
    // A point takes the layer, motion kind and speed factor that the block holds at that moment,
    // so a test sets those before calling this.
    for (const auto& [x, y] : xy) {
      at(x, y);
      ctl->teachPoint();
      tick();
    }
  }
};

TEST_F(Teach, RecordsInPauseButNotWhileAJobRunsNorOutsideTeachMode) {
  block().soft.currentLayer = 3;
  block().handwheel.teachSpeedFactor = 0.5;
  teachLine({{0, 0}});
  ASSERT_EQ(points().size(), 1u);
  EXPECT_EQ(points()[0].layer, 3);
  EXPECT_DOUBLE_EQ(points()[0].speed, 0.5);
  EXPECT_EQ(host.teachLists, 1);
  ASSERT_EQ(host.shown.size(), 1u);

  // A running job (the machine moves, JobState Run): nothing, by button or key.
  setJobStateForTest(kJobRunning);
  motion.motionState = 1;
  tick();
  at(10, 0);
  ctl->teachPoint();
  // The key counts as handled although nothing is recorded, so it does not fall through to another
  // use while a job runs. Outside teach mode, at the end of this test, the same key returns false.
  EXPECT_TRUE(ctl->teachKey(L'A'));
  ctl->teachDeletePoint();
  ctl->teachStepBackward();
  // The true argument only drops the question; a running job still refuses the command.
  ctl->finishTeach(true);
  EXPECT_EQ(points().size(), 1u);
  EXPECT_TRUE(block().handwheel.teachMode);

  // Paused: the machine stands, JobState Pause.
  motion.motionState = 0;
  setJobStateForTest(kJobPaused);
  tick();
  ctl->teachPoint();
  EXPECT_EQ(points().size(), 2u);

  // A drawing being read, then teach mode off: nothing.
  view.loading = true;
  // A new pose, so a point recorded by mistake while the drawing loads would show up as a third
  // one.
  at(20, 0);
  ctl->teachPoint();
  view.loading = false;
  ctl->setTeachMode(false);
  ctl->teachPoint();
  EXPECT_FALSE(ctl->teachKey(L'A'));
  EXPECT_EQ(points().size(), 2u);
}

TEST_F(Teach, ShapesAndKindsOfTheRecordingCommands) {
  block().handwheel.teachMotionKind = TeachMotionKind::IdleMove;
  teachLine({{0, 0}, {10, 0}});
  EXPECT_EQ(points()[1].shape, TeachShape::Line);
  EXPECT_EQ(points()[1].motionKind, TeachMotionKind::IdleMove);
  at(20, 5);
  // A spline point is recorded as Process whatever kind is selected; here the selected kind is
  // still IdleMove.
  ctl->teachSplinePoint();
  tick();
  EXPECT_EQ(points()[2].shape, TeachShape::Spline);
  EXPECT_EQ(points()[2].motionKind, TeachMotionKind::Process);
  // The letter keys: I O P pick the kind, N replaces the current point, M deletes it.
  EXPECT_TRUE(ctl->teachKey(L'P'));
  EXPECT_EQ(block().handwheel.teachMotionKind, TeachMotionKind::PointWeld);
  at(21, 6);
  // N takes over the new pose but not the shape, so a spline point stays part of its spline.
  EXPECT_TRUE(ctl->teachKey(L'N'));
  tick();
  EXPECT_DOUBLE_EQ(points()[2].pose.x, 21.0);
  EXPECT_EQ(points()[2].shape, TeachShape::Spline);  // the shape stays
  EXPECT_TRUE(ctl->teachKey(L'M'));
  EXPECT_EQ(points().size(), 2u);
  // A letter without a teach command is reported as not handled.
  EXPECT_FALSE(ctl->teachKey(L'Q'));
}

TEST_F(Teach, CirclePointClosesTheCircleAndGoesToTheCurrentPoint) {
  teachLine({{0, 0}});
  at(10, 10);
  ctl->teachArcPairPoint();
  tick();
  // Drops the calls made while teaching, so the jog list below holds only the move that the circle
  // command starts.
  motion.clearCalls();
  at(20, 0);
  ctl->teachCirclePoint();
  // Three poses were taught, (0, 0), (10, 10) and (20, 0), which lie on a circle around (10, 0).
  // The command adds the points that are missing to close it, which makes five, and the last one
  // becomes current.
  ASSERT_EQ(points().size(), 5u);
  EXPECT_EQ(current(), 4);
  // Back to the circle's start (0, 0) at the idle speed.
  EXPECT_EQ(motion.args("jogAxis"), (std::vector<std::string>{"0,-20," + ScriptedMotion::num(block().work.EmptyMoveSpeed)}));
  EXPECT_EQ(state(), kJobManualMotion);
}

TEST_F(Teach, StepGoesFirstToTheNearestPointThenOnePointOn) {
  teachLine({{0, 0}, {10, 0}, {20, 0}, {30, 0}});
  ASSERT_EQ(current(), 3);
  // Away from the current point (30, 0): a step forward goes to the nearest point (10, 0).
  at(11, 1);
  motion.clearCalls();
  ctl->teachStepForward();
  // The first step only returns to the path: from (11, 1) the point (10, 0) is about 1.4 away and
  // the current one about 19. Index 1 is the nearest point itself, not the one after it.
  EXPECT_EQ(current(), 1);
  EXPECT_EQ(motion.args("jogAxis").size(), 2u);  // x -1, y -1
  // With the machine standing, the tick ends the manual move, so that the next step starts from an
  // idle state.
  tick();
  // At the current point: one on, one back.
  at(10, 0);
  ctl->teachStepForward();
  EXPECT_EQ(current(), 2);
  tick();
  at(20, 0);
  EXPECT_TRUE(ctl->teachKey(L'J'));
  EXPECT_EQ(current(), 1);
}

TEST_F(Teach, RotaryTravelCountsOnTheSurfaceInTheNearestPointSearch) {
  // The circumference is about 314.16 mm, so 10 degrees on the surface are 314.16 / 36 = 8.727 mm.
  block().axes[3].RotateAxisDiameter = 100.0;
  // Point 0 lies 8.8 mm away in x; point 1 10 degrees away on A.
  teachLine({{8.8, 0}});
  at(0, 0, 0, 10);
  ctl->teachPoint();
  tick();
  ASSERT_EQ(points().size(), 2u);
  for (int type : {1, 0}) {
    block().axes[3].EnableType = type;
    at(0, 0);
    // The rotary pass leaves index 1 current, so the linear pass needs the reset. There point 1
    // counts as 10 away against 8.8, and the step has to end on index 0 again.
    manager().teachProgram.setCurrentIndex(0);
    ctl->teachStepForward();  // not at the current point: the nearest
    // A rotary A: 10 degrees are about 8.727 mm, nearer than 8.8; a linear A counts 10.
    EXPECT_EQ(current(), type == 1 ? 1 : 0) << type;
    tick();
  }
}

TEST_F(Teach, MoveToSelectedPointShowsItsKindAndFactor) {
  block().handwheel.teachMotionKind = TeachMotionKind::PointWeld;
  block().handwheel.teachSpeedFactor = 0.3;
  teachLine({{0, 0}});
  block().handwheel.teachMotionKind = TeachMotionKind::Process;
  block().handwheel.teachSpeedFactor = 0.8;
  teachLine({{10, 0}});
  // The block now holds the second point's kind and factor, so the values expected below can only
  // come from point 0.
  manager().teachProgram.setCurrentIndex(0);
  ctl->moveToSelectedTeachPoint();
  // The block changes at once, while buttons() is a state refreshed by the tick; a test that reads
  // the buttons needs a tick in between.
  EXPECT_EQ(block().handwheel.teachMotionKind, TeachMotionKind::PointWeld);
  EXPECT_DOUBLE_EQ(block().handwheel.teachSpeedFactor, 0.3);
  EXPECT_EQ(ctl->buttons().teachKind, 0);  // shown at the next tick
  tick();
  EXPECT_EQ(ctl->buttons().teachKind, TeachMotionKind::PointWeld);
  EXPECT_TRUE(ctl->buttons().teachMode);
  EXPECT_EQ(std::wstring(ctl->buttons().alignCaption), L"UI_Btn_P_StopEx");
  // The align button stops even while a teach move runs.
  motion.motionState = 1;
  tick();
  EXPECT_TRUE(ctl->buttons().align);
}

// Points taught beside the drawing stay where they were taught: leaving teach mode and entering
// it again moves none of them onto the first contour's start.
TEST_F(Teach, TaughtPointsStayWhereTheyWereTaughtWhenTeachModeComesBack) {
  addSquare(185, 25);
  teachLine({{304.2, 169.9}, {314.2, 169.9}});
  // A copy, because points() refers to the live program and would compare equal to itself after
  // any shift.
  const std::vector<TeachPoint> taught = points();
  ctl->setTeachMode(false);
  ctl->setTeachMode(true);
  ASSERT_EQ(points().size(), taught.size());
  for (size_t k = 0; k < taught.size(); ++k) EXPECT_TRUE(isNearAxis(points()[k].pose, taught[k].pose, 0.0)) << k;
  // Compared with literals as well, since a shift made while teaching would already be in the
  // copy.
  EXPECT_NEAR(points()[0].pose.x, 304.2, 1e-9);
  EXPECT_NEAR(points()[0].pose.y, 169.9, 1e-9);
}

TEST_F(Teach, FinishWithCancelKeepsEverythingAndWithOkReplacesTheDrawing) {
  addSquare(100, 100);
  manager().graphs[0]->setSelected(true);
  // The contour's own flag and the index list describe the selection together, and both are set by
  // hand here so that the layer change has something to act on.
  manager().selection.push_back(0);
  ASSERT_TRUE(manager().setSelectionLayer(2));  // an undoable step
  const int history = getCmdDeque().count();
  ASSERT_GT(history, 0);
  teachLine({{0, 0}, {10, 0}, {10, 10}});
  ASSERT_EQ(points().size(), 3u);

  answers = {PromptAnswer::Cancel};
  ctl->finishTeach(false);
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0], "HintBox_TeachDataWillOverrideOldData_IsContiune");
  EXPECT_TRUE(block().handwheel.teachMode);
  // Cancel must come before any change: history, drawing, teach mode and the file on disk are all
  // as they were.
  EXPECT_EQ(getCmdDeque().count(), history);
  EXPECT_EQ(manager().graphs.size(), 1u);
  EXPECT_FALSE(fs::exists(dirs_.exeDir() / "Log" / "LastTeachFile.jtd"));
  EXPECT_EQ(host.graphLists, 1);
  // The flag must not stay set after a declined question.
  EXPECT_FALSE(ctl->engine().triggersBlocked.load());

  answers = {PromptAnswer::Ok};
  ctl->finishTeach(false);
  EXPECT_FALSE(block().handwheel.teachMode);
  EXPECT_EQ(host.teachCaptions, 1);
  // The undo history goes with the old drawing, so no earlier step can be applied to the new
  // contours.
  EXPECT_EQ(getCmdDeque().count(), 0);
  ASSERT_FALSE(manager().graphs.empty());
  AxisPosition start;
  manager().graphs.front()->getStartPosition(start);
  // The first contour starts at the first taught point, and the align position moves there too.
  // The teach program itself is still readable after the finish.
  EXPECT_TRUE(isNearAxis(start, points()[0].pose, 1e-6));
  EXPECT_TRUE(isNearAxis(ctl->engine().alignPosition, start, 1e-9));
  EXPECT_TRUE(fs::exists(dirs_.exeDir() / "Log" / "LastTeachFile.jtd"));
  ASSERT_FALSE(host.shown.empty());
  EXPECT_DOUBLE_EQ(host.shown.back().x, start.x);
  tick();
  EXPECT_EQ(std::wstring(ctl->buttons().alignCaption), L"UI_Btn_P_Align");
}

// Done in a pause would put the taught contours in place of the paused job's drawing: refused
// with the reason, the drawing and the teach program stay; after the job it acts.
TEST_F(Teach, FinishInAPauseKeepsTheJobsDrawing) {
  addSquare(100, 100);
  // Holds the pointers, not the contours. The comparisons look only at the pointer values, which
  // stays valid after the drawing has been replaced.
  const std::vector<IGraph*> drawing = manager().graphs;
  teachLine({{0, 0}, {10, 0}, {10, 10}});
  setJobStateForTest(kJobPaused);
  tick();
  ctl->finishTeach(true);
  EXPECT_EQ(manager().graphs, drawing);
  EXPECT_EQ(points().size(), 3u);
  EXPECT_TRUE(block().handwheel.teachMode);
  // With force set the overwrite question is skipped, so the single prompt is the refusal.
  // Recording a point is allowed in a pause, finishing is not.
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0], "Msg_JobUnderWay_StopFirst");

  setJobStateForTest(kJobIdle);
  tick();
  ctl->finishTeach(true);
  EXPECT_FALSE(block().handwheel.teachMode);
  EXPECT_NE(manager().graphs, drawing);
}

TEST_F(Teach, RestartAndFinishAskUnlessToldNotToAndSoDoTheirKeys) {
  teachLine({{0, 0}, {10, 0}});
  answers = {PromptAnswer::Cancel};
  ctl->restartTeach(false);
  EXPECT_EQ(points().size(), 2u);
  EXPECT_EQ(prompts, std::vector<std::string>{"HintBox_ReTeachWillLostData_IsContiune"});
  answers = {PromptAnswer::Ok};
  ctl->restartTeach(false);
  EXPECT_TRUE(points().empty());
  ctl->restartTeach(true);
  // Still the two prompts from before: with true the restart asks nothing.
  EXPECT_EQ(prompts.size(), 2u);

  // K asks as Reset does: Cancel keeps the points, OK clears them.
  teachLine({{0, 0}, {10, 0}});
  // Cleared so that the whole list can be compared, which also shows that the key asks exactly
  // once.
  prompts.clear();
  answers = {PromptAnswer::Cancel};
  // Returns true even though the operator cancels; the result says that the key was taken, not
  // that the points were cleared.
  EXPECT_TRUE(ctl->teachKey(L'K'));
  EXPECT_EQ(points().size(), 2u);
  EXPECT_EQ(prompts, std::vector<std::string>{"HintBox_ReTeachWillLostData_IsContiune"});
  answers = {PromptAnswer::Ok};
  EXPECT_TRUE(ctl->teachKey(L'K'));
  EXPECT_TRUE(points().empty());

  // L asks as Done does: Cancel keeps the drawing, its history and teach mode.
  addSquare(100, 100);
  manager().graphs[0]->setSelected(true);
  manager().selection.push_back(0);
  // Gives the history a step, without which the check after Cancel would prove nothing about it.
  ASSERT_TRUE(manager().setSelectionLayer(2));
  teachLine({{0, 0}, {10, 0}});
  prompts.clear();
  answers = {PromptAnswer::Cancel};
  EXPECT_TRUE(ctl->teachKey(L'L'));
  EXPECT_EQ(prompts, std::vector<std::string>{"HintBox_TeachDataWillOverrideOldData_IsContiune"});
  EXPECT_TRUE(block().handwheel.teachMode);
  EXPECT_EQ(manager().graphs.size(), 1u);
  EXPECT_GT(getCmdDeque().count(), 0);
  answers = {PromptAnswer::Ok};
  EXPECT_TRUE(ctl->teachKey(L'L'));
  EXPECT_FALSE(block().handwheel.teachMode);
  AxisPosition start;
  manager().graphs.front()->getStartPosition(start);
  EXPECT_TRUE(isNearAxis(start, points()[0].pose, 1e-6));
}

}  // namespace
}  // namespace manutest
