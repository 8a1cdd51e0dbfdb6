// The card reconnect of command 53003 and the alarm panel: its refusals and what it does, on a
// recording motion module and real files in a temporary program folder.
#include <gtest/gtest.h>

#include "app/core/AppServices.h"
#include "app/ui/framecore/CardReconnect.h"
#include "platform/IniFile.h"
#include "shared/SysParaBlock.h"
#include "tests/support/FakeMotionCore.h"
#include "tests/support/ModuleStubs.h"
#include "tests/support/TestEnv.h"

namespace {

class ReconnectMotion final : public k7mtest::FakeMotionCore {
 public:
  void connectCard() override { record("connectCard", ""); }
};

class Reconnect : public ::testing::Test {
 protected:
  void SetUp() override { setAppSystemLog(&log_); }
  void TearDown() override { setAppSystemLog(nullptr); }
  CardReconnect handler(bool lan) {
    CardReconnect r;
    r.motion = &motion_;
    r.block = &block_;
    r.lanAlive = [lan] { return lan; };
    r.sleepMs = [this](int ms) { slept_ += ms; };
    return r;
  }
  int cmdLines() { return log_.count("Cmd", "Reconnect main card"); }
  std::string normalExit() {
    return platform::getProfileString(dirs_.exeDir() / "File" / "softPara.ini", "Soft", "NormalExit", "");
  }

  k7mtest::ScopedAppDirs dirs_;
  k7mtest::RecordingLog log_;
  ReconnectMotion motion_;
  SysParaBlock block_;
  int slept_ = 0;
};

TEST_F(Reconnect, WithTheLinkDownItConnectsAgain) {
  // The run is under way (its start wrote 0): a reconnect does not make a later crash look like
  // a normal end.
  ASSERT_TRUE(platform::writeProfileString(dirs_.exeDir() / "File" / "softPara.ini", "Soft", "NormalExit", "0"));
  motion_.connected = false;
  motion_.motionState = -1;
  EXPECT_EQ(handler(true).run(), ReconnectResult::Requested);
  EXPECT_EQ(cmdLines(), 1);
  EXPECT_EQ(motion_.callsOf("connectCard").size(), 1u);
  EXPECT_TRUE(block_.soft.connectPending);
  EXPECT_EQ(normalExit(), "0");
  EXPECT_EQ(slept_, 500);
}

TEST_F(Reconnect, RefusedOnlyWhileTheMachineMovesAndWithoutALan) {
  motion_.connected = true;
  motion_.motionState = 1;
  EXPECT_EQ(handler(true).run(), ReconnectResult::MachineMoving);
  motion_.motionState = 0;
  EXPECT_EQ(handler(false).run(), ReconnectResult::NoLanConnection);
  EXPECT_EQ(cmdLines(), 0);
  EXPECT_TRUE(motion_.callsOf("connectCard").empty());
  EXPECT_FALSE(block_.soft.connectPending);
  EXPECT_EQ(normalExit(), "");
  EXPECT_EQ(handler(true).run(), ReconnectResult::Requested);  // standing still, link up
  EXPECT_EQ(CardReconnect{}.run(), ReconnectResult::NoModule);
}

// With the link up a job under way (a pause included) keeps its card: a reconnect would stop it
// and configure it anew. A link lost in a pause is the reconnect's own case: the job continues
// after it.
TEST_F(Reconnect, WithTheLinkUpAJobUnderWayKeepsItsCard) {
  motion_.connected = true;
  motion_.motionState = 0;
  for (int state : {kJobRunning, kJobPaused, kJobPauseRequested, kJobDryRun, kJobFrameTrace, kJobHoming}) {
    block_.work.JobState = state;
    EXPECT_EQ(handler(true).run(), ReconnectResult::JobUnderWay) << state;
  }
  block_.work.JobState = kJobIdle;
  motion_.workerBusy = true;  // a homing or search run of the module
  EXPECT_EQ(handler(true).run(), ReconnectResult::JobUnderWay);
  motion_.workerBusy = false;
  EXPECT_EQ(cmdLines(), 0);
  EXPECT_TRUE(motion_.callsOf("connectCard").empty());
  EXPECT_FALSE(block_.soft.connectPending);

  block_.work.JobState = kJobSimulating;  // moves nothing
  EXPECT_EQ(handler(true).run(), ReconnectResult::Requested);
  block_.work.JobState = kJobPaused;
  motion_.connected = false;
  motion_.motionState = -1;
  EXPECT_EQ(handler(true).run(), ReconnectResult::Requested);
  EXPECT_EQ(motion_.callsOf("connectCard").size(), 2u);
}

// A card on the loopback (the demonstration mode's virtual card, or a card address 127.x.x.x)
// always passes the LAN test.
TEST_F(Reconnect, CardOnTheLoopbackPassesTheLanTest) {
  block_.soft.demoMode = true;
  EXPECT_TRUE(lanConnectionAlive(block_));
  block_.soft.demoMode = false;
  k7mtest::writeAll(dirs_.exeDir() / "File" / "ipAdd.ini", "[IP]\nMainCardIP=127.0.0.1\nMainCardPort=10004\n");
  EXPECT_TRUE(lanConnectionAlive(block_));
}

}  // namespace
