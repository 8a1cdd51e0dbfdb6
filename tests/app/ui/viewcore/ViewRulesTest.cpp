// The main view's rules without a window: the context menu of each state, the band, the typed
// graph number, the decimal text, the origin, the height reading, the base-point overlap, the
// offset to the machine and the intersecting-line generator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/IntersectingLine.h"
#include "app/ui/viewcore/ViewMenu.h"
#include "app/ui/viewcore/ViewRules.h"
#include "app/ui/viewcore/ViewTexts.h"
#include "shared/SysParaBlock.h"
#include "tests/app/model/drawing/ContourFixtures.h"

namespace {

std::vector<int> ids(const ViewMenuState& s) {
  std::vector<int> out;
  for (const ViewMenuItem& item : buildViewMenu(s)) out.push_back(item.id);
  return out;
}

bool has(const std::vector<int>& list, int id) { return std::find(list.begin(), list.end(), id) != list.end(); }

// A drawing of five graphs, the second one selected, with switch points and a height channel.
ViewMenuState busyState() {
  ViewMenuState s;
  s.motionIdle = true;
  s.graphCount = 5;
  s.selectionCount = 1;
  s.selectedIndex = 1;
  s.copyFlag = true;
  s.userLevel = 2;
  s.homed = true;
  s.outputPositionsOffered = true;
  s.selectedHasSwitchPoints = true;
  s.selectedIsHeightNode = true;
  s.heightChannelUsable[0] = s.heightChannelUsable[1] = true;
  s.jobContourPicked = true;
  s.resumeAtPickAllowed = true;
  return s;
}

}  // namespace

TEST(ViewMenu, TheFullMenuInItsOrder) {
  const std::vector<ViewMenuItem> items = buildViewMenu(busyState());
  std::vector<int> order;
  for (const ViewMenuItem& i : items) order.push_back(i.id);
  EXPECT_EQ(order, (std::vector<int>{1045, 1020, 1040, 1060, 1061, 1062, 1021, 1022, 1023, 1072, 1073, 1002, 1003,
                                     1037, 1038, 1071, 1065, 1075, 1076, 1081, 1069, 1070, 1082, 1066}));
  const auto node = std::find_if(items.begin(), items.end(), [](const ViewMenuItem& i) { return i.id == 1076; });
  EXPECT_EQ(node->key, L"UI_RightBtnMenu_AddHeightMessureNode");
  EXPECT_EQ(node->suffix, L"2*");
}

TEST(ViewMenu, ASimulationOffersAtMostThreeItems) {
  ViewMenuState s = busyState();
  s.simulating = true;
  EXPECT_EQ(ids(s), (std::vector<int>{1045, 1020, 1003}));
  s.motionIdle = false;
  EXPECT_EQ(ids(s), (std::vector<int>{1020, 1003}));
}

TEST(ViewMenu, TheOperatorSeesNoEditingAndTheOriginNeedsLevelTwoAfterHoming) {
  ViewMenuState s = busyState();
  s.userLevel = 0;
  const std::vector<int> op = ids(s);
  for (int id : {1021, 1022, 1023, 1037, 1038, 1071, 1065, 1075, 1076, 1081, 1069, 1070, 1082, 1066, 1072, 1073})
    EXPECT_FALSE(has(op, id)) << id;
  EXPECT_TRUE(has(op, 1060));
  s.userLevel = 1;
  EXPECT_TRUE(has(ids(s), 1021));
  EXPECT_FALSE(has(ids(s), 1066));
  s.userLevel = 2;
  s.homed = false;
  EXPECT_FALSE(has(ids(s), 1066));
}

TEST(ViewMenu, ItemsFollowTheModeTheToolAndTheSelection) {
  // A running polyline tool: its own items, then the origin; nothing of steps 7 to 15.
  ViewMenuState s = busyState();
  s.tool = {true, 6, 2, true};
  EXPECT_EQ(ids(s), (std::vector<int>{1045, 1020, 1040, 1060, 1061, 1062, 1001, 1010, 0, 1011, 1012, 0, 1066}));
  s.tool = {true, 6, 0, false};
  EXPECT_EQ(ids(s), (std::vector<int>{1045, 1020, 1040, 1060, 1061, 1062, 1001, 1010, 0, 1013, 0, 1066}));
  s.tool = {true, 7, 1, false};
  EXPECT_EQ(ids(s), (std::vector<int>{1045, 1020, 1040, 1060, 1061, 1062, 1001, 1010, 0, 1011, 1066}));
  // Other tools end only.
  s.tool = {true, 2, 1, false};
  EXPECT_EQ(ids(s), (std::vector<int>{1045, 1020, 1040, 1060, 1061, 1062, 1010, 0, 1066}));

  s = busyState();
  s.toolMode = 5;
  s.manualSortCount = 0;
  std::vector<int> sort = ids(s);
  EXPECT_FALSE(has(sort, 1002) || has(sort, 1035) || has(sort, 1037));
  EXPECT_TRUE(has(sort, 1036));
  s.manualSortCount = 2;
  EXPECT_TRUE(has(ids(s), 1035));
  s.toolMode = 8;
  EXPECT_TRUE(has(ids(s), 1031));
  // The first graph cannot move to the front, the last not to the end.
  s = busyState();
  s.selectedIndex = 0;
  EXPECT_TRUE(has(ids(s), 1037));
  EXPECT_FALSE(has(ids(s), 1038));
  s.selectedIndex = 4;
  EXPECT_FALSE(has(ids(s), 1037));
  // The resume item needs an idle or paused job; the output positions a dialog to show them.
  s.resumeAtPickAllowed = true;
  EXPECT_TRUE(has(ids(s), 1040));
  s.resumeAtPickAllowed = false;
  EXPECT_FALSE(has(ids(s), 1040));
  s.outputPositionsOffered = false;
  EXPECT_FALSE(has(ids(s), 1065));
  s.heightChannelUsable[0] = false;
  EXPECT_FALSE(has(ids(s), 1075));
  EXPECT_TRUE(has(ids(s), 1076));
  // An empty drawing has nothing to select.
  s = ViewMenuState{};
  EXPECT_EQ(ids(s), (std::vector<int>{1020, 1002, 1003}));
}

TEST(ViewRules, DecimalTexts) {
  EXPECT_EQ(intToWString(-12), L"-12");
  EXPECT_EQ(intToWString(0), L"0");
  EXPECT_EQ(intToWString(7), L"7");
}

TEST(ViewRules, TheBandSelectsOnlyBeyondTwiceTheTolerance) {
  EXPECT_FALSE(bandSelection({0, 0}, {2, 1}, 1.0));  // 2 x tolerance exactly
  const auto right = bandSelection({0, 5}, {3, 0}, 1.0);
  ASSERT_TRUE(right);
  EXPECT_FALSE(right->crossing);
  EXPECT_EQ(right->box, Rect2d(0, 0, 3, 5));
  const auto left = bandSelection({3, 0}, {0, 5}, 1.0);
  ASSERT_TRUE(left);
  EXPECT_TRUE(left->crossing);
  // Redrawn only when a side changed by more than min(tol / 4, 0.5).
  EXPECT_FALSE(bandNeedsRedraw({0, 0}, {10, 10}, {10.2, 9.8}, 1.0));
  EXPECT_TRUE(bandNeedsRedraw({0, 0}, {10, 10}, {10.3, 10}, 1.0));
  EXPECT_FALSE(bandNeedsRedraw({0, 0}, {10, 10}, {10.45, 10}, 100.0));
  EXPECT_TRUE(bandNeedsRedraw({0, 0}, {10, 10}, {10.55, 10}, 100.0));
}

TEST(ViewRules, TheTypedGraphNumber) {
  struct Case {
    const wchar_t* text;
    std::optional<int> number;
  };
  for (const Case& c : {Case{L"3", 3}, Case{L"+4", 4}, Case{L"1", 1}, Case{L"", {}}, Case{L"-", {}}, Case{L"0", {}},
                        Case{L"6", {}}, Case{L"-2", {}}, Case{L"99999999999999999999", {}}, Case{L"2x", {}},
                        Case{L" 2", {}}, Case{L"2.0", {}}}) {
    EXPECT_EQ(parseGraphNumber(c.text, 5), c.number) << c.text;
  }
}

TEST(ViewRules, TheOriginTakesThePositionIntoTheHomingOffsets) {
  AxisSetting axes[4];
  for (AxisSetting& a : axes) a.homing.FindOriginDirection = 0;
  axes[1].homing.FindOriginDirection = 2;  // not homed: kept
  axes[3].EnableType = 2;                  // rotary
  axes[3].homing.FindOriginDirection = 1;
  axes[3].homing.FindOriginOffset = 170;
  axes[0].homing.FindOriginOffset = 5;

  // Every axis within 0.0005 of zero: nothing changes.
  EXPECT_FALSE(originAtPosition(axes, {0.0004, -0.0005, 0, 0.0003, 0, 0}).changed);

  const OriginChange c = originAtPosition(axes, {2, 3, 0.0002, 30, 7, 8});
  ASSERT_TRUE(c.changed);
  EXPECT_DOUBLE_EQ(c.offsets[0], 3);     // direction 0: 5 - 2
  EXPECT_DOUBLE_EQ(c.offsets[1], 0);     // not homed
  EXPECT_DOUBLE_EQ(c.offsets[3], -160);  // 170 + 30 folded by a whole turn
  EXPECT_DOUBLE_EQ(c.position.x, 0);
  EXPECT_DOUBLE_EQ(c.position.y, 3);
  EXPECT_DOUBLE_EQ(c.position.z, 0.0002);
  EXPECT_DOUBLE_EQ(c.position.a, 0);
  EXPECT_DOUBLE_EQ(c.position.b, 7);
  // A linear axis is never folded; a rotary one lands in (-180, 180].
  axes[0].homing.FindOriginOffset = 0;
  EXPECT_DOUBLE_EQ(originAtPosition(axes, {-400, 0, 0, 0, 0, 0}).offsets[0], 400);
  axes[3].homing.FindOriginOffset = 0;
  EXPECT_DOUBLE_EQ(originAtPosition(axes, {0, 0, 0, 180, 0, 0}).offsets[3], 180);
  EXPECT_DOUBLE_EQ(originAtPosition(axes, {0, 0, 0, -180, 0, 0}).offsets[3], 180);
  EXPECT_DOUBLE_EQ(originAtPosition(axes, {0, 0, 0, 900, 0, 0}).offsets[3], 180);
  EXPECT_FALSE(originAtPosition(axes, {NAN, 0, 0, 0, 0, 0}).changed);
}

TEST(ViewRules, HeightReadingsInsideTheRangeBothLimitsTaken) {
  SysParaBlock block;
  block.portCounts.adPortCount = 2;
  block.adGroup.adPorts[0].port = 2;
  block.adGroup.adPorts[1].port = 3;
  EXPECT_EQ(heightChannelPort(block, 1), 2);
  EXPECT_EQ(heightChannelPort(block, 2), 0);  // beyond the card's count
  EXPECT_EQ(heightChannelPort(block, 3), 0);

  AdPortSetting& ch = block.adGroup.adPorts[0];
  ch.HeightMessureAdRange_min = 1.0;
  ch.HeightMessureAdRange_max = 9.0;
  ch.calibration = {{0.0, 0.0}, {10.0, 20.0}};
  EXPECT_DOUBLE_EQ(*heightAtReading(ch, 1.0), 2.0);
  EXPECT_DOUBLE_EQ(*heightAtReading(ch, 9.0), 18.0);
  EXPECT_FALSE(heightAtReading(ch, 9.0001));
  EXPECT_FALSE(heightAtReading(ch, 0.999));
  EXPECT_FALSE(heightAtReading(ch, NAN));
}

TEST(ViewRules, APointLikeGraphAtThePositionBlocksABasePoint) {
  auto point = fixtures::onePoint();  // at (5, 6, 7, 8, 9, 10)
  auto square = fixtures::square(10);
  std::vector<IGraph*> graphs{square.get(), point.get()};
  EXPECT_TRUE(pointGraphAt(graphs, {5.04, 6, 7, 8, 9, 10.049}));
  EXPECT_FALSE(pointGraphAt(graphs, {5.06, 6, 7, 8, 9, 10}));
  // The square starts at the origin but is no point.
  EXPECT_FALSE(pointGraphAt(graphs, {0, 0, 0, 0, 0, 0}));
}

TEST(ViewRules, TheOffsetToTheMachineWithinOneHundredthIsNone) {
  EXPECT_FALSE(offsetToMachine({1, 2, 3, 4, 5, 6}, {1.0099, 1.9901, 3, 4.005, 5, 6}));
  const auto offset = offsetToMachine({1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6.02});
  ASSERT_TRUE(offset);
  EXPECT_NEAR(offset->c, 0.02, 1e-12);
  EXPECT_FALSE(offsetToMachine({1, 2, 3, 4, 5, 6}, {INFINITY, 2, 3, 4, 5, 6}));
}

TEST(IntersectingLine, ParametersOutsideTheirRangesFail) {
  const IntersectingLineParams good;
  EXPECT_TRUE(intersectingLinePoints(good));
  const auto with = [&](auto change) {
    IntersectingLineParams p = good;
    change(p);
    return intersectingLinePoints(p).has_value();
  };
  EXPECT_FALSE(with([](auto& p) { p.axisAngleDeg = 9; }));
  EXPECT_FALSE(with([](auto& p) { p.axisAngleDeg = 91; }));
  EXPECT_FALSE(with([](auto& p) { p.smallDiameter = 30, p.eccentricDist = 11; }));  // r + e > R
  EXPECT_TRUE(with([](auto& p) { p.smallDiameter = 30, p.eccentricDist = 10; }));
  EXPECT_FALSE(with([](auto& p) { p.smallDiameter = 0.09; }));
  EXPECT_FALSE(with([](auto& p) { p.eccentricDist = -1; }));
  EXPECT_FALSE(with([](auto& p) { p.startAngleDeg = -181; }));
  EXPECT_FALSE(with([](auto& p) { p.startAngleDeg = 361; }));
  EXPECT_FALSE(with([](auto& p) { p.rotateAxis = 3; }));
  EXPECT_FALSE(with([](auto& p) { p.centreAxis = 3; }));
  EXPECT_FALSE(with([](auto& p) { p.overlapLength = -0.1; }));
  EXPECT_FALSE(with([](auto& p) { p.overlapLength = 20 * M_PI / 2 + 0.01; }));
  EXPECT_FALSE(with([](auto& p) { p.bigDiameter = NAN; }));
  // Absurd diameters would make millions of points: refused instead.
  EXPECT_FALSE(with([](auto& p) { p.bigDiameter = 4e12, p.smallDiameter = 2e12; }));
}

TEST(IntersectingLine, TheSaddleOfEqualAxesAtRightAngles) {
  IntersectingLineParams p;  // R 40, r 20, c 90, e 0, L 0, f 0, rotation a, centre x
  const auto points = intersectingLinePoints(p);
  ASSERT_TRUE(points);
  ASSERT_EQ(points->size(), 33u);
  const AxisPosition& first = points->front();
  const AxisPosition& last = points->back();
  EXPECT_DOUBLE_EQ(first.a, 0);
  EXPECT_DOUBLE_EQ(first.x, 0);
  EXPECT_GE(last.a, 360);  // one whole turn of the rotation axis
  EXPECT_LT(last.a, 370);
  for (const AxisPosition& q : *points) {
    EXPECT_EQ(q.y, 0);
    EXPECT_EQ(q.z, 0);
    // The saddle: sqrt(R^2 - (r sin J)^2) - R, 0 at 0 and 180 degrees, lowest at 90 and 270.
    EXPECT_NEAR(q.x, std::sqrt(1600 - std::pow(20 * std::sin(q.a * M_PI / 180), 2)) - 40, 1e-9);
  }
  // The contour joins the points in order, moved by the machine position on x, y, z and a.
  auto contour = intersectingLineContour(*points, {100, 50, 5, 10, 0, 0});
  ASSERT_NE(contour, nullptr);
  EXPECT_EQ(contour->elements.size(), 32u);
  AxisPosition start, end;
  contour->getStartPosition(start);
  contour->getPathEnd(end);
  EXPECT_DOUBLE_EQ(start.x, 100);
  EXPECT_DOUBLE_EQ(start.a, 10);
  EXPECT_DOUBLE_EQ(start.z, 5);
  EXPECT_NEAR(end.a, last.a + 10, 1e-9);
  EXPECT_EQ(intersectingLineContour({first}, {}), nullptr);
}
