// The laser at every connection and switching lasers off, read from the card's own outputs:
// libMotionCore.so against a virtual card of the test behind a relay that can cut the link.
#include <gtest/gtest.h>

#include "tests/modules/motion/Core/support/MotionFixture.h"
#include "tests/modules/motion/support/FaultProxy.h"

using namespace mctest;

namespace {

constexpr int kLaser = 5, kGas = 6;  // the outputs of testBlock
constexpr int32_t kLaserBit = 1 << (kLaser - 1), kGasBit = 1 << (kGas - 1);

// A weld: context 7, laser and gas on with the laser PWM, `steps` periods of 10 pulses on X,
// laser and gas off, the end.
std::vector<MotionItem> weld(int steps) {
  std::vector<MotionItem> items;
  items.push_back(kindItem(MotionItemKind::Context, 0, 7));
  items.push_back(kindItem(MotionItemKind::Outputs, kLaserBit | kGasBit, kLaserBit | kGasBit));
  MotionItem pwm = kindItem(MotionItemKind::Pwm);
  pwm.pwm = 1 << 16 | 5000;
  pwm.pwmFreq = 2000;
  items.push_back(pwm);
  for (int i = 0; i < steps; ++i) items.push_back(stepItem(10));
  items.push_back(kindItem(MotionItemKind::Outputs, kLaserBit | kGasBit, 0));
  items.push_back(kindItem(MotionItemKind::End));
  return items;
}

// The card of the test (ticked by the test) and a relay in front of it.
class CardBehindRelay : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(card_.start(2));
    relay_ = std::make_unique<cardtest::FaultProxy>(card_.port());
  }
  ModuleOptions throughRelay() const {
    ModuleOptions o;
    o.demo = false;
    o.cardPort = relay_->port();
    return o;
  }
  // Ticks the card (10 ms a tick) until the condition holds.
  bool tickUntil(const std::function<bool()>& done, int limit = 3000) {
    for (int i = 0; i < limit; ++i) {
      if (done()) return true;
      card_.tick(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }
  // A weld started through the module, running on the card with its laser on.
  void startWeld(MotionModule& m, int steps) {
    ASSERT_TRUE(m->resetRunState());
    std::vector<MotionItem> items = weld(steps);
    m->appendMotionItems(true, &items, false, 0);
    ASSERT_TRUE(tickUntil([&] { return (card_.outputWord() & kLaserBit) && m.position().x > 1.0; }));
    ASSERT_EQ(card_.pwmDuty(1), 5000);
  }
  void cut(MotionModule& m) {
    relay_->cut(true);
    ASSERT_TRUE(waitFor([&] { return !m->isConnected(); }));
  }
  int32_t cardPosition() {
    CardWords r;
    card_.execute({0x10000}, r);
    return static_cast<int32_t>(r[3]);
  }

  CVCardK7 card_{VCardOptions{0, true}};
  std::unique_ptr<cardtest::FaultProxy> relay_;
};

// Link cut in mid-weld, the card runs on alone with the laser on; the reconnect stops it and
// switches the laser, the gas and the PWM off before anything else. Where it stopped stays
// readable.
TEST_F(CardBehindRelay, ReconnectWhileTheFifoRunsSwitchesTheLaserOff) {
  SysParaBlock block = testBlock(2, false);
  MotionModule m(block, throughRelay());
  ASSERT_TRUE(m->isConnected());
  startWeld(m, 10000);
  cut(m);
  card_.tick(3);
  ASSERT_NE(card_.outputWord() & kLaserBit, 0) << "the card welds on alone";
  const int32_t before = cardPosition();
  ASSERT_GT(before, 0);

  relay_->cut(false);
  m->connectCard();
  ASSERT_TRUE(waitFor([&] { return m->isConnected(); }));
  EXPECT_EQ(card_.outputWord() & (kLaserBit | kGasBit), 0);
  EXPECT_EQ(card_.pwmDuty(1), 0);
  card_.tick(20);
  const int32_t stopped = cardPosition();
  card_.tick(20);
  EXPECT_EQ(cardPosition(), stopped) << "the card stopped";
  EXPECT_LT(stopped, 100000) << "the weld did not run to its end";

  AxisPosition at;
  m->getContextPositions(&at);
  int context = 0, executed = 0;
  m->getContext(&context, &executed, false);
  EXPECT_EQ(context, 7);
  EXPECT_GE(executed, before / 10);
  EXPECT_NEAR(at.x, executed * 0.01, 0.011);
}

// The program dies in mid-weld, the auxiliary laser also on by hand, and the card runs dry: the
// card switches off what its FIFO switched on; a program started afresh switches the rest off at
// its connection and finds where the job stopped.
TEST_F(CardBehindRelay, FreshProgramAfterTheCardRanDrySwitchesTheLaserOff) {
  constexpr int kAuxLaser = 7;
  constexpr int32_t kAuxBit = 1 << (kAuxLaser - 1);
  SysParaBlock block = testBlock(2, false);
  block.doGroup.doPorts[kDoAuxLaser].port = kAuxLaser;
  {
    auto first = std::make_unique<MotionModule>(block, throughRelay());
    MotionModule& m = *first;
    startWeld(m, 10000);
    ASSERT_TRUE(m->setOutput(kAuxLaser, true));
    cut(m);
    first.reset();  // the program is gone
  }
  ASSERT_TRUE(tickUntil([&] {
    CardWords r;
    card_.execute({0x81}, r);
    return (r[1] & 1u) != 0;  // underrun
  }));
  const int32_t dryAt = cardPosition();
  EXPECT_EQ(card_.outputWord() & (kLaserBit | kGasBit), 0) << "what the FIFO switched on went off";
  EXPECT_EQ(card_.pwmDuty(1), 0);
  ASSERT_NE(card_.outputWord() & kAuxBit, 0);

  relay_->cut(false);
  MotionModule m(block, throughRelay());
  ASSERT_TRUE(m->isConnected());
  EXPECT_EQ(card_.outputWord() & (kLaserBit | kGasBit | kAuxBit), 0);
  AxisPosition at;
  m->getContextPositions(&at);
  int context = 0, executed = 0;
  m->getContext(&context, &executed, false);
  EXPECT_EQ(context, 7);
  EXPECT_EQ(executed * 10, dryAt);
  EXPECT_DOUBLE_EQ(at.x, dryAt * 0.001);
}

// A link is reported up only once the status of the new connection was read: an input pressed
// while the link was down is never seen stale (as an edge at the next poll).
TEST_F(CardBehindRelay, LinkIsUpOnlyWithAFreshStatus) {
  SysParaBlock block = testBlock(2, false);
  MotionModule m(block, throughRelay());
  ASSERT_TRUE(waitFor([&] { return m->isConnected() && m->getInputs() == 0; }));
  cut(m);
  card_.setInputWord(1 << 2);
  using cardtest::Fault;
  relay_->script({Fault(Fault::Delay, 50), Fault(Fault::Delay, 50), Fault(Fault::Delay, 50)});  // a slow connect
  relay_->cut(false);
  m->connectCard();
  ASSERT_TRUE(waitFor([&] { return m->isConnected(); }));
  EXPECT_EQ(m->getInputs(), 1 << 2);
}

// Switching a laser off is never refused: not by an interlock on its output, and the output goes
// off whatever becomes of the PWM.
TEST(MotionSafety, LaserOffIsNeverRefused) {
  SysParaBlock block = testBlock(2, false);
  block.doGroup.doPorts[kDoAuxLaser].port = 7;
  ModuleOptions o;
  o.demo = false;
  MotionModule m(block, o);
  LoopbackCard& card = *m.card();
  const auto file = m.dirs().exeDir() / "File" / "Constraint.ini";
  k7mtest::writeAll(file, "CstFile\nversion 1\nclose-do 5\nvalue di 2 = 1\nend\nclose-do 7\nvalue di 2 = 1\nend\n"
                          "close-do 6\nvalue di 2 = 1\nend\n");
  std::wstring message;
  ASSERT_TRUE(m->loadConstraintFile(file.wstring(), &message));

  ASSERT_TRUE(m->setLaserEmission(true));
  ASSERT_TRUE(m->setOutput(6, true));
  ASSERT_TRUE(m->setOutput(7, true));
  ASSERT_EQ(card.card().outputWord() & 0x70, 0x70);
  EXPECT_TRUE(m->setLaserEmission(false));
  EXPECT_TRUE(m->setOutput(7, false));
  EXPECT_EQ(card.card().outputWord() & 0x50, 0) << "laser and auxiliary laser off";
  EXPECT_EQ(card.card().pwmDuty(1), 0);
  EXPECT_TRUE(m->getConstraintAlarm()->ok);
  // Other outputs keep their interlock.
  EXPECT_FALSE(m->setOutput(6, false));
  EXPECT_EQ(card.card().outputWord() & 0x20, 0x20);
  // Several outputs at once: the lasers go off, the gas is refused with them.
  ASSERT_TRUE(m->setLaserEmission(true));
  m->clearConstraintAlarm();
  EXPECT_TRUE(m->setOutputs(0, 0x50));
  EXPECT_EQ(card.card().outputWord() & 0x50, 0);
}

}  // namespace
