// Motion path of contours: full builds, resuming and stepping, and the golden dumps that path
// planning reads. K7M_REWRITE_GOLDEN=1 rewrites tests/data/contours/ from the current code.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/AtomicFile.h"
#include "tests/app/model/drawing/ContourFixtures.h"
#include "tests/app/model/drawing/MotionDump.h"

using namespace fixtures;

namespace {

// Adds up the stored length fields instead of measuring between points, so the checks on it also
// cover the length each segment carries.
double total(const std::vector<PathSegment>& list) {
  double sum = 0;
  for (const PathSegment& s : list) sum += s.length;
  return sum;
}

std::vector<PathSegment> full(CGlyContour& c) {
  std::vector<PathSegment> out;
  c.buildMotionSegments(out, false);
  return out;
}

// A line ends at its second point and an arc at its own end position. A point segment has one
// position, which serves as its end; with no points at all the result is a default position.
AxisPosition segEnd(const PathSegment& s) {
  switch (s.segmentKind()) {
    case PathSegmentKind::Line: return s.points[1];
    case PathSegmentKind::Arc: return s.arc.endPos;
    default: return s.points.empty() ? AxisPosition{} : s.points[0];
  }
}

// Reads the first point unchecked, so a segment that is not an arc must hold at least one point.
AxisPosition segStart(const PathSegment& s) {
  return s.segmentKind() == PathSegmentKind::Arc ? s.arc.startPos : s.points[0];
}

// The start is a fraction of the contour's length, while the over-cut is in millimetres: on a side
// of 100, a start of 0.125 lies 50 mm along the first side.
std::unique_ptr<CGlyContour> squareWith(double side, double start, double overCut) {
  auto c = square(side);
  c->setStartFraction(start);
  c->setOverCut(overCut);
  return c;
}

// One line along x from the origin, so a point's x is also the distance travelled and x divided by
// the length is its position.
std::unique_ptr<CGlyContour> openLine(double length) {
  auto c = chain({});
  c->appendElement(seg(xy(0, 0), xy(length, 0)), true);
  return c;
}

}  // namespace

TEST(ContourMotion, FullPaths) {
  // Four sides of 100 mm give four segments. An over-cut adds a fifth, and a start inside a side
  // splits that side into a first and a last piece. An over-cut of -3 shortens the last side,
  // which runs down to (0, 0), so it stops at (0, 3).
  struct Case {
    const char* what;
    double start, overCut;
    size_t count;
    double length;
    AxisPosition end;
  } cases[] = {
      {"no over-cut", 0, 0, 4, 400, xy(0, 0)},
      {"over-cut 5", 0, 5, 5, 405, xy(5, 0)},
      {"over-cut -3", 0, -3, 4, 397, xy(0, 3)},
      {"dead band below", 0, -0.009, 4, 400, xy(0, 0)},
      {"dead band above", 0, 0.0009, 4, 400, xy(0, 0)},
      {"start inside a side", 0.125, 0, 5, 400, xy(50, 0)},
      {"start at a corner", 0.5, 0, 4, 400, xy(100, 100)},
  };
  for (const Case& k : cases) {
    auto c = squareWith(100, k.start, k.overCut);
    const std::vector<PathSegment> segs = full(*c);
    ASSERT_EQ(segs.size(), k.count) << k.what;
    EXPECT_NEAR(total(segs), k.length, 1e-9) << k.what;
    EXPECT_TRUE(isNearAxis(segEnd(segs.back()), k.end, 1e-9)) << k.what;
    EXPECT_TRUE(isNearAxis(segStart(segs.front()), c->startPoint, 1e-9)) << k.what;
    for (const PathSegment& s : segs) EXPECT_EQ(s.segmentKind(), PathSegmentKind::Line);
  }
  // The over-cut is a segment of its own here, not a lengthening of the last side.
  auto five = squareWith(100, 0, 5);
  EXPECT_NEAR(full(*five).back().length, 5, 1e-9);
  // An edit that opens the contour keeps the stored over-cut, but the open path runs none.
  five->elements.back().primitive->setEndPoint(xy(0, 1), false);
  // The end point was changed on the primitive itself, so the contour has to be updated before its
  // closed flag can be read.
  five->update();
  ASSERT_EQ(five->closed, 0);
  EXPECT_EQ(five->overCut, 5);
  const std::vector<PathSegment> opened = full(*five);
  // Four segments rather than five: the stored over-cut of 5 adds nothing while the contour is
  // open.
  ASSERT_EQ(opened.size(), 4u);
  EXPECT_TRUE(isNearAxis(segEnd(opened.back()), xy(0, 1), 1e-9));
  EXPECT_TRUE(five->overCutTrack().empty());

  // Start 0.99 and over-cut 5 on a 100 mm contour: through the chain's beginning to 0.04.
  auto wrap = squareWith(25, 0.99, 5);
  // The start is at 99 mm and the path covers 100 + 5 mm, so it ends at 204 mm, which is 4 mm past
  // the chain's beginning.
  const std::vector<PathSegment> w = full(*wrap);
  EXPECT_NEAR(total(w), 105, 1e-9);
  AxisPosition at04;
  wrap->pointAt(at04, 0.04);
  EXPECT_TRUE(isNearAxis(segEnd(w.back()), at04, 1e-9));

  // An over-cut ending in the start's element at or before the start still runs the whole turn
  // first; a negative one ending after the start in its element runs that stretch only.
  struct Turn {
    const char* what;
    std::function<std::unique_ptr<CGlyContour>()> make;
    // The expected length is the contour's length plus the over-cut, for example 290 + 10 + 25 =
    // 325, 400 + 400 = 800 and 400 - 390 = 10.
    double start, overCut, length;
  } turns[] = {
      {"circle of 100 mm", [] { return circle(100 / geo::kTwoPi); }, 0.99, 5, 105},
      {"closed polyline of 300 mm", rectanglePolyline, 0.97, 10, 310},
      {"elements 290 + 10", longAndShort, 280.0 / 300, 25, 325},
      {"square, over-cut of one turn", [] { return square(100); }, 0.97, 400, 800},
      {"square, stopping 10 mm after the start", [] { return square(100); }, 0.1, -390, 10},
      {"square, stopping short in the start's side", [] { return square(100); }, 0.3, -20, 380},
  };
  for (const Turn& k : turns) {
    auto c = k.make();
    ASSERT_EQ(c->closed, 1) << k.what;
    c->setStartFraction(k.start);
    c->setOverCut(k.overCut);
    const std::vector<PathSegment> segs = full(*c);
    ASSERT_FALSE(segs.empty()) << k.what;
    EXPECT_NEAR(total(segs), k.length, 1e-6) << k.what;
    EXPECT_TRUE(isNearAxis(segStart(segs.front()), c->startPoint, 1e-9)) << k.what;
    AxisPosition end, pathEnd;
    // fmod keeps the sign of its first argument, so 2 is added to make it positive first. For
    // start 0.1 and over-cut -390 on 400 mm: 0.1 - 0.975 + 2 = 1.125, which becomes 0.125, or 50
    // mm, 10 mm after the start at 40 mm.
    c->pointAt(end, std::fmod(k.start + k.overCut / c->pathLength + 2.0, 1.0));
    EXPECT_TRUE(isNearAxis(segEnd(segs.back()), end, 1e-9)) << k.what;
    // The end the contour reports must agree with the end of the segments it builds.
    c->getPathEnd(pathEnd);
    EXPECT_TRUE(isNearAxis(pathEnd, end, 1e-9)) << k.what;
  }

  // One point; neighbouring arcs of one circle merge.
  auto p = onePoint();
  const std::vector<PathSegment> ps = full(*p);
  ASSERT_EQ(ps.size(), 1u);
  EXPECT_EQ(ps[0].segmentKind(), PathSegmentKind::Point);
  EXPECT_EQ(ps[0].length, 0);
  // With a tolerance of zero, all six axes must come through unchanged.
  EXPECT_TRUE(isNearAxis(ps[0].points[0], {5, 6, 7, 8, 9, 10}, 0));
  auto halves = chain({});
  halves->appendElement(arc({0, 0}, 10, 0, geo::kPi, xy(10, 0), xy(-10, 0)), false);
  halves->appendElement(arc({0, 0}, 10, geo::kPi, geo::kTwoPi, xy(-10, 0), xy(10, 0)), true);
  ASSERT_EQ(halves->closed, 1);
  halves->setOverCut(2);
  const std::vector<PathSegment> h = full(*halves);
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0].segmentKind(), PathSegmentKind::Arc);
  // An over-cut of 2 mm on radius 10 is 0.2 rad. It joins the two half circles in one arc, whose
  // sweep is therefore more than a full turn and must not be reduced to one.
  EXPECT_NEAR(h[0].length, 20 * geo::kPi + 2, 1e-9);
  EXPECT_NEAR(h[0].arc.arc.sweep(), geo::kTwoPi + 0.2, 1e-9);

  // Without caching the cache stays as it was.
  auto sq = squareWith(10, 0, 0);
  std::vector<PathSegment> out;
  sq->buildMotionSegments(out, true);
  EXPECT_EQ(out.size(), 4u);
  EXPECT_TRUE(sq->motionSegments.empty());
}

TEST(ContourMotion, SteppingForwardAndBack) {
  auto c = openLine(25);
  std::vector<PathSegment> out;
  // A position of -2.0 marks the beginning of the path and 2.0 its end; between them it is a
  // fraction of the contour's length, so 10 mm of 25 gives 0.4. Mode 2 starts from the beginning
  // and -2 from the end, 1 and -1 step on forward or back, and 0 runs to the end.
  double pos = -2.0;
  c->buildPartialMotionSegments(out, pos, 10, 2);
  EXPECT_NEAR(total(out), 10, 1e-9);
  EXPECT_NEAR(pos, 0.4, 1e-12);
  c->buildPartialMotionSegments(out, pos, 10, 1);
  // The total is 10 and not 20 because a call replaces what the list held before.
  EXPECT_NEAR(total(out), 10, 1e-9);
  EXPECT_NEAR(out[0].points[0].x, 10, 1e-9);
  EXPECT_NEAR(pos, 0.8, 1e-12);
  c->buildPartialMotionSegments(out, pos, 10, 1);
  // Only 5 mm are left after 20 of 25. The position becomes the end marker 2.0, not 1.0, which is
  // why it is compared exactly.
  EXPECT_NEAR(total(out), 5, 1e-9);
  EXPECT_EQ(pos, 2.0);
  // Back from the end: the last 10 mm, reversed.
  c->buildPartialMotionSegments(out, pos, 10, -2);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_NEAR(out[0].points[0].x, 25, 1e-9);
  EXPECT_NEAR(out[0].points[1].x, 15, 1e-9);
  EXPECT_NEAR(pos, 0.6, 1e-12);
  c->buildPartialMotionSegments(out, pos, 10, -1);
  EXPECT_NEAR(pos, 0.2, 1e-12);
  // Less than 0.2 mm would be left: the step grows by 0.3 mm and reaches the beginning.
  c->buildPartialMotionSegments(out, pos, 4.9, -1);
  // The step from 5 mm would leave 0.1 mm. Grown to 5.2 mm it passes the beginning, so it is cut
  // off there and yields 5 mm.
  EXPECT_EQ(pos, -2.0);
  EXPECT_NEAR(total(out), 5, 1e-9);
  EXPECT_NEAR(out.back().points[1].x, 0, 1e-9);
  // Resume: from the position to the end.
  pos = 0.5;
  // Mode 0 does not stop after the given 10 mm: from 0.5 of 25 mm it runs the remaining 12.5.
  c->buildPartialMotionSegments(out, pos, 10, 0);
  EXPECT_NEAR(total(out), 12.5, 1e-9);
  EXPECT_EQ(pos, 2.0);
  // Refused inputs leave the position.
  pos = 0.5;
  c->buildPartialMotionSegments(out, pos, std::nan(""), 1);
  c->buildPartialMotionSegments(out, pos, 10, 7);
  c->buildPartialMotionSegments(out, pos, -1, 1);
  EXPECT_EQ(pos, 0.5);
  // The list still held the resumed path, so a refused call empties it although it leaves the
  // position alone.
  EXPECT_TRUE(out.empty());
}

TEST(ContourMotion, StepsOnClosedContours) {
  // Arcs: a step ends inside an arc and the next starts there.
  auto ci = circle(10);
  std::vector<PathSegment> out;
  double pos = -2.0;
  ci->buildPartialMotionSegments(out, pos, 10, 2);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].segmentKind(), PathSegmentKind::Arc);
  // On radius 10, a step of 10 mm is exactly 1 rad.
  EXPECT_NEAR(out[0].arc.arc.sweep(), 1.0, 1e-12);
  ci->buildPartialMotionSegments(out, pos, 10, 1);
  EXPECT_NEAR(out[0].arc.arc.startAngle, 1.0, 1e-12);
  EXPECT_NEAR(out[0].arc.startPos.x, 10 * std::cos(1.0), 1e-12);
  ci->buildPartialMotionSegments(out, pos, 5, -1);
  // A backward step swaps the direction of the arc: 5 mm is 0.5 rad, so it runs from angle 2.0
  // down to 1.5.
  EXPECT_NEAR(out[0].arc.arc.startAngle, 2.0, 1e-12);
  EXPECT_NEAR(out[0].arc.arc.endAngle, 1.5, 1e-12);
  EXPECT_NEAR(pos, 1.5 / geo::kTwoPi, 1e-12);

  // A step that reaches one full turn with an over-cut after it runs on to the path's end.
  auto sq = squareWith(25, 0, 5);
  pos = 0.8;
  sq->buildPartialMotionSegments(out, pos, 30, 1);
  EXPECT_EQ(pos, 2.0);
  // From 80 mm, 20 mm complete the turn and the over-cut adds 5, so the step yields 25 mm although
  // 30 were asked for.
  EXPECT_NEAR(total(out), 25, 1e-9);
  EXPECT_NEAR(segEnd(out.back()).x, 5, 1e-9);
  pos = 0.8;
  sq->buildPartialMotionSegments(out, pos, 10, 1);
  EXPECT_NEAR(pos, 0.9, 1e-12);
  // Without over-cut a step ending at the start reports the end.
  auto plain = squareWith(25, 0.5, 0);
  // Positions count from the chain's beginning, not from the path's start. With the start at 0.5,
  // position 0.25 is 25 mm before the end of the path.
  pos = 0.25;
  plain->buildPartialMotionSegments(out, pos, 25, 1);
  EXPECT_EQ(pos, 2.0);
  EXPECT_NEAR(total(out), 25, 1e-9);
  pos = 0.25;
  plain->buildPartialMotionSegments(out, pos, 10, 1);
  EXPECT_NEAR(pos, 0.35, 1e-12);

  // The cache follows every edit.
  auto e = squareWith(25, 0, 0);
  pos = 0.0;
  e->buildPartialMotionSegments(out, pos, 10, 1);
  EXPECT_FALSE(e->motionSegments.empty());
  // The edits pile up on one contour, so a later one also meets the start and over-cut set by
  // those before it.
  std::vector<std::function<void(CGlyContour&)>> edits = {
      [](CGlyContour& c) { c.translateXY({100, 0}); },
      [](CGlyContour& c) { c.setStartFraction(0.25); },
      [](CGlyContour& c) { c.setOverCut(2); },
      [](CGlyContour& c) { c.reverse(); },
      [](CGlyContour& c) { c.rotate({0, 0}, 1); },
      [](CGlyContour& c) { c.update(); },
  };
  for (auto& edit : edits) {
    pos = 0.0;
    // Fills the cache before the edit; without this an empty cache afterwards would prove nothing.
    e->buildPartialMotionSegments(out, pos, 1, 1);
    ASSERT_FALSE(e->motionSegments.empty());
    edit(*e);
    EXPECT_TRUE(e->motionSegments.empty());
    // The start is read back from the contour because an edit may have moved it, and the rebuilt
    // path must begin there.
    pos = e->startFraction;
    e->buildPartialMotionSegments(out, pos, 1, 1);
    EXPECT_TRUE(isNearAxis(segStart(out[0]), e->startPoint, 1e-9));
  }
}

// ---- Golden dumps ----

namespace {

struct Fixture {
  // Names both the dump's first line and its file, so a renamed fixture needs its golden file
  // written again.
  std::string name;
  std::function<std::unique_ptr<CGlyContour>()> make;
};

std::vector<Fixture> goldenFixtures() {
  return {
      {"square_oc0", [] { return squareWith(100, 0, 0); }},
      {"square_oc5", [] { return squareWith(100, 0, 5); }},
      {"square_ocm3", [] { return squareWith(100, 0, -3); }},
      {"square_oc0.0005", [] { return squareWith(100, 0, 0.0005); }},
      {"square_s0.99_oc5", [] { return squareWith(100, 0.99, 5); }},
      {"reversed_chain", [] { return reversedChain(); }},
      {"circle", [] {
         auto c = circle(20);
         c->setStartFraction(0.3);
         c->setOverCut(4);
         return c;
       }},
      // Over-cuts ending in the start's element before the start.
      {"circle_s0.99_oc5", [] {
         auto c = circle(100 / geo::kTwoPi);
         c->setStartFraction(0.99);
         c->setOverCut(5);
         return c;
       }},
      {"rect_polyline_s0.97_oc10", [] {
         auto c = rectanglePolyline();
         c->setStartFraction(0.97);
         c->setOverCut(10);
         return c;
       }},
      {"two_elements_s280_oc25", [] {
         // The start is 280 mm along the 290 mm element. The 25 mm over-cut ends at 305 mm, so 5
         // mm into that same element, before the start.
         auto c = longAndShort();
         c->setStartFraction(280.0 / 300);
         c->setOverCut(25);
         return c;
       }},
      {"bulge_polyline", [] { return bulgePolyline(); }},
      {"spline", [] { return spline(); }},
      {"changing_axes", [] { return changingAxes(); }},
      {"point", [] { return onePoint(); }},
  };
}

std::string header(const char* word, int mode, double before, double length, double after, size_t count) {
  std::string s = word;
  motiondump::num(s, mode);
  motiondump::num(s, before);
  motiondump::num(s, length);
  motiondump::num(s, after);
  motiondump::num(s, static_cast<double>(count));
  return s + "\n";
}

// The full path, a resume from half way, steps of 10 mm forward to the end and back to the
// beginning.
std::string dump(CGlyContour& c, const std::string& name) {
  std::string out = "contour " + name + "\n";
  std::vector<PathSegment> segs;
  c.buildMotionSegments(segs, false);
  out += "full " + std::to_string(segs.size()) + "\n";
  motiondump::appendSegments(out, segs);
  // The call changes the position in place, so the old value is kept first and the header can show
  // both.
  auto request = [&](int mode, double& pos, double len) {
    const double before = pos;
    c.buildPartialMotionSegments(segs, pos, len, mode);
    out += header("step", mode, before, len, pos, segs.size());
    motiondump::appendSegments(out, segs);
  };
  // Half a turn past the start, brought back below 1: a start of 0.99 gives 1.49 and then 0.49.
  double pos = c.startFraction + 0.5;
  if (pos >= 1) pos -= 1;
  request(0, pos, 10);
  pos = -2.0;
  // The limit of 60 keeps a position that never reaches its marker from looping for ever; 400 mm
  // take 40 steps. The markers can be compared exactly because they are set, not calculated.
  for (int i = 0; i < 60 && pos != 2.0; ++i) request(pos == -2.0 ? 2 : 1, pos, 10);
  for (int i = 0; i < 60 && pos != -2.0; ++i) request(pos == 2.0 ? -2 : -1, pos, 10);
  return out + "end\n";
}

std::filesystem::path goldenDir() { return std::filesystem::path(K7M_TEST_DATA_DIR) / "contours"; }

}  // namespace

TEST(ContourMotion, GoldenDumps) {
  const char* rewrite = std::getenv("K7M_REWRITE_GOLDEN");
  // The null test comes first because a string must not be built from the null pointer that getenv
  // returns for an unset variable.
  const bool write = rewrite && std::string(rewrite) == "1";
  for (const Fixture& f : goldenFixtures()) {
    auto c = f.make();
    const std::string text = dump(*c, f.name);
    const std::filesystem::path file = goldenDir() / (f.name + ".txt");
    if (write) {
      std::filesystem::create_directories(goldenDir());
      ASSERT_TRUE(platform::writeFileAtomic(file, text)) << file;
      continue;
    }
    std::ifstream in(file);
    ASSERT_TRUE(in) << file << " (K7M_REWRITE_GOLDEN=1 writes it)";
    std::istringstream got(text);
    std::string want, have;
    int line = 0;
    // The golden file drives the loop, so missing output fails inside it and surplus output is
    // caught after it.
    while (std::getline(in, want)) {
      ++line;
      ASSERT_TRUE(std::getline(got, have)) << f.name << ": output ends before line " << line;
      // This line carries a name rather than numbers, so it is compared as text and skips the
      // parsing.
      if (want.rfind("contour ", 0) == 0) {
        ASSERT_EQ(have, want);
        continue;
      }
      std::string w1, w2;
      std::vector<double> v1, v2;
      ASSERT_TRUE(motiondump::parseLine(want, w1, v1)) << f.name << ":" << line;
      ASSERT_TRUE(motiondump::parseLine(have, w2, v2)) << f.name << ":" << line;
      ASSERT_EQ(w1, w2) << f.name << ":" << line;
      // Equal counts are required before the loop below indexes both lists with one counter.
      ASSERT_EQ(v1.size(), v2.size()) << f.name << ":" << line;
      // Within 1e-9 beyond the nine digits written.
      for (size_t i = 0; i < v1.size(); ++i) {
        // The relative part covers the rounding of the written digits: a value of 400 may differ
        // by about 2.4e-6, one near zero by 1e-9.
        ASSERT_NEAR(v2[i], v1[i], 1e-9 + 6e-9 * std::fabs(v1[i])) << f.name << ":" << line << " value " << i;
      }
    }
    EXPECT_FALSE(std::getline(got, have)) << f.name << ": more output than the file holds";
  }
}
