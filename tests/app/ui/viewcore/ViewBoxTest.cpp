// The view box arithmetic of the drawing views: fit, zoom, wheel, pan, pixel mapping, catch
// tolerance, the fits of the main view and its limit box.
#include <gtest/gtest.h>

#include <limits>

#include "app/ui/viewcore/ViewBox.h"

using namespace viewbox;

namespace {

void expectBox(const Rect2d& b, double x0, double y0, double x1, double y1, double tol = 1e-9) {
  EXPECT_NEAR(b.minX, x0, tol);
  EXPECT_NEAR(b.minY, y0, tol);
  EXPECT_NEAR(b.maxX, x1, tol);
  EXPECT_NEAR(b.maxY, y1, tol);
}

}  // namespace

TEST(ViewBox, FreshBoxes) {
  expectBox(initialViewBox(), -80, -40, 2800, 1400);
  expectBox(initialLimitBox(), -7200, -3600, 7200, 3600);
}

TEST(ViewBox, AspectCorrectionAboutTheCentre) {
  const Rect2d limit = initialLimitBox();
  Rect2d square(0, 0, 100, 100);
  fitViewBox(square, limit, 2.0);
  expectBox(square, -50, 0, 150, 100);
  Rect2d near(0, 0, 205, 100);  // ratio 2.05: off by exactly 0.05
  fitViewBox(near, limit, 2.0);
  expectBox(near, 0, 0, 205, 100);
  Rect2d wide(0, 0, 400, 100);  // too wide: grows in height
  fitViewBox(wide, limit, 2.0);
  expectBox(wide, 0, -50, 400, 150);
}

TEST(ViewBox, FitClampsIntoTheLimitBox) {
  const Rect2d limit = initialLimitBox();
  Rect2d box(-9000, -100, -8000, 400);  // left of the limit entirely
  fitViewBox(box, limit, 0);
  EXPECT_DOUBLE_EQ(box.minX, -7200);
  EXPECT_DOUBLE_EQ(box.maxX, -7199);  // limit minX + 1
  Rect2d big(-20000, -20000, 20000, 20000);
  fitViewBox(big, limit, 2.0);
  expectBox(big, -7200, -3600, 7200, 3600);
}

TEST(ViewBox, ZoomKeepsThePointUnderTheCursor) {
  Rect2d box(0, 0, 100, 50);
  zoomViewBox(box, {20, 10}, 0.1);
  expectBox(box, 2, 1, 92, 46);
  zoomViewBox(box, {20, 10}, -0.1);
  EXPECT_NEAR(box.minX, 20 - 1.1 * 18, 1e-12);
}

TEST(ViewBox, WheelStepsAndTheZoomInLimit) {
  const Rect2d limit = initialLimitBox();
  const ClientRect client{0, 0, 200, 100};
  Rect2d a(0, 0, 100, 50), b = a;
  EXPECT_TRUE(wheelZoom(a, limit, client, {50, 25}, 120));
  EXPECT_TRUE(wheelZoom(b, limit, client, {50, 25}, 240));  // one step whatever the delta
  EXPECT_EQ(a, b);
  expectBox(a, 5, 2.5, 95, 47.5);
  Rect2d out(0, 0, 100, 50);
  EXPECT_TRUE(wheelZoom(out, limit, client, {50, 25}, 0));  // zero or negative: out
  expectBox(out, -5, -2.5, 105, 52.5);

  Rect2d tiny(0, 0, 0.2, 0.1);  // larger side 0.2: no further in
  EXPECT_FALSE(wheelZoom(tiny, limit, client, {0.1, 0.05}, 120));
  expectBox(tiny, 0, 0, 0.2, 0.1);
  Rect2d small(0, 0, 0.25, 0.125);
  EXPECT_TRUE(wheelZoom(small, limit, client, {0.1, 0.05}, 120));
  // Zooming out is always possible, but the box stays inside the limit.
  Rect2d huge(-7000, -3500, 7000, 3500);
  for (int i = 0; i < 10; ++i) wheelZoom(huge, limit, client, {6000, 3000}, -120);
  EXPECT_GE(huge.minX, -7200);
  EXPECT_LE(huge.maxX, 7200);
}

TEST(ViewBox, PanMovesByPixelsInWorldUnits) {
  const ClientRect client{0, 0, 1000, 500};
  const Rect2d saved(0, 0, 500, 250);
  const Rect2d moved = panBox(saved, 100, 100, 110, 100, client);  // 10 pixels to the right
  expectBox(moved, -5, 0, 495, 250);
  const Rect2d down = panBox(saved, 100, 100, 100, 120, client);  // 20 pixels down: content follows
  expectBox(down, 0, 10, 500, 260);

  Rect2d flat(10, 10, 10, 10);  // no area: grows by the minimum extent first
  finishPan(flat, initialLimitBox(), 1.0);
  expectBox(flat, 9.98, 9.98, 10.02, 10.02);
}

TEST(ViewBox, PixelToWorld) {
  const ClientRect client{0, 0, 200, 100};
  const Rect2d box(-10, -5, 10, 5);
  const Point2d corner = pixelToWorld(box, client, 0, 0);
  EXPECT_DOUBLE_EQ(corner.x, -10);
  EXPECT_DOUBLE_EQ(corner.y, 5);
  const Point2d mid = pixelToWorld(box, client, 100, 50);
  EXPECT_DOUBLE_EQ(mid.x, 0);
  EXPECT_DOUBLE_EQ(mid.y, 0);
}

TEST(ViewBox, CatchToleranceIsEightPixels) {
  const Rect2d box(0, 0, 300, 100);
  EXPECT_DOUBLE_EQ(catchTolerance(box, 2000), 0.8);  // at most 1000 pixels count
  EXPECT_DOUBLE_EQ(catchTolerance(box, 500), 1.6);
}

TEST(ViewBox, FitsOfTheMainView) {
  // An empty drawing shows the work area grown by 10 % of its half extents.
  const Rect2d area = workAreaFromTravel(0, 1000, 0, 500);
  expectBox(initialUpdateBox(false, Rect2d(1, 1, 2, 2), area), -50, -25, 1050, 525);
  // A drawing of (nearly) no area too.
  expectBox(initialUpdateBox(true, Rect2d(1, 1, 2, 1.05), area), -50, -25, 1050, 525);
  expectBox(initialUpdateBox(true, Rect2d(0, 0, 100, 100), area), -5, -5, 105, 105);
  // A travel of no length becomes half a millimetre.
  expectBox(workAreaFromTravel(5, 5, 0, 0.05), 5, 0, 5.5, 0.5);

  Rect2d box(0, 0, 100, 100);
  EXPECT_FALSE(ensureVisibleBox(box, {100.0005, 50}));  // within 0.001: only a redraw
  EXPECT_TRUE(ensureVisibleBox(box, {150, -10}));
  expectBox(box, 0, -30, 170, 100);

  Rect2d kept(0, 0, 100, 100);
  EXPECT_FALSE(zoomExtentsBox(kept, Rect2d(3, 3, 3.000001, 3.000001)));
  expectBox(kept, 0, 0, 100, 100);
  EXPECT_TRUE(zoomExtentsBox(kept, Rect2d(0, 0, 10, 0)));  // a line: 0.01 high
  expectBox(kept, -1, -0.001, 11, 0.011);

  expectBox(fitToGraphsAndPointBox(Rect2d(0, 0, 0.1, 0.05), {7, 8}), 5.8, 6.8, 8.2, 9.2);
  expectBox(fitToGraphsAndPointBox(Rect2d(0, 0, 100, 100), {150, 50}), -15, -10, 165, 110);

  Rect2d z(0, 0, 100, 100);
  zoomBox(z, 0.4, {});
  expectBox(z, 20, 20, 80, 80);
  zoomBox(z, 1.0, Rect2d(0, 0, 50, 20));
  expectBox(z, -5, -2, 55, 22);
  zoomBox(z, 1.0, Rect2d(1, 1, 1.01, 1.01));  // too small after the margin: kept
  expectBox(z, -5, -2, 55, 22);
}

TEST(ViewBox, TheMainViewsLimitCoversTheDrawingAndTheWorkArea) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    Rect2d drawing, work;
    Rect2d limit;
  };
  const Case cases[] = {
      {"inside the canvas", Rect2d(0, 0, 1000, 500), Rect2d(0, 0, 600, 400), Rect2d(-7200, -3600, 7200, 3600)},
      // Grown by the fit's margin: 10 % of the extent on every side.
      {"10 m x 10 m drawing", Rect2d(0, 0, 10000, 10000), Rect2d(0, 0, 600, 400), Rect2d(-7200, -3600, 11000, 11000)},
      {"far drawing", Rect2d(40000, -30000, 50000, -20000), Rect2d(0, 0, 600, 400), Rect2d(-7200, -31000, 51000, 3600)},
      {"far work area", Rect2d(), Rect2d(-20000, 0, -10000, 1000), Rect2d(-21000, -3600, 7200, 3600)},
      {"not finite", Rect2d(0, 0, inf, 100), Rect2d(0, 0, 600, 400), Rect2d(-7200, -3600, 7200, 3600)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Rect2d limit = coveringLimitBox(c.drawing, c.work);
    expectBox(limit, c.limit.minX, c.limit.minY, c.limit.maxX, c.limit.maxY);
  }

  // The fit to a drawing larger than the canvas or far from it, and the wheel turned out from
  // inside it, both come to show the whole drawing.
  for (const Rect2d& drawing : {Rect2d(0, 0, 10000, 10000), Rect2d(40000, -30000, 50000, -20000)}) {
    SCOPED_TRACE(drawing.minX);
    const Rect2d limit = coveringLimitBox(drawing, Rect2d(0, 0, 600, 400));
    const auto holds = [&drawing](const Rect2d& b) {
      return b.minX <= drawing.minX && b.minY <= drawing.minY && b.maxX >= drawing.maxX && b.maxY >= drawing.maxY;
    };
    const ClientRect client{0, 0, 1000, 600};
    Rect2d box;
    ASSERT_TRUE(zoomExtentsBox(box, drawing));
    fitViewBox(box, limit, client.aspect());
    EXPECT_TRUE(holds(box));
    const Point2d middle = drawing.centre();
    box = Rect2d(middle.x - 100, middle.y - 60, middle.x + 100, middle.y + 60);
    int steps = 0;
    while (!holds(box) && steps < 100) {
      wheelZoom(box, limit, client, middle, -120);
      ++steps;
    }
    EXPECT_TRUE(holds(box));
    EXPECT_LT(steps, 100);
  }
}
