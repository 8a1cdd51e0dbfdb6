// The machining controller against libMotionCore.so and a virtual card on 127.0.0.1, read from
// the card's own outputs: a laser held by its switch blocks the start, the auxiliary laser goes
// off without a PWM port.
#include <gtest/gtest.h>

#include "app/core/Prompt.h"
#include "app/core/SysParaHost.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/GraphManager.h"
#include "app/operation/ManuController.h"
#include "tests/app/model/drawing/ContourFixtures.h"
#include "tests/modules/motion/Core/support/MotionFixture.h"

namespace {

constexpr int kLaser = 5, kAuxLaser = 7, kLaserSwitch = 2, kFoot = 3;

class MachineSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    SysParaBlock& b = *getSysParaBlock();
    b = mctest::testBlock(2, false);
    b.work.interpolationPeriodUs = 1000;
    b.work.EmptyMoveSpeed = 50.0;
    b.work.MoveAcc = 2000.0;
    b.work.AccTime = 100;
    b.work.loopCount = 1;
    b.layers[0].MaunSpeed = 20.0;
    b.soft.UIRefreshCycle = 10;
    b.handwheel.State = 0;
    b.diGroup.diPorts[kDiLaserSwitch].port = kLaserSwitch;
    b.diGroup.diPorts[kDiFootSwitch].port = kFoot;
    b.work.EnableAuxLaser = true;
    b.doGroup.doPorts[kDoAuxLaser].port = kAuxLaser;
    b.work.AuxLaserPwmPort = 0;  // no PWM for the auxiliary laser
    getCmdDeque().clear();
    getGraphManager().clear();
    auto square = fixtures::square(10.0);
    square->translateXY({20.0, 20.0});
    getGraphManager().insertGraph(square.release(), -1);
    getGraphManager().assignGraphIds();
    setPromptHandler([](const std::wstring&, PromptButtons buttons) { return defaultAnswer(buttons); });
    mctest::ModuleOptions options;
    options.demo = false;
    module_ = std::make_unique<mctest::MotionModule>(b, options);
    ASSERT_NE(module_->mc(), nullptr);
    module_->startTicker(1, 1000);
    controller_ = std::make_unique<ManuController>(module_->mc(), ManuServices{}, false);
    ASSERT_TRUE(ticksUntil([&] { return controller_->motionState() == 0; }));
  }
  void TearDown() override {
    controller_.reset();
    if (module_) module_->stopTicker();
    module_.reset();
    setPromptHandler({});
    getCmdDeque().clear();
    getGraphManager().clear();
    *getSysParaBlock() = SysParaBlock();
  }
  bool ticksUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
    return mctest::waitFor([&] {
      controller_->workerStep();
      controller_->tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      return done();
    }, timeoutMs);
  }
  CVCardK7& card() { return module_->card()->card(); }
  bool cardOutput(int port) { return (card().outputWord() >> (port - 1)) & 1; }
  int state() const { return getSysParaBlock()->work.JobState.load(); }

  std::unique_ptr<mctest::MotionModule> module_;
  std::unique_ptr<ManuController> controller_;
};

// Laser switch held, then the start input: no job starts, so the laser never travels with an
// idle move; released, the start runs the job.
TEST_F(MachineSafety, LaserHeldBySwitchBlocksTheStart) {
  card().setInputWord(1 << (kLaserSwitch - 1));
  ASSERT_TRUE(ticksUntil([&] { return cardOutput(kLaser); }));
  const int32_t x = module_->card()->position(1);
  card().setInputWord(1 << (kLaserSwitch - 1) | 1 << (kFoot - 1));
  ASSERT_TRUE(ticksUntil([&] { return (controller_->diWord() & (1 << (kFoot - 1))) != 0; }));
  ticksUntil([] { return false; }, 100);
  EXPECT_EQ(state(), kJobIdle);
  EXPECT_EQ(module_->card()->position(1), x) << "no move with the laser on";
  EXPECT_TRUE(cardOutput(kLaser));

  card().setInputWord(0);
  ASSERT_TRUE(ticksUntil([&] { return !cardOutput(kLaser) && controller_->diWord() == 0; }));
  card().setInputWord(1 << (kFoot - 1));
  ASSERT_TRUE(ticksUntil([&] { return state() == kJobRunning; }));
  ASSERT_TRUE(ticksUntil([&] { return state() == kJobIdle && controller_->motionState() == 0; }));
  EXPECT_NE(module_->card()->position(1), x);
}

// The auxiliary laser without a PWM port: its output goes off at the release all the same.
TEST_F(MachineSafety, AuxiliaryLaserGoesOffWithoutPwmPort) {
  controller_->outputButtonDown(kOutAuxLaser);
  ASSERT_TRUE(mctest::waitFor([&] { return cardOutput(kAuxLaser); }));
  controller_->mouseUp();
  EXPECT_FALSE(cardOutput(kAuxLaser));
}

}  // namespace
