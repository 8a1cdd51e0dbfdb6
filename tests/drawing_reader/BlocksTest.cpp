// Blocks and INSERTs: placement, nesting, undefined blocks, cycles and the expansion limits.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>

#include "DxfTestSupport.h"

using namespace dxftest;
using namespace DxfParse;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTol = 1e-9;

class DxfBlocks : public DxfFilesTest {
 protected:
  Reader read(const Groups& entities, const Groups& blocks, int code = 0) {
    Reader r = parsePath(writeFile("blocks.dxf", dxfFile(entities, layerTable({"0", "A", "B"}), blocks)));
    EXPECT_EQ(r->getErrorCode(), code);
    return r;
  }
};

TEST_F(DxfBlocks, PlacementByBasePointScaleRotationAndInsertionPoint) {
  struct Case {
    double baseX, baseY, insX, insY, sx, sy, rot, px, py, wantX, wantY;
  } cases[] = {
      {0, 0, 100, 50, 2, 2, 90, 1, 0, 100, 52},    // scale, then rotate, then move
      {10, 0, 0, 0, 1, 1, 0, 10, 5, 0, 5},         // the base point goes to the insertion point
      {0, 0, 0, 0, 1, 1, 0, 3, 4, 3, 4},           // identity
      {1, 1, 5, 5, -1, 1, 0, 2, 3, 4, 7},          // mirrored in x
      {0, 0, 0, 0, 1, 3, 180, 1, 1, -1, -3},       // stretched and turned
  };
  for (const auto& c : cases) {
    Reader r = read(insert("B1", c.insX, c.insY, c.sx, c.sy, c.rot),
                    block("B1", c.baseX, c.baseY, point(c.px, c.py)));
    const auto list = r->getEntities();
    ASSERT_EQ(list.size(), 1u);
    const auto* p = entityAs<CDxfPoint2d>(list[0]);
    ASSERT_NE(p, nullptr);
    EXPECT_NEAR(p->x, c.wantX, kTol) << c.insX << "," << c.insY << " rot " << c.rot;
    EXPECT_NEAR(p->y, c.wantY, kTol) << c.insX << "," << c.insY << " rot " << c.rot;
  }
}

TEST_F(DxfBlocks, NestedBlocksApplyBothPlacements) {
  // Block A inserts block B at (10, 0) turned by 90; B holds a LINE; ENTITIES inserts A at
  // (100, 100) scaled by 2.
  const Groups blocks = block("A", 0, 0, insert("B", 10, 0, 1, 1, 90) + line(0, 0, 0, 1, "A")) +
                        block("B", 0, 0, line(0, 0, 1, 0, "B"));
  Reader r = read(insert("A", 100, 100, 2, 2, 0), blocks);
  const auto list = r->getEntities();
  ASSERT_EQ(list.size(), 2u);
  // The block's own line first; the nested contents follow.
  const auto* own = entityAs<CDxfSegment2d>(list[0]);
  EXPECT_NEAR(own->y2, 102, kTol);
  EXPECT_EQ(own->layer, 1);
  const auto* nested = entityAs<CDxfSegment2d>(list[1]);
  EXPECT_NEAR(nested->x1, 120, kTol);
  EXPECT_NEAR(nested->y1, 100, kTol);
  EXPECT_NEAR(nested->x2, 120, kTol);
  EXPECT_NEAR(nested->y2, 102, kTol);
  EXPECT_EQ(nested->layer, 2) << "copies keep the layer of the entity in the block";

  // Blocks listed in either order resolve the same, down several levels.
  const Groups chain = block("L3", 0, 0, insert("L2", 1, 0)) + block("L1", 0, 0, point(0, 0)) +
                       block("L2", 0, 0, insert("L1", 1, 0) + point(0, 0));
  Reader c = read(insert("L3", 1, 0), chain);
  const auto pts = c->getEntities();
  ASSERT_EQ(pts.size(), 2u);
  double xs = entityAs<CDxfPoint2d>(pts[0])->x + entityAs<CDxfPoint2d>(pts[1])->x;
  EXPECT_NEAR(xs, 2 + 3, kTol);
}

TEST_F(DxfBlocks, UndefinedBlocks) {
  // Inside a block: dropped without an error.
  Reader inner = read(insert("A", 0, 0), block("A", 0, 0, insert("Nowhere", 0, 0) + point(1, 1)));
  EXPECT_EQ(inner->getEntities().size(), 1u);
  // In ENTITIES: code 7, everything else is still there.
  Reader outer = read(point(1, 1) + insert("Nowhere", 0, 0) + point(2, 2), {}, DxfErrInvalidBlock);
  EXPECT_EQ(outer->getEntities().size(), 2u);
  EXPECT_EQ(outer->getErrorText(), L"出现无效块");
  // A block that holds nothing the reader keeps is not kept either.
  const Groups attdefOnly = block("Tag", 0, 0, Groups{{0, "ATTDEF"}, {8, "0"}, {10, "0"}, {20, "0"}, {1, "x"}});
  Reader empty = read(insert("Tag", 0, 0) + point(3, 3), attdefOnly, DxfErrInvalidBlock);
  EXPECT_EQ(empty->getEntities().size(), 1u);
  // Names compare exactly.
  Reader upper = read(insert("a", 0, 0), block("A", 0, 0, point(1, 1)), DxfErrInvalidBlock);
  EXPECT_TRUE(upper->getEntities().empty());
}

TEST_F(DxfBlocks, InsertAttributesAndPaperSpace) {
  const Groups withAttribs = insert("A", 5, 0) + Groups{{66, "1"}, {0, "ATTRIB"}, {8, "0"}, {10, "0"}, {20, "0"},
                                                        {1, "value"}, {2, "TAG"}, {0, "SEQEND"}, {8, "0"}};
  Groups paper = insert("A", 50, 0);
  paper.insert(paper.begin() + 1, {67, "1"});
  Groups model = insert("A", 7, 0);
  model.insert(model.begin() + 1, {67, "0"});
  Reader r = read(withAttribs + paper + model, block("A", 0, 0, point(1, 0)));
  const auto list = r->getEntities();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_NEAR(entityAs<CDxfPoint2d>(list[0])->x, 6, kTol);
  EXPECT_NEAR(entityAs<CDxfPoint2d>(list[1])->x, 8, kTol);
}

TEST_F(DxfBlocks, BlocksWithoutBasePointOrNameAndDuplicates) {
  // No base point: (0, 0).
  const Groups noBase = Groups{{0, "BLOCK"}, {8, "0"}, {2, "NB"}, {70, "0"}} + point(4, 4) + Groups{{0, "ENDBLK"}};
  Reader r = read(insert("NB", 1, 1), noBase);
  ASSERT_EQ(r->getEntities().size(), 1u);
  EXPECT_NEAR(entityAs<CDxfPoint2d>(r->getEntities()[0])->x, 5, kTol);
  // No name: damage.
  const Groups noName = Groups{{0, "BLOCK"}, {8, "0"}, {10, "0"}, {20, "0"}} + point(4, 4) + Groups{{0, "ENDBLK"}};
  read(point(0, 0), noName, DxfErrDamaged);
  // Two blocks of one name: the first is used.
  Reader dup = read(insert("D", 0, 0), block("D", 0, 0, point(1, 1)) + block("D", 0, 0, point(2, 2)));
  ASSERT_EQ(dup->getEntities().size(), 1u);
  EXPECT_EQ(entityAs<CDxfPoint2d>(dup->getEntities()[0])->x, 1);
}

TEST_F(DxfBlocks, CyclesEndWithCode7) {
  struct Case {
    const char* what;
    Groups blocks;
    std::size_t entities;
  } cases[] = {
      {"self", block("S", 0, 0, insert("S", 1, 0) + point(0, 0)), 1},
      {"pair", block("P", 0, 0, insert("Q", 1, 0) + point(0, 0)) + block("Q", 0, 0, insert("P", 1, 0) + point(5, 5)), 1},
      {"loop beside a good block",
       block("X", 0, 0, insert("Y", 0, 0) + insert("G", 0, 0)) + block("G", 0, 0, point(9, 9)) +
           block("Y", 0, 0, insert("X", 0, 0)),
       1},
  };
  for (const auto& c : cases) {
    const std::string first = c.blocks[2].second;
    Reader r = read(insert(first, 0, 0) + point(-1, -1), c.blocks, DxfErrInvalidBlock);
    EXPECT_EQ(r->getEntities().size(), c.entities + 1) << c.what;
  }
}

TEST_F(DxfBlocks, NestingBeyondTheDepthLimitIsLeftOut) {
  // A chain of 80 blocks, each inserting the next; the last holds a point.
  Groups blocks;
  const int depth = 80;
  for (int i = 0; i < depth; ++i) blocks = blocks + block("C" + std::to_string(i), 0, 0, insert("C" + std::to_string(i + 1), 1, 0));
  blocks = blocks + block("C" + std::to_string(depth), 0, 0, point(0, 0));
  Reader deep = read(insert("C0", 0, 0) + insert("C40", 0, 0), blocks, DxfErrInvalidBlock);
  // C40 is 40 levels above the point: it resolves; C0 is too deep and gives nothing.
  ASSERT_EQ(deep->getEntities().size(), 1u);
  EXPECT_NEAR(entityAs<CDxfPoint2d>(deep->getEntities()[0])->x, 40, kTol);
}

TEST_F(DxfBlocks, ExpansionThatWouldExplodeIsRefused) {
  // Ten levels, each inserting the level below ten times: 10^10 points if expanded.
  Groups blocks = block("E0", 0, 0, point(0, 0));
  for (int i = 1; i <= 10; ++i) {
    Groups body;
    for (int k = 0; k < 10; ++k) body = body + insert("E" + std::to_string(i - 1), k, 0);
    blocks = blocks + block("E" + std::to_string(i), 0, 0, body);
  }
  const auto start = std::chrono::steady_clock::now();
  Reader r = read(insert("E10", 0, 0), blocks, DxfErrTooLarge);
  EXPECT_TRUE(r->getEntities().empty());
  EXPECT_EQ(r->getErrorText(), L"文件展开后超出了图形所能容纳的范围。");
  // Many INSERTs of a modest block in ENTITIES count as well.
  Groups modest = block("E0", 0, 0, point(0, 0));
  for (int i = 1; i <= 4; ++i) {
    Groups body;
    for (int k = 0; k < 10; ++k) body = body + insert("E" + std::to_string(i - 1), k, 0);
    modest = modest + block("E" + std::to_string(i), 0, 0, body);
  }
  Groups many;
  for (int k = 0; k < 900; ++k) many = many + insert("E4", k, 0);
  read(many, modest, DxfErrTooLarge);
  Reader fine = read(insert("E4", 0, 0) + insert("E4", 1, 0), modest);
  EXPECT_EQ(fine->getEntities().size(), 20000u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

// Blocks the drawing does not reach are not expanded: a structure that would exceed the limit
// does not keep the drawing's own entities from reading, and a small file of such blocks alone
// (seven levels, nine INSERTs each, ENTITIES empty) reads nothing with code 0.
TEST_F(DxfBlocks, OnlyBlocksTheDrawingReachesAreExpanded) {
  Groups unused = block("U0", 0, 0, point(0, 0));
  for (int i = 1; i <= 10; ++i) {
    Groups body;
    for (int k = 0; k < 10; ++k) body = body + insert("U" + std::to_string(i - 1), k, 0);
    unused = unused + block("U" + std::to_string(i), 0, 0, body);
  }
  Reader r = read(line(0, 0, 1, 1) + insert("P", 5, 0), unused + block("P", 0, 0, point(1, 2)));
  ASSERT_EQ(r->getEntities().size(), 2u);
  EXPECT_NEAR(entityAs<CDxfPoint2d>(r->getEntities()[1])->x, 6, kTol);

  const fs::path small = fs::path(K7M_TEST_DATA_DIR) / "fuzz" / "regressions" / "dxf_unused_nested_blocks.dxf";
  ASSERT_LT(fs::file_size(small), 1200u);
  Reader nested = parsePath(small);
  EXPECT_EQ(nested->getErrorCode(), 0);
  EXPECT_TRUE(nested->getEntities().empty());
  // Inserted by the drawing, the same blocks are beyond the limit: refused.
  std::string text = readAll(small);
  text.replace(text.find("ENTITIES\n") + 9, 0, "0\nINSERT\n8\n0\n2\nB7\n0\nINSERT\n8\n0\n2\nB7\n");
  Reader inserted = parsePath(writeFile("inserted.dxf", text));
  EXPECT_EQ(inserted->getErrorCode(), DxfErrTooLarge);
  EXPECT_TRUE(inserted->getEntities().empty());
}

// What a file's blocks may expand to does not grow with the file: padding it with comments buys
// nothing. Three INSERTs of a block of a million lines (a thousand INSERTs of a block of a thousand)
// are refused, padded or not, before anything is copied; a block of a thousand lines placed a
// hundred times reads, padded or not. The same kind of file the fuzz target found (2.4 kB that
// placed three million lines) is refused.
TEST_F(DxfBlocks, WhatAFileMayExpandToDoesNotGrowWithItsSize) {
  Groups lines, thousand, placed;
  auto append = [](Groups& to, const Groups& more) { to.insert(to.end(), more.begin(), more.end()); };
  for (int k = 0; k < 1000; ++k) append(lines, line(k, 0, k, 1));
  for (int k = 0; k < 1000; ++k) append(thousand, insert("L", 0, 2 * k));
  for (int k = 0; k < 100; ++k) append(placed, insert("L", 0, 2 * k));
  const Groups blocks = block("L", 0, 0, lines) + block("M", 0, 0, thousand);
  Groups padding;
  for (int k = 0; k < 3000; ++k) padding.push_back({999, std::string(100, 'x')});
  for (bool padded : {false, true}) {
    SCOPED_TRACE(padded ? "padded" : "not padded");
    const Groups head = padded ? section("HEADER", padding) : Groups{};
    const std::string many = toText(head) + dxfFile(insert("M", 0, 0) + insert("M", 0, 1) + insert("M", 0, 2), {}, blocks);
    if (padded) {
      ASSERT_GT(many.size(), 300000u);
    }
    const auto start = std::chrono::steady_clock::now();
    Reader refused = parsePath(writeFile("many.dxf", many));
    EXPECT_EQ(refused->getErrorCode(), DxfErrTooLarge);
    EXPECT_TRUE(refused->getEntities().empty());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    Reader fine = parsePath(writeFile("fine.dxf", toText(head) + dxfFile(placed, {}, blocks)));
    EXPECT_EQ(fine->getErrorCode(), 0);
    EXPECT_EQ(fine->getEntities().size(), 100000u);
  }
  Reader found = parsePath(fs::path(K7M_TEST_DATA_DIR) / "fuzz" / "regressions" / "dxf_nested_blocks_inserted.dxf");
  EXPECT_EQ(found->getErrorCode(), DxfErrTooLarge);
}

TEST_F(DxfBlocks, MirroredInsertsKeepGeometryRight) {
  const Groups body = Groups{{0, "ARC"}, {8, "0"}, {10, "2"}, {20, "0"}, {40, "1"}, {50, "0"}, {51, "90"}} +
                      Groups{{0, "CIRCLE"}, {8, "0"}, {10, "2"}, {20, "0"}, {40, "1"}} +
                      Groups{{0, "ELLIPSE"}, {8, "0"}, {10, "0"}, {20, "0"}, {11, "2"}, {21, "0"}, {40, "0.5"},
                             {41, "0"}, {42, "1.5707963267948966"}} +
                      Groups{{0, "XLINE"}, {8, "0"}, {10, "0"}, {20, "0"}, {11, "0.6"}, {21, "0.8"}} +
                      Groups{{0, "TEXT"}, {8, "0"}, {10, "1"}, {20, "0"}, {40, "2"}, {1, "T"}};
  // Mirrored by a negative x scale, or seen from below (extrusion -Z): the same result.
  Groups below = insert("M", 0, 0);
  below = below + Groups{{210, "0"}, {220, "0"}, {230, "-1"}};
  for (const Groups& ins : {insert("M", 0, 0, -1, 1, 0), below}) {
    Reader r = read(ins, block("M", 0, 0, body));
    const auto list = r->getEntities();
    ASSERT_EQ(list.size(), 5u);
    const auto* a = entityAs<CDxfArc2d>(list[0]);
    EXPECT_NEAR(a->cx, -2, kTol);
    EXPECT_NEAR(a->startAngle, kPi / 2, kTol);
    EXPECT_NEAR(a->endAngle, kPi, kTol);
    EXPECT_NEAR(a->radius, 1, kTol);
    EXPECT_NEAR(entityAs<CDxfCircle2d>(list[1])->cx, -2, kTol);
    // The quarter from the major axis end to the minor axis end stays that quarter.
    const auto* e = entityAs<CDxfEllipseArc2d>(list[2]);
    EXPECT_NEAR(e->majorX, -2, kTol);
    const double s = e->startParam, t = e->endParam;
    auto at = [&](double u) {
      return std::pair{e->cx + e->majorX * std::cos(u) - e->majorY * e->ratio * std::sin(u),
                       e->cy + e->majorY * std::cos(u) + e->majorX * e->ratio * std::sin(u)};
    };
    EXPECT_NEAR(t - s, kPi / 2, kTol);
    auto [sx, sy] = at(s);
    auto [ex, ey] = at(t);
    EXPECT_NEAR(std::min(sx, ex), -2, kTol);  // one end at (-2, 0), the other at (0, 1)
    EXPECT_NEAR(std::max(sy, ey), 1, kTol);
    const auto* x = entityAs<CDxfXLine2d>(list[3]);
    EXPECT_NEAR(x->dirX, -0.6, kTol);
    EXPECT_NEAR(x->dirY, 0.8, kTol);
    EXPECT_NEAR(entityAs<CDxfText>(list[4])->x, -1, kTol);
  }
}

TEST_F(DxfBlocks, TurnedAndScaledContents) {
  const Groups body = Groups{{0, "CIRCLE"}, {8, "0"}, {10, "1"}, {20, "0"}, {40, "1"}} +
                      Groups{{0, "TEXT"}, {8, "0"}, {10, "1"}, {20, "0"}, {40, "2"}, {1, "T"}} +
                      Groups{{0, "MTEXT"}, {8, "0"}, {10, "1"}, {20, "0"}, {40, "2"}, {71, "1"}, {1, "M"}};
  Reader r = read(insert("T", 10, 0, -3, 3, 90), block("T", 0, 0, body));
  const auto list = r->getEntities();
  ASSERT_EQ(list.size(), 3u);
  const auto* c = entityAs<CDxfCircle2d>(list[0]);
  EXPECT_NEAR(c->radius, 3, kTol) << "the radius scales by the magnitude of the scale";
  EXPECT_NEAR(c->cx, 10, kTol);
  EXPECT_NEAR(c->cy, -3, kTol);
  const auto* t = entityAs<CDxfText>(list[1]);
  EXPECT_NEAR(t->x, 10, kTol);
  EXPECT_NEAR(t->y, -3, kTol);
  EXPECT_NEAR(t->height, 6, kTol);
  const auto* m = entityAs<CDxfMText>(list[2]);
  EXPECT_NEAR(m->x, 10, kTol);
  EXPECT_NEAR(m->y, -3, kTol);
}

TEST_F(DxfBlocks, PlacementThatOverflowsIsRefused) {
  read(insert("O", 0, 0, 1e300, 1e300, 0), block("O", 0, 0, point(1e300, 1)), DxfErrIllegalData);
}

}  // namespace
