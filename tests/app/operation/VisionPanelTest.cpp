// The vision panel's model against libMotionCore.so on a virtual card on 127.0.0.1 and a scripted
// camera: its pixel is the mark's offset from the machine position (read from the motion module),
// turned, scaled and optionally swapped as a real camera would show it. Sequences are stepped by a
// clock of the test that runs card time for each wait. Also the layout, the enabling by level,
// the node contour and the save at closing (the program's parameter engine on temp files).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <filesystem>
#include <functional>

#include "app/core/AppServices.h"
#include "app/core/SysParaHost.h"
#include "app/core/TextFormat.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/GraphManager.h"
#include "app/operation/VisionPanel.h"
#include "platform/Text.h"
#include "tests/modules/motion/Core/support/MotionFixture.h"
#include "tests/support/ProgramModules.h"

namespace fs = std::filesystem;

namespace {

constexpr double kPi = 3.14159265358979323846;

// A camera over the machine: the mark lies at a machine position; the camera sees it at the pixel
// that pixelToMachine turns back into the move that brings the camera over it.
class ScriptedCamera final : public CVisionSrv {
 public:
  explicit ScriptedCamera(IMotionCore* motion) : motion_(motion) {}
  bool connect() override { return true; }
  bool isLinkReady() override { return true; }
  bool syncCameraParams(bool read) override {
    if (!read) ++cameraWrites;
    return true;
  }
  bool findFeature(std::vector<VisionPixel>& pixels, bool swapXY) override {
    ++finds;
    if (fails) return false;
    AxisPosition p;
    motion_->getAxisPosition(&p);
    const double u = (mark.x - p.x) / scaleX;
    const double v = (mark.y - p.y) / scaleY;
    const double a = angleDeg * kPi / 180.0;
    VisionPixel pixel{static_cast<int32_t>(std::lround(std::cos(a) * u - std::sin(a) * v)),
                      static_cast<int32_t>(std::lround(std::sin(a) * u + std::cos(a) * v))};
    if (frozen) pixel = {120, -40};
    if (swapped) std::swap(pixel.x, pixel.y);
    if (swapXY) std::swap(pixel.x, pixel.y);
    pixels = {pixel};
    return true;
  }

  Point2d mark{3.0, 2.0};
  double angleDeg = 0.0;
  double scaleX = 0.01;
  double scaleY = -0.01;
  bool swapped = false;
  bool frozen = false;
  bool fails = false;
  int finds = 0;
  int cameraWrites = 0;

 private:
  IMotionCore* motion_;
};

// Message boxes of the panel, recorded; questions answered from a list (default: the first
// button).
class RecordingServices final : public ParamDialogServices {
 public:
  void inform(const std::wstring& text) override { told.push_back(text); }
  // A refusal said without a box (to the operator log in the program).
  void notice(const std::wstring& text) override { noticed.push_back(text); }
  bool confirm(const std::wstring& text, const std::wstring&, const std::wstring&) override {
    asked.push_back(text);
    if (answers.empty()) return true;
    const bool a = answers.front();
    answers.pop_front();
    return a;
  }
  std::wstring chooseXmlFile(const std::wstring&, bool) override { return {}; }

  std::vector<std::wstring> told, asked, noticed;
  std::deque<bool> answers;
};

class VisionPanelTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { k7mtest::loadProgramModules(); }

  void SetUp() override {
    SysParaBlock& b = block();
    b = mctest::testBlock(2, false);
    b.soft.userLevel = 2;
    b.work.EmptyMoveSpeed = 50.0;
    b.work.MoveAcc = 2000.0;
    b.vision.CameraType = 2;
    b.vision.IsOriginInImageCenter = true;
    b.vision.ImageWidth = 1000;
    b.vision.ImageHeight = 1000;
    b.vision.WaitMachineSteadyTime = 20;
    b.vision.ImageScaleX = 0.01;
    b.vision.ImageScaleY = -0.01;
    b.graphTool.VisionCalibVctX = 5.0;
    b.graphTool.VisionCalibVctY = 5.0;
    mctest::ModuleOptions options;
    options.demo = false;
    options.connect = false;
    module_ = std::make_unique<mctest::MotionModule>(b, options);
    ASSERT_NE(module_->mc(), nullptr);
    ASSERT_TRUE(module_->connect());
    b.soft.hardParaFile = wide(module_->dirs().appData() / "HardPara.xml");
    b.soft.hardParaBackupFile = wide(module_->dirs().exeDir() / "File" / "BkHardPara.xml");
    camera_ = std::make_unique<ScriptedCamera>(module_->mc());
    panel_ = std::make_unique<VisionPanelModel>(camera_.get(), module_->mc(), &services_);
    getCmdDeque().clear();
    getGraphManager().clear();
  }
  void TearDown() override {
    panel_.reset();
    getGraphManager().clear();
    getCmdDeque().clear();
    module_.reset();
  }

  static SysParaBlock& block() { return *getSysParaBlock(); }
  static std::wstring wide(const fs::path& p) { return platform::fromUtf8(p.string()); }

  // The test's clock: card time for the wait (10 ms a cycle), then the module's cached status
  // catches up with the card.
  void wait(int ms) {
    module_->tick(std::max(1, ms / 10));
    mctest::LoopbackCard& card = *module_->card();
    ASSERT_TRUE(mctest::waitFor([&] {
      const AxisPosition p = module_->position();
      return std::lround(p.x * 1000) == card.position(1) && std::lround(p.y * 1000) == card.position(2);
    })) << "the module's status did not catch up with the card";
  }
  // Runs the sequence to its end as the window's timer would.
  void run() {
    for (int steps = 0; panel_->busy() && steps < 1000; ++steps) {
      wait(panel_->waitMs());
      panel_->advance();
    }
    ASSERT_FALSE(panel_->busy());
  }
  void calibrate() {
    panel_->beginCalibration([] { return true; });
    run();
  }
  Point2d machine() {
    const AxisPosition p = module_->position();
    return {p.x, p.y};
  }
  std::wstring lastLine() const { return panel_->log().empty() ? std::wstring() : panel_->log().back().text; }
  bool logged(const std::wstring& start) const {
    for (const VisionLogLine& l : panel_->log()) {
      if (l.text.rfind(start, 0) == 0) return true;
    }
    return false;
  }

  std::unique_ptr<mctest::MotionModule> module_;
  std::unique_ptr<ScriptedCamera> camera_;
  RecordingServices services_;
  std::unique_ptr<VisionPanelModel> panel_;
};

// ---------------------------------------------------------------------------------------------
// Calibration

TEST_F(VisionPanelTest, CalibrationRecoversTheCameraAndMoveToMarkThenReachesTheMark) {
  struct Camera {
    double angle, sx, sy;
    bool swapped;
  };
  // Image y against machine y, the same way, and a camera whose axes are exchanged.
  for (const Camera c : {Camera{2.0, 0.01, -0.01, false}, Camera{-3.0, 0.012, 0.012, false}, Camera{1.5, 0.01, -0.01, true}}) {
    SCOPED_TRACE(::testing::Message() << "angle " << c.angle << " scales " << c.sx << "," << c.sy << " swapped " << c.swapped);
    VisionSetting& v = block().vision;
    v.ImageScaleX = v.ImageScaleY = 0.08;
    v.CameraAngle = 0.0;
    v.IsSwitchXY = false;
    panel_->modified = false;
    camera_->angleDeg = c.angle;
    camera_->scaleX = c.sx;
    camera_->scaleY = c.sy;
    camera_->swapped = c.swapped;
    const Point2d start = machine();
    camera_->mark = start + Point2d{0.6, -0.4};
    services_.asked.clear();
    camera_->finds = 0;

    calibrate();
    EXPECT_EQ(services_.asked.size(), c.swapped ? 1u : 0u);
    EXPECT_EQ(v.IsSwitchXY, c.swapped);
    EXPECT_NEAR(v.CameraAngle, c.angle, 0.15);
    EXPECT_NEAR(v.ImageScaleX, c.sx, 0.002 * std::fabs(c.sx));
    EXPECT_NEAR(v.ImageScaleY, c.sy, 0.002 * std::fabs(c.sy));
    EXPECT_DOUBLE_EQ(panel_->markPrecision, 2 * std::max(std::fabs(v.ImageScaleX), std::fabs(v.ImageScaleY)));
    EXPECT_TRUE(panel_->modified);
    EXPECT_EQ(camera_->finds, 3);
    // The calibration moved X by 5, then Y by 5, and nothing else.
    EXPECT_NEAR(machine().x, start.x + 5.0, 1e-9);
    EXPECT_NEAR(machine().y, start.y + 5.0, 1e-9);

    camera_->finds = 0;
    panel_->beginMoveToMark();
    run();
    EXPECT_TRUE(logged(tr(L"vhint_FindMark_precision"))) << platform::toUtf8(lastLine());
    EXPECT_LE(std::fabs(machine().x - camera_->mark.x), panel_->markPrecision);
    EXPECT_LE(std::fabs(machine().y - camera_->mark.y), panel_->markPrecision);
    EXPECT_LE(camera_->finds, 5);
  }
}

TEST_F(VisionPanelTest, TurnedCameraAnsweredNoChangesNothing) {
  camera_->angleDeg = 90.0;
  VisionSetting& v = block().vision;
  const VisionSetting before = v;
  services_.answers = {false};
  calibrate();
  ASSERT_EQ(services_.asked, std::vector<std::wstring>{tr(L"vhint_Calib_CameraXYisNotMatch")});
  EXPECT_FALSE(v != before);
  EXPECT_FALSE(panel_->modified);
  EXPECT_DOUBLE_EQ(panel_->markPrecision, 0.01);
}

TEST_F(VisionPanelTest, UnchangedPixelStopsTheCalibration) {
  camera_->frozen = true;
  VisionSetting& v = block().vision;
  v.CameraAngle = 1.0;
  calibrate();
  EXPECT_EQ(lastLine(), tr(L"Valid marak point"));
  EXPECT_EQ(v.ImageScaleX, 0.01);
  EXPECT_EQ(v.ImageScaleY, -0.01);
  EXPECT_EQ(v.CameraAngle, 1.0);
  EXPECT_FALSE(panel_->modified);

  // Exchanged axes answered Yes, then a Y move the image does not show: the swap stays changed
  // and is saved with the panel; scales and angle stay.
  camera_->frozen = false;
  camera_->angleDeg = 90.0;
  camera_->scaleY = 1000.0;
  services_.answers = {true};
  calibrate();
  EXPECT_EQ(lastLine(), tr(L"Valid marak point"));
  EXPECT_TRUE(v.IsSwitchXY);
  EXPECT_TRUE(panel_->modified);
  EXPECT_EQ(v.ImageScaleX, 0.01);
  EXPECT_EQ(v.CameraAngle, 1.0);
}

TEST_F(VisionPanelTest, SlowIdleSpeedIsNeverTakenAsZero) {
  // WCP.EmptyMoveSpeed may be 0.2 mm/s; in whole mm/s that would be 0.
  block().work.EmptyMoveSpeed = 0.5;
  panel_->beginCalibration([] { return true; });
  panel_->advance();  // first find, X move
  ASSERT_TRUE(panel_->busy());
  EXPECT_EQ(panel_->waitMs(), 200 + 10000);
  panel_->stopSequence();
}

TEST_F(VisionPanelTest, CalibrationStopsWhenTheFeatureIsNotFoundOrTheMachineMayNotMove) {
  camera_->fails = true;
  calibrate();
  EXPECT_EQ(lastLine(), tr(L"vhint_FindFeatureFailStr"));
  EXPECT_EQ(services_.told, std::vector<std::wstring>{tr(L"vhint_TutFeatureInCenter_recalibrate")});

  // A paused job: refused before the distances are asked for; nothing moves.
  camera_->fails = false;
  services_.told.clear();
  const Point2d start = machine();
  block().work.JobState = kJobPaused;
  bool asked = false;
  panel_->beginCalibration([&] { return asked = true; });
  EXPECT_FALSE(asked);
  EXPECT_FALSE(panel_->busy());
  EXPECT_EQ(services_.told, std::vector<std::wstring>{tr(L"Msg_SystemIsMoving_CannotExecuteCommand")});
  // A job paused while the calibration runs: no further move.
  block().work.JobState = kJobIdle;
  panel_->beginCalibration([] { return true; });
  wait(panel_->waitMs());
  panel_->advance();  // first find, X move
  ASSERT_TRUE(panel_->busy());
  block().work.JobState = kJobPaused;
  run();
  EXPECT_EQ(services_.told.back(), tr(L"Msg_SystemIsMoving_CannotExecuteCommand"));
  EXPECT_NEAR(machine().x, start.x + 5.0, 1e-9);
  EXPECT_NEAR(machine().y, start.y, 1e-9);
  block().work.JobState = kJobIdle;
}

TEST_F(VisionPanelTest, ClosingStopsTheSequenceAfterItsMove) {
  const Point2d start = machine();
  panel_->beginCalibration([] { return true; });
  panel_->advance();  // first find, X move
  ASSERT_TRUE(panel_->busy());
  EXPECT_FALSE(panel_->commandEnabled(kVisionFind));
  block().soft.userLevel = 3;  // a level change does not enable anything meanwhile
  for (int id : visionpanel::kCommonButtons) EXPECT_FALSE(panel_->commandEnabled(id)) << id;
  EXPECT_EQ(panel_->cancel(), ParamDialogModel::Close::cancel);
  EXPECT_FALSE(panel_->busy());
  EXPECT_TRUE(panel_->commandEnabled(kVisionFind));
  for (int i = 0; i < 30; ++i) wait(50);
  EXPECT_NEAR(machine().x, start.x + 5.0, 1e-9);
  EXPECT_NEAR(machine().y, start.y, 1e-9);
  EXPECT_EQ(camera_->finds, 1);
}

// ---------------------------------------------------------------------------------------------
// Move to the mark

TEST_F(VisionPanelTest, WrongSignScaleStopsAfterTheSecondFind) {
  block().vision.ImageScaleX = -0.01;  // the camera's is +0.01
  camera_->mark = machine() + Point2d{0.5, 0.3};
  panel_->beginMoveToMark();
  run();
  EXPECT_EQ(camera_->finds, 2);
  EXPECT_EQ(lastLine(), tr(L"vhint_ImageScaleDivergent"));
}

TEST_F(VisionPanelTest, OffsetBeyondTheCameraFieldIsNotMoved) {
  // The image is 1000 pixels of 0.01 mm, its origin in the middle: a pixel 1500 from it (a
  // reply that cannot be) would move the machine 15 mm.
  const Point2d start = machine();
  camera_->mark = start + Point2d{15.0, 0.0};
  panel_->beginMoveToMark();
  run();
  EXPECT_EQ(camera_->finds, 1);
  EXPECT_EQ(lastLine(), tr(L"vhint_ImageScaleDivergent"));
  EXPECT_EQ(machine(), start);
}

TEST_F(VisionPanelTest, MoveToMarkLogsEachRoundAndIsRefusedDuringAJob) {
  camera_->mark = machine() + Point2d{1.0, 0.5};
  block().work.JobState = kJobRunning;
  const Point2d start = machine();
  panel_->beginMoveToMark();
  run();
  EXPECT_EQ(services_.told, std::vector<std::wstring>{tr(L"Msg_SystemIsMoving_CannotExecuteCommand")});
  EXPECT_EQ(machine(), start);
  ASSERT_EQ(panel_->log().size(), 1u);
  EXPECT_EQ(panel_->log()[0].text, fillTextFormat(tr(L"vhint_FindMark_xTimes"), {L"1"}) + L"  offset (100,-50)(1.0000,0.5000)");
  block().work.JobState = kJobIdle;
}

// ---------------------------------------------------------------------------------------------
// Other commands

TEST_F(VisionPanelTest, FindLogsThePixelsOrTheFailure) {
  camera_->mark = machine() + Point2d{0.25, 0.1};
  panel_->findFeature();
  ASSERT_EQ(panel_->log().size(), 1u);
  EXPECT_EQ(panel_->log()[0], (VisionLogLine{tr(L"vhint_FeatureParamter") + L"(25, -10)(Pixel)", visionpanel::kBlack, false}));
  camera_->fails = true;
  panel_->findFeature();
  // A failure without a status text: no empty line beside it.
  ASSERT_EQ(panel_->log().size(), 2u);
  EXPECT_EQ(panel_->log()[1], (VisionLogLine{tr(L"vhint_FindFeatureFailStr"), visionpanel::kRed, false}));
}

// The camera panel with no camera: connecting, a capture and a find each say why, the cause
// before what it means, and no line is empty.
TEST_F(VisionPanelTest, WithoutACameraEveryCommandSaysWhy) {
  block().vision.CameraType = 5;
  CVisionSrv noCamera;  // no vision module, no camera
  VisionPanelModel panel(&noCamera, module_->mc(), &services_);
  panel.reconnect();
  ASSERT_FALSE(panel.log().empty());
  EXPECT_EQ(panel.log()[0].text, tr(L"vhint_visionConnectFailed"));
  panel.captureImage();
  EXPECT_EQ(panel.log().back(), (VisionLogLine{tr(L"vter_CameraNoDevice"), visionpanel::kRed, false}));
  const size_t before = panel.log().size();
  panel.findFeature();
  ASSERT_EQ(panel.log().size(), before + 2);
  EXPECT_EQ(panel.log()[before], (VisionLogLine{tr(L"vhint_TakePhotosTimeout"), visionpanel::kRed, false}));
  EXPECT_EQ(panel.log()[before + 1], (VisionLogLine{tr(L"vhint_FindFeatureFailStr"), visionpanel::kRed, false}));
  for (const VisionLogLine& line : panel.log()) EXPECT_FALSE(line.text.empty());
}

// A second Reconnect replaces the status and hints the first one wrote; other lines stay.
TEST_F(VisionPanelTest, ReconnectReplacesItsOwnLines) {
  int replaced = 0;
  panel_->onLogReplaced = [&] { ++replaced; };
  panel_->reconnect();
  panel_->showCalibrationResult();
  const std::vector<VisionLogLine> first = panel_->log();
  panel_->reconnect();
  const auto count = [&](const wchar_t* key) {
    return std::count_if(panel_->log().begin(), panel_->log().end(),
                         [&](const VisionLogLine& line) { return line.text == tr(key); });
  };
  EXPECT_EQ(count(L"vhint_IfRotateMustCoordAlign"), 1);
  EXPECT_EQ(count(L"vhint_CoordAlignMethod"), 1);
  EXPECT_EQ(replaced, 1);
  EXPECT_EQ(panel_->log().size(), first.size());
  // The calibration lines stay; the reconnect's lines come last.
  EXPECT_EQ(panel_->log().back().text, tr(L"vhint_CoordAlignMethod"));
  EXPECT_NE(std::find(panel_->log().begin(), panel_->log().end(), first.back()), panel_->log().end());
}

TEST_F(VisionPanelTest, CentresGiveTheCameraOffset) {
  module_->mc()->jogAxis(0, 2.0, 100.0);
  module_->mc()->jogAxis(1, -1.0, 100.0);
  for (int i = 0; i < 20; ++i) wait(50);
  const Point2d laser = machine();
  panel_->recordCentre(kVisionLaserCentre);
  module_->mc()->jogAxis(0, 1.5, 100.0);
  for (int i = 0; i < 20; ++i) wait(50);
  panel_->recordCentre(kVisionCameraCentre);
  const VisionSetting& v = block().vision;
  EXPECT_EQ(v.calibPosFirst.x, laser.x);
  EXPECT_NEAR(v.CameraOffsetX, -1.5, 1e-9);
  EXPECT_NEAR(v.CameraOffsetY, 0.0, 1e-9);
  EXPECT_TRUE(panel_->modified);
  EXPECT_EQ(panel_->log().back(),
            (VisionLogLine{tr(L"vhint_CameraCenter2LaserVct") + L"(-1.500, 0.000, 0.000)(mm)", visionpanel::kBlue, false}));
}

// The centres are machine settings: in a job under way (a pause, a run) and while the machine
// moves, neither button takes the position; the offset and both centres stay as they were, the
// panel's log gets nothing, and the operator is told why without a box. At idle and still both
// work again.
TEST_F(VisionPanelTest, CentresAreNotTakenDuringAJobNorFromAMovingHead) {
  const VisionSetting& v = block().vision;
  const auto settings = [&] {
    return std::vector<double>{v.CameraOffsetX,    v.CameraOffsetY,    v.CameraOffsetZ,   v.calibPosFirst.x,
                               v.calibPosFirst.y,  v.calibPosFirst.z,  v.calibPosSecond.x, v.calibPosSecond.y,
                               v.calibPosSecond.z};
  };
  panel_->recordCentre(kVisionLaserCentre);
  module_->mc()->jogAxis(0, 1.5, 100.0);
  for (int i = 0; i < 20; ++i) wait(50);
  panel_->recordCentre(kVisionCameraCentre);
  ASSERT_NEAR(v.CameraOffsetX, -1.5, 1e-9);
  // Elsewhere: a centre taken here would change the offset.
  module_->mc()->jogAxis(1, 2.0, 100.0);
  for (int i = 0; i < 20; ++i) wait(50);
  panel_->modified = false;

  struct Case {
    const char* name;
    std::function<void()> enter, leave;
    const wchar_t* why;
  };
  const Case cases[] = {
      {"paused job", [] { block().work.JobState = kJobPaused; }, [] { block().work.JobState = kJobIdle; },
       L"Msg_JobUnderWay_StopFirst"},
      {"running job", [] { block().work.JobState = kJobRunning; }, [] { block().work.JobState = kJobIdle; },
       L"Msg_JobUnderWay_StopFirst"},
      {"moving at idle",
       [&] {
         // A long move, part of it run: the head moves and is elsewhere already.
         ASSERT_EQ(module_->mc()->jogAxis(0, 20.0, 10.0), 0);
         wait(200);
         ASSERT_TRUE(mctest::waitFor([&] { return module_->mc()->getMotionState() != 0; }));
       },
       [&] {
         for (int i = 0; i < 400 && module_->mc()->getMotionState() != 0; ++i) wait(50);
         ASSERT_EQ(module_->mc()->getMotionState(), 0);
       },
       L"Msg_SystemIsMoving_CannotExecuteCommand"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.enter();
    const std::vector<double> before = settings();
    const size_t lines = panel_->log().size();
    for (const int id : {kVisionLaserCentre, kVisionCameraCentre}) {
      services_.noticed.clear();
      panel_->recordCentre(id);
      EXPECT_EQ(settings(), before) << id;
      EXPECT_EQ(services_.noticed, std::vector<std::wstring>{tr(c.why)}) << id;
    }
    EXPECT_TRUE(services_.told.empty()) << "a box";
    EXPECT_EQ(panel_->log().size(), lines);
    EXPECT_FALSE(panel_->modified);
    c.leave();
  }

  // At idle and still: both taken from where the head stands now.
  services_.noticed.clear();
  const Point2d here = machine();
  panel_->recordCentre(kVisionLaserCentre);
  panel_->recordCentre(kVisionCameraCentre);
  EXPECT_TRUE(services_.noticed.empty());
  EXPECT_EQ(v.calibPosFirst.x, here.x);
  EXPECT_EQ(v.calibPosSecond.y, here.y);
  EXPECT_NEAR(v.CameraOffsetX, 0.0, 1e-9);
  EXPECT_TRUE(panel_->modified);
}

TEST_F(VisionPanelTest, LevelsEnableTheCommands) {
  struct Row {
    int level;
    std::vector<int> enabled;
  };
  const Row rows[] = {
      {0, {kVisionFind, kVisionMoveToMark}},
      {1, {kVisionFind, kVisionMoveToMark, kVisionAddNode}},
      {2, {kVisionLaserCentre, kVisionCameraCentre, kVisionFind, kVisionCalibrate, kVisionMoveToMark, kVisionAddNode}},
  };
  for (const Row& row : rows) {
    block().soft.userLevel = row.level;
    for (int kind : {2, 5}) {
      block().vision.CameraType = kind;
      std::vector<int> enabled;
      for (int id : {10000, 10001, 10002, 10003, 10004, 10005, 10006, 10010, 10011}) {
        if (panel_->commandEnabled(id)) enabled.push_back(id);
      }
      std::vector<int> expected = row.enabled;
      if (kind == 5) expected.insert(expected.end(), {kVisionReconnect, kVisionCapture});
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(enabled, expected) << "level " << row.level << " kind " << kind;
    }
  }
}

TEST_F(VisionPanelTest, CameraListEditsTheSettingsTheCameraTakes) {
  panel_->open();
  EXPECT_EQ(panel_->cameraList(), -1);  // kind 2: none
  block().vision.CameraType = 5;
  block().vision.ImageWidth = 1280;
  VisionPanelModel camera(camera_.get(), module_->mc(), &services_);
  camera.open();
  ASSERT_GE(camera.cameraList(), 0);
  ParamGrid& grid = camera.grid();
  std::vector<std::wstring> keys;
  for (int item : grid.list(camera.cameraList()).items) keys.push_back(grid.item(item).key);
  EXPECT_EQ(keys, (std::vector<std::wstring>{L"VP.CommunicationTimeout", L"VP.CameraParamA", L"VP.CameraParamB",
                                             L"VP.ImageWidth", L"VP.ImageHeight"}));
  const int width = grid.itemOf(L"VP.ImageWidth");
  EXPECT_FALSE(grid.item(width).enabled);
  EXPECT_EQ(grid.item(width).number, 1280);

  const int a = grid.itemOf(L"VP.CameraParamA");
  grid.setNumber(a, -12);
  camera.onPropertyChanged(a);
  EXPECT_EQ(block().vision.cameraParamA, -12);
  EXPECT_TRUE(camera.modified);
  EXPECT_EQ(camera_->cameraWrites, 1);
  // An entry outside the row's limits, or the image size, changes nothing.
  camera.modified = false;
  const int timeout = grid.itemOf(L"VP.CommunicationTimeout");
  grid.setNumber(timeout, 6000);
  camera.onPropertyChanged(timeout);
  grid.setNumber(width, 10);
  camera.onPropertyChanged(width);
  EXPECT_EQ(block().vision.ImageWidth, 1280);
  EXPECT_FALSE(camera.modified);
  EXPECT_EQ(camera_->cameraWrites, 1);
}

TEST_F(VisionPanelTest, PixelToMachineTurnsAndScales) {
  VisionSetting& v = block().vision;
  v.ImageScaleX = 0.02;
  v.ImageScaleY = -0.03;
  v.CameraAngle = 90.0;
  const Point2d p = panel_->pixelToMachine(10, 0);
  EXPECT_NEAR(p.x, 0.0, 1e-12);
  EXPECT_NEAR(p.y, 0.3, 1e-12);
  // Kinds 1 and 2 with the origin in the image's corner count from the centre.
  v.CameraAngle = 0.0;
  v.IsOriginInImageCenter = false;
  v.ImageWidth = 800;
  v.ImageHeight = 600;
  EXPECT_EQ(panel_->pixelToMachine(400, 300), (Point2d{0.0, 0.0}));
  v.CameraType = 3;
  EXPECT_EQ(panel_->pixelToMachine(400, 300), (Point2d{8.0, -9.0}));
}

TEST_F(VisionPanelTest, VisionNodeIsAPointOnLayerTenUnlessOneIsThere) {
  int refreshed = 0;
  panel_->graphsChanged = [&] { ++refreshed; };
  CGraphManager& manager = getGraphManager();
  camera_->mark = machine() + Point2d{0.2, 0.1};
  panel_->addVisionNode();
  ASSERT_EQ(manager.graphs.size(), 1u);
  const auto* node = static_cast<const CGlyContour*>(manager.graphs[0]);
  EXPECT_EQ(node->layer, 10);
  ASSERT_EQ(node->vision().nodes.size(), 1u);
  EXPECT_EQ(node->vision().nodes[0].point, (Point2d{20.0, -10.0}));
  EXPECT_EQ(node->startPos.x, machine().x);
  EXPECT_EQ(refreshed, 1);
  EXPECT_EQ(camera_->finds, 1);

  // A second node at the same place: refused before any find.
  panel_->addVisionNode();
  EXPECT_EQ(services_.told, std::vector<std::wstring>{tr(L"vhint_NodeOverlap_AddFailed")});
  EXPECT_EQ(camera_->finds, 1);
  EXPECT_EQ(manager.graphs.size(), 1u);
  // Undone, the place is free again.
  ASSERT_TRUE(getCmdDeque().undo());
  EXPECT_TRUE(manager.graphs.empty());
  camera_->fails = true;
  panel_->addVisionNode();
  EXPECT_EQ(services_.told.back(), tr(L"vhint_FindFeatureFailStr"));
  EXPECT_TRUE(manager.graphs.empty());
}

// A vision node joins the drawing: not while a paused job (or a simulation) still works on it.
TEST_F(VisionPanelTest, AVisionNodeWaitsForTheJobsEnd) {
  camera_->mark = machine() + Point2d{0.2, 0.1};
  for (const int state : {kJobPaused, kJobSimulating}) {
    block().work.JobState = state;
    services_.told.clear();
    panel_->addVisionNode();
    ASSERT_EQ(services_.told.size(), 1u);
    EXPECT_EQ(services_.told[0], tr(state == kJobPaused ? L"Msg_JobUnderWay_StopFirst" : L"Msg_Simulation_StopFirst"));
    EXPECT_TRUE(getGraphManager().graphs.empty());
    EXPECT_EQ(camera_->finds, 0);
  }
  block().work.JobState = kJobIdle;
  panel_->addVisionNode();
  EXPECT_EQ(getGraphManager().graphs.size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// Closing

TEST_F(VisionPanelTest, ClosingSavesOnlyWhatTheCalibrationChanged) {
  const fs::path main = platform::toUtf8(block().soft.hardParaFile);
  const fs::path backup = platform::toUtf8(block().soft.hardParaBackupFile);
  camera_->mark = machine() + Point2d{0.5, 0.5};
  panel_->findFeature();
  panel_->beginMoveToMark();
  run();
  panel_->cancel();
  EXPECT_FALSE(fs::exists(main));
  EXPECT_FALSE(fs::exists(backup));

  camera_->scaleX = 0.012;
  calibrate();
  ASSERT_TRUE(panel_->modified);
  panel_->cancel();
  EXPECT_FALSE(panel_->modified);
  ASSERT_TRUE(fs::exists(main));
  ASSERT_TRUE(fs::exists(backup));
  EXPECT_LE(fs::last_write_time(main), fs::last_write_time(backup));
  EXPECT_EQ(k7mtest::readAll(main), k7mtest::readAll(backup));
}

// ---------------------------------------------------------------------------------------------
// Layout

TEST(VisionPanelLayout, PlacementAndControlsOfTheKinds) {
  // Kinds 1..4 (and 0): a column of (2H div 3 + 5) x 40 pixels.
  EXPECT_EQ(visionpanel::placeWindow(2, 14, 1280, 1024, 800, 800), (PixelRect{347, 165, 585, 362}));
  EXPECT_EQ(visionpanel::placeWindow(0, 14, 1280, 1024, 800, 800), visionpanel::placeWindow(2, 14, 1280, 1024, 800, 800));
  EXPECT_TRUE(visionpanel::layoutControls(0, 14, 575, 330, 800, 800));
  // Kind 5 on 1280 x 1024 (column 180): a 3:4 image is limited by the height (0.75 x 809 <
  // 1024 - 205), a 4:3 image by the width.
  EXPECT_EQ(visionpanel::placeWindow(5, 14, 1280, 1024, 600, 800), (PixelRect{234, 44, 811, 847}));
  EXPECT_EQ(visionpanel::placeWindow(5, 14, 1280, 1024, 800, 600), (PixelRect{128, 93, 1024, 652}));

  const auto unit = visionpanel::layoutControls(2, 14, 575, 330, 800, 800);
  ASSERT_TRUE(unit);
  EXPECT_EQ(unit->buttons.at(kVisionLaserCentre), (PixelRect{10, 10, 275, 28}));
  EXPECT_EQ(unit->buttons.at(kVisionCameraCentre), (PixelRect{290, 10, 275, 28}));
  EXPECT_EQ(unit->buttons.at(kVisionAddNode), (PixelRect{290, 86, 275, 28}));
  EXPECT_EQ(unit->log, (PixelRect{10, 124, 555, 196}));
  EXPECT_FALSE(visionpanel::layoutControls(2, 14, 19, 300, 800, 800));

  const auto cam = visionpanel::layoutControls(5, 14, 1066, 813, 800, 600);
  ASSERT_TRUE(cam);
  EXPECT_EQ(cam->props, (PixelRect{876, 5, 180, 210}));
  EXPECT_EQ(cam->propsNameWidth, 120);
  EXPECT_EQ(cam->buttons.at(kVisionReconnect), (PixelRect{876, 230, 87, 28}));
  EXPECT_EQ(cam->buttons.at(kVisionCapture), (PixelRect{969, 230, 87, 28}));
  EXPECT_EQ(cam->buttons.at(kVisionLaserCentre), (PixelRect{876, 268, 87, 28}));
  // The picture: 4:3 in the area left of the column (861 x 803), centred.
  EXPECT_EQ(cam->picture, (PixelRect{10, 79, 861, 645}));
  EXPECT_FALSE(visionpanel::layoutControls(5, 14, 399, 813, 800, 600));
}

}  // namespace
