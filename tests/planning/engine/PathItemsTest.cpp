// Path motion items of a pass and the pass path itself (segments held, placed, smoothed, planned
// and sampled).
#include <gtest/gtest.h>

#include <cmath>

#include "tests/planning/engine/EngineFixture.h"

using namespace enginetest;

namespace {

// n samples along X, `step` mm apart.
struct Straight {
  std::vector<AxisPosition> samples;
  std::vector<double> lengths;
};
Straight straight(size_t n, double step) {
  Straight s;
  for (size_t k = 0; k < n; ++k) {
    s.samples.push_back({k * step, 0, 0, 0, 0, 0});
    s.lengths.push_back(k * step);
  }
  return s;
}

int duty(const MotionItem& m) { return m.pwm & 0xFFFF; }

std::vector<MotionItem> steps(const std::vector<MotionItem>& items) {
  std::vector<MotionItem> out;
  for (const MotionItem& m : items)
    if (m.kind == MotionItemKind::Step) out.push_back(m);
  return out;
}

}  // namespace

class PathItems : public EngineTest {
 protected:
  std::vector<MotionItem> build(const Straight& s, const std::array<std::vector<int>, 5>& switches = {},
                                const std::vector<LaserPowerPoint>* power = nullptr, int laserPower = 30) {
    std::vector<MotionItem> items;
    EXPECT_GE(engine_.buildPathItems(items, s.samples, s.lengths, switches, 0, laserPower, 20, power, 0), 0);
    return items;
  }
  LayerSetting& lp() { return block().layers[0]; }
};

TEST_F(PathItems, OneSampleAndTheWordsOfEveryItem) {
  lp().PWMDuty = 40;
  lp().IsEnableAuxLaser = true;
  block().work.AuxLaserPwmPort = 2;
  block().daGroup.daPorts[kDaAuxLaser].port = 2;
  auto items = build(straight(1, 0));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].kind, MotionItemKind::Step);
  EXPECT_EQ(items[0].pwm, 1 << 16 | 4000);
  EXPECT_EQ(std::vector<int16_t>(items[0].steps, items[0].steps + 6), std::vector<int16_t>(6, 0));

  items = build(straight(11, 0.02));
  ASSERT_EQ(items.size(), 10u);
  for (const MotionItem& m : items) {
    EXPECT_EQ(m.steps[0], 20);
    EXPECT_EQ(m.analogA, 1 << 16 | 3000);
    EXPECT_EQ(m.analogB, 2 << 16 | 2000);  // the auxiliary laser's DA on its own channel
    EXPECT_EQ(m.auxPwm, 2 << 16 | 4000);
    EXPECT_EQ(m.pwmFreq, lp().PWMFreq);
  }
  // An increment that does not fit 16 bits.
  std::vector<MotionItem> out;
  const Straight far = straight(3, 40);
  EXPECT_EQ(engine_.buildPathItems(out, far.samples, far.lengths, {}, 0, 30, 0, nullptr, 0), -1);
  EXPECT_TRUE(out.empty());
}

TEST_F(PathItems, PowerBySpeedAndPowerList) {
  lp().IsPowerAdjustWithSpeed = true;
  lp().MaunSpeed = 20;
  lp().pwmCurve = {{0, 20}, {100, 100}};
  EXPECT_DOUBLE_EQ(engine_.powerFactorAtSpeed(10, 0), 0.6);
  EXPECT_DOUBLE_EQ(engine_.powerFactorAtSpeed(30, 0), 1.0);
  lp().pwmCurve = {{50, 40}};
  EXPECT_DOUBLE_EQ(engine_.powerFactorAtSpeed(1, 0), 0.4);
  lp().pwmCurve = {{0, 20}, {0, 90}, {100, 100}};  // a node of equal speed is left out
  EXPECT_DOUBLE_EQ(engine_.powerFactorAtSpeed(10, 0), 0.6);
  lp().pwmCurve.clear();
  EXPECT_DOUBLE_EQ(engine_.powerFactorAtSpeed(10, 0), 1.0);
  lp().pwmCurve = {{0, 20}, {100, 100}};
  auto items = build(straight(11, 0.01));  // 10 mm/s
  for (const MotionItem& m : items) EXPECT_EQ(duty(m), 2400);

  lp().IsPowerAdjustWithSpeed = false;
  const std::vector<LaserPowerPoint> power{{0.5, 1.0}, {1.0, 0.5}};
  items = build(straight(101, 0.1), {}, &power);
  for (size_t k = 0; k < items.size(); ++k) EXPECT_EQ(duty(items[k]), k < 50 ? 4000 : 2000) << k;
  const std::vector<LaserPowerPoint> whole{{1.0, 1.0}};
  items = build(straight(101, 0.1), {}, &whole);
  for (const MotionItem& m : items) EXPECT_EQ(duty(m), 4000);
}

TEST_F(PathItems, LagAdvanceAndSwitchPoints) {
  lp().LaserOnLagTime = 5;
  lp().LaserOffInAdvanceTime = 3;
  std::array<std::vector<int>, 5> switches;
  switches[1] = {20, 5};
  switches[2] = {9, 10};
  switches[3] = {60, 100};  // at the end: dropped
  switches[4] = {9, 9};
  const auto items = build(straight(101, 0.01), switches);
  ASSERT_EQ(steps(items).size(), 100u);
  const auto path = steps(items);
  for (size_t k = 0; k < path.size(); ++k) EXPECT_EQ(duty(path[k]), (k < 5 || k >= 97) ? 0 : 4000) << k;
  // The power output follows the laser output: 0 before it goes on at item 5, and from the item
  // before the one it goes off at.
  for (size_t k = 0; k < path.size(); ++k)
    EXPECT_EQ(path[k].analogA & 0xFFFF, (k < 5 || k >= 96) ? 0 : 3000) << k;
  // The items before path items 5, 20, 60 and 97, in that order.
  std::vector<std::pair<size_t, MotionItem>> outputs;
  size_t pathIndex = 0;
  for (const MotionItem& m : items) {
    if (m.kind == MotionItemKind::Outputs) outputs.emplace_back(pathIndex, m);
    else ++pathIndex;
  }
  ASSERT_EQ(outputs.size(), 5u);
  EXPECT_EQ(outputs[0].first, 5u);
  EXPECT_EQ(outputs[0].second.value, 1 << 9);  // switch point first
  EXPECT_EQ(outputs[1].first, 5u);
  EXPECT_EQ(outputs[1].second.value, 1 << 4);  // then the laser output
  EXPECT_EQ(outputs[2].first, 20u);
  EXPECT_EQ(outputs[2].second.mask, 1 << 8);
  EXPECT_EQ(outputs[3].first, 60u);
  EXPECT_EQ(outputs[3].second.value, 0);
  EXPECT_EQ(outputs[4].first, 97u);
  EXPECT_EQ(outputs[4].second.mask, 1 << 4);
  EXPECT_EQ(outputs[4].second.value, 0);

  block().work.isDryRun = true;  // no output switching of the laser in a dry run
  EXPECT_EQ(count(build(straight(101, 0.01)), MotionItemKind::Outputs), 0);
}

TEST_F(PathItems, PulsePattern) {
  lp().IsPulseMode = true;
  lp().PulseWidth = 3;
  lp().PulseIntervalLenght = 2;
  const auto items = build(straight(1001, 0.01));  // 10 mm
  ASSERT_EQ(items.size(), 1000u);
  std::vector<size_t> starts;
  for (size_t k = 0; k < items.size(); ++k) {
    EXPECT_EQ(items[k].pwmFreq, 500000);
    if (duty(items[k]) == 10000 && (k == 0 || duty(items[k - 1]) == 0)) starts.push_back(k);
    if (duty(items[k]) == 10000) {
      EXPECT_TRUE(duty(items[std::min(k + 3, items.size() - 1)]) == 0 || k + 3 >= 999);
    }
  }
  EXPECT_EQ(starts, (std::vector<size_t>{0, 199, 399, 599, 799, 996}));
  EXPECT_EQ(duty(items[998]), 10000);
  EXPECT_EQ(duty(items[999]), 0);  // the last pulse ends before the last item
}

TEST_F(PathItems, SlowStartAndEndKeepTheLowerLevel) {
  lp().slowStart = {1, 60, 0, 0, 0, 10, 5};
  lp().slowEnd = {1, 60, 0, 0, 0, 20, 15};
  lp().PWMDuty = 50;
  const auto items = build(straight(81, 0.01), {}, nullptr, 40);  // 80 items: the ramps overlap
  ASSERT_EQ(items.size(), 80u);
  for (size_t k = 0; k < items.size(); ++k) {
    const double up = k < 60 ? 10 + k * 40.0 / 60 : 50.0;
    const double down = 79 - k < 60 ? 20 + (79 - k) * 30.0 / 60 : 50.0;
    EXPECT_EQ(duty(items[k]), roundHalfAway(100 * std::min(up, down))) << k;
    const double daUp = k < 60 ? 5 + k * 35.0 / 60 : 40.0;
    const double daDown = 79 - k < 60 ? 15 + (79 - k) * 25.0 / 60 : 40.0;
    EXPECT_EQ(items[k].analogA & 0xFFFF, roundHalfAway(100 * std::min(daUp, daDown))) << k;
  }
  // Delays zero the ends; by length the ramp follows the path.
  lp().slowStart = {2, 0, 0, 0.2, 0.1, 0, 0};
  lp().slowEnd = {1, 0, 5, 0, 0, 0, 0};
  const auto byLength = build(straight(101, 0.01));
  EXPECT_EQ(duty(byLength[0]), 0);
  EXPECT_EQ(duty(byLength[8]), 0);      // ends at 0.09 mm: still in the delay
  EXPECT_EQ(duty(byLength[9]), 250);    // ends at 0.1 mm: (0.10 - 0.09) / 0.2 of the way
  EXPECT_EQ(duty(byLength[10]), 500);
  EXPECT_EQ(duty(byLength[27]), 4750);
  EXPECT_EQ(duty(byLength[29]), 5000);
  EXPECT_EQ(duty(byLength[94]), 5000);
  EXPECT_EQ(duty(byLength[95]), 0);
  EXPECT_EQ(byLength[95].analogA, 1 << 16);  // zeroed, the channel kept
}

TEST_F(PathItems, WireFeedAxis) {
  block().doGroup.doPorts[kDoEnableWireFeed].port = 9;
  block().wireFeedAxis.WireFeedAxisPortId = 5;  // slot B
  block().wireFeedAxis.WireFeedAxisEQ = 1000;
  block().wireFeedAxis.WireFeedAxisGearRatio = 4;  // 250 pulses per mm of wire
  lp().WireFeedSpeed = 5;
  lp().WireFeedAdvanceStopTime = 10;
  const auto items = build(straight(201, 0.01));  // 10 mm/s: the wire runs at 5 mm/s
  const auto path = steps(items);
  long long wire = 0;
  for (size_t k = 0; k < path.size(); ++k) {
    wire += path[k].steps[4];
    if (k >= 190) {
      EXPECT_EQ(path[k].steps[4], 0);
    }
  }
  EXPECT_NEAR(wire, 250 * 0.005 * 190, 1.0);
  // The wire output goes off 10 items before the end.
  size_t pathIndex = 0;
  for (const MotionItem& m : items) {
    if (m.kind == MotionItemKind::Outputs) {
      EXPECT_EQ(pathIndex, 190u);
    } else {
      ++pathIndex;
    }
  }
}

TEST_F(PathItems, ItemPathOfContours) {
  // A point contour: its point, unsmoothed.
  std::vector<CGlyContour*> list{add(fixtures::onePoint())};
  engine_.buildProcessItems(list);
  std::vector<AxisPosition> samples;
  std::vector<double> distances;
  ASSERT_EQ(engine_.buildItemPath(samples, &distances, nullptr, 1, false, nullptr), kEngineOk);
  ASSERT_EQ(samples.size(), 1u);
  EXPECT_TRUE(isNearAxis(samples[0], {5, 6, 7, 8, 9, 10}, 1e-12));

  // Y not tied to the path: every sample keeps the start's Y; the planned speed keeps the feed.
  block().axes[1].IsAssociated = false;
  list = {add(lineFrom({0, 0, 0, 0, 0, 0}, {5, 5, 0, 0, 0, 0}))};
  engine_.buildProcessItems(list);
  engine_.planParams.feedSpeed = 20;
  ASSERT_EQ(engine_.buildItemPath(samples, &distances, nullptr, 1, false, nullptr), kEngineOk);
  ASSERT_GT(samples.size(), 100u);
  for (const AxisPosition& p : samples) EXPECT_DOUBLE_EQ(p.y, 0.0);
  for (size_t k = 1; k < distances.size(); ++k) EXPECT_LE(distances[k] - distances[k - 1], 0.02 + 1e-9);
  block().axes[1].IsAssociated = true;

  // A rotary A of diameter 100 turning 90 degrees takes as long as a linear 78.54 mm.
  block().axes[3].EnableType = 1;
  block().axes[3].RotateAxisDiameter = 100;
  list = {add(lineFrom({0, 0, 0, 0, 0, 0}, {0, 0, 0, 90, 0, 0})), add(lineFrom({0, 0, 0, 0, 0, 0}, {78.54, 0, 0, 0, 0, 0}))};
  engine_.buildProcessItems(list);
  std::vector<AxisPosition> rotary, linear;
  ASSERT_EQ(engine_.buildItemPath(rotary, nullptr, nullptr, 1, false, nullptr), kEngineOk);
  ASSERT_EQ(engine_.buildItemPath(linear, nullptr, nullptr, 3, false, nullptr), kEngineOk);
  EXPECT_NEAR(static_cast<double>(rotary.size()), static_cast<double>(linear.size()), 2.0);
  EXPECT_NEAR(rotary.back().a, 90.0, 1e-6);

  // Placement on A and B, and a followed height.
  block().axes[3].EnableType = 0;
  engine_.items[3].placementMode = 2;
  engine_.items[3].placementOffset = {10, 20, 0, 0, 0, 0};
  engine_.items[3].followHeight = true;
  engine_.items[3].height = 3.5;
  block().autoHeight.Enable = true;
  ASSERT_EQ(engine_.buildItemPath(samples, nullptr, nullptr, 3, false, nullptr), kEngineOk);
  EXPECT_TRUE(isNearAxis(samples.back(), {10, 20, 3.5, 78.54, 0, 0}, 1e-6));
}
