// The job buffer: appending and arming, and the FIFO entries each item kind becomes.
#include <gtest/gtest.h>

#include "modules/motion/Core/JobBuffer.h"

namespace {

// Appends batches of motion items to a CJobBuffer, encodes them and compares the resulting FIFO
// entries, each an op and three words. append() takes the batch and decides whether the job is
// armed; encode() then takes items in order within a budget of entries, using the axis ports and
// card generation in FifoEncoding. The buffer remembers the analogue and PWM values already sent
// and how far a dwell has got, so what one call yields depends on the calls before it. Its item
// count falls only when a whole batch has been encoded.
MotionItem item(int kind, int mask = 0, int value = 0) {
  MotionItem m;
  m.kind = kind;
  m.mask = mask;
  m.value = value;
  return m;
}

// The four 16-bit steps are packed in pairs into two words of the entry, the first axis of a pair
// in the high half: with standard ports 1 and -2 become 0x0001FFFE.
MotionItem step(int x, int y = 0, int z = 0, int a = 0) {
  MotionItem m;
  m.kind = MotionItemKind::Step;
  m.steps[0] = static_cast<int16_t>(x);
  m.steps[1] = static_cast<int16_t>(y);
  m.steps[2] = static_cast<int16_t>(z);
  m.steps[3] = static_cast<int16_t>(a);
  return m;
}

// The channel sits above bit 15 and the value below it, so a value must lie in 0..65535: a
// negative one would overwrite the channel.
int32_t analog(int channel, int value) { return channel << 16 | value; }

// Ports count from 1 and 0 means no port, so axis i goes to port i + 1. The card generation
// changes the op codes: a step is op 0 on an old card and 4 on a new one.
FifoEncoding standardPorts(bool newCard = false) {
  FifoEncoding e;
  e.newCard = newCard;
  for (int i = 0; i < 4; ++i) e.axisPorts[i] = i + 1;
  return e;
}

// Makes a single encode() call, so items beyond the budget stay in the buffer for the next call.
std::vector<FifoEntry> encodeAll(CJobBuffer& buffer, const FifoEncoding& enc, int budget = 1024) {
  std::vector<FifoEntry> out;
  buffer.encode(out, budget, enc);
  return out;
}

TEST(JobBuffer, LastBatchGetsOneEndItem) {
  CJobBuffer buffer;
  // This batch brings its own End item, so append() must not add a second one.
  std::vector<MotionItem> ended{step(1), item(MotionItemKind::End)};
  buffer.append(true, ended, false, 1000000, false);
  EXPECT_EQ(ended.size(), 2u);
  EXPECT_EQ(buffer.bufferedItems(), 2);
  buffer.clear();
  std::vector<MotionItem> open{step(1), step(2)};
  buffer.append(true, open, false, 1000000, false);
  ASSERT_EQ(open.size(), 3u);  // appended to the caller's vector as well
  EXPECT_EQ(open.back().kind, MotionItemKind::End);
  EXPECT_EQ(buffer.bufferedItems(), 3);
  EXPECT_TRUE(buffer.lastBatchIn());
  EXPECT_TRUE(buffer.armed());
}

TEST(JobBuffer, ArmingThresholds) {
  struct Case {
    int capacity;
    int armsAt;
  };
  // A capacity of 3000 arms at 1000 items, the larger ones at 4096. The first batch stops one item
  // short and the second adds that item, which pins the exact limit and shows that items count
  // across batches.
  for (const Case& c : {Case{30000, 4096}, Case{3000, 1000}, Case{1000000, 4096}}) {
    CJobBuffer buffer;
    std::vector<MotionItem> batch(static_cast<std::size_t>(c.armsAt - 1), step(1));
    buffer.append(false, batch, false, c.capacity, false);
    EXPECT_FALSE(buffer.armed()) << c.capacity;
    std::vector<MotionItem> one{step(1)};
    buffer.append(false, one, false, c.capacity, false);
    EXPECT_TRUE(buffer.armed()) << c.capacity;
  }
  CJobBuffer startNow;
  std::vector<MotionItem> small{step(1)};
  // The third argument arms the job at once, here with a single item.
  startNow.append(false, small, true, 1000000, false);
  EXPECT_TRUE(startNow.armed());
  // A wait for an input or a sync arms the job as well, though three items are far below the
  // limit.
  for (int kind : {MotionItemKind::WaitInput, MotionItemKind::Sync}) {
    CJobBuffer b;
    std::vector<MotionItem> batch{step(1), item(kind, 0, 1), step(1)};
    b.append(false, batch, false, 1000000, false);
    EXPECT_TRUE(b.armed()) << kind;
  }
}

TEST(JobBuffer, DroppedBatchIsNotBufferedButSetsTheFlags) {
  CJobBuffer buffer;
  std::vector<MotionItem> batch{step(1)};
  // The last argument drops the batch: nothing is counted and no End item is added to the caller's
  // vector, yet the batch still registers as the last one.
  EXPECT_EQ(buffer.append(true, batch, false, 1000000, true), 0);
  EXPECT_TRUE(buffer.empty());
  EXPECT_EQ(batch.size(), 1u);
  EXPECT_TRUE(buffer.lastBatchIn());
}

// The name becomes part of the test name, so it must be unique and hold only letters, digits or
// underscores.
struct EncodeCase {
  const char* name;
  MotionItem item;
  bool newCard;
  std::vector<FifoEntry> entries;
};

// Takes the item by value and returns the changed copy. The pwm word holds the channel above bit
// 15 and the duty below it; the frequency has a word of its own.
MotionItem withWords(MotionItem m, int32_t analogA, int32_t analogB, int32_t pwm, int32_t pwmFreq) {
  m.analogA = analogA;
  m.analogB = analogB;
  m.pwm = pwm;
  m.pwmFreq = pwmFreq;
  return m;
}

class EncodeCases : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeCases, Entries) {
  const EncodeCase& c = GetParam();
  // A new buffer for each case has no values remembered, so no analogue or PWM entry is left out
  // as unchanged.
  CJobBuffer buffer;
  std::vector<MotionItem> batch{c.item};
  buffer.append(false, batch, false, 1000000, false);
  EXPECT_EQ(encodeAll(buffer, standardPorts(c.newCard)), c.entries);
  // Items that yield no entries, such as a dwell of 0 or an ignored kind, must leave the buffer
  // too.
  EXPECT_EQ(buffer.bufferedItems(), 0);
}

const uint32_t kNeg1 = 0xFFFFFFFFu;

// An analogue entry (op 6) starts with a channel mask: 1, 2, or 3 for both. A step with analogue
// and PWM words yields the step first, then PWM, then one entry per channel. WaitInput 0x0105
// splits into low byte 5, sent as 4, and high byte 1. AnalogWatchOn puts the channel under bit 31
// and sends the upper limit before the lower. A PWM frequency of 3 is raised to 5 unless the duty
// is 0.
INSTANTIATE_TEST_SUITE_P(
    JobBuffer, EncodeCases,
    ::testing::Values(
        EncodeCase{"StepOld", step(1, -2, 3, -4), false, {{0, 0x0001FFFEu, 0x0003FFFCu, 0}}},
        EncodeCase{"StepNew", step(1, 2, 3, 4), true, {{4, 0x00010002u, 0x00030004u, 0}}},
        EncodeCase{"StepWithAnalogueAndPwm", withWords(step(0), analog(1, 500), analog(2, 250), 1 << 16 | 3000, 1000),
                   false, {{0, 0, 0, 0}, {3, 0x10001u, 1000, 3000}, {6, 1, 500, 0}, {6, 2, 500, 250}}},
        EncodeCase{"Context", item(MotionItemKind::Context, 0, 77), false, {{-1, 77, 0, 0}}},
        EncodeCase{"LaserPower", item(MotionItemKind::LaserPower, 0, 0x21100 | 450), false,
                   {{-2, 4 + (0x21100u | 450) * 256, 0, 0}}},
        EncodeCase{"OutputsOld", item(MotionItemKind::Outputs, 0x30, 0x10), false, {{1, 0x30, 0x10, 0}}},
        EncodeCase{"OutputsNew", item(MotionItemKind::Outputs, 0x30, 0x10), true, {{5, 0x30, 0x10, 0}}},
        EncodeCase{"AnalogBoth", withWords(item(MotionItemKind::Analog), analog(1, 120), analog(2, 340), 0, 0), false,
                   {{6, 3, 120, 340}}},
        EncodeCase{"AnalogNoChannel", withWords(item(MotionItemKind::Analog), 77, 0, 0, 0), false, {}},
        EncodeCase{"PwmLowFrequencyRaised", withWords(item(MotionItemKind::Pwm), 0, 0, 1 << 16 | 100, 3), false,
                   {{3, 0x10001u, 5, 100}}},
        EncodeCase{"PwmZeroDutyKeepsFrequency", withWords(item(MotionItemKind::Pwm), 0, 0, 1 << 16, 3), true,
                   {{7, 3, 3, 0}}},
        EncodeCase{"PwmPort2NotSent", withWords(item(MotionItemKind::Pwm), 0, 0, 2 << 16 | 100, 50), false, {}},
        EncodeCase{"Dwell", item(MotionItemKind::Dwell, 0, 3), false, {{9, 0, 0, 0}, {9, 0, 0, 0}, {9, 0, 0, 0}}},
        EncodeCase{"DwellOfZero", item(MotionItemKind::Dwell, 0, 0), false, {}},
        EncodeCase{"WaitInput", item(MotionItemKind::WaitInput, 0, 0x0105), false, {{-2, 255, 4, 1}}},
        EncodeCase{"Sync", item(MotionItemKind::Sync, 0, 1), false, {{-2, 10 + 256, 0, 0}}},
        EncodeCase{"InputWatchOn", item(MotionItemKind::InputWatch, 0x12, 0x10), false, {{-5, 1, 0x12, 0x10}}},
        EncodeCase{"InputWatchOff", item(MotionItemKind::InputWatch, 0, 0), false, {{-5, 0, 0, 0}}},
        EncodeCase{"AnalogWatchOn", withWords(item(MotionItemKind::AnalogWatch, 1, 2), -100, 10100, 0, 0), false,
                   {{-6, 0x80000002u, 10100, static_cast<uint32_t>(-100)}}},
        EncodeCase{"End", item(MotionItemKind::End), false, {{-3, 0, 0, 0}}},
        EncodeCase{"AxisSpeed", item(MotionItemKind::AxisSpeed, 2, 4000), false, {{-4, 2, 4000, 0}}},
        EncodeCase{"Ignored", item(2, 5, 5), false, {}}, EncodeCase{"Ignored15", item(15, 5, 5), true, {}}),
    [](const ::testing::TestParamInfo<EncodeCase>& info) { return std::string(info.param.name); });

TEST(JobBuffer, AxisToPortMapping) {
  FifoEncoding enc;
  enc.axisPorts[0] = 2;  // X on port 2
  enc.axisPorts[1] = 1;  // Y on port 1
  enc.axisPorts[2] = 0;  // Z not configured: its steps are dropped
  enc.axisPorts[3] = 4;
  CJobBuffer buffer;
  // Port 1 takes Y's 7 and port 2 takes X's 5, hence 0x00070005; port 3 has no axis and stays 0,
  // and port 4 gets -1 as 0xFFFF.
  std::vector<MotionItem> batch{step(5, 7, 9, -1), item(MotionItemKind::AxisSpeed, 3, 10)};
  buffer.append(false, batch, false, 1000000, false);
  const auto out = encodeAll(buffer, enc);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], (FifoEntry{0, 0x00070005u, 0x0000FFFFu, 0}));
  EXPECT_EQ(out[1], (FifoEntry{-4, 3, 10, 0}));
}

TEST(JobBuffer, UnchangedAnalogueAndPwmCostNoEntries) {
  CJobBuffer buffer;
  std::vector<MotionItem> batch;
  for (int i = 0; i < 3; ++i) batch.push_back(withWords(step(1), analog(1, 500), 0, 1 << 16 | 2000, 100));
  // Channel 2 costs an entry although its value is 0, because a value never sent before counts as
  // changed.
  batch.push_back(withWords(item(MotionItemKind::Analog), analog(1, 500), analog(2, 0), 0, 0));
  buffer.append(false, batch, false, 1000000, false);
  const auto out = encodeAll(buffer, standardPorts());
  // First step: interpolation, PWM, analogue 1; the others only their interpolation; the
  // analogue item repeats channel 1 (no entry) and names channel 2 for the first time.
  ASSERT_EQ(out.size(), 6u);
  EXPECT_EQ(out[5], (FifoEntry{6, 2, 0, 0}));
}

TEST(JobBuffer, BudgetLimitsAndDwellContinues) {
  CJobBuffer buffer;
  std::vector<MotionItem> batch{item(MotionItemKind::Dwell, 0, 100), step(1)};
  buffer.append(false, batch, false, 1000000, false);
  EXPECT_TRUE(encodeAll(buffer, standardPorts(), 39).empty());  // below 40: nothing
  // The dwell needs 100 entries and uses up the whole budget; the limit of 40 holds for starting a
  // call, not for a dwell under way.
  EXPECT_EQ(encodeAll(buffer, standardPorts(), 60).size(), 60u);
  EXPECT_EQ(buffer.bufferedItems(), 2);
  const auto rest = encodeAll(buffer, standardPorts(), 4096);  // at most 1024
  // The 40 dwell entries still owed come first, then the step, which makes 41.
  ASSERT_EQ(rest.size(), 41u);
  EXPECT_EQ(rest.back().op, 0);
  EXPECT_EQ(buffer.bufferedItems(), 0);
  EXPECT_FALSE(buffer.hasUnencoded());
}

TEST(JobBuffer, BufferedCountFallsByWholeBatches) {
  CJobBuffer buffer;
  std::vector<MotionItem> a(100, step(1)), b(100, step(1));
  buffer.append(false, a, false, 1000000, false);
  buffer.append(false, b, false, 1000000, false);
  EXPECT_EQ(buffer.bufferedItems(), 200);
  std::vector<FifoEntry> out;
  buffer.encode(out, 150, standardPorts());
  // With 40 entries left one more step is encoded, with 39 none: 150 - 39 = 111, which is 100 from
  // the first batch and 11 from the second.
  EXPECT_EQ(out.size(), 111u);  // encoding stops once fewer than 40 entries are left
  EXPECT_EQ(buffer.bufferedItems(), 100);  // the first batch is done; the second partly encoded
  // Emptied so that the size below counts only the 89 steps left of the second batch.
  out.clear();
  buffer.encode(out, 1024, standardPorts());
  EXPECT_EQ(out.size(), 89u);
  EXPECT_EQ(buffer.bufferedItems(), 0);
}

}  // namespace
