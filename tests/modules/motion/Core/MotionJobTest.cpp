// libMotionCore.so through the module host, streaming jobs into its virtual card (demo mode,
// manual ticks): a whole job, a stop in the middle, a batch refused by the constraints, the card
// switched off in the middle, and a feed that starves.
#include <gtest/gtest.h>

#include "tests/modules/motion/Core/support/MotionFixture.h"

using namespace mctest;

namespace {

constexpr int kOutput = 5;  // also the laser output, which a stop switches off

// Context 7, 500 steps of X +10, output 5 on, 500 steps of X +10: 1000 steps in all.
std::vector<MotionItem> standardJob() {
  std::vector<MotionItem> items{kindItem(MotionItemKind::Context, 0, 7)};
  for (int i = 0; i < 500; ++i) items.push_back(stepItem(10));
  items.push_back(kindItem(MotionItemKind::Outputs, 1 << (kOutput - 1), 1 << (kOutput - 1)));
  for (int i = 0; i < 500; ++i) items.push_back(stepItem(10));
  return items;
}

TEST(MotionModule, IdentityAndDependencies) {
  SysParaBlock block = testBlock();
  ModuleOptions options;
  options.connect = false;
  MotionModule m(block, options);
  const ModuleInfo* info = m->getModuleInfo();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info, m->getModuleInfo());
  EXPECT_EQ(info->id.name, L"数控加工");
  EXPECT_EQ(info->id.major, 1);
  EXPECT_EQ(info->id.minor, 0);
  EXPECT_EQ(info->id.build, 1);
  EXPECT_EQ(info->date, L"2013.8.11");
  EXPECT_EQ(info->description, L"从硬件板卡到上层规划的数控加工模块");
  ASSERT_EQ(info->dependencies.size(), 3u);
  EXPECT_EQ(info->dependencies[0].name, L"参数引擎");
  EXPECT_EQ(info->dependencies[1].name, L"语言包");
  EXPECT_EQ(info->dependencies[2].name, L"系统日志");
  EXPECT_FALSE(m->isConnected());
  EXPECT_EQ(m->getRunState(), kRunArmed);
}

TEST(MotionModule, CardThreadsAskForRealTimeSchedulingAndLogWhatTheyGotOnce) {
  SysParaBlock block = testBlock();
  MotionModule m(block);
  ASSERT_TRUE(m->isConnected());
  m->connectCard();  // a new virtual card: its server thread asks again, the log stays quiet
  ASSERT_TRUE(waitFor([&] { return m->isConnected(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(m.log().count("Info", "Card cycle thread scheduling: "), 1);
  EXPECT_EQ(m.log().count("Info", "Virtual card server thread scheduling: "), 1);
  const std::regex got(R"(.*scheduling: (SCHED_RR priority \d+|nice -?\d+.*|normal, nice -?\d+ \(real-time refused: .*\)))");
  for (const auto& line : m.log().lines()) {
    if (line.text.find("scheduling: ") != std::string::npos) {
      EXPECT_TRUE(std::regex_match(line.text, got)) << line.text;
    }
  }
}

TEST(MotionJob, WholeJobRunsToItsEnd) {
  SysParaBlock block = testBlock();
  MotionModule m(block);
  ASSERT_TRUE(m->isConnected());
  ASSERT_TRUE(m->resetRunState());
  std::wstring message;
  k7mtest::writeAll(m.dirs().exeDir() / "File" / "Constraint.ini",
                    "CstFile\nversion 1\nopen-do 5\nsection axis x > 4\nend\n");
  ASSERT_TRUE(m->loadConstraintFile((m.dirs().exeDir() / "File" / "Constraint.ini").wstring(), &message));
  m->updateConstraintState();

  std::vector<MotionItem> items = standardJob();
  EXPECT_EQ(m->appendMotionItems(true, &items, false, 0), 0);
  EXPECT_EQ(items.back().kind, MotionItemKind::End);  // added to the caller's list too
  EXPECT_TRUE(m->getConstraintAlarm()->ok);
  m.startTicker(1, 1000);
  ASSERT_TRUE(waitFor([&] { return m->getRunState() == kRunFinished; })) << m->getRunState();
  EXPECT_TRUE(waitFor([&] { return m.position().x == 10.0; })) << m.position().x;
  EXPECT_TRUE(waitFor([&] { return m->getOutput(kOutput); }));
  EXPECT_GT(m->getRunTimeMs(), 0);
  // (the line is written after the run state is)
  EXPECT_TRUE(waitFor([&] { return m.log().count("Info", "finish manu") == 1; }));
  EXPECT_EQ(m.log().count("Info", "Start Fifo ----"), 1);
  EXPECT_FALSE(m->isJobBufferFull());
  int context = 0, counter = 0;
  m->getContext(&context, &counter, true);
  EXPECT_EQ(context, 7);
  EXPECT_EQ(counter, 1000);
  EXPECT_EQ(m->getAlarmWord(), 0);
  // Finished: the next job needs the run state reset.
  EXPECT_TRUE(m->resetRunState());
  EXPECT_EQ(m->getRunState(), kRunArmed);
}

TEST(MotionJob, JobsDeliveredInBatchesWhileTheFifoRuns) {
  SysParaBlock block = testBlock();
  MotionModule m(block);
  ASSERT_TRUE(m->resetRunState());
  m.startTicker(1, 1000);
  // 20 batches of 500 steps; the first arms the start (startNow), the last ends the job.
  for (int b = 0; b < 20; ++b) {
    std::vector<MotionItem> items(500, stepItem(1, -1));
    m->appendMotionItems(b == 19, &items, b == 0, 0);
  }
  ASSERT_TRUE(waitFor([&] { return m->getRunState() == kRunFinished; }, 20000)) << m->getRunState();
  EXPECT_TRUE(waitFor([&] { return m.position().x == 10.0 && m.position().y == -10.0; }));
  EXPECT_EQ(m->getAlarmWord(), 0);
}

TEST(MotionJob, FeederWaitingOnAFullBufferLosesAndRepeatsNothing) {
  SysParaBlock block = testBlock();
  ModuleOptions options;
  options.ipAddExtra = "[Soft]\nManuItemMaxCapcity=2000\n";
  MotionModule m(block, options);
  ASSERT_TRUE(m->resetRunState());
  // 30 batches of 500 items whose steps differ from batch to batch and item to item; the feeder
  // waits while the buffer is full, as the job worker does, and the card's timer runs meanwhile.
  constexpr int kBatches = 30, kItems = 500;
  int64_t x = 0, y = 0;
  int fullSeen = 0;
  for (int b = 0; b < kBatches; ++b) {
    std::vector<MotionItem> items;
    for (int i = 0; i < kItems; ++i) {
      items.push_back(stepItem(1 + b % 5, i % 3 - 1));
      x += 1 + b % 5;
      y += i % 3 - 1;
    }
    while (m->isJobBufferFull()) {
      ++fullSeen;
      if (fullSeen == 1) m.startTicker(1, 1000);  // the card starts once the buffer is full
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    m->appendMotionItems(b == kBatches - 1, &items, false, 0);
  }
  EXPECT_GT(fullSeen, 0);
  ASSERT_TRUE(waitFor([&] { return m->getRunState() == kRunFinished; }, 20000)) << m->getRunState();
  EXPECT_TRUE(waitFor([&] { return m.position().x == x / 1000.0 && m.position().y == y / 1000.0; }))
      << m.position().x << " " << m.position().y;
  int context = 0, steps = 0;
  m->getContext(&context, &steps, true);
  EXPECT_EQ(steps, kBatches * kItems);
  EXPECT_EQ(m->getAlarmWord(), 0);
}

TEST(MotionJob, StopInTheMiddle) {
  SysParaBlock block = testBlock();
  MotionModule m(block);
  ASSERT_TRUE(m->resetRunState());
  std::vector<MotionItem> items{kindItem(MotionItemKind::Outputs, 1 << (kOutput - 1), 1 << (kOutput - 1))};
  for (int i = 0; i < 20000; ++i) items.push_back(stepItem(10));
  m->appendMotionItems(true, &items, false, 0);
  m.startTicker(1, 1000);
  ASSERT_TRUE(waitFor([&] { return m.position().x > 5.0 && m->getOutput(kOutput); }));
  m->stopMotion();
  ASSERT_TRUE(waitFor([&] { return m->getRunState() == kRunStopped; })) << m->getRunState();
  EXPECT_EQ(m.log().count("Info", "stop manu"), 1);
  EXPECT_EQ(m.log().count("Info", "finish manu"), 0);
  // The process outputs are off, the axis stands before the end of the job.
  EXPECT_TRUE(waitFor([&] { return !m->getOutput(kOutput); }));
  const double x = m.position().x;
  EXPECT_LT(x, 200.0);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(m.position().x, x);
  EXPECT_EQ(m->getMotionState(), 0);
  EXPECT_TRUE(m->resetRunState());
}

TEST(MotionJob, BatchesOfAnEndedJobNeverRunAtTheNextStart) {
  SysParaBlock block = testBlock();
  MotionModule m(block);
  m.startTicker(1, 1000);
  // Stopped while still (run state 4 at once), finished: a worker still delivering a batch.
  for (const bool finishFirst : {false, true}) {
    SCOPED_TRACE(finishFirst ? "after a finished job" : "after a stop");
    const double x0 = m.position().x;
    ASSERT_TRUE(m->resetRunState());
    if (finishFirst) {
      std::vector<MotionItem> job(100, stepItem(10));
      m->appendMotionItems(true, &job, false, 0);
      ASSERT_TRUE(waitFor([&] { return m->getRunState() == kRunFinished; }));
    } else {
      m->stopMotion();
      ASSERT_TRUE(waitFor([&] { return m->getRunState() == kRunStopped; }));
    }
    const double x1 = finishFirst ? x0 + 1.0 : x0;
    ASSERT_TRUE(waitFor([&] { return m.position().x == x1; }));
    std::vector<MotionItem> stale(300, stepItem(10));
    m->appendMotionItems(true, &stale, false, 0);
    EXPECT_GE(m.log().count("Info", "appendMotionItems -- 300 items dropped"), 1);
    // The next start: nothing of the stale batch runs.
    ASSERT_TRUE(m->resetRunState());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(m->getRunState(), kRunArmed);
    EXPECT_EQ(m.position().x, x1);
    // A batch of the new job runs as usual.
    std::vector<MotionItem> next(100, stepItem(-10));
    m->appendMotionItems(true, &next, false, 0);
    ASSERT_TRUE(waitFor([&] { return m->getRunState() == kRunFinished; }));
    EXPECT_TRUE(waitFor([&] { return m.position().x == x1 - 1.0; }));
  }
}

TEST(MotionJob, BatchRefusedByTheConstraintsLatchesTheAlarm) {
  SysParaBlock block = testBlock();
  MotionModule m(block);
  const auto file = m.dirs().exeDir() / "File" / "Constraint.ini";
  // Output 5 may be switched on only while input 1 is on and X stands above 100 mm.
  k7mtest::writeAll(file, "CstFile\nversion 1\nopen-do 5\nvalue di 1 = 1\nsection axis x > 100\nend\n");
  std::wstring message;
  ASSERT_TRUE(m->loadConstraintFile(file.wstring(), &message));
  ASSERT_TRUE(m->resetRunState());
  m->updateConstraintState();
  std::vector<MotionItem> items = standardJob();
  EXPECT_EQ(m->appendMotionItems(true, &items, false, 0), 0);
  const ConstraintAlarm* alarm = m->getConstraintAlarm();
  EXPECT_FALSE(alarm->ok);
  EXPECT_TRUE(alarm->fromJob);
  EXPECT_EQ(alarm->blockType, kBlockOpenOutput);
  EXPECT_EQ(alarm->blockIndex, kOutput);
  EXPECT_EQ(alarm->operandKind, kOperandAxis);
  EXPECT_EQ(alarm->operandIndex, 1);
  // Nothing was buffered: the job never starts.
  m.startTicker(1, 1000);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(m->getRunState(), kRunArmed);
  EXPECT_EQ(m.position().x, 0.0);
  // Latched: the batch and the constrained output are refused whatever the machine does now.
  std::vector<MotionItem> again = standardJob();
  m->appendMotionItems(true, &again, false, 0);
  EXPECT_FALSE(m->setOutput(kOutput, true));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(m->getRunState(), kRunArmed);
  EXPECT_EQ(m.position().x, 0.0);
  // Cleared: an allowed batch runs.
  m->clearConstraintAlarm();
  EXPECT_TRUE(alarm->ok);
  EXPECT_FALSE(alarm->fromJob);
  std::vector<MotionItem> allowed(100, stepItem(10));
  m->appendMotionItems(true, &allowed, false, 0);
  ASSERT_TRUE(waitFor([&] { return m->getRunState() == kRunFinished; }));
  EXPECT_TRUE(waitFor([&] { return m.position().x == 1.0; }));
}

TEST(MotionJob, CardSwitchedOffInTheMiddle) {
  SysParaBlock block = testBlock();
  MotionModule m(block);
  ASSERT_TRUE(m->resetRunState());
  std::vector<MotionItem> items(20000, stepItem(10));
  m->appendMotionItems(true, &items, false, 0);
  m.startTicker(1, 1000);
  ASSERT_TRUE(waitFor([&] { return m.position().x > 2.0; }));
  m.stopTicker();
  m->stopVirtualCard();
  ASSERT_TRUE(waitFor([&] { return !m->isConnected(); }));
  ASSERT_TRUE(waitFor([&] { return m->getRunState() == kRunStopped; })) << m->getRunState();
  EXPECT_EQ(m.log().count("Info", "finish manu"), 0);
  EXPECT_GE(m.log().count("Error", "--[Net communicate] error code:"), 1);
  // The status getters keep the last values; the motion state reads still from the next poll on.
  EXPECT_GT(m.position().x, 2.0);
  EXPECT_TRUE(waitFor([&] { return m->getMotionState() == 0; }));
  // A new batch is not buffered while the link is down.
  std::vector<MotionItem> more(10, stepItem(1));
  EXPECT_TRUE(m->resetRunState());
  m->appendMotionItems(true, &more, false, 0);
  EXPECT_TRUE(waitFor([&] { return m->getRunState() == kRunStopped; }));
}

// The feed starves: the card runs its FIFO dry before the job's end (a host that fell behind).
// Whatever the card type (type 0 would start the FIFO again), the job stops there with the
// card's alarm: what comes late never runs, the laser is off, the stop is readable as the break,
// and no job starts while the card still reports it. The card's time is stepped by the test.
TEST(MotionJob, FifoRunDryStopsTheJobWithItsAlarm) {
  for (const int cardType : {0, 2, 4}) {
    SCOPED_TRACE(testing::Message() << "card type " << cardType);
    SysParaBlock block = testBlock(cardType, false);
    ModuleOptions options;
    options.demo = false;
    options.cardType = cardType;
    MotionModule m(block, options);
    ASSERT_TRUE(m->isConnected());
    LoopbackCard& card = *m.card();
    const auto cardStatus = [&] { return card.ask({0x08}); };  // 11 alarm word, 16 motion state
    const auto fifoStarts = [&] {
      int n = 0;
      for (const auto& w : card.requestsWithCode(0x07)) n += w.size() > 1 && w[1] == 0;
      return n;
    };

    // Context 7, the laser on, 200 steps of X +10; more was to follow.
    ASSERT_TRUE(m->resetRunState());
    std::vector<MotionItem> items{kindItem(MotionItemKind::Context, 0, 7),
                                  kindItem(MotionItemKind::Outputs, 1 << (kOutput - 1), 1 << (kOutput - 1))};
    for (int i = 0; i < 200; ++i) items.push_back(stepItem(10));
    m->appendMotionItems(false, &items, true, 0);
    ASSERT_TRUE(waitFor([&] { return m->getRunState() == kRunRunning; })) << m->getRunState();
    // (A card of type 0 is started again while it reports no motion, until its first cycle.)
    m.tick(1);
    ASSERT_TRUE(waitFor([&] { return m->getMotionState() == 1; }));
    const int starts = fifoStarts();
    for (int cycle = 0; cycle < 100 && (cardStatus()[11] & 1u) == 0; ++cycle) m.tick(1);
    ASSERT_NE(cardStatus()[11] & 1u, 0u) << "the card ran dry";
    EXPECT_EQ(card.position(1), 2000);

    // Stopped where it ran dry, with its alarm, within the module's next cycles.
    ASSERT_TRUE(waitFor([&] { return m->getRunState() == kRunStopped; })) << m->getRunState();
    EXPECT_NE(m->getAlarmWord() & 1, 0);
    EXPECT_EQ(m.log().count("Error", "Fifo -- the card's FIFO ended before the job's end (context 7, item 200); job stopped"), 1);
    EXPECT_EQ(m.log().count("Info", "stop manu"), 1);
    EXPECT_EQ(m.log().count("Info", "finish manu"), 0);
    EXPECT_EQ(fifoStarts(), starts);  // never started again
    EXPECT_EQ(card.card().outputWord() & (1 << (kOutput - 1)), 0) << "laser off";
    AxisPosition at;
    m->getContextPositions(&at);
    int context = 0, counter = 0;
    m->getContext(&context, &counter, false);
    EXPECT_EQ(context, 7);
    EXPECT_EQ(counter, 200);
    EXPECT_EQ(at.x, 2.0);

    // The rest of the job, late: dropped. Nothing of the dry job runs even when its FIFO starts.
    std::vector<MotionItem> late(300, stepItem(10));
    m->appendMotionItems(true, &late, false, 0);
    EXPECT_EQ(m.log().count("Info", "appendMotionItems -- 300 items dropped, run state 4"), 1);
    card.ask({0x07, 0});
    m.tick(50);
    EXPECT_EQ(card.position(1), 2000);

    // While the card reports the dry FIFO a new job is not started.
    ASSERT_TRUE(m->resetRunState());
    std::vector<MotionItem> next(100, stepItem(-10));
    m->appendMotionItems(true, &next, false, 0);
    ASSERT_TRUE(waitFor([&] { return m->getRunState() == kRunStopped; })) << m->getRunState();
    EXPECT_EQ(m.log().count("Error", "Fifo -- the card still reports a FIFO ended before its job's end; job not started"), 1);
    m.tick(50);
    EXPECT_EQ(card.position(1), 2000);
    EXPECT_EQ(fifoStarts(), starts);

    // Cleared: the next job runs to its end.
    EXPECT_TRUE(m->clearAlarms());
    EXPECT_EQ(m->getAlarmWord(), 0);
    ASSERT_TRUE(m->resetRunState());
    std::vector<MotionItem> again(100, stepItem(-10));
    m->appendMotionItems(true, &again, false, 0);
    ASSERT_TRUE(waitFor([&] { return m->getRunState() == kRunRunning; })) << m->getRunState();
    m.tick(20);
    ASSERT_TRUE(waitFor([&] { return m->getRunState() == kRunFinished; })) << m->getRunState();
    EXPECT_EQ(card.position(1), 1000);
    EXPECT_EQ(m->getAlarmWord(), 0);
  }
}

}  // namespace
