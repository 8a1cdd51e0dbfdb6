// The work, software, graph process, zoom and template dialogs without their windows.
#include <cmath>

#include "app/params/GraphParaModel.h"
#include "app/params/GraphScaleModel.h"
#include "app/params/GraphTemplateModel.h"
#include "app/params/ManuParaModel.h"
#include "app/params/SoftParaModel.h"
#include "app/params/SystemConfigModel.h"
#include "tests/app/params/ParamTestSupport.h"

namespace fs = std::filesystem;

namespace {

using Close = ParamDialogModel::Close;
using k7mtest::ParamDialogTest;

// ---------------------------------------------------------------------------------------------
// Work parameters

class ManuParaTest : public ParamDialogTest {};

// The ramp rows open in two stages. PtLaserKeepTime above 0 shows the two ramp times, and a ramp
// time above 0 shows the PWM and DA rows of that ramp alone. All three times start at 0, so a ramp
// row that appears later does so because of an edit.
TEST_F(ManuParaTest, RampAndCounterRowsFollowTheirSwitches) {
  SysParaBlock& b = block();
  b.work.PtLaserKeepTime = 0;
  b.work.pointPowerUp.time = 0;
  b.work.pointPowerDown.time = 0;
  b.vision.CameraType = 0;
  b.workpieceCounter.WorkpieceCount_Enable = true;
  ManuParaModel m(true, &services_);
  m.open();
  const wchar_t* ramps[] = {L"WCP.PtLaserPowerUpTime",   L"WCP.PtLaserPowerUpPWM",   L"WCP.PtLaserPowerUpDA",
                            L"WCP.PtLaserPowerDownTime", L"WCP.PtLaserPowerDownPWM", L"WCP.PtLaserPowerDownDA"};
  for (const wchar_t* key : ramps) EXPECT_FALSE(shown(m, key)) << platform::toUtf8(key);
  EXPECT_FALSE(shown(m, L"WCP.VisionDoWhatFindFeatureFail"));
  EXPECT_TRUE(shown(m, L"WPC.WorkpieceCount_PlanNum"));
  // Hidden rows count here too: the rules only switch a row's visibility, so the list keeps its
  // length whatever the switches say.
  EXPECT_EQ(m.grid().list(m.list()).items.size(), 28u);

  editNumber(m, L"WCP.PtLaserKeepTime", 1000);
  EXPECT_TRUE(shown(m, L"WCP.PtLaserPowerUpTime"));
  EXPECT_TRUE(shown(m, L"WCP.PtLaserPowerDownTime"));
  EXPECT_FALSE(shown(m, L"WCP.PtLaserPowerUpPWM"));
  // Only the power-up time is set. The power-down time is still 0, so its DA row has to stay
  // hidden although its time row is already visible.
  editNumber(m, L"WCP.PtLaserPowerUpTime", 50);
  EXPECT_TRUE(shown(m, L"WCP.PtLaserPowerUpPWM"));
  EXPECT_TRUE(shown(m, L"WCP.PtLaserPowerUpDA"));
  EXPECT_FALSE(shown(m, L"WCP.PtLaserPowerDownDA"));

  editFlag(m, L"WPC.WorkpieceCount_Enable", false);
  EXPECT_FALSE(shown(m, L"WPC.WorkpieceCount_PlanNum"));
  EXPECT_FALSE(shown(m, L"WPC.WorkpieceCount_DonePlanDoWhat"));
}

TEST_F(ManuParaTest, OperatorsAndNonEditableOpeningsAreReadOnly) {
  // Each tuple is user level, the editable argument and the expected read-only state. Editing
  // needs both a level above 0 and editable set to true; either one missing disables all the rows.
  for (const auto& [level, editable, readOnly] :
       {std::tuple{0, true, true}, std::tuple{1, false, true}, std::tuple{1, true, false}}) {
    block().soft.userLevel = level;
    ManuParaModel m(editable, &services_);
    m.open();
    for (int id = 0; id < m.grid().itemCount(); ++id) EXPECT_EQ(m.grid().item(id).enabled, !readOnly) << level;
  }
}

// ok() closes the dialog in each of these cases. Whether a file is written depends on comparing
// the block with its state at open(), and that comparison leaves out WorkpieceCount_DoneNum.
TEST_F(ManuParaTest, OkSavesOnlyARealChange) {
  ManuParaModel m(true, &services_);
  m.open();
  EXPECT_EQ(m.ok(), Close::ok);
  EXPECT_FALSE(fs::exists(manuFile()));  // nothing changed, nothing written

  // The done count alone is no change: not saved, but it stays live.
  ManuParaModel counter(true, &services_);
  counter.open();
  // Edits go straight into the shared block, which is why the 42 is still there after ok() has
  // decided that there is nothing to save.
  editNumber(counter, L"WPC.WorkpieceCount_DoneNum", 42);
  EXPECT_EQ(counter.ok(), Close::ok);
  EXPECT_FALSE(fs::exists(manuFile()));
  EXPECT_EQ(block().workpieceCounter.WorkpieceCount_DoneNum, 42);

  ManuParaModel edited(true, &services_);
  edited.open();
  editNumber(edited, L"WCP.GasPressure", 7.5);
  EXPECT_EQ(edited.ok(), Close::ok);
  EXPECT_TRUE(edited.modified);
  // One ok() writes the main file and the backup. The number is stored in its short text form,
  // "7.5", without trailing zeros.
  EXPECT_EQ(fileValue(manuFile(), "WCP.GasPressure"), "7.5");
  EXPECT_EQ(fileValue(manuBackup(), "WCP.GasPressure"), "7.5");
  EXPECT_TRUE(services_.messages.empty());
}

// The dialog edits fields of three records: work, vision and workpieceCounter. One field in each
// is changed here, so a cancel that forgot one record would fail the comparison for it.
TEST_F(ManuParaTest, CancelAsksAndRestoresAllThreeRecords) {
  SysParaBlock& b = block();
  // With camera type 0 the vision row edited below would be hidden, as the first test of this
  // fixture shows.
  b.vision.CameraType = 1;
  // This is a full copy taken before the dialog opens. The block itself is edited in place, so a
  // reference would change along with it and prove nothing.
  const SysParaBlock before = b;
  {
    ManuParaModel m(true, &services_);
    m.open();
    editNumber(m, L"WCP.GasPressure", 3);
    editOption(m, L"WCP.VisionDoWhatFindFeatureFail", 2);
    editNumber(m, L"WPC.WorkpieceCount_PlanNum", 12);
    b.work.JobState = kJobRunning;  // another thread's word is not rolled back
    // Answers are queued before the call that asks. False stands for the second button, Discard,
    // and true for the first, Save.
    services_.answers = {false};
    EXPECT_EQ(m.cancel(), Close::cancel);
    EXPECT_FALSE(m.modified);
  }
  ASSERT_EQ(services_.questions.size(), 1u);
  EXPECT_EQ(services_.questions[0], L"Parameters have changed. Save them?");
  // The answers say what they do: the second one throws the changes away.
  EXPECT_EQ(services_.buttonLabels[0], L"Save|Discard");
  // JobState was written after the copy was taken, so it is left to its own check below and the
  // records are compared for the parameters.
  EXPECT_FALSE(b.work != before.work);
  EXPECT_FALSE(b.vision != before.vision);
  EXPECT_FALSE(b.workpieceCounter != before.workpieceCounter);
  EXPECT_EQ(b.work.JobState.load(), kJobRunning);
  EXPECT_FALSE(fs::exists(manuFile()));

  b.work.JobState = kJobIdle;  // the job has ended: the OK of the question saves
  ManuParaModel m(true, &services_);
  m.open();
  editNumber(m, L"WCP.GasPressure", 4);
  services_.answers = {true};
  EXPECT_EQ(m.cancel(), Close::ok);  // Save in the question saves
  EXPECT_EQ(fileValue(manuFile(), "WCP.GasPressure"), "4");

  ManuParaModel unchanged(true, &services_);
  unchanged.open();
  EXPECT_EQ(unchanged.cancel(), Close::cancel);
  // The two questions come from the discarded and the saved dialog above; the third cancel() found
  // the block equal to its state at open() and closed at once.
  EXPECT_EQ(services_.questions.size(), 2u);  // no question without a change
}

TEST_F(ManuParaTest, AFailedWriteIsToldToTheOperator) {
  // The folders in this path do not exist, so the main file can't be created, while the backup
  // path still points to a usable place.
  block().soft.manuParaFile = wide(dirs_.appData() / "missing" / "dir" / "ManuPara.xml");
  ManuParaModel m(true, &services_);
  m.open();
  editNumber(m, L"WCP.GasPressure", 2);
  // A failed write does not keep the dialog open: ok() still returns Close::ok, and the operator
  // learns of the failure from the message alone.
  EXPECT_EQ(m.ok(), Close::ok);
  ASSERT_EQ(services_.messages.size(), 1u);
  EXPECT_NE(services_.messages[0].find(L"could not be saved"), std::wstring::npos);
  EXPECT_EQ(fileValue(manuBackup(), "WCP.GasPressure"), "2");  // the backup is still written
  EXPECT_NE(errorLog().find("ManuPara.xml"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Software parameters

class SoftParaTest : public ParamDialogTest {
 protected:
  // The tests of this fixture switch the language through language(), which does not belong to the
  // fixture. Language 1 is English, and later tests compare English texts, so it is put back after
  // each test.
  void TearDown() override { language()->setLanguage(1); }
};

TEST_F(SoftParaTest, TwoListsOfTheChosenRows) {
  SoftParaModel m(&services_);
  m.open();
  std::vector<std::wstring> left, right;
  for (int id : m.grid().list(m.importList()).items) left.push_back(m.grid().item(id).key);
  for (int id : m.grid().list(m.softList()).items) right.push_back(m.grid().item(id).key);
  // The import list is compared key by key because its order is what the user sees: each switch
  // stands directly before the gate that belongs to it.
  EXPECT_EQ(left, (std::vector<std::wstring>{L"IGP.IsAutoFilterMicoGraph", L"IGP.MicoGraphGate",
                                             L"IGP.IsFilteOverlapGraph", L"IGP.OverlapGate",
                                             L"IGP.IsLinkNearGraph", L"IGP.NearGarphGate"}));
  EXPECT_EQ(right.size(), 8u);
  EXPECT_EQ(right.front(), L"SP.Lang");
  EXPECT_EQ(right.back(), L"SP.EnableDebugLog");
}

// ok() has three effects here: it saves the file, tells the user to restart, and switches the
// language of the running program from English (1) to Chinese (0).
TEST_F(SoftParaTest, LanguageChangeHintsSavesAndSwitches) {
  block().soft.Lang = 1;
  SoftParaModel m(&services_);
  m.open();
  editOption(m, L"SP.Lang", 0);
  EXPECT_EQ(m.ok(), Close::ok);
  ASSERT_EQ(services_.messages.size(), 1u);
  // The hint is expected in English although the very next lookup is in Chinese, so its text has
  // to be fetched before the language is switched.
  EXPECT_EQ(services_.messages[0], L"The changes take effect after the program is restarted.");
  EXPECT_EQ(fileValue(manuFile(), "SP.Lang"), "0");
  EXPECT_FALSE(fs::exists(manuBackup()));  // the software dialog writes no backup
  EXPECT_EQ(language()->translate(L"Level_PW"), L"密码");

  services_.messages.clear();
  // The file from the first save is removed so that the value read below can only come from the
  // second dialog.
  fs::remove(manuFile());
  SoftParaModel debug(&services_);
  debug.open();
  // The debug log switch is saved like any other change but gives no restart hint, unlike the
  // language.
  editFlag(debug, L"SP.EnableDebugLog", true);
  EXPECT_EQ(debug.ok(), Close::ok);
  EXPECT_TRUE(services_.messages.empty());
  EXPECT_EQ(fileValue(manuFile(), "SP.EnableDebugLog"), "1");
}

TEST_F(SoftParaTest, OkWithoutChangeStillSetsTheLanguage) {
  // The active language and the stored one are made to differ on purpose. The dialog itself is
  // left unedited, so only ok() applying soft.Lang can turn the text back to English.
  language()->setLanguage(0);
  block().soft.Lang = 1;
  SoftParaModel m(&services_);
  m.open();
  EXPECT_EQ(m.ok(), Close::ok);
  EXPECT_FALSE(fs::exists(manuFile()));
  EXPECT_EQ(language()->translate(L"Level_PW"), L"Password");
}

// A gate counts as changed only when it moves by more than about 0.001. From 0.1 to 0.5 is a
// change, so cancel() asks and restores; from 0.1 to 0.1005 is a step of 0.0005 and counts as
// none.
TEST_F(SoftParaTest, GatesComparedWithinAThousandth) {
  block().graph.importGraph.MicoGraphGate = 0.1;
  {
    SoftParaModel m(&services_);
    m.open();
    editNumber(m, L"IGP.MicoGraphGate", 0.5);
    services_.answers = {false};
    EXPECT_EQ(m.cancel(), Close::cancel);
    EXPECT_DOUBLE_EQ(block().graph.importGraph.MicoGraphGate, 0.1);
  }
  SoftParaModel m(&services_);
  m.open();
  editNumber(m, L"IGP.MicoGraphGate", 0.1005);
  EXPECT_FALSE(m.hasChanged());
  EXPECT_EQ(m.cancel(), Close::cancel);  // nothing to restore, no question
  // The one question is from the first dialog. The second cancel() skips both the question and the
  // restore, which is why the block keeps 0.1005 afterwards.
  EXPECT_EQ(services_.questions.size(), 1u);
  EXPECT_DOUBLE_EQ(block().graph.importGraph.MicoGraphGate, 0.1005);
  EXPECT_EQ(m.ok(), Close::ok);
  EXPECT_FALSE(fs::exists(manuFile()));
}

TEST_F(SoftParaTest, OperatorSeesBothListsReadOnly) {
  block().soft.userLevel = 0;
  SoftParaModel m(&services_);
  m.open();
  // Six import rows and eight software rows make 14. Checking the number first keeps the loop from
  // passing on an empty grid.
  ASSERT_EQ(m.grid().itemCount(), 14);
  for (int id = 0; id < m.grid().itemCount(); ++id) EXPECT_FALSE(m.grid().item(id).enabled);
}

// ---------------------------------------------------------------------------------------------
// Graph process parameters

class GraphParaTest : public ParamDialogTest {};

// The mode alone decides which rows are created. The counts include rows that are hidden at the
// moment: HeightCalibK is the last row of mode 10 even while the height type hides it. Modes
// outside 0 to 10 give an empty list and no failure.
TEST_F(GraphParaTest, EachModeShowsItsRows) {
  const struct {
    int mode;
    const wchar_t* first;
    const wchar_t* last;
    size_t count;
  } cases[] = {
      {0, L"GRP.GuideLineType", L"GRP.OutsideIsNegativeSide", 9},
      {1, L"GRP.LoopGapLength", L"GRP.LoopGapLength", 1},
      {2, L"GRP.OverCutLength", L"GRP.OverCutLength", 1},
      {3, L"GRP.ArrayType", L"GRP.LoopArraySectorCentralAngle", 12},
      {4, L"GRP.RotateAngle_deg", L"GRP.RotateAngle_deg", 1},
      {5, L"GRP.ContourOffsetType", L"GRP.OffsetDist", 2},
      {6, L"GRP.ArcRoundRadius", L"GRP.ArcRoundRadius", 1},
      {7, L"GRP.ArcRoundRadius", L"GRP.ArcRoundMaxAngle_deg", 3},
      {8, L"GRP.CtPosPointNum", L"GRP.CtPosFirsPosOffsetRatio", 2},
      {9, L"GBPP.VisionCalibVctX", L"GBPP.VisionCalibVctY", 2},
      {10, L"GBPP.HeightCalibType", L"GBPP.HeightCalibK", 3},
      {11, nullptr, nullptr, 0},
      {-1, nullptr, nullptr, 0},
  };
  for (const auto& c : cases) {
    GraphParaModel m(c.mode, &services_);
    m.open();
    const std::vector<int>& items = m.grid().list(m.list()).items;
    ASSERT_EQ(items.size(), c.count) << c.mode;
    // This has to come before the key checks: front() and back() are undefined on an empty vector,
    // and the expected keys of these cases are null pointers.
    if (c.count == 0) continue;
    EXPECT_EQ(m.grid().item(items.front()).key, c.first) << c.mode;
    EXPECT_EQ(m.grid().item(items.back()).key, c.last) << c.mode;
  }
}

// The rotation, array and over-cut dialogs carry their command's name (without a menu's "..."),
// the others the process parameters' caption; in both languages.
TEST_F(GraphParaTest, TitledByTheirCommand) {
  const struct {
    int mode;
    const wchar_t* english;
    const wchar_t* chinese;
  } cases[] = {
      {GraphParaModel::kRotation, L"Any angle", L"\u4efb\u610f\u89d2\u5ea6"},  // 任意角度
      {GraphParaModel::kArray, L"Array", L"\u9635\u5217"},                          // 阵列
      {GraphParaModel::kOverCut, L"Over-cut", L"\u8fc7\u5207"},                     // 过切
      {GraphParaModel::kGuideLine, L"Process parameters", L"\u5de5\u827a\u53c2\u6570"},
      {GraphParaModel::kContourPositions, L"Process parameters", L"\u5de5\u827a\u53c2\u6570"},
  };
  for (const auto& c : cases) {
    GraphParaModel m(c.mode, &services_);
    // The language is changed after the model has been built, so title() must look its text up on
    // each call and not keep the one from construction.
    language()->setLanguage(1);
    EXPECT_EQ(m.title(), c.english) << c.mode;
    language()->setLanguage(0);
    EXPECT_EQ(m.title(), c.chinese) << c.mode;
  }
  // This fixture does not reset the language itself, and the last pass of the loop leaves it on
  // Chinese.
  language()->setLanguage(1);
}

// Two switches are nested. ArrayType 0 shows the row and column settings and 1 the loop settings;
// within the loop settings, LoopArrayLoyoutType 0 asks for the number of copies and 1 for the
// angle between them.
TEST_F(GraphParaTest, ArrayAndHeightRules) {
  block().graph.ArrayType = 0;
  block().graph.LoopArrayLoyoutType = 0;
  GraphParaModel array(GraphParaModel::kArray, &services_);
  array.open();
  EXPECT_TRUE(shown(array, L"GRP.ArrayRowNum"));
  EXPECT_TRUE(shown(array, L"GRP.OffsetType"));
  EXPECT_FALSE(shown(array, L"GRP.LoopArrayLoyoutType"));
  EXPECT_FALSE(shown(array, L"GRP.LoopArrayNum"));
  editOption(array, L"GRP.ArrayType", 1);
  EXPECT_FALSE(shown(array, L"GRP.ArrayRowNum"));
  EXPECT_FALSE(shown(array, L"GRP.ColDir"));
  EXPECT_TRUE(shown(array, L"GRP.LoopArrayLoyoutType"));
  EXPECT_TRUE(shown(array, L"GRP.LoopArraySectorCentralAngle"));
  EXPECT_TRUE(shown(array, L"GRP.LoopArrayNum"));
  EXPECT_FALSE(shown(array, L"GRP.LoopArraySpaceAngle"));
  editOption(array, L"GRP.LoopArrayLoyoutType", 1);
  EXPECT_FALSE(shown(array, L"GRP.LoopArrayNum"));
  EXPECT_TRUE(shown(array, L"GRP.LoopArraySpaceAngle"));

  GraphParaModel height(GraphParaModel::kHeightCalib, &services_);
  height.open();
  EXPECT_TRUE(shown(height, L"GBPP.HeightCalibH"));
  EXPECT_FALSE(shown(height, L"GBPP.HeightCalibK"));
  // HeightCalibH and HeightCalibK exclude each other: type 0 shows the first and type 1 the
  // second.
  editOption(height, L"GBPP.HeightCalibType", 1);
  EXPECT_FALSE(shown(height, L"GBPP.HeightCalibH"));
  EXPECT_TRUE(shown(height, L"GBPP.HeightCalibK"));
}

TEST_F(GraphParaTest, OkSavesBothFilesAndCancelRestores) {
  {
    GraphParaModel m(GraphParaModel::kGuideLine, &services_);
    m.open();
    EXPECT_EQ(m.ok(), Close::ok);
    EXPECT_FALSE(fs::exists(manuFile()));
  }
  const SysParaBlock before = block();
  {
    GraphParaModel m(GraphParaModel::kArray, &services_);
    m.open();
    editNumber(m, L"GRP.ArrayRowNum", 7);
    editOption(m, L"GRP.ArrayType", 1);
    // Both edited array fields have to return to their values from open(), the switch as well as
    // the number.
    EXPECT_EQ(m.cancel(), Close::cancel);
  }
  EXPECT_EQ(block().graph.ArrayRowNum, before.graph.ArrayRowNum);
  EXPECT_EQ(block().graph.ArrayType, before.graph.ArrayType);

  GraphParaModel m(GraphParaModel::kLoopGap, &services_);
  m.open();
  editNumber(m, L"GRP.LoopGapLength", 4.25);
  EXPECT_EQ(m.ok(), Close::ok);
  // Although these values belong to the graph settings, they are saved to the same main file and
  // backup as the work parameters.
  EXPECT_EQ(fileValue(manuFile(), "GRP.LoopGapLength"), "4.25");
  EXPECT_EQ(fileValue(manuBackup(), "GRP.LoopGapLength"), "4.25");
}

// ---------------------------------------------------------------------------------------------
// Zoom

class GraphScaleTest : public ParamDialogTest {
 protected:
  // The lengths are all different, so a length scaled from the wrong source would show. The C
  // length is very small on purpose: it must still be scaled when another length is edited.
  void setLengths(double w, double h, bool lock) {
    GraphSetting& g = block().graph;
    g.ZoomWidth = w;
    g.ZoomHeight = h;
    g.ZoomZLength = 10;
    g.ZoomALength = 20;
    g.ZoomBLength = 30;
    g.ZoomCLength = 0.005;
    g.ZoomRatioIsLock = lock;
  }
};

TEST_F(GraphScaleTest, TheLockScalesTheOtherLengths) {
  setLengths(100, 50, true);
  GraphScaleModel m(&services_);
  m.open();
  // The ratio is new width over old width, 200 / 100 = 2. It is applied to the other five lengths,
  // so 50 becomes 100 and 0.005 becomes 0.01.
  editNumber(m, L"GRP.ZoomWidth", 200);
  const GraphSetting& g = block().graph;
  EXPECT_DOUBLE_EQ(g.ZoomWidth, 200);
  EXPECT_DOUBLE_EQ(g.ZoomHeight, 100);
  EXPECT_DOUBLE_EQ(g.ZoomZLength, 20);
  EXPECT_DOUBLE_EQ(g.ZoomALength, 40);
  EXPECT_DOUBLE_EQ(g.ZoomBLength, 60);
  EXPECT_DOUBLE_EQ(g.ZoomCLength, 0.01);
  // The block and the grid hold separate numbers, so the scaled values must also be copied back
  // into the rows.
  EXPECT_DOUBLE_EQ(m.grid().item(itemOf(m, L"GRP.ZoomHeight")).number, 100);

  editNumber(m, L"GRP.ZoomWidth", 200);  // the same width again: ratio 1
  EXPECT_DOUBLE_EQ(g.ZoomHeight, 100);
  editNumber(m, L"GRP.ZoomWidth", 100000);  // refused: outside the row's range
  EXPECT_DOUBLE_EQ(g.ZoomWidth, 200);
  EXPECT_DOUBLE_EQ(g.ZoomHeight, 100);

  editFlag(m, L"GRP.ZoomRatioIsLock", false);
  // With the lock on, the ratio 50 / 200 = 0.25 would have cut the height to 25; without it the
  // height stays at 100.
  editNumber(m, L"GRP.ZoomWidth", 50);
  EXPECT_DOUBLE_EQ(g.ZoomWidth, 50);
  EXPECT_DOUBLE_EQ(g.ZoomHeight, 100);
}

// The old value of the edited length is the divisor. From 0.01 to 40 the ratio would be 4000 and
// the height 200000, so such a small start value leaves the others alone.
TEST_F(GraphScaleTest, TinyLengthsNeverScaleAndTheAnchorIsKept) {
  setLengths(0.01, 50, true);
  block().graph.zoomAlign = 0;
  GraphScaleModel m(&services_);
  m.open();
  editNumber(m, L"GRP.ZoomWidth", 40);
  EXPECT_DOUBLE_EQ(block().graph.ZoomHeight, 50);
  EXPECT_EQ(m.anchor(), 0);
  m.setAnchor(5);
  m.setAnchor(12);  // outside 0..9: ignored
  EXPECT_EQ(block().graph.zoomAlign, 5);
  EXPECT_EQ(m.cancel(), Close::cancel);
  EXPECT_DOUBLE_EQ(block().graph.ZoomWidth, 40);  // nothing is rolled back
}

// ---------------------------------------------------------------------------------------------
// Templates

class GraphTemplateTest : public ParamDialogTest {};

// The small cylinder has to fit inside the big one: 2 * eccentricity + small diameter <= big
// diameter. When an edit breaks this, the diameter that was not edited is adjusted; an edit of the
// eccentricity adjusts neither.
TEST_F(GraphTemplateTest, IntersectingLineCorrections) {
  GraphSetting& g = block().graph;
  g.BigCylinderDiameter = 40;
  g.SmallCylinderDiameter = 20;
  g.CylinderAxisEccentricDist = 0;
  g.OverlapLen = 0;
  GraphTemplateModel m(7, &services_);  // any kind but 1 is the intersecting line
  m.open();
  EXPECT_EQ(m.templateKind(), 0);
  EXPECT_EQ(m.grid().list(m.list()).items.size(), 8u);
  editNumber(m, L"GRP.CylinderAxisEccentricDist", 15);  // 50 > 40, but Ecc itself was edited
  EXPECT_DOUBLE_EQ(g.SmallCylinderDiameter, 20);
  // 2 * 15 + 20 = 50 does not fit into 45, so the small diameter drops to 45 - 30 = 15.
  editNumber(m, L"GRP.BigCylinderDiameter", 45);
  EXPECT_DOUBLE_EQ(g.SmallCylinderDiameter, 15);
  EXPECT_DOUBLE_EQ(m.grid().item(itemOf(m, L"GRP.SmallCylinderDiameter")).number, 15);
  // Now the small diameter is the edited one, so the big one grows to 2 * 15 + 30 = 60.
  editNumber(m, L"GRP.SmallCylinderDiameter", 30);
  EXPECT_DOUBLE_EQ(g.BigCylinderDiameter, 60);

  editNumber(m, L"GRP.CylinderAxisEccentricDist", 0);
  editNumber(m, L"GRP.SmallCylinderDiameter", 20);
  // The overlap is limited to a quarter of the small cylinder's circumference, pi * 20 / 4 =
  // 15.708. Here the edited value itself is cut back.
  editNumber(m, L"GRP.OverlapLen", 20);
  EXPECT_DOUBLE_EQ(g.OverlapLen, 15.707963267948966);
  editNumber(m, L"GRP.OverlapLen", 10);
  EXPECT_DOUBLE_EQ(g.OverlapLen, 10);
  EXPECT_EQ(m.cancel(), Close::cancel);
  EXPECT_DOUBLE_EQ(g.OverlapLen, 10);  // edits stay in the block
}

// The bend radius must be at least half the inner diameter plus the thickness plus 2. Unlike the
// two cylinders, the edited value is the one corrected and the others stay as they are.
TEST_F(GraphTemplateTest, BendPipeCorrections) {
  GraphSetting& g = block().graph;
  g.InnerD = 200;
  g.Thickness = 1;
  g.BendRadius = 300;
  GraphTemplateModel m(1, &services_);
  m.open();
  EXPECT_EQ(m.grid().list(m.list()).items.size(), 6u);
  EXPECT_EQ(m.pictureHeight(), 450);
  // The least radius is 200 / 2 + 1 + 2 = 103, so 90 is raised to it.
  editNumber(m, L"GBPP.BendRadius", 90);
  EXPECT_DOUBLE_EQ(g.BendRadius, 103);
  // 300 / 2 + 1 + 2 = 153 is more than the radius of 103, so the diameter is cut to 2 * (103 - 1 -
  // 2) = 200.
  editNumber(m, L"GBPP.InnerD", 300);
  EXPECT_DOUBLE_EQ(g.InnerD, 200);
  editNumber(m, L"GBPP.BendRadius", 150);
  editNumber(m, L"GBPP.Thickness", 5);
  EXPECT_DOUBLE_EQ(g.Thickness, 5);  // 100 + 5 + 2 <= 150: nothing to correct
  // The thickness is now 5, which lifts the least radius to 100 + 5 + 2 = 107.
  editNumber(m, L"GBPP.BendRadius", 104);
  EXPECT_DOUBLE_EQ(g.BendRadius, 107);
}

// ---------------------------------------------------------------------------------------------

TEST_F(ParamDialogTest, EveryKeyAHandlerNamesExists) {
  // Handlers find their rows by key text, so a misspelt key would compile and then match nothing.
  // Gathering the keys of the six dialogs here catches that in one place.
  std::vector<std::unique_ptr<ParamDialogModel>> models;
  models.push_back(std::make_unique<ManuParaModel>(true, &services_));
  models.push_back(std::make_unique<SoftParaModel>(&services_));
  models.push_back(std::make_unique<GraphParaModel>(0, &services_));
  models.push_back(std::make_unique<GraphScaleModel>(&services_));
  models.push_back(std::make_unique<GraphTemplateModel>(0, &services_));
  models.push_back(std::make_unique<SystemConfigModel>(&services_));
  const ParaKeyMap* maps[] = {&getHardParaKeyMap(), &getSoftParaKeyMap(), &getGraphParaKeyMap()};
  // A key may come from one of three key maps or from the work and zoom tables. The latter are
  // plain arrays, so they are searched row by row.
  auto inTable = [&](const std::wstring& key) {
    for (const ParaKeyMap* map : maps) {
      if (map->count(key)) return true;
    }
    for (const ParaDef* rows : {getWorkParaTable(), getGraphZoomParaTable()}) {
      // The arrays carry no length of their own; the matching count function is chosen by
      // comparing the table pointer.
      const int count = rows == getWorkParaTable() ? getWorkParaCount() : getGraphZoomParaCount();
      for (int i = 0; i < count; ++i) {
        if (rows[i].key == key) return true;
      }
    }
    return false;
  };
  int keys = 0;
  for (const auto& model : models) {
    for (const std::wstring& key : model->handlerKeys()) {
      ++keys;
      EXPECT_TRUE(inTable(key)) << platform::toUtf8(key);
    }
  }
  // This lower bound keeps the test from passing just because handlerKeys() returned little or
  // nothing.
  EXPECT_GT(keys, 150);
  // Opening every dialog (every card type for the system configuration) logs no missing key.
  for (int card : {1, 2, 4}) {
    // The card type must be in the block before the dialog opens, because its rows depend on it.
    block().soft.cardType = card;
    SystemConfigModel config(&services_);
    config.open();
  }
  for (int mode = 0; mode <= 10; ++mode) GraphParaModel(mode, &services_).open();
  ManuParaModel(true, &services_).open();
  EXPECT_EQ(errorLog().find("missing"), std::string::npos) << errorLog();
}

}  // namespace
