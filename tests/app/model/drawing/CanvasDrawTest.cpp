// The canvas behind the graphs: grid step, snapped grid rectangle and its cache, ruler texts and
// what the ruler draws, the axes, and the axis changes of jumps.
#include <gtest/gtest.h>

#include "app/core/SysParaHost.h"
#include "app/model/drawing/Canvas.h"
#include "tests/support/RecordingPainter.h"

using k7mtest::Drawn;

TEST(CanvasGrid, StepFollowsTheView) {
  struct Case {
    Rect2d view;
    double step, major;
  };
  // The rows fit a step of the enlarged width over 50, rounded to one digit: 14400 wide becomes
  // 21204, over 50 is 424.08, so 400. The major step is five steps in each row.
  const Case cases[] = {
      {Rect2d(0, 0, 300, 200), 9, 45},      // R 441.75 x 294.5: 8.835 -> 8.84 -> 9
      {Rect2d(0, 0, 1, 1), 0.03, 0.15},     // R 1.47: 0.0294 -> 0.03
      {Rect2d(0, 0, 0.1, 0.05), 0.01, 0.05},  // below the smallest step: the smallest step
      {Rect2d(-7200, -3600, 7200, 3600), 400, 2000},
  };
  // Each case gets a new grid, so no rectangle kept from an earlier view can make update return
  // false.
  for (const Case& c : cases) {
    CanvasGrid grid;
    grid.setStyle({}, GridStyle{});
    ASSERT_TRUE(grid.update(c.view));
    EXPECT_NEAR(grid.step, c.step, 1e-12) << c.view.maxX;
    EXPECT_NEAR(grid.majorStep, c.major, 1e-12) << c.view.maxX;
    // The grid rectangle lies on multiples of the major step and covers the view.
    for (double v : {grid.gridRect.minX, grid.gridRect.minY, grid.gridRect.maxX, grid.gridRect.maxY})
      EXPECT_NEAR(v / grid.majorStep, std::round(v / grid.majorStep), 1e-6);
    EXPECT_LE(grid.gridRect.minX, c.view.minX);
    // The count includes the first line, so the last one lies countX - 1 steps from the left edge.
    // It may stop up to one step short of the view's right edge.
    EXPECT_GE(grid.gridRect.minX + (grid.countX - 1) * grid.step, c.view.maxX - grid.step);
  }
}

TEST(CanvasGrid, PanningWithinAThirdKeepsTheLines) {
  CanvasGrid grid;
  ASSERT_TRUE(grid.update(Rect2d(0, 0, 300, 200)));
  const Rect2d kept = grid.gridRect;
  // The move is 60 against a height of 200, below a third, so update reports no change and the
  // rectangle stays.
  EXPECT_FALSE(grid.update(Rect2d(60, 0, 360, 200)));  // 30 % of the height
  EXPECT_EQ(grid.gridRect, kept);
  // The move is measured from the view of the last rebuild, not from the last call: 80 of 200 is
  // 40 %, while the step from the previous view is only 20, or 10 %. Slow panning therefore still
  // rebuilds the grid in time.
  EXPECT_TRUE(grid.update(Rect2d(80, 0, 380, 200)));  // 40 %
}

TEST(CanvasGrid, RulerTexts) {
  const std::pair<double, const wchar_t*> cases[] = {
      {0, L"0"},         {-2.5, L"-2.5"},     {1234.5, L"1234.5"}, {12.34, L"12.34"},
      {0.05, L"0.05"},   {-0.15, L"-0.15"},   {100, L"100"},       {-4000, L"-4000"},
      {45, L"45"},       {0.004, L"0"},       {7199.995, L"7200"},
  };
  // Labels keep at most two decimals and no trailing zeros, so 0.004 reads 0 and 7199.995 reads
  // 7200.
  for (const auto& [v, text] : cases) EXPECT_EQ(rulerLabelText(v), text) << v;
  // The text is trimmed in place. The long digit tail of a double goes, together with the zeros
  // left before it.
  std::wstring t = L"-2.5000000000000004";
  trimNumberText(t);
  EXPECT_EQ(t, L"-2.5");
  t = L"100.00000000000001";
  trimNumberText(t);
  EXPECT_EQ(t, L"100");  // a trailing '.' goes too
  t = L"123456789012";
  trimNumberText(t);
  EXPECT_EQ(t, L"123456789012");  // 12 characters stay
}

TEST(CanvasGrid, RulerOnAndOff) {
  k7mtest::RecordingPainter painter;
  CanvasGrid grid;
  grid.setStyle({}, GridStyle{});
  grid.setRulerColor(169, 169, 169);
  const Rect2d view(0, 0, 300, 200);
  // 300 units over 600 pixels make a pixel 0.5 units, and the label positions below rest on that.
  const ViewportPx port{0, 0, 600, 400};
  const Point2d at{100, 50};
  grid.draw(view, port, &at);
  const auto bands = painter.of(Drawn::Strip);
  int polygons = 0;
  // Strips are recorded for other shapes as well, so only those in polygon mode are counted.
  for (const Drawn& d : bands) polygons += d.mode == GlMode::Polygon;
  EXPECT_EQ(polygons, 3);  // the two bands and the corner
  const auto top = painter.of(Drawn::Text);
  const auto left = painter.of(Drawn::Number);
  ASSERT_FALSE(top.empty());
  ASSERT_FALSE(left.empty());
  EXPECT_EQ(top[0].text, rulerLabelText(grid.gridRect.minX));
  EXPECT_NEAR(top[0].points[0].x, grid.gridRect.minX + 1.0, 1e-9);  // 2 pixels of 0.5
  // The result is 194: 10 units, or 20 pixels, down from the view's top edge at 200, then 4 units
  // back up.
  EXPECT_NEAR(top[0].points[0].y, 200 - 10 + 4, 1e-9);
  EXPECT_EQ(top[0].size, 14);
  // Labels stand on major lines, so the second one is five steps above the first, plus the same 2
  // pixels.
  EXPECT_NEAR(left[1].points[0].y, grid.gridRect.minY + 5 * grid.step + 1.0, 1e-9);
  // The pointer's mark on the top ruler is found by its colour and its first point: the pointer's
  // x at the view's top edge.
  bool pointer = false;
  for (const Drawn& d : painter.of(Drawn::Line))
    pointer |= d.color == k7mtest::Rgb3{0, 0, 0.99} && d.points[0].x == 100 && d.points[0].y == 200;
  EXPECT_TRUE(pointer);

  // Without the pointer, and the pointer's marks alone.
  const auto pointerMarks = [&painter] {
    int n = 0;
    for (const Drawn& d : painter.of(Drawn::Line)) n += d.color == k7mtest::Rgb3{0, 0, 0.99};
    return n;
  };
  painter.clear();
  grid.draw(view, port, nullptr);
  EXPECT_EQ(pointerMarks(), 0);
  // A depth of 0 shows that each pushed matrix was popped again, so later drawing is not
  // displaced.
  EXPECT_EQ(painter.matrixDepth(), 0);
  painter.clear();
  grid.drawPointer(view, port, at);
  EXPECT_EQ(pointerMarks(), 2);
  // Two lines in total and two in the pointer's colour: drawPointer draws one mark for each ruler
  // and no grid lines.
  EXPECT_EQ(painter.of(Drawn::Line).size(), 2u);
  EXPECT_EQ(painter.matrixDepth(), 0);

  painter.clear();
  grid.rulerEnabled = false;
  // The pointer is passed here too, yet with the ruler off it leaves no marks, as the line count
  // below confirms.
  grid.draw(view, port, &at);
  EXPECT_TRUE(painter.of(Drawn::Strip).empty());
  EXPECT_TRUE(painter.texts().empty());
  const auto lines = painter.of(Drawn::Line);
  EXPECT_EQ(static_cast<int>(lines.size()), grid.countX + grid.countY);  // the grid alone
  EXPECT_EQ(painter.matrixDepth(), 0);
}

TEST(CanvasAxes, AxesAndGlyph) {
  k7mtest::RecordingPainter painter;
  CanvasAxes axes;
  axes.init(Rect2d(-4000, -8000, 4000, 8000), {0.43, 0.14, 0.15, 1}, {0.14, 0.43, 0.15, 1});
  // The view is much smaller than the rectangle given to init, and the lines still end at that
  // rectangle's 4000 and 8000.
  axes.draw(Rect2d(0, 0, 200, 100));
  const auto lines = painter.of(Drawn::Line);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].points[1], (Point2d{4000, 0}));
  EXPECT_EQ(lines[1].points[1], (Point2d{0, 8000}));
  EXPECT_EQ(painter.texts(), (std::vector<std::wstring>{L"X", L"Y"}));
  const auto squares = painter.of(Drawn::Square);
  ASSERT_EQ(squares.size(), 1u);
  EXPECT_EQ(squares[0].points[0], (Point2d{8, 4.8}));
}

TEST(JumpAxisChange, MaskAndSign) {
  // Bit n stands for axis n, so z gives 4. The changes of 5 in x and y do not count, and the sign
  // is that of the change in z.
  EXPECT_EQ(jumpAxisChange({0, 0, 0, 0, 0, 0}, {5, 5, -5, 0, 0, 0}).mask, 4);
  EXPECT_EQ(jumpAxisChange({0, 0, 0, 0, 0, 0}, {5, 5, -5, 0, 0, 0}).sign, -1);
  // A change of exactly 0.01 is still too small to count.
  EXPECT_EQ(jumpAxisChange({0, 0, 0, 0, 0, 0}, {1, 2, 0.01, 0.005, 0, 0}).mask, 0);
  // z rises by 1, the fourth axis falls by 3 and the sixth rises by 2, so the mask is 4 + 8 + 32 =
  // 44.
  const JumpAxisChange both = jumpAxisChange({0, 0, 0, 10, 0, 0}, {0, 0, 1, 7, 0, 2});
  EXPECT_EQ(both.mask, 4 | 8 | 32);
  EXPECT_EQ(both.sign, 1);  // from z, the first changed axis
}
