// The virtual card through its TCP server on 127.0.0.1, driven by manual ticks (10 ms each).
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <memory>
#include <random>
#include <thread>

#include "modules/motion/HalAPI/CardCommands.h"
#include "modules/motion/VirtualCard/VCardK7.h"
#include "platform/NetAdapters.h"
#include "tests/modules/motion/support/CardClient.h"

namespace {

using cardtest::cmd;
using namespace CardCmd;

constexpr uint32_t u(int32_t v) { return static_cast<uint32_t>(v); }
int32_t s(uint32_t v) { return static_cast<int32_t>(v); }

// FIFO entries (four words each).
CardWords move(int dx, int dy = 0, int dz = 0, int da = 0) {
  auto pack = [](int hi, int lo) { return (u(hi) << 16) | (u(lo) & 0xFFFF); };
  return {0, pack(dx, dy), pack(dz, da), 0};
}
CardWords entry(int op, uint32_t w1 = 0, uint32_t w2 = 0, uint32_t w3 = 0) { return {u(op), w1, w2, w3}; }

class VirtualCardTest : public ::testing::Test {
 protected:
  void start(int cardType) {
    card_ = std::make_unique<CVCardK7>(VCardOptions{0, true});
    ASSERT_TRUE(card_->start(cardType));
    ASSERT_TRUE(client_.connect(card_->port()));
  }
  CardWords ask(const CardWords& request) { return client_.ask(request); }
  // Error word of a write.
  int32_t write(const CardWords& request) {
    const CardWords r = ask(request);
    EXPECT_GE(r.size(), 2u) << std::hex << request[0];
    return r.size() >= 2 ? s(r[1]) : -1000;
  }
  // The 33-word status: positions are words 5.., speeds 17.., as the card reports them.
  CardWords status() {
    CardWords r = ask(cmd(ReadGeneralStatus2.code));
    EXPECT_EQ(r.size(), 34u);
    r.resize(34);
    return r;
  }
  int32_t position(int axis) { return s(status()[5 + axis]); }
  int32_t speed(int axis) { return s(status()[17 + axis]); }
  int32_t motionState() { return s(status()[2]); }
  int32_t alarmWord() { return s(status()[1]); }
  // Axis configuration: acceleration (word 16), upper and lower limits (words 24, 25).
  int32_t configure(int port, int32_t accel, int32_t upper = 0, int32_t lower = 0) {
    CardWords w(26, 0);
    w[0] = withPort(WriteAxisConfigPara.code, port);
    w[16] = u(accel);
    w[17] = 17;
    w[20] = 20;
    w[21] = 21;
    w[24] = u(upper);
    w[25] = u(lower);
    return write(w);
  }
  // Appends entries in frames of at most 124; returns the last reply.
  CardWords fill(const std::vector<CardWords>& entries) {
    CardWords reply;
    for (std::size_t at = 0; at < entries.size();) {
      CardWords frame{FillFifo.code};
      for (std::size_t k = 0; k < 124 && at < entries.size(); ++k, ++at)
        frame.insert(frame.end(), entries[at].begin(), entries[at].end());
      reply = ask(frame);
      if (reply.size() < 3 || reply[1] != 0) break;
    }
    return reply;
  }
  int32_t freeEntries() { return s(ask(cmd(GetFreeFifoSize.code))[2]); }
  void tick(int n = 1) { card_->tick(n); }
  // Ticks until the axis stands still (at most `limit` ticks); the ticks it took.
  int tickUntilIdle(int axis, int limit = 5000) {
    for (int i = 1; i <= limit; ++i) {
      tick();
      if (i > 1 && s(ask(cmd(withPort(ReadAxisStatus.code, axis)))[2]) == 0) return i;
    }
    return -1;
  }

  std::unique_ptr<CVCardK7> card_;
  cardtest::CardClient client_;
};

TEST_F(VirtualCardTest, BasicInfoAndResourcesFollowTheCardType) {
  struct Case {
    int type;
    uint32_t axes, io, da, pwm, ad;
  };
  for (const Case c : {Case{0, 4, 8, 0, 0, 0}, Case{1, 4, 8, 0, 0, 0}, Case{2, 4, 20, 2, 1, 4}, Case{3, 6, 20, 2, 2, 4},
                       Case{5, 6, 20, 2, 2, 4}}) {
    SCOPED_TRACE(c.type);
    start(c.type);
    EXPECT_EQ(ask(cmd(ReadCardBasicInfo.code)), (CardWords{0, 9999, 1, 0, 0}));
    EXPECT_EQ(ask(cmd(ReadResourceInfo.code)),
              (CardWords{0x80, 1000, c.axes, c.io, c.io, c.da, c.pwm, 0, 0, 4096, c.ad, 0, 0}));
    EXPECT_EQ(ask(cmd(ReadGeneralStatus1.code)).size(), 20u);
    EXPECT_EQ(ask(cmd(ReadGeneralStatus2.code)).size(), 34u);
    client_.close();
  }
}

TEST_F(VirtualCardTest, ReplyFrameIsByteExact) {
  start(1);
  ASSERT_TRUE(client_.sendBytes(cardtest::encodeFrame({0x00}, 0x01020304)));
  std::vector<uint8_t> frame;
  ASSERT_TRUE(cardtest::readFrame(client_.fd(), frame, 2000));
  const std::vector<uint8_t> golden = {0x10, 0x00, 0xFE, 0xCA, 0x04, 0x03, 0x02, 0x01, 0x00, 0x00, 0x00, 0x00, 0x0F, 0x27,
                                       0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(frame, golden);
  // The reply to a firmware data frame carries its error word in four bytes like every reply.
  ASSERT_TRUE(client_.sendBytes(cardtest::encodeFrame({0x80001, 0xAB}, 7)));
  ASSERT_TRUE(cardtest::readFrame(client_.fd(), frame, 2000));
  EXPECT_EQ(frame, (std::vector<uint8_t>{0x04, 0x00, 0xFE, 0xCA, 0x07, 0x00, 0x00, 0x00, 0x01, 0x00, 0x08, 0x00, 0x00,
                                         0x00, 0x00, 0x00}));
}

TEST_F(VirtualCardTest, FifoRoomAndRefusals) {
  start(1);
  EXPECT_EQ(ask(cmd(GetFreeFifoSize.code)), (CardWords{6, 0, 4096}));
  // Five data words are not whole entries: status 1, nothing stored.
  EXPECT_EQ(ask(cmd(FillFifo.code, {0, 0, 0, 0, 0}))[1], 1u);
  EXPECT_EQ(freeEntries(), 4096);

  std::vector<CardWords> full(4096, move(1));
  EXPECT_EQ(fill(full), (CardWords{6, 0, 0}));
  const CardWords more = ask(cmd(FillFifo.code, {0, 0, 0, 0}));
  EXPECT_EQ(more[1], 3u) << "no room";
  EXPECT_EQ(s(more[2]), -1);
  EXPECT_EQ(write(cmd(ClearFifo.code, {kFifoClear})), 0);
  EXPECT_EQ(freeEntries(), 4096);
}

TEST_F(VirtualCardTest, FifoRunsOneEntryPerMillisecondAndMovesThePositions) {
  start(1);
  std::vector<CardWords> job{entry(-1, 42)};
  for (int i = 0; i < 100; ++i) job.push_back(move(10, -5, 1));
  job.push_back(entry(1, 0x3, 0x1));  // outputs 1 and 2: 1 on, 2 off
  job.push_back(entry(-2, 7));
  job.push_back(entry(-3));
  ASSERT_EQ(fill(job)[1], 0u);
  EXPECT_EQ(write(cmd(StartFifo.code, {kFifoStart})), 0);

  tick(5);
  EXPECT_EQ(position(0), 490) << "five ticks ran 50 entries (the context entry first)";
  EXPECT_EQ(motionState(), 1);
  EXPECT_EQ(speed(0), 10000) << "10 pulses a millisecond";
  EXPECT_EQ(speed(1), -5000);
  tick(5);
  EXPECT_FALSE(card_->fifoWouldRunDry()) << "4 entries, the job's end among them";
  tick(1);
  const CardWords st = status();
  EXPECT_EQ(s(st[5]), 1000);
  EXPECT_EQ(s(st[6]), -500);
  EXPECT_EQ(s(st[7]), 100);
  EXPECT_EQ(s(st[2]), 0) << "the end entry stops the job";
  EXPECT_EQ(s(st[23]), 42) << "context A";
  EXPECT_EQ(s(st[24]), 100) << "context B counts the motion steps";
  EXPECT_EQ(st[26] & 0x3, 0x1u);
  EXPECT_EQ(s(st[1]), 0) << "no underrun";
  EXPECT_EQ(ask(cmd(ReadLastContexInfo1.code))[7], 7u) << "context C";
  EXPECT_EQ(freeEntries(), 4096);
}

TEST_F(VirtualCardTest, UnderrunSetsItsAlarmBitUntilCleared) {
  start(1);
  std::vector<CardWords> job(15, move(1));
  fill(job);
  EXPECT_FALSE(card_->fifoWouldRunDry()) << "not started";
  write(cmd(StartFifo.code, {kFifoStart}));
  EXPECT_FALSE(card_->fifoWouldRunDry()) << "a cycle's entries";
  tick();
  EXPECT_EQ(alarmWord(), 0);
  EXPECT_TRUE(card_->fifoWouldRunDry()) << "5 entries, no end";
  tick();
  EXPECT_EQ(alarmWord() & 1, 1) << "the second tick found only 5 entries";
  EXPECT_EQ(motionState(), 0);
  EXPECT_EQ(position(0), 15);
  tick(3);
  EXPECT_EQ(position(0), 15) << "the FIFO stopped";
  EXPECT_EQ(write(cmd(WriteClearWarningCmd.code, {0xFFFFFFFF})), 0);
  EXPECT_EQ(alarmWord(), 0);
}

TEST_F(VirtualCardTest, JogsFollowTheirRampAndStop) {
  start(1);
  ASSERT_EQ(configure(0, 10000), 0);
  struct Case {
    int32_t distance, speed, expected;
  };
  // 1000 pulses/s for at most ten seconds' worth; the distance's sign sets the direction.
  for (const Case c : {Case{10000, 1000, 10000}, Case{100000, 1000, 10000}, Case{-3000, 2000, -3000}, Case{7, 1000, 7}}) {
    SCOPED_TRACE(c.distance);
    EXPECT_EQ(write(cmd(WriteAxisCoord.code, {0})), 0);
    EXPECT_EQ(write(cmd(WriteAxisJogCmd.code, {u(c.distance), u(c.speed)})), 0);
    int32_t peak = 0;
    int32_t last = 0;
    bool monotonic = true;
    for (int i = 0; i < 2000; ++i) {
      tick();
      const CardWords st = status();
      const int32_t pos = s(st[5]);
      monotonic = monotonic && (c.distance > 0 ? pos >= last : pos <= last);
      last = pos;
      peak = std::max(peak, std::abs(s(st[17])));
      if (s(ask(cmd(ReadAxisStatus.code))[2]) == 0) break;
    }
    EXPECT_EQ(last, c.expected);
    EXPECT_TRUE(monotonic);
    EXPECT_LE(peak, c.speed + 100) << "never above the jog speed";
    EXPECT_EQ(speed(0), 0);
  }
}

TEST_F(VirtualCardTest, JogRampAcceleratesCruisesAndDecelerates) {
  start(1);
  configure(0, 4000);  // 1000 pulses/s reached in 250 ms
  write(cmd(WriteAxisJogCmd.code, {5000, 1000}));
  std::vector<int32_t> speeds;
  for (int i = 0; i < 700; ++i) {
    tick();
    speeds.push_back(speed(0));
    if (s(ask(cmd(ReadAxisStatus.code))[2]) == 0) break;
  }
  ASSERT_GT(speeds.size(), 500u);
  EXPECT_LT(speeds[1], speeds[10]) << "accelerates";
  EXPECT_NEAR(speeds[speeds.size() / 2], 1000, 100) << "cruises";
  EXPECT_LT(speeds[speeds.size() - 2], 300) << "decelerates";
  EXPECT_EQ(position(0), 5000);
}

TEST_F(VirtualCardTest, JogRefusals) {
  start(1);
  // No acceleration configured yet, or no speed: refused, nothing moves.
  EXPECT_EQ(write(cmd(WriteAxisJogCmd.code, {1000, 1000})), CVCardK7::kErrJogNotPossible);
  configure(0, 10000, 500, -500);
  EXPECT_EQ(write(cmd(WriteAxisJogCmd.code, {1000, 0})), CVCardK7::kErrJogNotPossible);
  // A profile far longer than allowed is refused rather than built.
  configure(1, 1);
  EXPECT_EQ(write(cmd(withPort(WriteAxisJogCmd.code, 1), {100000000, 400000})), CVCardK7::kErrJogNotPossible);
  tick(3);
  EXPECT_EQ(position(0), 0);
  EXPECT_EQ(position(1), 0);

  // Beyond the upper limit: a jog further up is refused, one back down is not.
  write(cmd(WriteAxisCoord.code, {600}));
  tick();
  EXPECT_EQ(status()[33] & 0x4, 0x4u) << "upper limit bit of axis 1";
  EXPECT_EQ(write(cmd(WriteAxisJogCmd.code, {100, 1000})), CVCardK7::kErrBeyondLimit);
  EXPECT_EQ(write(cmd(WriteAxisJogCmd.code, {u(-200), 1000})), 0);
  // Busy: a second jog is refused; a jog of distance 0 stops the axis and answers busy.
  tick(2);
  EXPECT_EQ(write(cmd(WriteAxisJogCmd.code, {u(-200), 1000})), CVCardK7::kErrBusy);
  const int32_t at = position(0);
  EXPECT_EQ(write(cmd(WriteAxisJogCmd.code, {0, 1000})), CVCardK7::kErrBusy);
  tick(3);
  EXPECT_EQ(position(0), at);
  EXPECT_EQ(write(cmd(WriteAxisCoord.code, {0})), 0) << "idle again";
  EXPECT_EQ(status()[33] & 0x4, 0x4u) << "the limit bits follow the next tick";
  tick();
  EXPECT_EQ(status()[33] & 0x4, 0u);
}

TEST_F(VirtualCardTest, AxisCommandsCheckTheirPortAndWords) {
  start(1);  // four axes
  configure(0, 4321);
  struct Case {
    const char* name;
    CardWords request;
    CardWords reply;
  };
  const Case table[] = {
      {"config of port 6", cmd(withPort(WriteAxisConfigPara.code, 6)),
       {withPort(WriteAxisConfigPara.code, 6), 2}},
      {"jog on port 5 of a four-axis card", cmd(withPort(WriteAxisJogCmd.code, 4), {10, 10}),
       {withPort(WriteAxisJogCmd.code, 4), 2}},
      {"coord on port 7", cmd(withPort(WriteAxisCoord.code, 7), {1}), {withPort(WriteAxisCoord.code, 7), 2}},
      {"encoder on port 5", cmd(withPort(WriteAxisFeedbackEncoder.code, 4), {1}),
       {withPort(WriteAxisFeedbackEncoder.code, 4), 2}},
      {"status of port 6", cmd(withPort(ReadAxisStatus.code, 5)), {withPort(ReadAxisStatus.code, 5), 2, 0, 0, 0, 0, 0, 0, 0}},
      {"alarm clear of port 7 (no effect)", cmd(withPort(ClearAxisAlarm.code, 6), {1}),
       {withPort(ClearAxisAlarm.code, 6), 0}},
      {"jog without words", cmd(WriteAxisJogCmd.code, {5}), {WriteAxisJogCmd.code, 1}},
      {"config with 3 words", cmd(WriteAxisConfigPara.code, {1, 2, 3}), {WriteAxisConfigPara.code, 1}},
      {"outputs without words", cmd(WriteMutiDOValue.code, {1}), {WriteMutiDOValue.code, 1}},
      {"start without word", cmd(StartFifo.code), {StartFifo.code, 1}},
      {"unknown axis op", cmd(0x1000F), {0x1000F}},
      {"unknown group", cmd(0x0A0000), {0x0A0000}},
  };
  for (const auto& c : table) EXPECT_EQ(ask(c.request), c.reply) << c.name;
  EXPECT_EQ(ask(cmd(withPort(ReadAxisConfig.code, 0)))[16], 4321u) << "port 1 kept its configuration";
}

TEST_F(VirtualCardTest, AxisConfigurationEnableAndEncoder) {
  start(3);
  ASSERT_EQ(configure(5, 1234, 900, -900), 0);
  const CardWords config = ask(cmd(withPort(ReadAxisConfig.code, 5)));
  ASSERT_EQ(config.size(), 26u);
  EXPECT_EQ(config[16], 1234u);
  EXPECT_EQ(config[17], 17u);
  EXPECT_EQ(config[20], 20u);
  EXPECT_EQ(config[21], 21u);
  EXPECT_EQ(config[24], 0u);

  write(cmd(withPort(WriteAxisCoord.code, 5), {77}));
  EXPECT_EQ(write(cmd(withPort(WriteAxisEnableCmd.code, 5), {0})), 0);
  CardWords st = status();
  EXPECT_EQ(s(st[10]), 77) << "enable leaves the position";
  EXPECT_EQ(st[4], 0x011111u) << "axis 6 disabled";
  EXPECT_EQ(write(cmd(withPort(WriteAxisFeedbackEncoder.code, 2), {u(-5)})), 0);
  EXPECT_EQ(s(status()[13]), -5);

  // Restart: positions go, configuration stays.
  EXPECT_EQ(write(cmd(WriteRestartMainCardCmd.code)), 0);
  st = status();
  EXPECT_EQ(s(st[10]), 0);
  EXPECT_EQ(st[4], 0x111111u);
  EXPECT_EQ(ask(cmd(withPort(ReadAxisConfig.code, 5)))[16], 1234u);
}

TEST_F(VirtualCardTest, ConstantSpeedAxis) {
  start(1);
  const uint32_t port = 2;
  EXPECT_EQ(write(cmd(withPort(WriteAxisConstSpeed.code, port), {600000})), CVCardK7::kErrSpeedTooHigh);
  EXPECT_EQ(write(cmd(withPort(WriteAxisConstSpeed.code, port), {1000})), CVCardK7::kErrAssociated);
  EXPECT_EQ(write(cmd(withPort(WriteAxisAssociatePara.code, port), {0})), 0);
  EXPECT_EQ(write(cmd(withPort(WriteAxisConstSpeed.code, port), {2000})), 0);
  tick(5);
  EXPECT_EQ(position(port), 100);
  EXPECT_EQ(speed(port), 2000);
  EXPECT_EQ(s(ask(cmd(withPort(ReadAxisStatus.code, port)))[2]), 6);
  // While it turns, its speed can change, and 0 stops it.
  EXPECT_EQ(write(cmd(withPort(WriteAxisConstSpeed.code, port), {u(-1000)})), 0);
  tick(2);
  EXPECT_EQ(position(port), 80);
  EXPECT_EQ(write(cmd(withPort(WriteAxisConstSpeed.code, port), {0})), 0);
  tick(2);
  EXPECT_EQ(position(port), 80);
  EXPECT_EQ(s(ask(cmd(withPort(ReadAxisStatus.code, port)))[2]), 0);
  // A jogging axis is busy for a constant speed.
  configure(port, 10000);
  write(cmd(withPort(WriteAxisJogCmd.code, port), {1000, 1000}));
  tick();
  EXPECT_EQ(write(cmd(withPort(WriteAxisConstSpeed.code, port), {10})), CVCardK7::kErrBusy);
}

TEST_F(VirtualCardTest, StopRampsTheFifoDownAndKeepsTheContext) {
  start(1);
  configure(0, 1000000);  // 1e6 pulses/s^2: from 10 pulses/ms to rest in 10 ms
  std::vector<CardWords> job{entry(-1, 9)};
  for (int i = 0; i < 1000; ++i) job.push_back(move(10));
  job.push_back(entry(-3));
  fill(job);
  write(cmd(StartFifo.code, {kFifoStart}));
  tick(3);
  const int32_t before = position(0);
  EXPECT_EQ(write(cmd(WriteStopCmd.code)), 0);
  EXPECT_EQ(freeEntries(), 4096 - 10) << "nine ramp entries and the end entry";
  tick(2);
  const int32_t after = position(0);
  EXPECT_GT(after, before);
  EXPECT_LT(after, before + 100) << "decelerated, not the rest of the job";
  EXPECT_EQ(motionState(), 0);
  EXPECT_EQ(freeEntries(), 4096);
  const CardWords ctx = ask(cmd(ReadLastContexInfo1.code));
  EXPECT_EQ(s(ctx[1]), 9);
  EXPECT_EQ(s(ctx[2]), 29) << "motion steps before the stop";
  EXPECT_EQ(s(ctx[3]), before);
}

// The host vanishes in mid-weld: the FIFO runs dry and the card switches off what its entries
// switched on (outputs, PWM duties, analogue values), keeping an output written directly, and
// keeps where the job stopped.
TEST_F(VirtualCardTest, FifoThatRunsDryLeavesNothingItSwitchedOn) {
  start(3);
  EXPECT_EQ(write(cmd(0x30702, {1})), 0) << "output 8 on, directly";
  std::vector<CardWords> job{entry(-1, 4), entry(5, 0x30, 0x30), entry(7, 3, 2000, 5000), entry(8, 3, 1000, 3000),
                             entry(6, 3, 400, 500)};
  for (int i = 0; i < 100; ++i) job.push_back(move(10));
  fill(job);
  write(cmd(StartFifo.code, {kFifoStart}));
  tick(2);
  ASSERT_EQ(card_->outputWord(), 0xB0);
  ASSERT_EQ(card_->pwmDuty(1), 5000);
  ASSERT_EQ(card_->analogOutput(2), 500);
  client_.close();  // the host is gone
  tick(20);
  EXPECT_EQ(card_->outputWord(), 0x80);
  EXPECT_EQ(card_->pwmDuty(1), 0);
  EXPECT_EQ(card_->pwmDuty(2), 0);
  EXPECT_EQ(card_->analogOutput(1), 0);
  EXPECT_EQ(card_->analogOutput(2), 0);
  ASSERT_TRUE(client_.connect(card_->port()));
  EXPECT_EQ(alarmWord() & 1, 1) << "underrun";
  const CardWords ctx = ask(cmd(ReadLastContexInfo1.code));
  EXPECT_EQ(s(ctx[1]), 4);
  EXPECT_EQ(s(ctx[2]), 100);
  EXPECT_EQ(s(ctx[3]), 1000);
}

TEST_F(VirtualCardTest, StopEdgeCases) {
  start(1);
  // A stop on an empty FIFO reads no stale entry: only the end entry is queued.
  EXPECT_EQ(write(cmd(WriteStopCmd.code)), 0);
  EXPECT_EQ(freeEntries(), 4095);
  write(cmd(ClearFifo.code, {kFifoClear}));

  // Without any acceleration a stop still stops (at once) and divides by nothing.
  std::vector<CardWords> job(500, move(30, -30));
  fill(job);
  write(cmd(StartFifo.code, {kFifoStart}));
  tick();
  EXPECT_EQ(write(cmd(WriteStopCmd.code)), 0);
  tick(2);
  EXPECT_EQ(position(0), 300);
  EXPECT_EQ(motionState(), 0);

  // A ramp longer than the FIFO is made steeper: it fits the 4096 entries.
  write(cmd(ClearFifo.code, {kFifoClear}));
  configure(0, 1);
  fill(std::vector<CardWords>(500, move(30000)));
  write(cmd(StartFifo.code, {kFifoStart}));
  tick();
  EXPECT_EQ(write(cmd(WriteStopCmd.code)), 0);
  EXPECT_EQ(freeEntries(), 0);

  // A jog is ramped down by the stop with the axis's own acceleration.
  write(cmd(ClearFifo.code, {kFifoClear}));
  write(cmd(StopFifo.code, {kFifoStop}));
  tick();
  configure(1, 100000);
  write(cmd(withPort(WriteAxisCoord.code, 1), {0}));
  EXPECT_EQ(write(cmd(withPort(WriteAxisJogCmd.code, 1), {100000, 10000})), 0);
  tick(30);
  const int32_t at = position(1);
  EXPECT_EQ(write(cmd(WriteStopCmd.code)), 0);
  EXPECT_GT(tickUntilIdle(1), 5);
  EXPECT_GT(position(1), at);
  EXPECT_LT(position(1), at + 1000);
  EXPECT_EQ(s(ask(cmd(ReadLastContexInfo1.code))[4]), at) << "stop position of port 2";
}

TEST_F(VirtualCardTest, OutputsAnalogueAndOtherGroups) {
  start(3);
  EXPECT_EQ(write(cmd(WriteMutiDOValue.code, {0xFF, 0x0A})), 0);
  EXPECT_EQ(status()[26], 0x0Au);
  EXPECT_EQ(write(cmd(0x30402, {1})), 0) << "output 5 on";
  EXPECT_EQ(ask(cmd(0x30400)), (CardWords{0x30400, 1}));
  EXPECT_EQ(status()[26], 0x1Au);
  EXPECT_EQ(write(cmd(0x31F02, {1})), 0) << "output 32 does not exist";
  EXPECT_EQ(status()[26], 0x1Au);

  EXPECT_EQ(write(cmd(withPort(WriteDAValueOne.code, 1), {550})), 0);
  EXPECT_EQ(ask(cmd(0x40100)), (CardWords{0x40100, 550}));
  EXPECT_EQ(write(cmd(withPort(WritePWMValueOne.code, 1), {1000, 2500})), 0);
  EXPECT_EQ(ask(cmd(0x50100)), (CardWords{0x50100, 1000, 2500}));
  CardWords st = status();
  EXPECT_EQ(st[28], 550u);
  EXPECT_EQ(st[31], 1000u);
  EXPECT_EQ(st[32], 2500u);

  // Analogue input writes answer with an error word like every write.
  EXPECT_EQ(ask(cmd(withPort(WriteADFilterFactor.code, 1), {321})), (CardWords{0x90101, 0}));
  EXPECT_EQ(ask(cmd(withPort(ReadADValue.code, 1))), (CardWords{0x90100, 321}));
  EXPECT_EQ(ask(cmd(withPort(WriteEnableADLimitAlarm.code, 0), {1, 2})), (CardWords{0x90002, 0}));
  EXPECT_EQ(ask(cmd(ReadWheelInfo.code)), (CardWords{0x60000, 0, 0, 0xFFFFFFFF, 1, 0, 0}));
  EXPECT_EQ(ask(cmd(ReadAdvWheelInfo.code)), (CardWords{0x1000000, 0, 0, 0, 0, 0}));
  EXPECT_EQ(ask(cmd(WriteM4SerialData.code, {1, 0x41})), (CardWords{0x70002, 0, 0}));
  EXPECT_EQ(ask(cmd(WriteStartUpdateCmd.code)), (CardWords{0x80000, 0}));

  // FIFO entries drive the outputs and analogue channels too.
  fill({entry(6, 3, 111, 222), entry(7, 3, 50, 60), entry(8, 1, 70), entry(5, 0x100, 0x100), entry(-3)});
  write(cmd(StartFifo.code, {kFifoStart}));
  tick();
  st = status();
  EXPECT_EQ(st[27], 111u);
  EXPECT_EQ(st[28], 222u);
  EXPECT_EQ(st[29], 50u);
  EXPECT_EQ(st[30], 60u);
  EXPECT_EQ(st[31], 70u);
  EXPECT_EQ(st[26], 0x11Au);
}

TEST_F(VirtualCardTest, CoordinatesAndContextOfSixAxisCards) {
  start(3);
  // Four words reset axes 1 to 4 only; axes 5 and 6 keep theirs.
  write(cmd(withPort(WriteAxisCoord.code, 4), {55}));
  EXPECT_EQ(write(cmd(WriteResetAxisCoordCmd2.code, {1, 2, 3, 4})), 0);
  CardWords st = status();
  EXPECT_EQ(CardWords(st.begin() + 5, st.begin() + 11), (CardWords{1, 2, 3, 4, 55, 0}));
  fill({move(0), move(0)});
  write(cmd(StartFifo.code, {kFifoStart}));
  write(cmd(WriteStopCmd.code));  // the stop of a job records where it stopped
  CardWords ctx = ask(cmd(ReadLastContexInfo2.code));
  ASSERT_EQ(ctx.size(), 10u);
  EXPECT_EQ(s(ctx[3]), -1) << "context C after a reset";
  EXPECT_EQ(ctx[8], 55u);
  tick(2);
  write(cmd(withPort(WriteAxisCoord.code, 4), {66}));
  write(cmd(WriteStopCmd.code));  // a card standing still keeps the record
  ctx = ask(cmd(ReadLastContexInfo2.code));
  EXPECT_EQ(ctx[8], 55u);

  start(1);
  write(cmd(WriteResetAxisCoordCmd1.code, {9, 8}));
  EXPECT_EQ(position(0), 9);
  EXPECT_EQ(position(1), 8);
  EXPECT_EQ(ask(cmd(ReadLastContexInfo2.code)).size(), 10u) << "six stop positions, 0 for missing axes";
}

TEST_F(VirtualCardTest, GarbledRequestsGetNoReplyAndTheCardGoesOn) {
  start(1);
  CardWords reply;
  uint32_t seq = 0;
  // Bad frame mark, a length that cannot be a frame, a length not in whole words.
  for (const auto& bytes : {std::vector<uint8_t>{0x00, 0x00, 0xFE, 0xCB, 1, 2, 3, 4, 0, 0, 0, 0},
                            std::vector<uint8_t>{0xFF, 0xFF, 0xFE, 0xCA, 1, 2, 3, 4, 0, 0, 0, 0},
                            std::vector<uint8_t>{0x03, 0x00, 0xFE, 0xCA, 1, 2, 3, 4, 0, 0, 0, 0, 1, 2, 3}}) {
    ASSERT_TRUE(client_.sendBytes(bytes));
    EXPECT_FALSE(client_.readReply(reply, seq, 400));
  }
  EXPECT_EQ(ask(cmd(ReadCardBasicInfo.code)).size(), 5u) << "still answering";

  // A firmware data frame of any byte count is accepted.
  EXPECT_EQ(ask(cmd(WriteUpdateData.code, {1, 2, 3})), (CardWords{0x80001, 0}));
}

TEST_F(VirtualCardTest, RequestsAreReassembledFromTheStream) {
  start(1);
  const auto a = cardtest::encodeFrame(cmd(WriteMutiDOValue.code, {0xF, 0x5}), 11);
  const auto b = cardtest::encodeFrame(cmd(ReadGeneralStatus1.code), 12);
  // One request in three pieces.
  ASSERT_TRUE(client_.sendBytes({a.begin(), a.begin() + 3}));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(client_.sendBytes({a.begin() + 3, a.begin() + 14}));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::vector<uint8_t> both(a.begin() + 14, a.end());
  both.insert(both.end(), b.begin(), b.end());  // and the next request in the same segment
  ASSERT_TRUE(client_.sendBytes(both));
  CardWords reply;
  uint32_t seq = 0;
  ASSERT_TRUE(client_.readReply(reply, seq, 2000));
  EXPECT_EQ(seq, 11u);
  EXPECT_EQ(reply, (CardWords{5, 0}));
  ASSERT_TRUE(client_.readReply(reply, seq, 2000));
  EXPECT_EQ(seq, 12u);
  EXPECT_EQ(reply[2], 0x5u);
}

TEST_F(VirtualCardTest, ARequestCutShortDoesNotDesynchroniseTheStream) {
  start(1);
  // A header announcing 400 data bytes, followed by 8 of them; then the next request, after a
  // pause and at once.
  const auto whole = cardtest::encodeFrame(cmd(WriteMutiDOValue.code, {0xF, 0x5}), 5);
  std::vector<uint8_t> cut(whole.begin(), whole.begin() + 20);
  cut[0] = 0x90;
  cut[1] = 0x01;
  for (const int pauseMs : {300, 0}) {
    SCOPED_TRACE(pauseMs);
    ASSERT_TRUE(client_.sendBytes(cut));
    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    const uint32_t seq = client_.nextSequence();
    ASSERT_TRUE(client_.sendBytes(cardtest::encodeFrame(cmd(ReadGeneralStatus1.code), seq)));
    CardWords reply;
    uint32_t got = 0;
    ASSERT_TRUE(client_.readReply(reply, got, 2000));
    EXPECT_EQ(got, seq);
    ASSERT_GE(reply.size(), 3u);
    EXPECT_EQ(reply[0], ReadGeneralStatus1.code);
    EXPECT_EQ(reply[2], 0u) << "the cut request did not run";
    EXPECT_EQ(ask(cmd(ReadCardBasicInfo.code)).size(), 5u);
  }
}

TEST_F(VirtualCardTest, AcceptsAgainAfterTheClientLeaves) {
  start(1);
  write(cmd(WriteMutiDOValue.code, {1, 1}));
  client_.close();
  cardtest::CardClient second;
  ASSERT_TRUE(second.connect(card_->port()));
  EXPECT_EQ(second.ask(cmd(ReadGeneralStatus1.code))[2], 1u) << "the same card, served again";
}

// One silent connection (a client that connected and sends nothing) no longer locks the card:
// once it was silent for the card's limit and another client waits, it is dropped and the other
// is served. A client that keeps asking, as the program's card cycle does, keeps the card however
// long another waits.
TEST(VirtualCardServer, ASilentClientMakesWayForTheNextOneAKeepingClientDoesNot) {
  using Clock = std::chrono::steady_clock;
  VCardOptions options{0, true};
  options.idleClientMs = 2000;  // far above a loaded machine's scheduling delay of the 20 ms asks
  CVCardK7 card(options);
  ASSERT_TRUE(card.start(1));

  cardtest::CardClient silent;
  ASSERT_TRUE(silent.connect(card.port()));
  cardtest::CardClient next;
  ASSERT_TRUE(next.connect(card.port()));  // waits in the card's queue
  CardWords reply;
  ASSERT_TRUE(next.call(cmd(ReadCardBasicInfo.code), reply, 30000)) << "served once the silent one is dropped";
  EXPECT_EQ(reply.size(), 5u);
  // The silent client's connection was closed by the card.
  std::vector<uint8_t> frame;
  EXPECT_FALSE(cardtest::readFrame(silent.fd(), frame, 5000));
  uint8_t byte = 0;
  EXPECT_EQ(::recv(silent.fd(), &byte, 1, MSG_DONTWAIT), 0) << "end of stream";

  // `next` now asks every 20 ms while a third client waits, for three times the limit.
  cardtest::CardClient third;
  ASSERT_TRUE(third.connect(card.port()));
  const auto begin = Clock::now();
  int asks = 0;
  while (Clock::now() - begin < std::chrono::milliseconds(3 * options.idleClientMs) || asks < 20) {
    ASSERT_TRUE(next.call(cmd(ReadGeneralStatus1.code), reply, 5000)) << "ask " << asks;
    ++asks;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Once it leaves, the third is served.
  next.close();
  ASSERT_TRUE(third.call(cmd(ReadCardBasicInfo.code), reply, 30000));
}

TEST_F(VirtualCardTest, ListensOnLoopbackOnly) {
  start(1);
  // A non-loopback address of this machine cannot reach the card.
  uint32_t other = 0;
  for (const auto& a : platform::listNetAdapters()) {
    for (const auto& itf : a.ipv4) {
      if (!platform::isLoopbackAddress(itf.address)) other = itf.address;
    }
  }
  if (other == 0) GTEST_SKIP() << "no non-loopback address";
  platform::SocketHandle socket;
  EXPECT_NE(platform::tcpConnect(socket, other, card_->port(), 500), 0);
}

TEST(VirtualCardRobustness, RandomRequestsNeverCrash) {
  // Every group and op with random ports and word counts, on every card size, with ticks between.
  std::mt19937 random(1234);
  for (int type : {1, 2, 3}) {
    CVCardK7 card(VCardOptions{0, true});
    ASSERT_TRUE(card.start(type));
    const uint32_t groups[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x100, 0xFFFF};
    for (int i = 0; i < 20000; ++i) {
      const uint32_t group = groups[random() % std::size(groups)];
      const uint32_t port = random() % 8 == 0 ? random() % 256 : random() % 7;
      const uint32_t op = group == 0 ? random() % 0x90 : random() % 16;
      CardWords request{group == 0 ? op : (group << 16 | port << 8 | op)};
      const std::size_t words = random() % 30;
      for (std::size_t w = 0; w < words; ++w) {
        const uint32_t v = random();
        request.push_back(random() % 4 == 0 ? v : v % 2000);
      }
      CardWords reply;
      card.execute(request, reply);
      ASSERT_FALSE(reply.empty());
      EXPECT_EQ(reply[0], request[0]);
      if (i % 50 == 0) card.tick();
    }
    CardWords reply;
    card.execute({0x80}, reply);
    EXPECT_EQ(reply.size(), 13u);
  }
}

TEST(VirtualCardTimer, RealTimerMovesTheAxes) {
  CVCardK7 card(VCardOptions{0, false});
  ASSERT_TRUE(card.start(1));
  cardtest::CardClient client;
  ASSERT_TRUE(client.connect(card.port()));
  CardWords config(26, 0);
  config[0] = WriteAxisConfigPara.code;
  config[16] = 100000;
  ASSERT_EQ(client.ask(config), (CardWords{config[0], 0}));
  ASSERT_EQ(client.ask(cmd(WriteAxisJogCmd.code, {200, 10000})), (CardWords{WriteAxisJogCmd.code, 0}));
  int32_t position = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (position != 200 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    position = s(client.ask(cmd(ReadGeneralStatus1.code))[3]);
  }
  EXPECT_EQ(position, 200);
}

TEST(VirtualCardLifecycle, StopsPromptlyWithAClientConnected) {
  for (int i = 0; i < 3; ++i) {
    auto card = std::make_unique<CVCardK7>(VCardOptions{0, false});
    ASSERT_TRUE(card->start(2));
    cardtest::CardClient client;
    ASSERT_TRUE(client.connect(card->port()));
    EXPECT_EQ(client.ask(cmd(ReadCardBasicInfo.code)).size(), 5u);
    card.reset();  // joins its threads while the client is still connected
    CardWords reply;
    EXPECT_FALSE(client.call(cmd(ReadCardBasicInfo.code), reply, 300));
  }
}

TEST(VirtualCardLifecycle, TakenPortFailsTheStart) {
  CVCardK7 first(VCardOptions{0, true});
  ASSERT_TRUE(first.start(1));
  CVCardK7 second(VCardOptions{first.port(), true});
  EXPECT_FALSE(second.start(1));
}

}  // namespace

namespace {

// The test controls of the machine around the card, and the homing state after a homing command.
TEST_F(VirtualCardTest, TestControlsAndHomingState) {
  start(2);
  card_->setInputWord(0x81);
  card_->setAxisStatus(2, 0x9);  // port 2: positive limit and drive alarm
  card_->setAxisStatus(9, 0xF);  // no such port: ignored
  const CardWords st = status();
  EXPECT_EQ(st[3], 0x90u);     // status nibbles
  EXPECT_EQ(st[25], 0x81u);    // input word
  EXPECT_EQ(card_->inputWord(), 0x81);
  card_->setLimitBits(0x4);
  EXPECT_EQ(status()[33], 0x4u);
  // The axis status word of a port: its signal bits and the drive's enable bit 7.
  EXPECT_EQ(ask(cmd(withPort(ReadAxisStatus.code, 1)))[1], 0x89u);
  EXPECT_EQ(write(cmd(withPort(WriteAxisEnableCmd.code, 1), {0})), 0);
  EXPECT_EQ(ask(cmd(withPort(ReadAxisStatus.code, 1)))[1], 0x09u);
  EXPECT_EQ(ask(cmd(withPort(ReadAxisStatus.code, 0)))[1], 0x80u);

  EXPECT_EQ(ask(cmd(ReadFindOriginState1.code)), (CardWords{0x0D, 0, 0, 0, 0}));
  EXPECT_EQ(write(cmd(withPort(WriteFindOriginCmd.code, 1), {0})), 0);
  EXPECT_EQ(ask(cmd(ReadFindOriginState1.code)), (CardWords{0x0D, 0, 3, 0, 0}));
  card_->reset();
  EXPECT_EQ(ask(cmd(ReadFindOriginState2.code)), (CardWords{0x84, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
