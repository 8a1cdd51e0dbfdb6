// The hardware status dialog's commands against libMotionCore.so and a virtual card on
// 127.0.0.1: what reaches the card is read from the card (its requests, outputs, analogue and PWM
// values, drive enable bits, positions). Only a machine with no job under way takes a command
// that moves, switches or rewrites coordinates; the height calibration brings Z back where it
// began, also when it fails or is cancelled. The card's AD channel 1 is a height sensor over Z.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <functional>

#include "app/core/AppServices.h"
#include "app/core/Prompt.h"
#include "app/core/SysParaHost.h"
#include "app/core/TextFormat.h"
#include "app/operation/HardwareCommands.h"
#include "app/operation/MachiningText.h"
#include "modules/motion/HalAPI/CardCommands.h"
#include "tests/modules/motion/Core/support/MotionFixture.h"
#include "tests/support/ProgramModules.h"

namespace {

using namespace hwstatus;

// The sensor: 2 V at Z 0, 0.4 V per mm.
double sensorVolts(double z) { return 2.0 + 0.4 * z; }

class HardwareGate : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { k7mtest::loadProgramModules(); }

  void SetUp() override {
    SysParaBlock& b = block();
    b = mctest::testBlock(2, false);
    b.soft.userLevel = 2;
    b.work.EmptyMoveSpeed = 50.0;
    b.work.MoveAcc = 2000.0;
    b.work.PtLaserPWMFreq = 1000;
    b.graphTool.HeightCalibType = 0;
    b.graphTool.HeightCalibH = 10.0;
    b.wireFeedAxis.WaitMachineSteadyTime = 20;
    b.adGroup.adPorts[0].port = 1;
    b.adGroup.adPorts[0].calibration = {{0.0, 0.0}, {10.0, 10.0}};
    b.adGroup.adPorts[0].encodeCalibration();
    mctest::ModuleOptions options;
    options.demo = false;
    options.connect = false;
    module_ = std::make_unique<mctest::MotionModule>(b, options);
    ASSERT_NE(module_->mc(), nullptr);
    ASSERT_TRUE(module_->connect());
    followZ();
    setPromptHandler([this](const std::wstring& text, PromptButtons buttons) {
      told.push_back(text);
      if (answers.empty()) return defaultAnswer(buttons);
      const PromptAnswer a = answers.front();
      answers.pop_front();
      return a;
    });
    commands_ = std::make_unique<HardwareCommands>(module_->mc(), b);
  }
  void TearDown() override {
    commands_.reset();
    setPromptHandler(nullptr);
    if (module_) card().setHook(nullptr);
    module_.reset();
    *getSysParaBlock() = SysParaBlock();
  }

  static SysParaBlock& block() { return *getSysParaBlock(); }
  mctest::LoopbackCard& card() { return *module_->card(); }
  // AD channel 1 reads the sensor at the card's Z.
  void followZ() {
    card().setHook([this](const CardWords& request, CardWords& reply) {
      if (request[0] != CardCmd::ReadADValue.code) return false;
      const double volts = sensorVolts(card().position(3) * 0.001);
      reply = {request[0], static_cast<uint32_t>(std::lround(volts * 1000.0))};
      return true;
    });
  }
  IMotionCore& mc() { return *module_->mc(); }

  // Card time for the wait (10 ms a cycle), then the module's cached status catches up with the
  // card: its positions, and its motion state with the card's axes.
  void wait(int ms) {
    module_->tick(std::max(1, ms / 10));
    ASSERT_TRUE(mctest::waitFor([&] {
      AxisPosition p;
      mc().getAxisPosition(&p);
      bool axisMoves = false;
      for (int port = 1; port <= 4; ++port) axisMoves = axisMoves || card().ask({0x10000u + (port - 1) * 0x100u})[2] != 0;
      return std::lround(p.x * 1000) == card().position(1) && std::lround(p.z * 1000) == card().position(3) &&
             (mc().getMotionState() != 0) == axisMoves;
    })) << "the module's status did not catch up with the card";
  }
  // Runs a started calibration to its end as the dialog's timer would.
  void runCalibration() {
    for (int steps = 0; commands_->calibrating() && steps < 1000; ++steps) {
      wait(commands_->calibrationWaitMs());
      commands_->advanceCalibration();
    }
    ASSERT_FALSE(commands_->calibrating());
  }
  // Jogs an axis by a distance and waits until it stands there.
  void moveAxis(int axis, double distance) {
    ASSERT_EQ(mc().jogAxis(axis, distance, 50.0), 0);
    for (int i = 0; i < 200 && (i == 0 || mc().getMotionState() != 0); ++i) wait(50);
    ASSERT_EQ(mc().getMotionState(), 0);
  }
  // Card time runs until Z stands at the count (a bounded number of looks).
  bool zStandsAt(int32_t count) {
    for (int i = 0; i < 400; ++i) {
      if (card().position(3) == count && mc().getMotionState() == 0) return true;
      wait(20);
    }
    return false;
  }
  bool requested(uint32_t code) { return !card().requestsWithCode(code).empty(); }
  bool driveEnabled(int port) { return (card().ask({0x10000u + static_cast<uint32_t>(port - 1) * 0x100u})[1] & 0x80u) != 0; }

  std::unique_ptr<mctest::MotionModule> module_;
  std::unique_ptr<HardwareCommands> commands_;
  std::vector<std::wstring> told;
  std::deque<PromptAnswer> answers;
};

// Every command that moves, switches or rewrites coordinates x the job states: the card stands in
// all of them (as in a pause), and only Idle lets the command reach it.
TEST_F(HardwareGate, OnlyAnIdleMachineTakesTheCommands) {
  moveAxis(0, 3.0);  // X away from 0, so that its set zero shows
  struct Command {
    const char* name;
    std::function<void()> run;
    uint32_t code;                  // the card command it sends
    std::function<bool()> changed;  // what it did at the card
  };
  const int32_t outputsBefore = card().card().outputWord();
  const bool enabledBefore = driveEnabled(2);
  const int32_t zBefore = card().position(3);
  const Command commands[] = {
      {"set zero", [&] { commands_->setZero(0); }, CardCmd::WriteResetAxisCoordCmd1.code,
       [&] { return card().position(1) == 0; }},
      {"drive enable", [&] { commands_->toggleAxisEnable(1); }, CardCmd::withPort(CardCmd::WriteAxisEnableCmd.code, 1),
       [&] { return driveEnabled(2) != enabledBefore; }},
      {"output LED", [&] { commands_->toggleOutput(3); }, CardCmd::WriteOneDOValue.code,
       [&] { return card().card().outputWord() != outputsBefore; }},
      {"DA test", [&] { EXPECT_TRUE(commands_->testDa(0, L"50")); }, CardCmd::WriteDAValueOne.code,
       [&] { return card().card().analogOutput(1) == 5000; }},
      {"PWM test", [&] { EXPECT_TRUE(commands_->testPwm(0, L"20")); }, CardCmd::WritePWMValueOne.code,
       [&] { return card().card().pwmDuty(1) == 2000; }},
      {"height calibration",
       [&] {
         commands_->calibrate(0, [] { return true; });
         runCalibration();
       },
       CardCmd::withPort(CardCmd::WriteAxisJogCmd.code, 2), [&] {
         const auto& points = block().adGroup.adPorts[0].calibration;
         return std::fabs(points[1].measured - points[0].measured - 4.0) < 1e-3;
       }},
  };
  const std::pair<const char*, int> states[] = {
      {"Running", kJobRunning}, {"Paused", kJobPaused}, {"DryRun", kJobDryRun}, {"Homing", kJobHoming}, {"Idle", kJobIdle}};
  for (const Command& c : commands) {
    for (const auto& [stateName, state] : states) {
      SCOPED_TRACE(std::string(c.name) + " in " + stateName);
      block().work.JobState = state;
      card().clearRequests();
      told.clear();
      c.run();
      const bool idle = state == kJobIdle;
      EXPECT_EQ(requested(c.code), idle);
      EXPECT_EQ(c.changed(), idle);
      if (!idle) {
        EXPECT_EQ(told, std::vector<std::wstring>{tr(L"Msg_MachineBusy_CannotExecuteCommand")});
      }
    }
  }
  block().work.JobState = kJobIdle;
  // The calibration measured 10 mm over 4 V and took Z back where it began.
  const auto& points = block().adGroup.adPorts[0].calibration;
  EXPECT_NEAR(points[0].measured, sensorVolts(zBefore * 0.001), 1e-3);
  EXPECT_NEAR(points[1].value - points[0].value, 10.0, 1e-3);
  EXPECT_TRUE(commands_->modified);
  EXPECT_TRUE(zStandsAt(zBefore)) << card().position(3);
}

// A measured calibration that moved Z takes it back: when it fails after the move, and when it is
// cancelled while Z still moves (it is stopped first) or stands at the top.
TEST_F(HardwareGate, ACalibrationThatMovedZTakesItBack) {
  moveAxis(2, 2.0);
  const int32_t z0 = card().position(3);
  struct Case {
    const char* name;
    std::function<void()> afterStart;
  };
  const Case cases[] = {
      {"fails: the sensor does not follow",
       [&] {
         card().setHook([this](const CardWords& request, CardWords& reply) {
           if (request[0] != CardCmd::ReadADValue.code) return false;
           reply = {request[0], 3000u};  // 3 V wherever Z is
           return true;
         });
         runCalibration();
       }},
      {"cancelled while Z moves",
       [&] {
         wait(100);
         ASSERT_NE(mc().getMotionState(), 0);
         ASSERT_NE(card().position(3), z0);
         commands_->cancelCalibration();
         runCalibration();
       }},
      {"cancelled while Z stands at the top",
       [&] {
         while (commands_->calibrating() && commands_->calibration()->step() != AdCalibration::Step::Steady) {
           wait(commands_->calibrationWaitMs());
           commands_->advanceCalibration();
         }
         ASSERT_EQ(card().position(3), z0 + 10000);
         commands_->cancelCalibration();
         runCalibration();
       }},
  };
  const std::wstring before = block().adGroup.adPorts[0].ADCaliStr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    followZ();
    commands_->calibrate(0, [] { return true; });
    ASSERT_TRUE(commands_->calibrating());
    c.afterStart();
    EXPECT_FALSE(commands_->calibrating());
    EXPECT_TRUE(zStandsAt(z0)) << card().position(3);
    EXPECT_EQ(block().adGroup.adPorts[0].ADCaliStr, before);
    EXPECT_FALSE(commands_->modified);
  }
}

// A calibration whose machine is taken before Z went back (a job under way, as after a start
// input while the dialog is open) leaves Z at the top, and the operator is told where Z stands.
TEST_F(HardwareGate, ACalibrationTakenOverTellsWhereZStands) {
  const int32_t z0 = card().position(3);
  const std::pair<const char*, int> states[] = {{"Running", kJobRunning}, {"Paused", kJobPaused}, {"Homing", kJobHoming}};
  for (const auto& [name, state] : states) {
    SCOPED_TRACE(name);
    block().work.JobState = kJobIdle;
    commands_->calibrate(0, [] { return true; });
    ASSERT_TRUE(commands_->calibrating());
    told.clear();
    block().work.JobState = state;
    runCalibration();
    EXPECT_TRUE(zStandsAt(z0 + 10000)) << card().position(3);
    const std::wstring where = fillTextFormat(tr(L"Msg_AdCalib_ZNotReturned"),
                                              {formatFixed(z0 * 0.001 + 10.0, 3), formatFixed(10.0, 3)});
    EXPECT_EQ(told, std::vector<std::wstring>{where});
    block().work.JobState = kJobIdle;
    moveAxis(2, -10.0);
  }
}

}  // namespace
