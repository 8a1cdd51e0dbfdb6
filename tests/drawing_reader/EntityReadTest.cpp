// Reading each entity kind from a file: the groups each reader takes, the records it declines,
// entities seen from below (extrusion -Z), and counts that do not match the data.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "DxfTestSupport.h"

using namespace dxftest;
using namespace DxfParse;

namespace {

constexpr double kPi = 3.14159265358979323846;
// Tighter than in the entity model tests, because the values here pass through a unit conversion
// or a single mirror at most.
constexpr double kTol = 1e-12;

class DxfEntityRead : public DxfFilesTest {
 protected:
  // Reads a file whose ENTITIES section holds `entities`; expects code `code`.
  Reader read(const Groups& entities, int code = 0) {
    // The layer table puts "0" at index 0 and "L1" at index 1, the numbers that the layer checks
    // expect. Each call writes over the same file, so an earlier text is gone after the next read.
    Reader r = parsePath(writeFile("entities.dxf", dxfFile(entities, layerTable({"0", "L1"}))));
    // A wrong code is recorded but the Reader is still returned, so the checks that follow show
    // what was read as well.
    EXPECT_EQ(r->getErrorCode(), code);
    return r;
  }

  template <class T>
  const T& only(const Reader& r) {
    // The reference returned points at an entity obtained from the reader, so the caller keeps the
    // Reader in a variable for as long as it uses the result.
    const auto list = r->getEntities();
    EXPECT_EQ(list.size(), 1u);
    // Stands in when the list or the class is wrong, so that a failing test goes on with default
    // values instead of a null reference. It must be static, since a reference to it is returned.
    static T none;
    if (list.size() != 1) return none;
    const T* e = entityAs<T>(list[0]);
    EXPECT_NE(e, nullptr);
    return e ? *e : none;
  }
};

// The angles, groups 50 and 51, sit at positions 8 and 9, and the angle test replaces them by
// index. Groups added before them would break that test.
const Groups kArc = {{0, "ARC"}, {8, "L1"}, {100, "AcDbCircle"}, {10, "1"},  {20, "2"},
                     {30, "0"},  {40, "3"},  {100, "AcDbArc"},    {50, "30"}, {51, "120"}};

TEST_F(DxfEntityRead, EveryKindFromItsGroups) {
  // One record for each kind, in the order of the kind numbers, so entity k must have kind k + 1.
  // Several records carry groups that no check below looks at, such as 5, 100 and 39, which must
  // not disturb the values around them.
  const Groups all =
      Groups{{0, "POINT"}, {5, "A1"}, {100, "AcDbEntity"}, {8, "L1"}, {100, "AcDbPoint"}, {10, "1.5"}, {20, "-2"}, {30, "9"}} +
      Groups{{0, "XLINE"}, {8, "0"}, {10, "1"}, {20, "2"}, {30, "0"}, {11, "0.6"}, {21, "0.8"}, {31, "0"}} +
      Groups{{0, "RAY"}, {8, "0"}, {10, "3"}, {20, "4"}, {30, "0"}, {11, "0"}, {21, "-1"}, {31, "0"}} +
      line(1, 2, 3, 4, "L1") +
      Groups{{0, "CIRCLE"}, {8, "0"}, {39, "5"}, {10, "4"}, {20, "5"}, {30, "0"}, {40, "6"}, {210, "0"}, {220, "0"}, {230, "1"}} +
      kArc +
      Groups{{0, "ELLIPSE"}, {8, "0"}, {10, "1"}, {20, "1"}, {30, "0"}, {11, "2"}, {21, "0"}, {31, "0"}, {40, "0.5"},
             {41, "0.25"}, {42, "3.0"}} +
      Groups{{0, "SPLINE"}, {8, "0"}, {70, "8"}, {71, "2"}, {72, "6"}, {73, "3"}, {74, "2"}, {42, "1e-7"}, {43, "1e-7"},
             {40, "0"}, {40, "0"}, {40, "0"}, {40, "1"}, {40, "1"}, {40, "1"},
             {10, "0"}, {20, "0"}, {30, "0"}, {41, "1"}, {10, "1"}, {20, "2"}, {30, "0"}, {10, "2"}, {20, "0"}, {30, "0"},
             {11, "0"}, {21, "0"}, {31, "0"}, {11, "2"}, {21, "0"}, {31, "0"}, {12, "1"}, {22, "0"}} +
      Groups{{0, "LWPOLYLINE"}, {8, "0"}, {90, "3"}, {70, "1"}, {43, "0"}, {10, "0"}, {20, "0"}, {10, "5"}, {20, "0"},
             {42, "0.5"}, {10, "5"}, {20, "5"}} +
      Groups{{0, "TEXT"}, {8, "0"}, {10, "1"}, {20, "2"}, {30, "0"}, {40, "3.5"}, {1, "Hello"}, {50, "45"}, {41, "0.8"},
             {51, "10"}, {7, "Std"}, {71, "2"}, {72, "1"}, {11, "0"}, {21, "0"}, {73, "3"}} +
      Groups{{0, "MTEXT"}, {8, "0"}, {10, "5"}, {20, "6"}, {30, "0"}, {40, "2"}, {41, "50"}, {71, "5"}, {72, "3"},
             {1, "Line\\Ptwo"}, {7, "Std"}, {11, "0"}, {21, "1"}, {42, "9"}, {43, "4"}, {44, "1.5"}, {50, "0.5"}, {73, "2"}} +
      Groups{{0, "3DFACE"}, {8, "0"}, {10, "0"}, {20, "0"}, {30, "1"}, {11, "1"}, {21, "0"}, {31, "1"}, {12, "1"},
             {22, "1"}, {32, "1"}, {13, "0"}, {23, "1"}, {33, "2"}, {70, "5"}} +
      Groups{{0, "SOLID"}, {8, "0"}, {10, "0"}, {20, "0"}, {30, "0"}, {11, "2"}, {21, "0"}, {31, "0"}, {12, "0"},
             {22, "2"}, {32, "0"}, {13, "2"}, {23, "2"}, {33, "0"}, {39, "1.5"}, {210, "0"}, {220, "0"}, {230, "1"}} +
      Groups{{0, "TRACE"}, {8, "0"}, {10, "1"}, {20, "1"}, {30, "0"}, {11, "2"}, {21, "1"}, {31, "0"}, {12, "1"},
             {22, "2"}, {32, "0"}, {13, "2"}, {23, "2"}, {33, "0"}} +
      Groups{{0, "POLYLINE"}, {8, "0"}, {66, "1"}, {10, "0"}, {20, "0"}, {30, "0"}, {70, "3"},
             {0, "VERTEX"}, {8, "0"}, {10, "1"}, {20, "1"}, {30, "0"}, {42, "-0.25"},
             {0, "VERTEX"}, {8, "0"}, {10, "2"}, {20, "1"}, {30, "0"},
             {0, "SEQEND"}, {8, "0"}};
  Reader r = read(all);
  const auto list = r->getEntities();
  // This has to be an ASSERT: the lines below index the list up to 14, and the casts rely on each
  // kind being in its place.
  ASSERT_EQ(list.size(), 15u);
  for (int k = 0; k < 15; ++k) EXPECT_EQ(list[k]->kind, k + 1) << "entity " << k;

  const auto* p = entityAs<CDxfPoint2d>(list[0]);
  EXPECT_EQ(p->x, 1.5);
  EXPECT_EQ(p->y, -2);
  // The layer is held as its index in the layer table, where "L1" comes second.
  EXPECT_EQ(p->layer, 1);
  const auto* xl = entityAs<CDxfXLine2d>(list[1]);
  EXPECT_EQ(xl->dirY, 0.8);
  const auto* ray = entityAs<CDxfRayLine2d>(list[2]);
  EXPECT_EQ(ray->baseX, 3);
  EXPECT_EQ(ray->dirY, -1);
  const auto* seg = entityAs<CDxfSegment2d>(list[3]);
  EXPECT_EQ(seg->x2, 3);
  EXPECT_EQ(seg->layer, 1);
  const auto* c = entityAs<CDxfCircle2d>(list[4]);
  EXPECT_EQ(c->cx, 4);
  EXPECT_EQ(c->radius, 6);
  const auto* a = entityAs<CDxfArc2d>(list[5]);
  EXPECT_EQ(a->radius, 3);
  // Arc angles are degrees in the file and radians in the entity: 30 becomes pi/6 and 120 becomes
  // 2pi/3. The ellipse parameters below are radians already and are taken as they stand.
  EXPECT_NEAR(a->startAngle, kPi / 6, kTol);
  EXPECT_NEAR(a->endAngle, 2 * kPi / 3, kTol);
  const auto* el = entityAs<CDxfEllipseArc2d>(list[6]);
  EXPECT_EQ(el->majorX, 2);
  EXPECT_EQ(el->ratio, 0.5);
  EXPECT_EQ(el->startParam, 0.25);
  EXPECT_EQ(el->endParam, 3.0);
  const auto* sp = entityAs<CDxfNubrs2d>(list[7]);
  EXPECT_EQ(sp->flags, 8);
  EXPECT_EQ(sp->degree, 2);
  // Knots come from group 40 alone; the tolerances in 42 and 43 must not slip in among them.
  EXPECT_EQ(sp->knots, (std::vector<double>{0, 0, 0, 1, 1, 1}));
  ASSERT_EQ(sp->controlPoints.size(), 3u);
  // The single weight, group 41, stands between the first and the second control point and must
  // not shift the points after it.
  EXPECT_EQ(sp->controlPoints[1].y, 2);
  ASSERT_EQ(sp->fitPoints.size(), 2u);
  EXPECT_EQ(sp->fitPoints[1].x, 2);
  EXPECT_EQ(sp->startTangentX, 1) << "tangents are not read";
  const auto* lw = entityAs<CDxfLWPloyLine2d>(list[8]);
  EXPECT_EQ(lw->flags, 1);
  ASSERT_EQ(lw->vertices.size(), 3u);
  EXPECT_EQ(lw->vertices[0].bulge, 0);
  // Group 42 follows the coordinates of the vertex it belongs to, so the 0.5 after the second
  // point goes to index 1 and its neighbours keep 0.
  EXPECT_EQ(lw->vertices[1].bulge, 0.5);
  EXPECT_EQ(lw->vertices[2].bulge, 0);
  EXPECT_EQ(lw->vertices[2].y, 5);
  const auto* t = entityAs<CDxfText>(list[9]);
  EXPECT_EQ(t->text, "Hello");
  EXPECT_EQ(t->height, 3.5);
  // Text rotation stays in degrees, as in the file, unlike the angles of an arc.
  EXPECT_EQ(t->rotation, 45);
  EXPECT_EQ(t->widthFactor, 0.8);
  EXPECT_EQ(t->obliqueAngle, 10);
  EXPECT_EQ(t->styleName, "Std");
  EXPECT_EQ(t->generationFlags, 2);
  EXPECT_EQ(t->hJustify, 1);
  EXPECT_EQ(t->vJustify, 3);
  const auto* m = entityAs<CDxfMText>(list[10]);
  // The paragraph mark stays in the text as a backslash and a P; the reader does not turn it into
  // a line break.
  EXPECT_EQ(m->text, "Line\\Ptwo");
  EXPECT_EQ(m->referenceWidth, 50);
  EXPECT_EQ(m->attachmentPoint, 5);
  EXPECT_EQ(m->drawingDirection, 3);
  EXPECT_EQ(m->xAxisY, 1);
  EXPECT_EQ(m->horizontalWidth, 9);
  EXPECT_EQ(m->verticalHeight, 4);
  EXPECT_EQ(m->lineSpacingFactor, 1.5);
  EXPECT_EQ(m->rotation, 0.5);
  EXPECT_EQ(m->lineSpacingStyle, 2);
  const auto* f = entityAs<CDxf3DFace>(list[11]);
  EXPECT_EQ(f->corners[3].z, 2);
  EXPECT_EQ(f->invisibleEdges, 5);
  const auto* s = entityAs<CDxfSolid>(list[12]);
  EXPECT_EQ(s->corners[3].x, 2);
  EXPECT_EQ(s->thickness, 1.5);
  EXPECT_EQ(s->extrusionZ, 1);
  const auto* tr = entityAs<CDxfTrace>(list[13]);
  EXPECT_EQ(tr->corners[1].x, 2);
  const auto* pl = entityAs<CDxfPloyLine2d>(list[14]);
  // The file has 70 = 3, which is bits 1 and 2, and 3 & 1 leaves 1.
  EXPECT_EQ(pl->flags, 1) << "only the closed bit is kept";
  // Two vertices and not three: the point 0, 0 in the POLYLINE record itself does not count as a
  // vertex.
  ASSERT_EQ(pl->vertices.size(), 2u);
  EXPECT_EQ(pl->vertices[0].bulge, -0.25);
  EXPECT_EQ(pl->vertices[1].x, 2);
}

TEST_F(DxfEntityRead, ArcAnglesWrapCounterClockwise) {
  // An end below the start is raised by full turns until it is not: 350..10 ends at 370, and
  // 400..10 needs two turns, 370 and then 730. Equal angles stay an empty sweep, and a start such
  // as -30 or 400 is kept as it is.
  struct Case {
    const char *start, *end;
    double wantStart, wantEnd;
  } cases[] = {{"350", "10", 350 * kPi / 180, 370 * kPi / 180},
               {"0", "360", 0, 2 * kPi},
               {"90", "90", kPi / 2, kPi / 2},
               {"-30", "30", -kPi / 6, kPi / 6},
               {"400", "10", 400 * kPi / 180, 730 * kPi / 180}};
  for (const auto& c : cases) {
    Groups arc = kArc;
    // Positions 8 and 9 of the copied record are the groups 50 and 51.
    arc[8].second = c.start;
    arc[9].second = c.end;
    Reader r = read(arc);
    const auto& a = only<CDxfArc2d>(r);
    EXPECT_NEAR(a.startAngle, c.wantStart, 1e-12) << c.start << ".." << c.end;
    EXPECT_NEAR(a.endAngle, c.wantEnd, 1e-12) << c.start << ".." << c.end;
  }
}

TEST_F(DxfEntityRead, EntitiesSeenFromBelowAreMirroredInX) {
  // With the extrusion (0, 0, -1) the entity's own x axis points along the world's -X while y
  // stays the same, so a point (4, 5) lies at (-4, 5) in the world.
  const Groups below = {{210, "0"}, {220, "0"}, {230, "-1"}};
  {
    Reader r = read(Groups{{0, "CIRCLE"}, {8, "0"}, {10, "4"}, {20, "5"}, {40, "1"}} + below);
    const auto& c = only<CDxfCircle2d>(r);
    EXPECT_EQ(c.cx, -4);
    EXPECT_EQ(c.cy, 5);
  }
  {
    // OCS arc 0..90 centred at (1, 2) is the WCS arc 90..180 centred at (-1, 2).
    Reader r = read(Groups{{0, "ARC"}, {8, "0"}, {10, "1"}, {20, "2"}, {40, "3"}} + below +
                    Groups{{50, "0"}, {51, "90"}});
    const auto& a = only<CDxfArc2d>(r);
    EXPECT_EQ(a.cx, -1);
    EXPECT_NEAR(a.startAngle, kPi / 2, kTol);
    EXPECT_NEAR(a.endAngle, kPi, kTol);
  }
  {
    // Here 230 stands alone, without 210 and 220. The angles 300..30 first become 300..390, and
    // the mirror gives -210..-120. The start is then brought into the range above -180 up to 180,
    // so the arc is 150..240 with its sweep of 90 kept.
    Reader r = read(Groups{{0, "ARC"}, {8, "0"}, {10, "0"}, {20, "0"}, {40, "1"}, {230, "-1"}, {50, "300"}, {51, "30"}});
    const auto& a = only<CDxfArc2d>(r);
    EXPECT_GT(a.startAngle, -kPi);
    EXPECT_LE(a.startAngle, kPi);
    EXPECT_NEAR(a.endAngle - a.startAngle, kPi / 2, kTol);
    EXPECT_NEAR(std::cos(a.startAngle), std::cos(kPi - kPi / 6), kTol);
  }
  {
    Reader r = read(Groups{{0, "ELLIPSE"}, {8, "0"}, {10, "1"}, {20, "1"}, {11, "2"}, {21, "0"}} + below +
                    Groups{{40, "0.5"}, {41, "0.5"}, {42, "2"}});
    const auto& e = only<CDxfEllipseArc2d>(r);
    EXPECT_EQ(e.cx, 1) << "ellipse points are world coordinates";
    // The opposite normal reverses the direction of the parameter, so t becomes 2pi - t and the
    // ends swap: 0.5..2 turns into 2pi - 2..2pi - 0.5, which is still rising.
    EXPECT_NEAR(e.startParam, 2 * kPi - 2, kTol);
    EXPECT_NEAR(e.endParam, 2 * kPi - 0.5, kTol);
  }
  {
    // Without extrusion groups an ellipse keeps its parameters.
    Reader r = read(Groups{{0, "ELLIPSE"}, {8, "0"}, {10, "1"}, {20, "1"}, {11, "2"}, {21, "0"}, {40, "0.5"},
                           {41, "0.5"}, {42, "2"}});
    const auto& e = only<CDxfEllipseArc2d>(r);
    EXPECT_EQ(e.startParam, 0.5);
    EXPECT_EQ(e.endParam, 2);
  }
  {
    // The extrusion comes after the vertices in this record, so the mirror must also reach points
    // that were read before it.
    Reader r = read(Groups{{0, "LWPOLYLINE"}, {8, "0"}, {90, "2"}, {70, "0"}, {10, "1"}, {20, "2"}, {42, "0.5"},
                           {10, "3"}, {20, "4"}} + below);
    const auto& lw = only<CDxfLWPloyLine2d>(r);
    ASSERT_EQ(lw.vertices.size(), 2u);
    EXPECT_EQ(lw.vertices[0].x, -1);
    EXPECT_EQ(lw.vertices[0].y, 2);
    // Mirroring x alone would bend the arc to the wrong side of its chord, so the bulge changes
    // sign too.
    EXPECT_EQ(lw.vertices[0].bulge, -0.5);
    EXPECT_EQ(lw.vertices[1].x, -3);
  }
  {
    // Here the extrusion belongs to the POLYLINE record, ahead of its vertices, and has to be
    // applied to the VERTEX records that follow.
    Reader r = read(Groups{{0, "POLYLINE"}, {8, "0"}, {66, "1"}, {70, "1"}} + below +
                    Groups{{0, "VERTEX"}, {8, "0"}, {10, "1"}, {20, "2"}, {42, "1"}, {0, "VERTEX"}, {8, "0"},
                           {10, "3"}, {20, "4"}, {0, "SEQEND"}});
    const auto& pl = only<CDxfPloyLine2d>(r);
    ASSERT_EQ(pl.vertices.size(), 2u);
    EXPECT_EQ(pl.vertices[0].x, -1);
    EXPECT_EQ(pl.vertices[0].bulge, -1);
    EXPECT_EQ(pl.vertices[1].x, -3);
  }
}

TEST_F(DxfEntityRead, RecordsThatAreDeclined) {
  // No group 8 before the next entity, paper space, an INSERT without a block name, and a
  // lower-case name: each is dropped and the next entity is read.
  const Groups noLayer = {{0, "LINE"}, {10, "0"}, {20, "0"}, {11, "1"}, {21, "1"}};
  const Groups paper = {{0, "LINE"}, {67, "1"}, {8, "0"}, {10, "0"}, {20, "0"}, {11, "1"}, {21, "1"}};
  // Group 67 with the value 0 means model space, so the value decides and not the mere presence of
  // the group.
  const Groups model = {{0, "POINT"}, {67, "0"}, {8, "0"}, {10, "7"}, {20, "7"}};
  const Groups lower = {{0, "line"}, {8, "0"}, {10, "0"}, {20, "0"}, {11, "1"}, {21, "1"}};
  const Groups noName = {{0, "INSERT"}, {8, "0"}, {10, "0"}, {20, "0"}};
  // The points have x values of 1, 7 and 2, so the checks show which records survived and that
  // their order was kept.
  Reader r = read(noLayer + point(1, 1) + paper + model + lower + noName + point(2, 2));
  const auto list = r->getEntities();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(entityAs<CDxfPoint2d>(list[0])->x, 1);
  EXPECT_EQ(entityAs<CDxfPoint2d>(list[1])->x, 7);
  EXPECT_EQ(entityAs<CDxfPoint2d>(list[2])->x, 2);
}

TEST_F(DxfEntityRead, MissingRequiredGroupsAreDamage) {
  // Each record stops short of something the reader needs: the point has no 20, the line no 21,
  // the circle no radius, the arc no 51, the ellipse no 42, the LWPOLYLINE no 90, the text no
  // height, the MTEXT no group 1 and the face no further corners. The spline announces 8 knots and
  // has one.
  const Groups cases[] = {
      {{0, "POINT"}, {8, "0"}, {10, "1"}},
      {{0, "LINE"}, {8, "0"}, {10, "1"}, {20, "1"}, {11, "1"}},
      {{0, "CIRCLE"}, {8, "0"}, {10, "1"}, {20, "1"}},
      {{0, "ARC"}, {8, "0"}, {10, "1"}, {20, "1"}, {40, "1"}, {50, "1"}},
      {{0, "ELLIPSE"}, {8, "0"}, {10, "1"}, {20, "1"}, {11, "1"}, {21, "1"}, {40, "1"}, {41, "0"}},
      {{0, "LWPOLYLINE"}, {8, "0"}, {70, "0"}, {10, "1"}, {20, "1"}},
      {{0, "TEXT"}, {8, "0"}, {10, "1"}, {20, "1"}, {1, "no height"}},
      {{0, "MTEXT"}, {8, "0"}, {10, "1"}, {20, "1"}, {40, "1"}, {71, "1"}},
      {{0, "3DFACE"}, {8, "0"}, {10, "1"}, {20, "1"}, {30, "1"}},
      {{0, "SPLINE"}, {8, "0"}, {70, "0"}, {71, "3"}, {72, "8"}, {73, "4"}, {40, "0"}},
  };
  for (const auto& c : cases) {
    // The point after the record has groups 10 and 20 of its own, which must not fill the gap in
    // the damaged one.
    Reader r = read(c + point(0, 0), DxfErrDamaged);
    // Damage gives up the whole read: the intact point behind the damaged record is not returned
    // either.
    EXPECT_TRUE(r->getEntities().empty()) << c[0].second;
  }
}

TEST_F(DxfEntityRead, SplineCountsBoundTheLoopsOnly) {
  // The group after 73 may already be the first knot.
  {
    // Group 74 is left out, so the first 40 follows 73 directly. A reader that took the next group
    // for the fit point count would lose a knot and find seven instead of eight.
    Reader r = read(Groups{{0, "SPLINE"}, {8, "0"}, {70, "0"}, {71, "3"}, {72, "8"}, {73, "4"}, {40, "0.5"},
                           {40, "0.5"}, {40, "0.5"}, {40, "0.5"}, {40, "2"}, {40, "2"}, {40, "2"}, {40, "2"},
                           {10, "0"}, {20, "0"}, {10, "1"}, {20, "1"}, {10, "2"}, {20, "1"}, {10, "3"}, {20, "0"}});
    const auto& s = only<CDxfNubrs2d>(r);
    ASSERT_EQ(s.knots.size(), 8u);
    EXPECT_EQ(s.knots[0], 0.5);
    EXPECT_EQ(s.knots[7], 2);
    EXPECT_EQ(s.controlPoints.size(), 4u);
    EXPECT_TRUE(s.fitPoints.empty());
  }
  // Counts larger than the data: the record ends first (error 3), nothing is allocated ahead.
  for (const char* huge : {"2147483647", "99999999999999"}) {
    // Each count is made too large in turn while the other two fit the data. The second value is
    // beyond 32 bits and must end in the same error as the first, not in a small or negative
    // count.
    for (int which : {72, 73, 74}) {
      Groups g{{0, "SPLINE"}, {8, "0"}, {70, "0"}, {71, "1"}, {72, "2"}, {73, "2"}, {74, "0"},
               {40, "0"}, {40, "1"}, {10, "0"}, {20, "0"}, {10, "1"}, {20, "1"}};
      for (auto& [code, value] : g)
        if (code == which) value = huge;
      // The returned Reader is dropped at once, since read() has already checked the error code.
      read(g + point(0, 0), DxfErrDamaged);
    }
  }
  // Negative counts read nothing.
  Reader neg = read(Groups{{0, "SPLINE"}, {8, "0"}, {70, "0"}, {71, "3"}, {72, "-4"}, {73, "-1"}, {74, "-9"}});
  const auto& s = only<CDxfNubrs2d>(neg);
  EXPECT_TRUE(s.knots.empty());
  EXPECT_TRUE(s.controlPoints.empty());
  // A HELIX is read as a spline.
  Reader helix = read(Groups{{0, "HELIX"}, {8, "0"}, {100, "AcDbSpline"}, {70, "0"}, {71, "1"}, {72, "4"}, {73, "2"},
                             {40, "0"}, {40, "0"}, {40, "1"}, {40, "1"}, {10, "0"}, {20, "0"}, {10, "1"}, {20, "1"},
                             {100, "AcDbHelix"}, {90, "29"}, {91, "63"}, {10, "0"}, {20, "0"}, {40, "1"}});
  // The HELIX part has its own 10, 20 and 40 after the spline data. The count of 2 in group 73
  // ends the control points before them.
  EXPECT_EQ(only<CDxfNubrs2d>(helix).controlPoints.size(), 2u);
}

TEST_F(DxfEntityRead, PolylineVertexCountsAndEnds) {
  // The LWPOLYLINE count only reserves room: the vertices present are read whatever it says.
  for (const char* count : {"2147483647", "-3", "0", "1"}) {
    // Each group 20 completes a vertex, so the record holds (1, 1), (1, 2) and (3, 3), and the 0.3
    // belongs to the second. None of the counts tried is 3.
    Reader r = read(Groups{{0, "LWPOLYLINE"}, {8, "0"}, {90, count}, {70, "0"}, {10, "1"}, {20, "1"}, {20, "2"},
                           {42, "0.3"}, {10, "3"}, {20, "3"}});
    const auto& lw = only<CDxfLWPloyLine2d>(r);
    ASSERT_EQ(lw.vertices.size(), 3u) << count;
    EXPECT_EQ(lw.vertices[1].x, 1) << "a vertex without its own x takes the previous one";
    EXPECT_EQ(lw.vertices[1].bulge, 0.3);
  }
  // Group 70 is optional: without it the flags are 0 (open), with it they are read.
  {
    // The first polyline has no 70 and the next one has 70 = 1. A search that ran past the end of
    // the record would mark the first as closed.
    Reader r = read(Groups{{0, "LWPOLYLINE"}, {8, "0"}, {90, "2"}, {10, "1"}, {20, "1"}, {10, "4"}, {20, "5"}} +
                    Groups{{0, "LWPOLYLINE"}, {8, "0"}, {90, "2"}, {70, "1"}, {10, "0"}, {20, "0"}, {10, "2"}, {20, "0"}} +
                    point(9, 9));
    const auto list = r->getEntities();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(entityAs<CDxfLWPloyLine2d>(list[0])->flags, 0);
    EXPECT_EQ(entityAs<CDxfLWPloyLine2d>(list[0])->vertices.size(), 2u);
    EXPECT_EQ(entityAs<CDxfLWPloyLine2d>(list[1])->flags, 1);
    // The point behind both polylines shows that the reader stopped at the right record each time.
    EXPECT_EQ(entityAs<CDxfPoint2d>(list[2])->x, 9);
  }
  // A POLYLINE ends at whatever entity follows its vertices; vertices need two of 10, 20, 42.
  Reader r = read(Groups{{0, "POLYLINE"}, {8, "0"}, {70, "0"}, {0, "VERTEX"}, {8, "0"}, {10, "1"}, {20, "1"},
                         {0, "VERTEX"}, {8, "0"}, {10, "9"}, {0, "VERTEX"}, {8, "0"}, {20, "5"}, {42, "1"}} +
                  line(0, 0, 2, 2));
  const auto list = r->getEntities();
  ASSERT_EQ(list.size(), 2u);
  const auto* pl = entityAs<CDxfPloyLine2d>(list[0]);
  // The second VERTEX has only a 10 and is dropped, so the vertex at index 1 is the third record.
  ASSERT_EQ(pl->vertices.size(), 2u);
  // A missing x is 0 here; it is carried over neither from the vertex before nor from the dropped
  // one, unlike in an LWPOLYLINE.
  EXPECT_EQ(pl->vertices[1].x, 0);
  EXPECT_EQ(pl->vertices[1].y, 5);
  // The LINE that ends the vertex list must still be read as an entity of its own and not be used
  // up by the POLYLINE.
  EXPECT_EQ(entityAs<CDxfSegment2d>(list[1])->x2, 2);
}

TEST_F(DxfEntityRead, MTextPiecesAndDefaults) {
  // Chunks before group 1 come first, in order; chunks after it are appended.
  Reader r = read(Groups{{0, "MTEXT"}, {8, "0"}, {10, "1"}, {20, "2"}, {40, "2.5"}, {71, "1"}, {3, "first "},
                         {3, "second "}, {1, "last"}, {3, " more"}});
  const auto& m = only<CDxfMText>(r);
  // The pieces are joined exactly as they stand, with their own spaces and nothing added between
  // them.
  EXPECT_EQ(m.text, "first second last more");
  EXPECT_EQ(m.referenceWidth, 0) << "group 41 left out";
  EXPECT_EQ(m.drawingDirection, 1) << "group 72 left out";
  // The data of an embedded object (after group 101) are not the text's.
  Reader cols = read(Groups{{0, "MTEXT"}, {8, "0"}, {10, "1"}, {20, "2"}, {40, "2.5"}, {41, "30"}, {71, "1"},
                            {1, "columns"}, {101, "Embedded Object"}, {70, "1"}, {10, "1"}, {20, "0"}, {11, "9"},
                            {21, "9"}, {40, "30"}, {71, "2"}, {72, "3"}});
  // Had the groups after 101 been taken, y would be 0, the attachment point 2 and the x axis 9, so
  // each check below guards against one of them.
  const auto& c = only<CDxfMText>(cols);
  EXPECT_EQ(c.x, 1);
  EXPECT_EQ(c.y, 2);
  EXPECT_EQ(c.attachmentPoint, 1);
  EXPECT_EQ(c.xAxisX, 1);
}

TEST_F(DxfEntityRead, EntitiesAtTheVeryEndOfTheData) {
  // An entity cut off after its layer: searches find nothing (3); a POLYLINE whose vertex list
  // the data ends is a file cut short (3); ended by EOF, the POLYLINE ends there.
  const std::string head = toText(Groups{{0, "SECTION"}, {2, "ENTITIES"}});
  EXPECT_EQ(parsePath(writeFile("a.dxf", head + "0\nPOINT\n8\n0\n"))->getErrorCode(), DxfErrDamaged);
  // Here even the layer is missing. At the end of the data this counts as damage, whereas a record
  // without a layer that another entity follows is only dropped.
  EXPECT_EQ(parsePath(writeFile("b.dxf", head + "0\nPOINT\n"))->getErrorCode(), DxfErrDamaged);
  const std::string polyline = head + "0\nPOLYLINE\n8\n0\n0\nVERTEX\n8\n0\n10\n1\n20\n2\n";
  Reader cut = parsePath(writeFile("c.dxf", polyline));
  EXPECT_EQ(cut->getErrorCode(), DxfErrDamaged);
  // The vertex was complete, yet the POLYLINE is not handed out, as more vertices might have
  // followed in the part cut off.
  EXPECT_TRUE(cut->getEntities().empty());
  // The same text with an EOF record is accepted, although both SEQEND and ENDSEC are absent.
  Reader pl = parsePath(writeFile("d.dxf", polyline + "0\nEOF\n"));
  EXPECT_EQ(pl->getErrorCode(), 0);
  ASSERT_EQ(pl->getEntities().size(), 1u);
  EXPECT_EQ(entityAs<CDxfPloyLine2d>(pl->getEntities()[0])->vertices.size(), 1u);
}

}  // namespace
