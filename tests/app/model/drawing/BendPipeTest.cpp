// The bend-pipe group: generation from its template, the member rules and its file record.
#include <gtest/gtest.h>

#include <cmath>

#include "app/core/SerialEng.h"
#include "app/model/drawing/GlyBendPipe.h"
#include "tests/app/model/drawing/ContourFixtures.h"
#include "tests/app/model/drawing/DrawingDump.h"
#include "tests/support/TestEnv.h"

namespace {

// The at() call throws for a missing member and the reference cast throws for another primitive
// type, so a wrong group layout fails the test instead of reading the wrong object. The result
// refers into the group and is valid only while its members stay.
const CEditableSegment& spokeOf(const CGlyBendPipe& g, size_t i) {
  return dynamic_cast<const CEditableSegment&>(*g.getMembers().at(i)->elements.front().primitive);
}

// The arguments are swapped on purpose: the angle runs from the Y axis towards +X, so (0, 1) gives
// 0, (1, 0) gives 90 and (-1, 1) gives -45.
double degreesFromY(const Point2d& v) { return std::atan2(v.x, v.y) / geo::kDegToRad; }

TEST(BendPipeTest, DefaultTemplate) {
  CGlyBendPipe g;
  g.setTemplate(BendPipeTemplate{});
  ASSERT_EQ(g.getMembers().size(), 8u);
  EXPECT_EQ(g.layer, 0);
  const double angles[] = {-45, -33.75, -11.25, 11.25, 33.75, 45};
  // About 1.0196. The inner spokes stand at the corners between straight pieces, so they reach
  // further out than the end spokes: their inner ends lie at 149 * k = 151.92 and their length is
  // 302 * k = 307.92 instead of 302.
  const double k = 1.0 / std::cos(11.25 * geo::kDegToRad);
  for (size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const CEditableSegment& s = spokeOf(g, i);
    const Point2d a = xyOf(s.start()), b = xyOf(s.end());
    EXPECT_NEAR(degreesFromY(b - a), angles[i], 1e-9);
    const bool end = i == 0 || i == 5;
    EXPECT_NEAR(distance2d(a, b), (451 - 149) * (end ? 1.0 : k), 1e-9);
    if (end) {
      // Shifted 10 mm outwards along the bend's end tangent, on layer 1.
      const double t0 = -45 * geo::kDegToRad;
      // With t0 at -45 degrees the first spoke moves by (-7.07, -7.07) and the last by (7.07,
      // -7.07). The first one therefore starts at (-112.43, 98.29) instead of (-105.36, 105.36),
      // and its direction and length stay the same.
      const Point2d shift = i == 0 ? Point2d{-10 * std::cos(t0), 10 * std::sin(t0)}
                                   : Point2d{10 * std::cos(t0), 10 * std::sin(t0)};
      const double t = angles[i] * geo::kDegToRad;
      EXPECT_NEAR(a.x, 149 * std::sin(t) + shift.x, 1e-9);
      EXPECT_NEAR(a.y, 149 * std::cos(t) + shift.y, 1e-9);
      EXPECT_EQ(g.getMembers()[i]->layer, 1);
    } else {
      EXPECT_NEAR(length2d(a), 149 * k, 1e-9);
      EXPECT_NEAR(length2d(b), 451 * k, 1e-9);
      EXPECT_EQ(g.getMembers()[i]->layer, 0);
    }
  }
  // The polylines run through the spokes' inner and outer ends.
  for (size_t p = 6; p < 8; ++p) {
    const auto& poly = dynamic_cast<const CEditableLwpoly&>(*g.getMembers()[p]->elements.front().primitive);
    ASSERT_EQ(poly.polyVertices().size(), 6u);
    EXPECT_FALSE(poly.isClosed());
    EXPECT_EQ(g.getMembers()[p]->layer, 1);
    for (size_t i = 0; i < 6; ++i) {
      // Member 6 is the inner polyline, through the spokes' starts, and member 7 the outer one,
      // through their ends, both in spoke order.
      const AxisPosition& end = p == 6 ? spokeOf(g, i).start() : spokeOf(g, i).end();
      EXPECT_NEAR(poly.polyVertices()[i].x, end.x, 1e-9);
      EXPECT_NEAR(poly.polyVertices()[i].y, end.y, 1e-9);
    }
  }
  // Bounds enclose every member, so the group is picked at a spoke.
  const Point2d mid = (xyOf(spokeOf(g, 2).start()) + xyOf(spokeOf(g, 2).end())) * 0.5;
  // The point is on an inner spoke, away from both polylines. The bend's centre, tested next, is
  // 149 from the nearest member and must miss.
  EXPECT_TRUE(g.hitTest(mid, 0.5));
  EXPECT_FALSE(g.hitTest({0, 0}, 0.5));
  // Starting from ones shows that pointAt really writes all six axes: the group answers with
  // zeros, not with a point on a member.
  AxisPosition p{1, 1, 1, 1, 1, 1};
  g.pointAt(p, 0.5);
  for (int axis = 0; axis < 6; ++axis) EXPECT_EQ(p.at(axis), 0.0);
}

TEST(BendPipeTest, ExtensionAndOrigin) {
  BendPipeTemplate t;
  // An extension this small counts as none: the end spokes keep their place on the arc and stay on
  // layer 0 like the inner ones.
  t.EndExtraLen = 0.099;
  CGlyBendPipe plain;
  plain.setTemplate(t);
  const double t0 = -45 * geo::kDegToRad;
  EXPECT_NEAR(spokeOf(plain, 0).start().x, 149 * std::sin(t0), 1e-9);
  EXPECT_EQ(plain.getMembers()[0]->layer, 0);
  EXPECT_EQ(plain.getMembers()[5]->layer, 0);

  t.origin = {100, 50, 5, 0, 0, 0};
  CGlyBendPipe moved;
  moved.setTemplate(t);
  // The moved group is compared with the plain one spoke by spoke, so only the effect of the
  // origin is tested: 100 in x, 50 in y and a height of 5.
  for (size_t i = 0; i < 6; ++i) {
    const CEditableSegment& a = spokeOf(plain, i);
    const CEditableSegment& b = spokeOf(moved, i);
    EXPECT_NEAR(b.start().x, a.start().x + 100, 1e-9);
    EXPECT_NEAR(b.end().y, a.end().y + 50, 1e-9);
    EXPECT_EQ(b.start().z, 5);
    EXPECT_EQ(b.end().z, 5);
  }
  EXPECT_NEAR(moved.bounds.minX, plain.bounds.minX + 100, 1e-9);
}

TEST(BendPipeTest, MembersAndRecord) {
  CGlyBendPipe g;
  g.setTemplate(BendPipeTemplate{});
  // An empty member list is refused and the group keeps the eight members it had.
  EXPECT_FALSE(g.setMembers({}));
  EXPECT_EQ(g.getMembers().size(), 8u);
  // In member order: the first end spoke, four inner spokes, the last end spoke, then the two
  // polylines. The mixed values matter, because a record holding one layer for the whole group
  // would lose them.
  const std::vector<int> generated{1, 0, 0, 0, 0, 1, 1, 1};
  ASSERT_EQ(g.getLayers(), generated);

  k7mtest::TempDir dir;
  // Each call writes the same file again, so the writer must be closed before the reader opens it.
  // Loading into a new group keeps anything from the saved object out of the result.
  auto roundTrip = [&](const CGlyBendPipe& from) {
    CSerialEng w;
    EXPECT_TRUE(w.openWrite(dir / "g.txt", false));
    from.save(w, 0);
    EXPECT_TRUE(w.closeWrite());
    CSerialEng r;
    EXPECT_TRUE(r.openRead(dir / "g.txt"));
    auto back = std::make_unique<CGlyBendPipe>();
    EXPECT_TRUE(back->load(r, 14, false));
    EXPECT_TRUE(r.closeRead());
    return back;
  };
  // Every member keeps its own layer through the record and through a copy.
  auto read = roundTrip(g);
  EXPECT_EQ(read->layer, 0);
  EXPECT_EQ(read->getLayers(), generated);
  auto copied = read->clone();
  EXPECT_EQ(copied->layer, 0);
  EXPECT_EQ(copied->getLayers(), generated);

  // Setting the group's layer overwrites the members' own layers, so the mix of 0 and 1 becomes
  // eight times 3.
  g.setLayer(3);
  auto back = roundTrip(g);
  ASSERT_EQ(back->getMembers().size(), 8u);
  EXPECT_EQ(back->layer, 3);
  EXPECT_EQ(back->getLayers(), std::vector<int>(8, 3));
  // Members are compared one at a time, so a difference is reported with the member's index.
  for (size_t i = 0; i < 8; ++i) {
    std::vector<std::string> a, b;
    drawdump::dumpContour(a, *g.getMembers()[i]);
    drawdump::dumpContour(b, *back->getMembers()[i]);
    std::string ta, tb;
    for (auto& l : a) ta += l + "\n";
    for (auto& l : b) tb += l + "\n";
    drawdump::expectSameDump(ta, tb, "member " + std::to_string(i));
  }
  EXPECT_NEAR(back->pathLength, g.pathLength, 1e-4);
  // The template is not stored: a loaded group has the default one.
  EXPECT_EQ(back->getTemplate().BendSectionNum, 4);
  auto copy = back->clone();
  EXPECT_EQ(copy->layer, 3);
  EXPECT_EQ(dynamic_cast<CGlyBendPipe&>(*copy).getMembers().size(), 8u);
}

}  // namespace
