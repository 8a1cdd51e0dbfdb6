// Constraint checks of job batches: refusals, and the watch items written around guarded
// output switches and moves.
#include <gtest/gtest.h>

#include "modules/motion/Core/ConstraintEvaluator.h"

namespace {

// Feeds small hand-built job batches to CConstraintEvaluator::checkBatch with the constraint
// blocks written inline, then compares the return value, the rewritten batch, the latched alarm
// and the snapshot. Fixture joins a constraint set to an evaluator through bind(). Blocks, inputs
// and outputs are numbered from 1 in the text, while their mask bits count from 0. An accepted
// batch may have gained watch items, so the indices a test reads afterwards can be shifted.
// Positions and output states carry over between checks of one Fixture, which makes the order of
// calls inside a test matter.
const std::string kHead = "CstFile\nversion 1\n";

// Steps are signed pulses cast to 16 bits, so one item carries at most 32767 per axis and longer
// travel takes several items. At Fixture's 1000 pulses per unit, step(600) is 0.6 mm.
MotionItem step(int x, int y = 0, int z = 0) {
  MotionItem m;
  m.kind = MotionItemKind::Step;
  m.steps[0] = static_cast<int16_t>(x);
  m.steps[1] = static_cast<int16_t>(y);
  m.steps[2] = static_cast<int16_t>(z);
  return m;
}

// Bit n-1 stands for output n: (0b100, 0b100) switches output 3 on, (0b100, 0) switches it off,
// and outputs outside the mask keep their state.
MotionItem outputs(int mask, int values) {
  MotionItem m;
  m.kind = MotionItemKind::Outputs;
  m.mask = mask;
  m.value = values;
  return m;
}

MotionItem context(int value) {
  MotionItem m;
  m.kind = MotionItemKind::Context;
  m.value = value;
  return m;
}

// The evaluator is bound to the address of set, so set is declared first and is therefore
// destroyed last.
struct Fixture {
  CMotionConstraint set;
  CConstraintEvaluator eval;

  explicit Fixture(const std::string& body) {
    // EXPECT is used because the ASSERT macros return from the function and do not compile in a
    // constructor; after a failed load the test still runs on.
    EXPECT_EQ(set.loadText(kHead + body, nullptr), 0);
    // The counts decide which blocks take part: with 4 axes and 20 outputs, a block for axis 5 or
    // output 25 loads but constrains nothing.
    set.setCounts(4, 20, 20, 2, 2);
    eval.bind(&set);
    const double ppu[4] = {1000, 1000, 1000, 1000};
    eval.setSnapshot(ConstraintSnapshot{}, ppu);
  }
  bool check(std::vector<MotionItem>& batch) { return eval.checkBatch(batch, 4, 20, 20, 2); }
};

std::vector<int> kinds(const std::vector<MotionItem>& batch) {
  std::vector<int> k;
  for (const auto& m : batch) k.push_back(m.kind);
  return k;
}

TEST(Evaluator, WithoutConstrainedBlocksBatchesPassUnchangedEvenWithTheAlarmLatched) {
  Fixture f("axis 5\nsection axis x > 1\nend\nopen-do 25\nvalue di 1 = 1\nend\n");  // beyond the lists
  EXPECT_FALSE(f.eval.active());
  // A latched alarm makes the set's own check() fail, so a batch that still passes was not put to
  // it.
  f.set.getAlarm()->ok = false;
  std::vector<MotionItem> batch{step(5), outputs(1, 1), step(5)};
  EXPECT_TRUE(f.check(batch));
  EXPECT_EQ(batch.size(), 3u);
}

TEST(Evaluator, OutputSwitchWithInputConditionsIsWatchedFromTheSwitchOn) {
  Fixture f("open-do 3\nvalue di 2 = 1\nvalue di 4 = 0\nend\n");
  std::vector<MotionItem> batch{context(1), step(1), outputs(0b100, 0b100), step(1)};
  ASSERT_TRUE(f.check(batch));
  // Kinds are 3 context, 0 step, 11 input watch, 5 outputs. The two inserted watches enclose the
  // switch, which moves from index 2 to 3.
  ASSERT_EQ(kinds(batch), (std::vector<int>{3, 0, 11, 5, 11, 0}));
  EXPECT_EQ(batch[2].mask, 0);  // watch off right before the switch
  EXPECT_EQ(batch[2].value, 0);
  // Inputs 2 and 4 are bits 1 and 3, which gives the mask 0b1010; only input 2 has to be on, so
  // the states are 0b10.
  EXPECT_EQ(batch[4].mask, 0b1010);
  EXPECT_EQ(batch[4].value, 0b10);
  // Switching the output off is not guarded by its open-output block.
  std::vector<MotionItem> off{outputs(0b100, 0)};
  ASSERT_TRUE(f.check(off));
  EXPECT_EQ(off.size(), 1u);
}

TEST(Evaluator, SwitchGuardedOnlyByPositionOutputOrDaIsCheckedWithoutWatchItems) {
  Fixture f("open-do 2\nsection axis x > 0.5\nvalue do 1 = 0\nsection da 1 < 5\nend\n");
  std::vector<MotionItem> ok{step(600), outputs(2, 2)};  // X reaches 0.6 mm before the switch
  EXPECT_TRUE(f.check(ok));
  EXPECT_EQ(ok.size(), 2u);
  // A new fixture is needed because f now has X at 0.6 mm, where the early switch would pass as
  // well.
  Fixture g("open-do 2\nsection axis x > 0.5\nend\n");
  std::vector<MotionItem> early{outputs(2, 2), step(600)};
  EXPECT_FALSE(g.check(early));
  EXPECT_EQ(g.set.getAlarm()->blockType, kBlockOpenOutput);
  EXPECT_EQ(g.set.getAlarm()->blockIndex, 2);
  EXPECT_EQ(g.set.getAlarm()->operandKind, kOperandAxis);
}

TEST(Evaluator, AnalogueBandsOfTwoSwitchedOutputsAreMerged) {
  struct Case {
    const char* second;
    std::vector<int> limits;  // mV pairs of the analogue-watch-on items
  };
  const Case cases[] = {
      {"section ad 1 >= 3\nsection ad 1 <= 8\n", {3000, 5000}},
      {"section ad 1 >= 3\nsection ad 1 <= 4\n", {3000, 4000}},
      {"section ad 1 > 6\n", {}},  // 1..5 and 6..10.1 cannot both hold: not watched
  };
  for (const auto& c : cases) {
    // Both outputs are switched by one item, so the conditions of their two blocks meet in one
    // band: 1..5 V with 3..8 V leaves 3..5 V, expected as 3000 and 5000 mV.
    Fixture f(std::string("open-do 1\nsection ad 1 > 1\nsection ad 1 < 5\nend\nopen-do 2\n") + c.second + "end\n");
    std::vector<MotionItem> batch{outputs(3, 3)};
    ASSERT_TRUE(f.check(batch)) << c.second;
    std::vector<int> on;
    for (const auto& m : batch) {
      // A mask of 1 marks a watch that is switched on; off items carry 0 and are skipped. The
      // value is the channel counted from 0, so ad 1 is 0.
      if (m.kind == MotionItemKind::AnalogWatch && m.mask == 1) {
        EXPECT_EQ(m.value, 0);
        on.push_back(m.analogA);
        on.push_back(m.analogB);
      }
    }
    EXPECT_EQ(on, c.limits) << c.second;
  }
}

TEST(Evaluator, GuardedAxisIsWatchedFromItsFirstToItsLastMove) {
  Fixture f("axis y\nsection ad 2 > 2\nvalue di 7 = 1\nend\n");
  std::vector<MotionItem> batch;
  // Y moves in items 10 to 40 only. Two watch items before the first of these moves and two before
  // the last turn 50 items into 54.
  for (int i = 0; i < 50; ++i) batch.push_back(step(1, i >= 10 && i <= 40 ? 1 : 0));
  ASSERT_TRUE(f.check(batch));
  ASSERT_EQ(batch.size(), 54u);
  // Before item 10: input watch on, analogue watch on (limits from 2 V to 10.1 V).
  EXPECT_EQ(batch[10].kind, MotionItemKind::InputWatch);
  EXPECT_EQ(batch[10].mask, 1 << 6);
  EXPECT_EQ(batch[11].kind, MotionItemKind::AnalogWatch);
  EXPECT_EQ(batch[11].mask, 1);
  EXPECT_EQ(batch[11].analogA, 2000);
  EXPECT_EQ(batch[11].analogB, 10100);
  EXPECT_EQ(batch[11].value, 1);
  EXPECT_EQ(batch[12].steps[1], 1);  // the original item 10
  // Before the last move (original item 40, now at 40 + 2): both watches off.
  EXPECT_EQ(batch[42].kind, MotionItemKind::InputWatch);
  EXPECT_EQ(batch[42].mask, 0);
  EXPECT_EQ(batch[43].kind, MotionItemKind::AnalogWatch);
  EXPECT_EQ(batch[43].mask, 0);
  EXPECT_EQ(batch[43].analogA, 0);
  EXPECT_EQ(batch[44].steps[1], 1);
  // A single move gets no watch.
  std::vector<MotionItem> single{step(0, 5), step(3)};
  ASSERT_TRUE(f.check(single));
  EXPECT_EQ(single.size(), 2u);
}

TEST(Evaluator, AnalogueConditionWithoutLimitsIsWatchedFromMinusPoint1To10Point1) {
  std::vector<MotionItem> items;
  ConstraintWait w;
  // The limits hold a lower and an upper value in volts for each channel, so this list must be
  // twice as long as the channel list.
  w.adChannels = {3};
  w.adLimits = {-0.1, 10.1};
  EXPECT_EQ(CConstraintEvaluator::buildAnalogWatchItems(items, w, false), 1);
  EXPECT_EQ(items[0].analogA, -100);
  EXPECT_EQ(items[0].analogB, 10100);
  EXPECT_EQ(items[0].value, 2);
  // The third argument builds the off item, with mask and limits 0. The vector still holds the
  // first result, so the new item has to end up at index 0.
  EXPECT_EQ(CConstraintEvaluator::buildAnalogWatchItems(items, w, true), 1);
  EXPECT_EQ(items[0].mask, 0);
  EXPECT_EQ(items[0].analogB, 0);
}

TEST(Evaluator, ViolationDeepInTheBatchRefusesItWhole) {
  Fixture f("open-do 4\nvalue do 1 = 0\nend\n");
  std::vector<MotionItem> batch;
  for (int i = 0; i < 1000; ++i) batch.push_back(step(1));
  batch[100] = outputs(1, 1);    // output 1 on
  batch[500] = outputs(8, 8);    // output 4 on while output 1 is on: refused
  const auto before = batch.size();
  // Output 1 goes on at item 100 and the refusal falls at item 500, so the output state has to be
  // followed through the 399 steps between.
  EXPECT_FALSE(f.check(batch));
  EXPECT_EQ(batch.size(), before);
  EXPECT_FALSE(f.set.getAlarm()->ok);
  EXPECT_EQ(f.set.getAlarm()->blockType, kBlockOpenOutput);
  EXPECT_EQ(f.set.getAlarm()->blockIndex, 4);
  EXPECT_EQ(f.set.getAlarm()->operandKind, kOperandDo);
  EXPECT_EQ(f.set.getAlarm()->operandIndex, 1);
}

TEST(Evaluator, MovesOfAnAxisWhoseBlockHoldsOnlyPositionConditionsAreChecked) {
  // Z may move only while X stands at 10 mm or more.
  Fixture f("axis z\nsection axis x >= 10\nend\n");
  std::vector<MotionItem> batch{step(0, 0, 5)};
  EXPECT_FALSE(f.check(batch));
  EXPECT_EQ(f.set.getAlarm()->blockIndex, 3);
  // Without this the latched alarm would refuse the next batch too, whatever its positions.
  f.set.clearAlarm();
  // X moves to 10 mm first (a segment ends at an output switch), then Z may move.
  std::vector<MotionItem> ok;
  // 100 items of 100 pulses make 10000 pulses, exactly 10 mm, which >= still accepts.
  for (int i = 0; i < 100; ++i) ok.push_back(step(100));
  ok.push_back(outputs(1 << 10, 0));
  ok.push_back(step(0, 0, 5));
  EXPECT_TRUE(f.check(ok));
}

TEST(Evaluator, PositionsFollowTheSignedMovementAcrossBatches) {
  Fixture f("axis z\nsection axis x <= 1\nend\n");
  // X goes out 5 mm and back 5 mm; Z may move only while X is at most 1 mm.
  std::vector<MotionItem> first;
  for (int i = 0; i < 50; ++i) first.push_back(step(100));
  // Adding up the distance without its sign would put X at 10 mm and refuse the Z move below.
  for (int i = 0; i < 50; ++i) first.push_back(step(-100));
  ASSERT_TRUE(f.check(first));
  EXPECT_NEAR(f.eval.snapshot().positions[0], 0.0, 1e-9);
  std::vector<MotionItem> second{step(0, 0, 7)};
  EXPECT_TRUE(f.check(second));
  EXPECT_DOUBLE_EQ(f.eval.snapshot().positions[2], 0.007);
}

TEST(Evaluator, OutputStateCarriesFromBatchToBatch) {
  Fixture f("close-do 2\nvalue do 5 = 1\nend\n");
  std::vector<MotionItem> a{outputs(1 << 4, 1 << 4)};
  ASSERT_TRUE(f.check(a));
  EXPECT_EQ(f.eval.snapshot().doWord, 1 << 4);
  std::vector<MotionItem> b{outputs(2, 0)};
  EXPECT_TRUE(f.check(b));
  // Output 5 goes off first, so the second item finds the condition broken within the same batch;
  // in b it still held from batch a.
  std::vector<MotionItem> c{outputs(1 << 4, 0), outputs(2, 0)};
  EXPECT_FALSE(f.check(c));
}

TEST(Evaluator, AxisSpeedItemsCheckTheAxisBlock) {
  Fixture f("axis A\nvalue do 3 = 1\nend\n");
  MotionItem speed;
  speed.kind = MotionItemKind::AxisSpeed;
  // For a speed item the mask holds the axis index counted from 0, so 3 is axis A and the alarm
  // names block 4.
  speed.mask = 3;
  speed.value = 0;
  std::vector<MotionItem> stop{speed};
  EXPECT_TRUE(f.check(stop));  // a speed of 0 stops the axis: not checked
  speed.value = 500;
  std::vector<MotionItem> go{speed};
  EXPECT_FALSE(f.check(go));
  EXPECT_EQ(f.set.getAlarm()->blockIndex, 4);
}

TEST(Evaluator, MergeWait) {
  ConstraintWait t, s;
  t.diMask = 1;
  t.diStates = 1;
  t.adChannels = {1};
  t.adLimits = {0, 5};
  s.diMask = 6;
  s.diStates = 0xFF;  // only the masked states are taken
  s.adChannels = {2, 1};
  s.adLimits = {1, 2, 3, 4};
  // On the shared channel 1 the higher lower limit and the lower upper limit win: 0..5 with 3..4
  // gives 3..4. Channel 2 is new and goes to the end with its limits 1..2, although s lists it
  // first.
  CConstraintEvaluator::mergeWait(t, s);
  EXPECT_EQ(t.diMask, 7);
  EXPECT_EQ(t.diStates, 7);
  EXPECT_EQ(t.adChannels, (std::vector<int>{1, 2}));
  EXPECT_EQ(t.adLimits, (std::vector<double>{3, 4, 1, 2}));
  EXPECT_TRUE(t.any);
}

}  // namespace
