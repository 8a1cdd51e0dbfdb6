// libMotionCore.so against a recording card on 127.0.0.1: the frames it sends, the replies it
// accepts or refuses, the status it caches, and the failures it turns into alarms.
#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "modules/motion/HalAPI/CardCommands.h"
#include "tests/modules/motion/Core/support/MotionFixture.h"

using namespace mctest;

namespace {

ModuleOptions loopback(int cardType = 2, std::string ipAddExtra = {}) {
  ModuleOptions o;
  o.demo = false;
  o.cardType = cardType;
  o.ipAddExtra = std::move(ipAddExtra);
  return o;
}

CardWords words(std::initializer_list<uint32_t> w) { return CardWords(w); }

// Waits until the card has seen `n` requests with the code (after the call that sends them).
bool waitRequests(LoopbackCard& card, uint32_t code, std::size_t n, int timeoutMs = 60000) {
  return waitFor([&] { return card.requestsWithCode(code).size() >= n; }, timeoutMs);
}

TEST(MotionCard, ConnectConfiguresTheCard) {
  SysParaBlock block = testBlock(2, false);
  block.diGroup.diPorts[kDiStop].option = 1;  // an input without a port sets bit 31 of the logic mask
  block.diGroup.diPorts[kDiEStop].port = 3;
  block.axes[1].EnableSoftLimit = true;
  block.axes[1].WorkTravel_min = 0.0;
  block.axes[1].WorkTravel_max = 0.0;
  block.axes[2].homing.FindOriginFastSpeed = 600.0;  // 600000 pulses/s
  block.work.AccTime = 100;
  block.work.EStopDecelerateRatio = 2.0;  // 100 / 2 = 50 ms, sent as 60
  MotionModule m(block, loopback());
  LoopbackCard& card = *m.card();
  const auto requests = card.requests();
  // First the card stops, the laser PWM goes to 0 and then its laser and gas outputs (laser 5,
  // joint gas 6) go off; then basic information, FIFO stopped and cleared, inputs, the axes, read back.
  std::vector<uint32_t> order;
  for (const auto& r : requests) {
    if (r.words[0] != 0x08 && r.words[0] != 0x40100) order.push_back(r.words[0]);
  }
  ASSERT_GE(order.size(), 14u);
  EXPECT_EQ(std::vector<uint32_t>(order.begin(), order.begin() + 14),
            (std::vector<uint32_t>{0x09, 0x50001, 0x05, 0x00, 0x07, 0x07, 0x02, 0x10002, 0x10102, 0x10202, 0x10302,
                                   0x10001, 0x10101, 0x10201}));
  EXPECT_EQ(card.requestsWithCode(0x05).front(), (words({0x05, 0x30, 0})));
  const auto di = card.requestsWithCode(0x02);
  ASSERT_EQ(di.size(), 1u);
  EXPECT_EQ(di[0][2] & 0x80000000u, 0x80000000u);
  EXPECT_EQ(di[0][5] & 0x4u, 0x4u);  // E-stop on input 3 is an alarm input
  const auto y = card.requestsWithCode(0x10102);
  ASSERT_EQ(y.size(), 1u);
  ASSERT_EQ(y[0].size(), 26u);
  EXPECT_EQ(static_cast<int32_t>(y[0][24]), 1);   // soft limit high 0 sent as 1
  EXPECT_EQ(static_cast<int32_t>(y[0][25]), -1);  // soft limit low 0 sent as -1
  EXPECT_EQ(y[0][2], 4000000u);                   // acceleration: 1000 pulses/mm x 4000 mm/s2
  EXPECT_EQ(y[0][21], 60u);
  const auto z = card.requestsWithCode(0x10202);
  ASSERT_EQ(z.size(), 1u);
  EXPECT_EQ(z[0][1], 500000u);  // homing speeds above 499999 pulses/s are sent as 500000
}

TEST(MotionCard, CardErrorWordShortReplyAndWrongEchoAreFailures) {
  SysParaBlock block = testBlock(2, false);
  MotionModule m(block, loopback());
  LoopbackCard& card = *m.card();
  struct Case {
    CardWords reply;
    const char* logged;
  };
  const Case cases[] = {
      {words({0x05, 7}), "WriteOneDOValue --[Write Cmd] Hard card return error code: 7"},
      {words({0x05}), "WriteOneDOValue --[Write Cmd] Respond data not enough"},
      {words({0x06, 0}), "WriteOneDOValue --[Write Cmd] Cmd code not match"},
  };
  for (const auto& c : cases) {
    card.setHook([&](const CardWords& req, CardWords& reply) {
      if (req[0] != 0x05) return false;
      reply = c.reply;
      return true;
    });
    EXPECT_FALSE(m->setOutput(3, true)) << c.logged;
    EXPECT_EQ(m.log().count("Error", c.logged), 1) << c.logged;
  }
  EXPECT_TRUE(m->isConnected());  // a refused command leaves the link up
  card.setHook(nullptr);
  EXPECT_TRUE(m->setOutput(3, true));
  EXPECT_TRUE(waitFor([&] { return m->getOutput(3); }));
}

TEST(MotionCard, RefusedFillFifoStopsTheJobWithAnAlarm) {
  SysParaBlock block = testBlock(2, false);
  MotionModule m(block, loopback());
  LoopbackCard& card = *m.card();
  ASSERT_TRUE(m->setOutput(5, true));  // the laser output, which the stop switches off
  card.clearRequests();                // (not the stop of the connect)
  card.setHook([](const CardWords& req, CardWords& reply) {
    if (req[0] != 0x06 || req.size() == 1) return false;  // only frames with entries
    reply = {0x06, 3, 17};
    return true;
  });
  ASSERT_TRUE(m->resetRunState());
  std::vector<MotionItem> items(300, stepItem(10));
  m->appendMotionItems(true, &items, false, 0);
  ASSERT_TRUE(waitFor([&] { return m->getRunState() == kRunStopped; })) << m->getRunState();
  EXPECT_EQ(m->getAlarmWord() & 2, 2);
  EXPECT_EQ(m.log().count("Error", "FillFifo -- Remain Fifo size: 17"), 1);
  EXPECT_EQ(m.log().count("Error", "FIFO entries not taken; job stopped"), 1);
  EXPECT_EQ(m.log().count("Info", "stop manu"), 1);
  EXPECT_EQ(card.requestsWithCode(0x09).size(), 1u);
  EXPECT_TRUE(waitFor([&] { return !m->getOutput(5); }));
  EXPECT_EQ(m.log().count("Info", "finish manu"), 0);
  // The alarm stays until the alarms are cleared.
  card.setHook(nullptr);
  EXPECT_TRUE(m->clearAlarms());
  EXPECT_EQ(m->getAlarmWord(), 0);
}

TEST(MotionCard, FifoThatWillNotStartIsTriedAgainThenStopped) {
  SysParaBlock block = testBlock(2, false);
  MotionModule m(block, loopback());
  LoopbackCard& card = *m.card();
  card.clearRequests();  // not the stop of the connect
  card.setHook([](const CardWords& req, CardWords& reply) {
    if (req[0] != 0x07 || req.size() < 2 || req[1] != 0) return false;
    reply = {0x07, 1};
    return true;
  });
  ASSERT_TRUE(m->resetRunState());
  std::vector<MotionItem> items(100, stepItem(1));
  m->appendMotionItems(true, &items, false, 0);
  ASSERT_TRUE(waitFor([&] { return m->getRunState() == kRunStopped; })) << m->getRunState();
  std::size_t starts = 0;
  for (const auto& w : card.requestsWithCode(0x07)) starts += w.size() > 1 && w[1] == 0;
  EXPECT_EQ(starts, 3u);
  EXPECT_EQ(m->getAlarmWord() & 1, 1);
  EXPECT_EQ(card.requestsWithCode(0x09).size(), 1u);
}

TEST(MotionCard, StopThatKeepsFailingRaisesAnAlarm) {
  SysParaBlock block = testBlock(2, false);
  MotionModule m(block, loopback());
  LoopbackCard& card = *m.card();
  card.clearRequests();  // not the stop of the connect
  card.setHook([](const CardWords& req, CardWords& reply) {
    if (req[0] != 0x09) return false;
    reply = {0x09, 4};
    return true;
  });
  m->stopMotion();
  ASSERT_TRUE(waitFor([&] { return (m->getAlarmWord() & 1) != 0; }));
  EXPECT_EQ(card.requestsWithCode(0x09).size(), 2u);
  EXPECT_EQ(m.log().count("Error", "did not take the stop command"), 1);
}

// A stop is under way from its request until the card-cycle thread has carried it out: a job
// that stands stopped (a paused one) reads "stopping" at once, and no new job is armed that the
// late stop would throw away. The cycle is held in a status poll, after it took its requests.
TEST(MotionCard, AStopCountsFromItsRequestUntilTheCardHasTakenIt) {
  SysParaBlock block = testBlock(2, false);
  ModuleOptions options = loopback();
  options.cardTimeoutMs = 60000;  // a held cycle is no lost link
  MotionModule m(block, options);
  LoopbackCard& card = *m.card();
  m->stopMotion();
  ASSERT_TRUE(waitFor([&] { return m->getRunState() == kRunStopped; }));
  struct Hold {
    std::mutex mutex;
    std::condition_variable changed;
    bool armed = true, holding = false, released = false;
  };
  const auto hold = std::make_shared<Hold>();
  card.setHook([hold](const CardWords& req, CardWords&) {
    if (req[0] != 0x08) return false;
    std::unique_lock<std::mutex> lock(hold->mutex);
    if (!hold->armed) return false;
    hold->armed = false;
    hold->holding = true;
    hold->changed.notify_all();
    hold->changed.wait_for(lock, std::chrono::seconds(50), [&] { return hold->released; });
    return false;
  });
  {
    std::unique_lock<std::mutex> lock(hold->mutex);
    ASSERT_TRUE(hold->changed.wait_for(lock, std::chrono::minutes(1), [&] { return hold->holding; }));
  }
  const std::size_t stops = card.requestsWithCode(0x09).size();
  m->stopMotion();
  const int stateBeforeTheCard = m->getRunState();
  const bool armedBeforeTheCard = m->resetRunState();
  {
    std::lock_guard<std::mutex> lock(hold->mutex);
    hold->released = true;
  }
  hold->changed.notify_all();
  card.setHook({});
  EXPECT_EQ(stateBeforeTheCard, kRunStopping);
  EXPECT_FALSE(armedBeforeTheCard);
  ASSERT_TRUE(waitFor([&] { return m->getRunState() == kRunStopped; })) << m->getRunState();
  EXPECT_EQ(card.requestsWithCode(0x09).size(), stops + 1);
  // Once carried out, the next job is armed and runs.
  ASSERT_TRUE(m->resetRunState());
  std::vector<MotionItem> items(100, stepItem(10));
  m->appendMotionItems(true, &items, false, 0);
  m.startTicker(1, 1000);
  EXPECT_TRUE(waitFor([&] { return m->getRunState() == kRunFinished; })) << m->getRunState();
  EXPECT_EQ(m.log().count("Info", "items dropped"), 0);
}

// The axis ports are settings the module starts with (the program asks for a restart when they
// change): each configuration is a module of its own, and nothing writes the block it reads.
TEST(MotionCard, StatusMapsCardPortsOntoAxes) {
  SysParaBlock block = testBlock(2, false);
  block.axes[0].AxisNO = 2;  // X on port 2
  block.axes[1].AxisNO = 1;  // Y on port 1
  {
    MotionModule m(block, loopback());
    LoopbackCard& card = *m.card();
    card.ask({0x0A, 1000, 2000, 3000, 4000});
    ASSERT_TRUE(waitFor([&] { return m.position().z == 3.0; }));
    EXPECT_EQ(m.position().x, 2.0);
    EXPECT_EQ(m.position().y, 1.0);
    EXPECT_EQ(m.position().a, 4.0);
    // Moving the card moves the cached position (the card's timer runs only on ticks).
    EXPECT_EQ(m->jogAxis(1, 1.0, 100.0), 0);
    m.startTicker(1, 500);
    EXPECT_TRUE(waitFor([&] { return m.position().y == 2.0 && m->getMotionState() == 0; }));
  }
  // An axis without a port follows none (it stays where it was); two axes on one port show the
  // same.
  block.axes[2].AxisNO = 0;
  block.axes[3].AxisNO = 2;
  MotionModule m(block, loopback());
  LoopbackCard& card = *m.card();
  card.ask({0x0A, 1000, 7000, 9000, 4000});
  ASSERT_TRUE(waitFor([&] { return m.position().a == 7.0; }));
  EXPECT_EQ(m.position().x, 7.0);
  EXPECT_EQ(m.position().y, 1.0);
  EXPECT_EQ(m.position().z, 0.0);
}

TEST(MotionCard, FeedSpeedAndAnalogueOutputPolls) {
  SysParaBlock block = testBlock(2, false);
  MotionModule m(block, loopback());
  LoopbackCard& card = *m.card();
  std::atomic<uint32_t> a{6000};
  card.setHook([&](const CardWords& req, CardWords& reply) {
    if (req[0] != 0x08) return false;
    card.card().execute(req, reply);
    reply[12] = 3000;  // X 3 mm/s
    reply[13] = static_cast<uint32_t>(-4000);  // Y 4 mm/s backwards
    reply[14] = 0;
    reply[15] = a;
    return true;
  });
  EXPECT_TRUE(waitFor([&] { return m->getFeedSpeed() == 6.0; }));
  a = 4000;
  EXPECT_TRUE(waitFor([&] { return m->getFeedSpeed() == 5.0; }));
  // Two analogue outputs: one extra read per poll; one: none.
  card.clearRequests();
  EXPECT_TRUE(waitRequests(card, 0x08, 20));
  const auto count = [&](uint32_t code) { return card.requestsWithCode(code).size(); };
  EXPECT_GE(count(0x40100) + 1, count(0x08));
  block.portCounts.daPortCount = 1;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  card.clearRequests();
  EXPECT_TRUE(waitRequests(card, 0x08, 20));
  EXPECT_EQ(count(0x40100), 0u);
}

TEST(MotionCard, SecondMotorAlarmShowsAsTheAxisAlarmOnNewCards) {
  SysParaBlock block = testBlock(4, false);
  block.axes[0].DoubleDriver = 3;  // X: ports 1 and 3
  block.axes[2].AxisNO = 0;
  MotionModule m(block, loopback(4));
  LoopbackCard& card = *m.card();
  card.setHook([&](const CardWords& req, CardWords& reply) {
    if (req[0] != 0x81) return false;
    card.card().execute(req, reply);
    reply[3] = 0xF00;  // every bit of port 3's group
    return true;
  });
  EXPECT_TRUE(waitFor([&] { return m->getAxisStatusBits() == 0x8; })) << m->getAxisStatusBits();
  // The connect of a new card configures the double drive.
  const auto dd = card.requestsWithCode(0x85);
  ASSERT_GE(dd.size(), 2u);
  EXPECT_EQ(dd[0], (words({0x85, 2, 1, 2})));
  EXPECT_EQ(dd[1], (words({0x85, 1, 0, 2})));
  EXPECT_EQ(m.log().count("Info", "[DoubleDrive] MainAxisPort:1 - SubAxisPort:3 - Type:1 IsOK:1"), 1);
}

TEST(MotionCard, ClearAlarmsReleasesAlarmedAxesAgainAfterTheDelay) {
  SysParaBlock block = testBlock(4, false);
  block.axes[1].DoubleDriver = 3;  // Y on ports 2 and 3
  block.axes[2].AxisNO = 0;
  block.work.alarmClearWaitMs = 30;
  MotionModule m(block, loopback(4));
  LoopbackCard& card = *m.card();
  card.setHook([&](const CardWords& req, CardWords& reply) {
    if (req[0] != 0x81) return false;
    card.card().execute(req, reply);
    reply[3] = 0x80;  // port 2 alarmed
    return true;
  });
  ASSERT_TRUE(waitFor([&] { return (m->getAxisStatusBits() & 0x80) != 0; }));
  card.clearRequests();
  EXPECT_TRUE(m->clearAlarms());
  std::vector<CardWords> sent;
  for (const auto& r : card.requests()) {
    if (r.words[0] == 0x0E || (r.words[0] & 0xFFFF00FFu) == 0x1000A) sent.push_back(r.words);
  }
  EXPECT_EQ(sent, (std::vector<CardWords>{words({0x1010A, 1}), words({0x1020A, 1}), words({0x0E, 0xFFFFFFFF}),
                                          words({0x1010A, 0}), words({0x1020A, 0})}));
}

TEST(MotionCard, CommandWordsAndRefusedArguments) {
  SysParaBlock block = testBlock(2, false);
  block.axes[2].AxisNO = 0;
  MotionModule m(block, loopback());
  LoopbackCard& card = *m.card();
  card.clearRequests();
  // A jog above the speed limit goes at the limit: 500 pulses per 1 ms period.
  EXPECT_EQ(m->jogAxis(0, 1.0, 1000.0), 0);
  EXPECT_EQ(card.requestsWithCode(0x10003), (std::vector<CardWords>{words({0x10003, 1000, 500000})}));
  EXPECT_EQ(m->jogAxis(2, 1.0, 10.0), 1);  // Z has no port: nothing sent
  EXPECT_EQ(m->jogAxis(7, 1.0, 10.0), 1);
  EXPECT_EQ(card.requestsWithCode(0x10203).size(), 0u);
  // A jog the card refuses returns its code.
  m.tick(1);
  EXPECT_EQ(m->jogAxis(0, 1.0, 10.0), 4);  // X still jogging: busy
  m.tick(10);
  // Outputs beyond 1..32 are done without a frame.
  card.clearRequests();
  EXPECT_TRUE(m->setOutput(0, true));
  EXPECT_TRUE(m->setOutput(33, true));
  EXPECT_FALSE(m->getOutput(0));
  EXPECT_FALSE(m->getInput(0));
  EXPECT_TRUE(card.requestsWithCode(0x05).empty());
  // PWM: a frequency of 1..4 Hz is sent as 5; only channel 1 exists.
  EXPECT_TRUE(m->setPwm(1, 3, 50));
  EXPECT_TRUE(m->setPwm(1, 0, 0));
  EXPECT_FALSE(m->setPwm(2, 100, 50));
  EXPECT_FALSE(m->setPwm(1, -1, 50));
  EXPECT_EQ(card.requestsWithCode(0x50001), (std::vector<CardWords>{words({0x50001, 5, 5000}), words({0x50001, 0, 0})}));
  // Analogue output in hundredths.
  EXPECT_TRUE(m->setAnalogOutput(2, 3.456));
  EXPECT_EQ(card.requestsWithCode(0x40101), (std::vector<CardWords>{words({0x40101, 346})}));
  EXPECT_TRUE(waitFor([&] { return std::abs(m->getAnalogOutput(2) - 3.46) < 1e-9; }));
  EXPECT_EQ(m->getAnalogOutput(3), 0.0);
  // Status words of the program: entries 1 and 2 only.
  m->setStatusValue(0, 1);
  m->setStatusValue(28, 9);
  m->setStatusValue(-1, 9);
  EXPECT_EQ(m->getHardwareStatus()[1], 1);
  EXPECT_EQ(m->getHardwareStatus()[29], 0);
  EXPECT_EQ(m->getHardwareStatus()[0], 0);
  // Resource words, with and without output pointers.
  EXPECT_TRUE(m->getResourceInfo(nullptr, 0, nullptr));
  std::vector<int> all;
  int word = 0;
  EXPECT_TRUE(m->getResourceInfo(&word, 2, &all));
  EXPECT_EQ(all, (std::vector<int>{1000, 4, 20, 20, 2, 1, 0, 0, 4096, 4}));
  EXPECT_EQ(word, 20);
  EXPECT_FALSE(m->getResourceInfo(&word, 10, nullptr));
  // A status copy grows the list to 26 entries.
  std::vector<int> copy(3, -1);
  EXPECT_TRUE(m->copyHardwareStatus(&copy, true));
  ASSERT_EQ(copy.size(), 26u);
  EXPECT_EQ(copy[10], 4096);  // free FIFO entries
  EXPECT_FALSE(m->copyHardwareStatus(nullptr, false));
}

// The card answers "axis busy" (4) to the stop of an axis that jogs or already stands: a stop so
// answered is accepted and logs nothing, so that every jog release does not bury real card
// errors. A jog with a distance answered 4, or a stop answered otherwise, is still an error.
TEST(MotionCard, TheStopOfAJogAnsweredBusyIsNoError) {
  SysParaBlock block = testBlock(2, false);
  MotionModule m(block, loopback());
  LoopbackCard& card = *m.card();
  const std::string busy = "WriteAxisJogCmd --[Write Cmd] Hard card return error code: 4";
  EXPECT_EQ(m->jogAxis(0, 5.0, 10.0), 0);
  m.tick(1);
  EXPECT_EQ(m->stopJog(0), 0);  // the card stops X and answers 4
  const int32_t stopped = card.position(1);
  m.tick(10);
  EXPECT_EQ(card.position(1), stopped);
  EXPECT_EQ(m->stopJog(0), 0);
  EXPECT_EQ(m->jogPort(2, 0, 100), 0);  // the wire axis stopped the same way
  int answer = 4;
  card.setHook([&](const CardWords& req, CardWords& reply) {
    if (CardCmd::groupOf(req[0]) != 1 || CardCmd::opOf(req[0]) != 3 || req.size() < 3) return false;
    reply = {req[0], req[1] == 0 ? static_cast<uint32_t>(answer) : 4u};
    return true;
  });
  EXPECT_EQ(m->stopJog(1), 0);
  EXPECT_EQ(m.log().count("Error", busy), 0);
  EXPECT_EQ(m->jogAxis(1, 1.0, 10.0), 4);
  EXPECT_EQ(m.log().count("Error", busy), 1);
  answer = 7;
  EXPECT_EQ(m->stopJog(1), 7);
  EXPECT_EQ(m.log().count("Error", "WriteAxisJogCmd --[Write Cmd] Hard card return error code: 7"), 1);
  card.setHook(nullptr);
}

TEST(MotionCard, FirmwareImageGoesInChunksOf960Bytes) {
  SysParaBlock block = testBlock(2, false);
  MotionModule m(block, loopback());
  LoopbackCard& card = *m.card();
  std::vector<int> image(2000);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<int>(i & 0xFF);
  EXPECT_EQ(m->getFirmwareUpdateProgress(), 100);
  ASSERT_TRUE(m->startFirmwareUpdate(&image));
  ASSERT_TRUE(waitFor([&] { return m->getFirmwareUpdateProgress() == 100; }));
  ASSERT_TRUE(waitRequests(card, 0x80001, 3));
  const auto chunks = card.requestsWithCode(0x80001);
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0].size(), 961u);
  EXPECT_EQ(chunks[1].size(), 961u);
  EXPECT_EQ(chunks[2].size(), 81u);
  EXPECT_EQ(chunks[1][1], 960u & 0xFF);
  EXPECT_EQ(card.requestsWithCode(0x80000).size(), 1u);
  m->endFirmwareUpdate();
  card.kill();
  ASSERT_TRUE(waitFor([&] { return !m->isConnected(); }));
  EXPECT_FALSE(m->startFirmwareUpdate(&image));
}

TEST(MotionCard, CoordinateResetTriesThreeTimes) {
  SysParaBlock block = testBlock(2, false);
  MotionModule m(block, loopback());
  LoopbackCard& card = *m.card();
  std::atomic<int> refusals{3};
  card.setHook([&](const CardWords& req, CardWords& reply) {
    if (req[0] != 0x0A || refusals-- <= 0) return false;
    reply = {0x0A, 1};
    return true;
  });
  const AxisPosition target{1.5, -2.0, 0.0, 90.0, 0.0, 0.0};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(m->resetAxisCoords(&target));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(310));
  refusals = 1;
  EXPECT_TRUE(m->resetAxisCoords(&target));
  EXPECT_EQ(card.requestsWithCode(0x0A).back(), (words({0x0A, 1500, static_cast<uint32_t>(-2000), 0, 90000})));
  EXPECT_TRUE(waitFor([&] { return m.position().a == 90.0 && m.position().x == 1.5; }));
}

TEST(MotionCard, ContextPositionsComeFromTheCardOrTheLastPoll) {
  SysParaBlock block = testBlock(2, false);
  MotionModule m(block, loopback());
  LoopbackCard& card = *m.card();
  card.ask({0x0A, 1000, 2000, 0, 0});
  card.ask({0x06, 0, 0, 0, 0});  // one still FIFO entry, started: a job
  card.ask({0x07, 0});
  card.ask({0x09});  // the stop of the job keeps the stop positions
  card.ask({0x0A, 5000, 5000, 0, 0});
  card.ask({0x09});  // a stop of a card standing still keeps them too
  AxisPosition p;
  m->getContextPositions(&p);
  EXPECT_EQ(p.x, 1.0);
  EXPECT_EQ(p.y, 2.0);
  ASSERT_TRUE(waitFor([&] { return m.position().x == 5.0; }));
  card.kill();
  ASSERT_TRUE(waitFor([&] { return !m->isConnected(); }));
  m->getContextPositions(&p);
  EXPECT_EQ(p.x, 5.0);
  EXPECT_EQ(p.y, 5.0);
}

TEST(MotionCard, SettingsThatCannotWorkAreClampedAndLogged) {
  SysParaBlock block = testBlock(2, false);
  ModuleOptions o = loopback(2, "MaxItemPerFrame=500\n[Soft]\nManuItemMaxCapcity=-5\n");
  o.cycleMs = 0;
  MotionModule m(block, o);
  LoopbackCard& card = *m.card();
  EXPECT_EQ(m.log().count("Error", "ipAdd.ini MainCardCoreCycle = 0 cannot be used; taken as 1"), 1);
  EXPECT_EQ(m.log().count("Error", "ipAdd.ini MaxItemPerFrame = 500 cannot be used; taken as 124"), 1);
  EXPECT_EQ(m.log().count("Error", "ipAdd.ini ManuItemMaxCapcity = -5 cannot be used; taken as 1"), 1);
  ASSERT_TRUE(m->resetRunState());
  std::vector<MotionItem> items(1000, stepItem(1));
  m->appendMotionItems(true, &items, false, 0);
  m.startTicker(1, 500);
  ASSERT_TRUE(waitFor([&] { return m->getRunState() == kRunFinished; }));
  std::size_t largest = 0;
  for (const auto& f : card.requestsWithCode(0x06)) largest = std::max(largest, f.size());
  EXPECT_EQ(largest, 1u + 4u * 124u);
}

TEST(MotionCard, ConstraintGateOfJogsAndOutputs) {
  SysParaBlock block = testBlock(2, false);
  block.axes[3].AxisNO = 1;  // A on port 1 as well: port 1 gates on the X block
  block.axes[2].AxisNO = 0;  // no axis on port 3 (a setting the module starts with)
  MotionModule m(block, loopback());
  const auto file = m.dirs().exeDir() / "File" / "Constraint.ini";
  std::wstring message = L"untouched";
  // A missing file: no interlocks, and the log says so.
  EXPECT_TRUE(m->loadConstraintFile(file.wstring(), &message));
  EXPECT_EQ(message, L"untouched");
  EXPECT_EQ(m.log().count("Error", "not found: interlocks off"), 1);
  k7mtest::writeAll(file, "CstFile\nversion 1\naxis x\nvalue do 7 = 1\nend\nclose-do 9\nvalue do 8 = 0\nend\n"
                          "axis 3\nsection axis 1 > 0.5\nend\n");
  ASSERT_TRUE(m->loadConstraintFile(file.wstring(), &message));
  // Jog of X refused: 0 like a jog the card took, and the alarm latched.
  EXPECT_EQ(m->jogAxis(0, 1.0, 10.0), 0);
  EXPECT_FALSE(m->getConstraintAlarm()->ok);
  EXPECT_EQ(m->getConstraintAlarm()->operandIndex, 7);
  EXPECT_FALSE(m->getConstraintAlarm()->fromJob);
  m.tick(100);
  EXPECT_EQ(m.position().x, 0.0);
  EXPECT_EQ(m->stopJog(0), 0);  // never refused
  m->clearConstraintAlarm();
  // jogPort gates on the axis block of the first axis on the port (X for port 1).
  EXPECT_EQ(m->jogPort(1, 1000, 10000), 0);
  EXPECT_FALSE(m->getConstraintAlarm()->ok);
  m->clearConstraintAlarm();
  // A port no axis uses gates on the block numbered by the port (axis 3, Z).
  EXPECT_EQ(m->jogPort(3, 1000, 10000), 0);
  EXPECT_EQ(m->getConstraintAlarm()->blockIndex, 3);
  m->clearConstraintAlarm();
  // setOutputs refused at one output leaves every output as it was.
  ASSERT_TRUE(m->setOutputs(0xFF << 4, 0xFF << 4));  // outputs 5..12 on
  ASSERT_TRUE(waitFor([&] { return m->getOutputs() == (0xFF << 4); }));
  EXPECT_FALSE(m->setOutputs(0, -1));  // closing 9 while 8 is on is refused
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(m->getOutputs(), 0xFF << 4);
  m->clearConstraintAlarm();
  // Only the outputs in the mask change.
  EXPECT_TRUE(m->setOutputs(0, 0x10));
  EXPECT_TRUE(waitFor([&] { return m->getOutputs() == (0xFE << 4); }));
}

}  // namespace

namespace {

TEST(MotionCard, MinimumCardVersionKeyFollowsTheCardType) {
  struct Case {
    int cardType;
    int version;
  };
  for (const Case c : {Case{1, 11}, Case{2, 22}, Case{3, 22}, Case{5, 33}}) {
    SysParaBlock block = testBlock(c.cardType, false);
    ModuleOptions o = loopback(c.cardType, "[Soft]\nMinHardVer_r=11\nMinHardVer=22\nMinHardVer_t=33\n");
    o.connect = false;
    MotionModule m(block, o);
    EXPECT_EQ(m->getMinCardVersion(), c.version) << c.cardType;
  }
}

// The ports are settings the module starts with: each configuration is a module of its own.
TEST(MotionCard, ServoBrakeOutputFollowsItsInputOrTheAxisStatus) {
  {
    SysParaBlock block = testBlock(2, false);
    block.doGroup.doPorts[kDoServoBrake].port = 9;  // no servo input: the brake output is driven off
    MotionModule m(block, loopback());
    m.card()->ask({0x05, 1u << 8, 1u << 8});
    EXPECT_TRUE(waitFor([&] { return !m->getOutput(9) && !m.card()->requestsWithCode(0x05).empty(); }));
  }
  {
    SysParaBlock block = testBlock(2, false);
    block.doGroup.doPorts[kDoServoBrake].port = 9;
    block.diGroup.diPorts[kDiServoBrakeServoPort].port = 4;  // input 4 off: brake output on
    MotionModule m(block, loopback());
    EXPECT_TRUE(waitFor([&] { return m->getOutput(9) && !m.card()->requestsWithCode(0x05).empty(); }));
  }
  SysParaBlock block = testBlock(4, false);
  block.doGroup.doPorts[kDoServoBrake].port = 9;
  MotionModule m(block, loopback(4));
  EXPECT_TRUE(waitFor([&] { return m->getOutput(9); }));  // on while status bit 11 is clear
}

// The card holds its FIFO at a sub-command until the module starts it again: the pause word
// of the last context says why.
TEST(MotionCard, HeldFifoStartsAgainWhenItsConditionHolds) {
  SysParaBlock block = testBlock(2, false);
  MotionModule m(block, loopback());
  LoopbackCard& card = *m.card();
  std::atomic<uint32_t> pauseWord{0xFFFFFFFFu};
  std::atomic<uint32_t> inputs{0};
  card.setHook([&](const CardWords& req, CardWords& reply) {
    if (req[0] == 0x0C) {
      card.card().execute(req, reply);
      reply[7] = pauseWord;
      return true;
    }
    if (req[0] == 0x08) {
      card.card().execute(req, reply);
      reply[1] = inputs;
      reply[16] = 1;  // the FIFO runs (held)
      return true;
    }
    return false;
  });
  ASSERT_TRUE(m->resetRunState());
  std::vector<MotionItem> items(50, stepItem(1));
  m->appendMotionItems(true, &items, false, 0);
  ASSERT_TRUE(waitFor([&] { return m->getRunState() == kRunRunning; }));
  auto starts = [&] {
    std::size_t n = 0;
    for (const auto& w : card.requestsWithCode(0x07)) n += w.size() > 1 && w[1] == 0;
    return n;
  };
  const std::size_t first = starts();
  // Hold until the program's continue flag: started again once, and the flag is taken.
  pauseWord = 10;
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(starts(), first);
  m->setStatusValue(0, 1);
  ASSERT_TRUE(waitFor([&] { return starts() == first + 1; }));
  EXPECT_EQ(m->getHardwareStatus()[kHsContinue], 0);
  // Wait for a rising edge of input 3.
  pauseWord = 9 | (3u << 8) | (0u << 16);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const std::size_t before = starts();
  EXPECT_EQ(before, first + 1);  // not while the input stays off
  inputs = 1u << 2;
  ASSERT_TRUE(waitFor([&] { return starts() > before; }));
  card.setHook(nullptr);
}

TEST(MotionCard, FreeFifoCountIsTakenFromEveryWellFormedReply) {
  SysParaBlock block = testBlock(2, false);
  MotionModule m(block, loopback());
  LoopbackCard& card = *m.card();
  // How the card answers "GetFreeFifoSize": 0 as it is, 1 status 2 (an axis jogs) with an empty
  // FIFO, 2 a reply too short to read, 3 status 2 with entries in the FIFO.
  std::atomic<int> mode{0};
  std::atomic<uint32_t> pauseWord{0xFFFFFFFFu};
  card.setHook([&](const CardWords& req, CardWords& reply) {
    if (req[0] == 0x0C) {
      card.card().execute(req, reply);
      reply[7] = pauseWord;
      return true;
    }
    if (req[0] == 0x08) {
      card.card().execute(req, reply);
      reply[16] = 1;  // the FIFO runs (held)
      return true;
    }
    if (req[0] == 0x06 && req.size() == 1 && mode != 0) {
      static const CardWords answers[] = {{}, {0x06, 2, 4096}, {0x06}, {0x06, 2, 4000}};
      reply = answers[mode];
      return true;
    }
    return false;
  });
  ASSERT_TRUE(m->resetRunState());
  std::vector<MotionItem> items(50, stepItem(1));
  m->appendMotionItems(false, &items, true, 0);
  ASSERT_TRUE(waitFor([&] { return m->getRunState() == kRunRunning; }));
  auto starts = [&] {
    std::size_t n = 0;
    for (const auto& w : card.requestsWithCode(0x07)) n += w.size() > 1 && w[1] == 0;
    return n;
  };
  auto fills = [&] {
    std::size_t n = 0;
    for (const auto& w : card.requestsWithCode(0x06)) n += w.size() > 1;
    return n;
  };
  const std::size_t first = starts();
  // Held until the FIFO holds entries: an empty FIFO or an unreadable count does not release it.
  mode = 1;
  pauseWord = 10 | (1u << 8);
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  EXPECT_EQ(starts(), first);
  mode = 2;
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  EXPECT_EQ(starts(), first);
  mode = 3;
  ASSERT_TRUE(waitFor([&] { return starts() > first; }));
  EXPECT_TRUE(m.log().has("Error", "GetFreeFifoSize --[Write Cmd] Hard card return error code: 2"));
  // While the card reports status 2 it is sent no entries; they follow once it takes them again.
  pauseWord = 0xFFFFFFFFu;
  const std::size_t sent = fills();
  std::vector<MotionItem> more(50, stepItem(1));
  m->appendMotionItems(true, &more, false, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  EXPECT_EQ(fills(), sent);
  mode = 0;
  EXPECT_TRUE(waitFor([&] { return fills() > sent; }));
  card.setHook(nullptr);
}

}  // namespace
