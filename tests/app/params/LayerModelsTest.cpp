// The laser power curve editor and the layer process parameters dialog without their windows.
#include "app/core/AppServices.h"
#include "app/params/LaserCurve.h"
#include "app/params/LayerPropModel.h"
#include "shared/ListText.h"
#include "tests/app/params/ParamTestSupport.h"

namespace fs = std::filesystem;

namespace {

using Close = ParamDialogModel::Close;
using Curve = std::vector<IntPair>;
using k7mtest::ParamDialogTest;

// ---------------------------------------------------------------------------------------------
// Curve editor

Curve curveOf(const LaserCurveModel& m) {
  // The result of getCurve(), which tells whether the curve differs from the loaded one, is
  // dropped here; tests that need it call getCurve() directly.
  Curve out;
  m.getCurve(out);
  return out;
}

TEST(LaserCurve, LoadingPinsTheEndsClampsAndDropsPointsThatDoNotRise) {
  struct Case {
    Curve input;
    Curve loaded;
  };
  // The first x becomes 0 and the last 100, and powers are held within 0 to 100. Where x does not
  // rise, the later point wins: in the first case {30, 60} removes {50, 80}, and in the second {0,
  // 90} removes both points before it. Fewer than two points give a flat curve at 100.
  const Case cases[] = {
      {{{10, 20}, {50, 80}, {30, 60}, {90, 150}}, {{0, 20}, {30, 60}, {100, 100}}},
      {{{0, 20}, {30, 80}, {0, 90}, {100, 50}}, {{0, 90}, {100, 50}}},
      {{{40, 70}}, {{0, 100}, {100, 100}}},
      {{}, {{0, 100}, {100, 100}}},
      {{{-5, -10}, {100, 40}}, {{0, 0}, {100, 40}}},
  };
  for (const Case& c : cases) {
    LaserCurveModel m;
    m.create(500, 400);
    m.setCurve(c.input, false);
    EXPECT_FALSE(m.powerMode);
    EXPECT_EQ(m.loadedPoints, c.loaded);
    Curve out;
    // The curve is compared with loadedPoints, not with the raw input. Corrections made while
    // loading therefore do not count as an edit, even where they changed the points.
    EXPECT_FALSE(m.getCurve(out)) << "no edit, no difference";
    EXPECT_EQ(out, c.loaded);
  }
}

class CurveEditing : public ::testing::Test {
 protected:
  void SetUp() override {
    m.create(500, 400);  // plot 400 x 280, view box 500 wide: tolerance 9
    // In plot units one percent is 4 across and 2.8 up, so the three points lie at (0, 140), (200,
    // 140) and (400, 140). The tests below aim at these places.
    m.setCurve({{0, 50}, {50, 50}, {100, 50}}, true);
    // The coordinates in the tests rest on these sizes. A fatal failure in SetUp makes GoogleTest
    // skip the test body, so a changed layout is reported here and not as odd curve points.
    ASSERT_DOUBLE_EQ(m.xMax(), 400.0);
    ASSERT_DOUBLE_EQ(m.yMax(), 280.0);
    ASSERT_DOUBLE_EQ(m.pickTolerance, 9.0);
  }
  // A press and release at a point, with the move that comes before it.
  void click(double x, double y) {
    // The move with the button up chooses hotPoint, and the press acts on it: a hot point is
    // dragged, and without one a point may be added.
    m.mouseMove({x, y}, false);
    m.buttonDown({x, y});
    m.buttonUp();
  }
  void drag(Point2d from, Point2d to) {
    m.mouseMove(from, false);
    m.buttonDown(from);
    // The true argument means that the button is held, so this move carries the hot point along
    // instead of looking for a new one.
    m.mouseMove(to, true);
    m.buttonUp();
  }
  LaserCurveModel m;
};

TEST_F(CurveEditing, ClicksAddPointsOnlyInsideAGap) {
  click(100, 200);  // 25 %, 71.4 %
  // 200 / 280 is 71.43 %, which is read back as 71. The new point is sorted in between its
  // neighbours by x.
  EXPECT_EQ(curveOf(m), (Curve{{0, 50}, {25, 71}, {50, 50}, {100, 50}}));
  Curve out;
  EXPECT_TRUE(m.getCurve(out));
  // Closer than half the tolerance to a point's x (and away from its y): nothing is added.
  click(200 + 4.0, 20);
  click(400 - 4.0, 20);
  EXPECT_EQ(curveOf(m).size(), 4u);
  // Just beyond half the tolerance it is.
  click(200 + 5.0, 20);
  EXPECT_EQ(curveOf(m).size(), 5u);
}

TEST_F(CurveEditing, AMoveWithinTheToleranceMakesTheHotPointAndTheClickDragsIt) {
  // Both offsets are exactly 4.5, so the limit itself still belongs to the point, in x and in y.
  m.mouseMove({200 + 4.5, 140 - 4.5}, false);  // half the tolerance away from the middle point
  EXPECT_EQ(m.hotPoint, 1);
  m.mouseMove({200 + 9.5, 140}, false);
  EXPECT_EQ(m.hotPoint, -1);
  // The point jumps to the cursor: 240 / 4 = 60 and 210 / 2.8 = 75. The 4.5 between the press and
  // the point is not carried along, or x would come out as 59.
  drag({200 + 4.5, 140}, {240, 210});
  EXPECT_EQ(curveOf(m), (Curve{{0, 50}, {60, 75}, {100, 50}}));
}

TEST_F(CurveEditing, DraggingPastANeighbourDeletesTheDraggedPoint) {
  drag({200, 140}, {396, 100});  // within half the tolerance of the last point's x
  EXPECT_EQ(curveOf(m), (Curve{{0, 50}, {100, 50}}));
  // The dragged point no longer exists, so its index must not stay behind as the hot point.
  EXPECT_EQ(m.hotPoint, -1);

  // The first of two points dragged past the second: one point is left, pinned to x 100.
  m.setCurve({{0, 20}, {100, 60}}, true);
  // The press is at y 56 because 20 % of 280 is 56, which is where the first point lies.
  drag({0, 56}, {420, 100});
  // An edit may leave a single point. Only loading replaces such a curve by the flat one at 100.
  EXPECT_EQ(curveOf(m), (Curve{{100, 60}}));
  // The points member holds plot units, while getCurve() gives percent; x 100 is therefore xMax()
  // here.
  EXPECT_DOUBLE_EQ(m.points.front().x, m.xMax());
}

TEST_F(CurveEditing, ReleasePinsTheEndsAndClampsIntoThePlot) {
  drag({200, 140}, {150, 400});       // above the plot: 100 %
  drag({0, 140}, {-30, -50});         // the first point left of the axis and below it
  drag({400, 140}, {390, 140});       // the last point pulled in: back to x 100
  // 150 / 400 is 37.5 %, which is rounded up to 38. The end points keep their edited heights, and
  // only their x is forced back.
  EXPECT_EQ(curveOf(m), (Curve{{0, 0}, {38, 100}, {100, 50}}));
}

// ---------------------------------------------------------------------------------------------
// Layer process parameters dialog

class LayerPropTest : public ParamDialogTest {
 protected:
  void SetUp() override {
    // The base set-up runs first so that it can't overwrite the two values below. Card type 4
    // allows the auxiliary rows, and level 2 is not read-only.
    ParamDialogTest::SetUp();
    block().soft.cardType = 4;
    block().soft.userLevel = 2;
  }
  std::filesystem::path layerFile() const { return path(block().soft.layerParaFile); }
  std::filesystem::path layerBackup() const { return path(block().soft.layerParaBackupFile); }
  static bool enabled(const ParamDialogModel& m, const std::wstring& key) {
    // itemOf() gives a negative number for a key without a row, which must not reach item(). An
    // absent row counts as not enabled.
    const int id = m.grid().itemOf(key);
    return id >= 0 && m.grid().item(id).enabled;
  }
};

// Pulse mode does more than hide rows: it also sets both ramp types to 0 and switches pre-heating
// off in the layer itself. The start values turn all of these on, so that the clearing can be
// seen.
TEST_F(LayerPropTest, PulseModeHidesTheContinuousRowsAndClearsRampsAndPreHeat) {
  LayerSetting& l = block().layers[2];
  l.IsEnableAuxLaser = true;
  l.slowStart.type = 1;
  l.slowEnd.type = 2;
  l.IsPreHeatMaun = true;
  LayerPropModel m(2, &services_);
  m.open();
  const wchar_t* continuous[] = {L"LP.PWMDuty",       L"LP.PWMFreq",       L"LP.LaserOnParkingTime",
                                 L"LP.WireFeedSpeed", L"LP.WireFeedDelay", L"LP.AuxPeakPower",
                                 L"LP.AuxPWMFreq"};
  for (const wchar_t* key : continuous) EXPECT_TRUE(shown(m, key)) << platform::toUtf8(key);
  EXPECT_FALSE(shown(m, L"LP.PulseWidth"));
  EXPECT_TRUE(shown(m, L"LP.SlowStartTime"));
  EXPECT_TRUE(shown(m, L"LP.SlowEndLen"));
  EXPECT_TRUE(shown(m, L"LP.PreHeatWeldPower"));

  // This single edit must first change the layer and then run the visibility rules, because the
  // ramp and pre-heat rows are hidden on account of the cleared values.
  editFlag(m, L"LP.IsPulseMode", true);
  EXPECT_TRUE(l.IsPulseMode);
  for (const wchar_t* key : continuous) EXPECT_FALSE(shown(m, key)) << platform::toUtf8(key);
  EXPECT_TRUE(shown(m, L"LP.PulseWidth"));
  EXPECT_TRUE(shown(m, L"LP.PulseIntervalLenght"));
  EXPECT_EQ(l.slowStart.type, 0);
  EXPECT_EQ(l.slowEnd.type, 0);
  EXPECT_FALSE(l.IsPreHeatMaun);
  for (const wchar_t* key : {L"LP.SlowStartTime", L"LP.SlowStartMinPowerPrecent", L"LP.SlowEndLen",
                             L"LP.SlowEndMinDAPrecent", L"LP.PreHeatWeldPower"}) {
    EXPECT_FALSE(shown(m, key)) << platform::toUtf8(key);
  }
  // The grid shows the cleared values.
  EXPECT_EQ(m.grid().item(itemOf(m, L"LP.SlowEndType")).selectedOption(), 0);
  EXPECT_FALSE(m.grid().item(itemOf(m, L"LP.IsPreHeatMaun")).flag);
  EXPECT_TRUE(m.modified);
}

// Ramp type 0 shows no detail rows, 1 the time rows and 2 the length rows. Start and end are
// independent, so setting the start leaves the end's DA row hidden.
TEST_F(LayerPropTest, RampTypesChooseTheirRows) {
  LayerPropModel m(0, &services_);
  m.open();
  editOption(m, L"LP.SlowStartType", 2);
  EXPECT_EQ(block().layers[0].slowStart.type, 2);
  for (const wchar_t* key : {L"LP.SlowStartLenDelay", L"LP.SlowStartLen", L"LP.SlowStartMinPowerPrecent",
                             L"LP.SlowStartMinDAPrecent"}) {
    EXPECT_TRUE(shown(m, key)) << platform::toUtf8(key);
  }
  EXPECT_FALSE(shown(m, L"LP.SlowStartTime"));
  EXPECT_FALSE(shown(m, L"LP.SlowStartTimeDelay"));
  EXPECT_FALSE(shown(m, L"LP.SlowEndMinDAPrecent"));
  editOption(m, L"LP.SlowEndType", 1);
  EXPECT_TRUE(shown(m, L"LP.SlowEndTime"));
  EXPECT_TRUE(shown(m, L"LP.SlowEndTimeDelay"));
  EXPECT_FALSE(shown(m, L"LP.SlowEndLen"));
  // The auxiliary rows need a card of type 4 or higher.
  editFlag(m, L"LP.IsEnableAuxLaser", true);
  EXPECT_TRUE(shown(m, L"LP.AuxPWMDuty"));
  block().soft.cardType = 2;
  // The card type was changed in the block and not through a row, so no edit handler ran and the
  // rules must be applied by hand.
  m.applyVisibilityRules();
  EXPECT_FALSE(shown(m, L"LP.AuxPWMDuty"));
}

TEST_F(LayerPropTest, CardTypeOneShowsThreeRangesAndOnlyTheFocusRule) {
  block().soft.cardType = 1;
  block().autoHeight.Enable = false;
  LayerPropModel m(0, &services_);
  m.open();
  EXPECT_TRUE(m.compactCard());
  EXPECT_DOUBLE_EQ(m.gridShare(), 0.5);
  // Rows 0-3, 12-19 and 41-42.
  EXPECT_EQ(m.grid().list(m.list()).items.size(), 4u + 8u + 2u);
  // On this card the row is not created at all, which differs from a hidden row: itemOf() finds
  // nothing.
  EXPECT_LT(m.grid().itemOf(L"LP.PWMDuty"), 0);
  EXPECT_GE(m.grid().itemOf(L"LP.AuxPWMFreq"), 0);
  EXPECT_TRUE(shown(m, L"LP.AuxPWMFreq"));  // no aux rule on this card
  EXPECT_FALSE(shown(m, L"LP.FocusPos"));
  block().autoHeight.Enable = true;
  // FocusPos depends on autoHeight.Enable, which belongs to another record; again the rules have
  // to be run after the change.
  m.applyVisibilityRules();
  EXPECT_TRUE(shown(m, L"LP.FocusPos"));
  EXPECT_EQ(errorLog().find("missing"), std::string::npos) << errorLog();
}

TEST_F(LayerPropTest, TheOperatorCanSwitchLayersAndChangeNothing) {
  block().soft.userLevel = 0;
  block().layers[1].PWMDuty = 55;
  LayerPropModel m(0, &services_);
  m.open();
  EXPECT_TRUE(m.readOnly());
  for (int id = 0; id < m.grid().itemCount(); ++id) EXPECT_FALSE(m.grid().item(id).enabled);
  // The command number is 10100 plus the layer, so 10101 selects layer 1. Switching is allowed for
  // the operator because it only changes what is shown.
  EXPECT_TRUE(m.onLayerButton(10101));
  EXPECT_EQ(m.currentLayer(), 1);
  EXPECT_EQ(m.grid().item(itemOf(m, L"LP.PWMDuty")).number, 55);
  EXPECT_FALSE(enabled(m, L"LP.PWMDuty"));
  // Three ways into the layer are tried: a grid row, the follow-speed switch and the notes. The
  // last two do not pass through a grid row, so disabled rows alone would not stop them.
  editNumber(m, L"LP.PWMDuty", 60);
  m.onFollowSpeed(true);
  m.onNotesChanged(L"x");
  EXPECT_EQ(block().layers[1].PWMDuty, 55);
  EXPECT_FALSE(block().layers[1].IsPowerAdjustWithSpeed);
  EXPECT_TRUE(block().layers[1].Note.empty());
  // For the operator ok() saves nothing and keeps the dialog open; cancel() is the way out and
  // asks no question.
  EXPECT_EQ(m.ok(), Close::stay);
  EXPECT_EQ(m.cancel(), Close::cancel);
  EXPECT_FALSE(fs::exists(layerFile()));
}

TEST_F(LayerPropTest, LayerCommandsOutsideTheLayersAreRefused) {
  LayerPropModel m(0, &services_);
  m.open();
  EXPECT_TRUE(m.onLayerButton(10107));
  EXPECT_EQ(m.currentLayer(), 7);
  EXPECT_TRUE(m.onLayerButton(10110));  // layer 10 has no button here, but is a layer
  EXPECT_EQ(m.currentLayer(), 10);
  // The layers are 0 to 10, so 10099 and 10111 are the nearest commands outside. A refused command
  // returns false and leaves the current layer as it was.
  for (int command : {10099, 10111, 10200, -5}) {
    EXPECT_FALSE(m.onLayerButton(command));
    EXPECT_EQ(m.currentLayer(), 10);
  }
  LayerPropModel beyond(11, &services_);
  beyond.open();
  // A start layer beyond the last one falls back to layer 0, so the dialog never indexes past the
  // layers with it.
  EXPECT_EQ(beyond.currentLayer(), 0);
}

// The dialog keeps a copy of all the layers from open(), not just of the current one. Edits in
// layer 0 and layer 5 must both be undone by one Discard.
TEST_F(LayerPropTest, CancelRestoresAllElevenLayersOrSavesThem) {
  const SysParaBlock before = block();
  {
    LayerPropModel m(0, &services_);
    m.open();
    editNumber(m, L"LP.PWMDuty", 77);
    m.onNotesChanged(L"first");
    m.onLayerButton(10105);
    editNumber(m, L"LP.MaunSpeed", 44);
    m.curve().setCurve({{0, 10}, {100, 90}}, true);  // as if loaded: no edit
    m.curve().buttonDown({100, 100});
    m.curve().buttonUp();
    services_.answers = {false};
    EXPECT_EQ(m.cancel(), Close::cancel);
    EXPECT_EQ(services_.questions.size(), 1u);
    // The loop also covers the layers that were not touched, so a restore that wrote a layer into
    // the wrong place would be noticed.
    for (int i = 0; i < kLayerCount; ++i) EXPECT_FALSE(block().layers[i] != before.layers[i]) << i;
    EXPECT_EQ(block().layers[0].PWMDuty, before.layers[0].PWMDuty);
    EXPECT_FALSE(fs::exists(layerFile()));
  }
  {
    LayerPropModel m(3, &services_);
    m.open();
    editNumber(m, L"LP.PWMDuty", 66);
    services_.answers = {true};
    EXPECT_EQ(m.cancel(), Close::ok);
    EXPECT_EQ(block().layers[3].PWMDuty, 66);
    const std::string text = k7mtest::readAll(layerFile());
    EXPECT_NE(text.find("value=\"66\""), std::string::npos);
    EXPECT_NE(k7mtest::readAll(layerBackup()).find("value=\"66\""), std::string::npos);
  }
}

// The modified flag and the decision to save are separate. The flag is set by the edits and stays
// set when they are undone, while ok() compares the layers with the copy from open() and clears
// the flag.
TEST_F(LayerPropTest, EditsChangedBackAreNotSaved) {
  block().layers[0].PWMDuty = 40;
  LayerPropModel m(0, &services_);
  m.open();
  editNumber(m, L"LP.PWMDuty", 50);
  editNumber(m, L"LP.PWMDuty", 40);
  m.onNotesChanged(L"draft");
  m.onNotesChanged(L"");
  EXPECT_TRUE(m.modified);
  EXPECT_EQ(m.ok(), Close::ok);
  EXPECT_FALSE(m.modified);
  EXPECT_FALSE(fs::exists(layerFile()));
  EXPECT_TRUE(services_.questions.empty());
}

TEST_F(LayerPropTest, FollowSpeedNotesAndCurveAreSaved) {
  LayerSetting& l = block().layers[4];
  l.pwmCurve = {{0, 40}, {100, 80}};
  LayerPropModel m(4, &services_);
  m.open();
  // One switch drives two fields of the layer, power and frequency, and they are set together.
  m.onFollowSpeed(true);
  EXPECT_TRUE(l.IsPowerAdjustWithSpeed);
  EXPECT_TRUE(l.IsFreqAdjustWithSpeed);
  LaserCurveModel& c = m.curve();
  // The position is given as parts of the plot, since its size comes from the dialog: half the
  // width is 50 %, and 0.3 of the height is 30 %.
  const Point2d mid{c.xMax() / 2, c.yMax() * 0.3};
  c.mouseMove(mid, false);
  c.buttonDown(mid);
  c.buttonUp();
  m.onNotesChanged(L"thin sheet");
  m.onLayerButton(10100);  // takes the curve back
  EXPECT_EQ(l.pwmCurve, (Curve{{0, 40}, {50, 30}, {100, 80}}));
  EXPECT_EQ(m.ok(), Close::ok);
  const std::string text = k7mtest::readAll(layerFile());
  // In the file the curve is one list of numbers, x and power in turn, so {50, 30} becomes "50,30"
  // in the middle.
  EXPECT_NE(text.find("key=\"LP.PWMCurveNodes\" value=\"0,40,50,30,100,80\""), std::string::npos) << text;
  EXPECT_NE(text.find("value=\"thin sheet\""), std::string::npos);
  // PWMCurveNodes is the text form of pwmCurve, and saving has to bring it up to date in memory
  // too.
  EXPECT_EQ(l.PWMCurveNodes, L"0,40,50,30,100,80");
  const std::string on = "key=\"LP.IsPowerAdjustWithSpeed\" value=\"1\"";
  EXPECT_NE(text.find(on), std::string::npos);

  // Only the follow-speed switch: still saved.
  fs::remove(layerFile());
  LayerPropModel again(4, &services_);
  again.open();
  EXPECT_TRUE(again.followSpeed());
  again.onFollowSpeed(false);
  EXPECT_EQ(again.ok(), Close::ok);
  ASSERT_TRUE(fs::exists(layerFile()));
  // The same text that was found after the first save must now be gone, which shows that the new
  // value was written and not just some file.
  EXPECT_EQ(k7mtest::readAll(layerFile()).find(on), std::string::npos);
}

TEST_F(LayerPropTest, ASaveFailureIsToldAndNoBackupIsWritten) {
  block().soft.layerParaFile = wide(dirs_.appData() / "missing" / "LayerPara.xml");
  LayerPropModel m(0, &services_);
  m.open();
  editNumber(m, L"LP.PWMDuty", 12);
  EXPECT_EQ(m.ok(), Close::ok);
  ASSERT_EQ(services_.messages.size(), 1u);
  // The message must begin with this text; what follows it is left open.
  EXPECT_EQ(services_.messages[0].find(tr(L"Msg_LayerParam_ErrorOcur_CheckFile")), 0u);
  // The backup is written only after the main file has succeeded. The work parameters dialog
  // differs here and writes its backup even after a failure.
  EXPECT_FALSE(fs::exists(layerBackup()));
  EXPECT_EQ(block().layers[0].PWMDuty, 12);  // kept in memory
}

TEST_F(LayerPropTest, ExportAndImportCarryTheCurves) {
  LayerSetting& l = block().layers[1];
  l.Note = L"steel 2 mm";
  l.pwmCurve = {{0, 20}, {60, 70}, {100, 90}};
  l.PWMDuty = 35;
  const std::wstring file = wide(dirs_.appData() / "layer.xml");
  // This queues the path that the file dialog will return. The export uses it up, so the import
  // below needs its own entry.
  services_.files = {file};
  LayerPropModel m(1, &services_);
  m.open();
  m.exportLayer();
  ASSERT_EQ(services_.fileTitles.size(), 1u);
  // The proposed title is built from the layer's note.
  EXPECT_EQ(services_.fileTitles[0], L"steel 2 mm (save)");
  EXPECT_EQ(services_.messages, std::vector<std::wstring>{tr(L"Msg_LayerParam_ExportSuccess")});

  // The live layer is spoiled after the export, so the values checked below can only come from the
  // file.
  l.pwmCurve.clear();
  l.PWMDuty = 10;
  services_.files = {file};
  services_.answers = {true};
  m.importLayer();
  EXPECT_EQ(l.PWMDuty, 35);
  EXPECT_EQ(l.pwmCurve, (Curve{{0, 20}, {60, 70}, {100, 90}}));
  // The import must also reload the curve editor. If the old curve stayed there, taking it back on
  // a layer switch or on ok() would overwrite the imported one.
  EXPECT_EQ(m.curve().loadedPoints, l.pwmCurve);
  EXPECT_EQ(m.grid().item(itemOf(m, L"LP.PWMDuty")).number, 35);
  EXPECT_EQ(services_.messages.back(), tr(L"Msg_LayerParam_ImportSuccess"));
  EXPECT_TRUE(m.modified);
  // Without a chosen file nothing happens.
  m.modified = false;
  m.importLayer();
  EXPECT_FALSE(m.modified);
}

TEST_F(LayerPropTest, EveryRuleKeyIsARowOfTheLayerTable) {
  LayerPropModel m(0, &services_);
  for (const std::wstring& key : m.handlerKeys()) EXPECT_GE(layerParaIndex(key), 0) << platform::toUtf8(key);
  for (int card : {1, 2, 4}) {
    block().soft.cardType = card;
    // Pulse mode is on for card type 2 and off for 1 and 4, so opening the dialog runs the rules
    // on both sides of that switch.
    block().layers[0].IsPulseMode = card == 2;
    LayerPropModel(0, &services_).open();
  }
  EXPECT_EQ(errorLog().find("missing"), std::string::npos) << errorLog();
}

}  // namespace
