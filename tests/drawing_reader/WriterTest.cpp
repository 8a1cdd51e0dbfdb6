// Writing DXF files: the template, handles, number formats, failures, and reading back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "DxfTestSupport.h"

using namespace dxftest;
using namespace DxfParse;

namespace {

// Arc entities hold their angles in radians while the file has degrees, so the tests state angles
// as fractions of this value: kPi / 2 goes out as 90.000000.
constexpr double kPi = 3.14159265358979323846;

// The groups of a written file (code, value), split at CR LF.
struct WrittenGroup {
  // Kept as raw text, not as a number, so that a test can still check the leading blank of the
  // code line.
  std::string codeLine;
  std::string value;
  // std::stoi skips leading blanks, so " 10" gives 10. It throws on a line that does not start
  // with a number, which ends the test if the file's code and value lines have got out of step.
  int code() const { return std::stoi(codeLine); }
};

// Cuts the text into lines first and then pairs them: even lines are codes, odd lines are values.
// Only CR LF ends a line, so a lone LF would stay inside a value. Text after the last CR LF counts
// as a line, and an odd line at the end, having no partner, is dropped.
std::vector<WrittenGroup> groupsOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t p = 0;
  while (p < text.size()) {
    const std::size_t e = text.find("\r\n", p);
    if (e == std::string::npos) {
      lines.push_back(text.substr(p));
      break;
    }
    lines.push_back(text.substr(p, e - p));
    p = e + 2;
  }
  std::vector<WrittenGroup> out;
  for (std::size_t i = 0; i + 1 < lines.size(); i += 2) out.push_back({lines[i], lines[i + 1]});
  return out;
}

// The groups of the ENTITIES section, its opening and closing groups included.
std::vector<WrittenGroup> entitiesOf(const std::vector<WrittenGroup>& all) {
  std::vector<WrittenGroup> out;
  bool in = false;
  for (std::size_t i = 0; i < all.size(); ++i) {
    // The section's name is in the group after SECTION, so the test looks one group ahead. That
    // way the SECTION group itself is already collected when the name matches.
    if (!in && all[i].code() == 0 && all[i].value == "SECTION" && i + 1 < all.size() && all[i + 1].value == "ENTITIES")
      in = true;
    if (in) out.push_back(all[i]);
    // Checked after the push, so ENDSEC is part of the result. An empty section therefore gives
    // three groups, not zero.
    if (in && all[i].code() == 0 && all[i].value == "ENDSEC") break;
  }
  return out;
}

// Values of group `code` within the records of type `type`.
std::vector<std::string> valuesIn(const std::vector<WrittenGroup>& all, const std::string& type, int code) {
  // A record runs from one group with code 0 to the next, and values come back in file order over
  // all sections. A table's own header is a record of type TABLE, so asking for "LAYER" gives only
  // the layer records. Asking for code 0 gives nothing, as those groups only switch the current
  // type.
  std::vector<std::string> out;
  std::string current;
  for (const auto& g : all) {
    if (g.code() == 0) current = g.value;
    else if (current == type && g.code() == code) out.push_back(g.value);
  }
  return out;
}

// Eleven layers named "0" to "10", so a layer's name is also its index. The handle test counts on
// there being eleven: they take the handles 30 to 3A.
std::vector<DxfLayer> adapterLayers() {
  const int colours[] = {7, 3, 4, 211, 2, 150, 144, 125, 34, 240, 9};
  std::vector<DxfLayer> layers;
  for (int i = 0; i < 11; ++i) layers.push_back({std::to_string(i), 0, colours[i], "Continuous"});
  return layers;
}

using Owned = std::vector<std::unique_ptr<CDxfEntity>>;

// The result borrows from `owned`, which must outlive every use of the pointers.
std::vector<CDxfEntity*> pointers(const Owned& owned) {
  std::vector<CDxfEntity*> out;
  for (const auto& e : owned) out.push_back(e.get());
  return out;
}

// Appends a new T and returns a borrowed pointer for setting its fields. The pointer stays good
// when `owned` grows, because the vector then moves the unique_ptrs and not the entities they
// point to.
template <class T>
T* add(Owned& owned, int layer = 0) {
  auto e = std::make_unique<T>();
  e->layer = layer;
  // Taken before the move, after which `e` is null.
  T* p = e.get();
  owned.push_back(std::move(e));
  return p;
}

// One entity of every kind the writer writes.
Owned everyWritableKind() {
  // The order matters to other tests: FailedWritesLeaveTheOutputUntouched casts element 3 to
  // CDxfSegment2d, so a new kind belongs at the end.
  Owned o;
  auto* p = add<CDxfPoint2d>(o, 1);
  p->x = 1.25;
  p->y = -2.5;
  auto* xl = add<CDxfXLine2d>(o);
  xl->baseX = 1;
  // 0.6 and 0.8 make a direction of length 1 (0.36 + 0.64).
  xl->dirX = 0.6;
  xl->dirY = 0.8;
  auto* ray = add<CDxfRayLine2d>(o);
  ray->baseY = 3;
  ray->dirX = -1;
  auto* seg = add<CDxfSegment2d>(o, 2);
  seg->x1 = 1;
  seg->y1 = 2;
  seg->x2 = 30.5;
  seg->y2 = -4;
  auto* c = add<CDxfCircle2d>(o);
  c->cx = 10;
  c->cy = 10;
  c->radius = 4;
  auto* a = add<CDxfArc2d>(o);
  a->cx = 5;
  a->radius = 2;
  // A negative start with a larger end: it is written as -45 degrees and has to come back as -kPi
  // / 4, not as the equal angle 7 * kPi / 4.
  a->startAngle = -kPi / 4;
  a->endAngle = kPi / 2;
  auto* el = add<CDxfEllipseArc2d>(o);
  el->cx = 1;
  el->majorX = 3;
  el->majorY = 1;
  el->ratio = 0.4;
  el->startParam = 0.5;
  el->endParam = 4;
  auto* sp = add<CDxfNubrs2d>(o);
  sp->degree = 3;
  sp->flags = 8;
  // Nine knots suit five control points of degree 3 (5 + 3 + 1). The values are exact in six
  // decimals, which lets the comparison after reading back use plain equality.
  sp->knots = {0, 0, 0, 0, 0.5, 1, 1, 1, 1};
  sp->controlPoints = {{0, 0}, {1, 2}, {2, 2}, {3, 1}, {4, 0}};
  sp->fitPoints = {{0, 0}, {4, 0}};
  auto* lw = add<CDxfLWPloyLine2d>(o, 3);
  lw->flags = 1;
  // The bulge comes first in each vertex, then x and y: the second vertex is at (10, 0) with bulge
  // 0.5.
  lw->vertices = {{0, 0, 0}, {0.5, 10, 0}, {0, 10, 10}};
  auto* t = add<CDxfText>(o);
  t->x = 2;
  t->y = 3;
  t->height = 1.5;
  t->text = "Weld 1";
  t->rotation = 30;
  t->widthFactor = 0.9;
  t->obliqueAngle = 5;
  t->styleName = "Standard";
  t->generationFlags = 2;
  auto* m = add<CDxfMText>(o);
  m->x = 4;
  m->y = 5;
  m->height = 2;
  m->referenceWidth = 40;
  m->attachmentPoint = 5;
  // The doubled backslash puts the two characters \P into the text, MTEXT's own paragraph mark. A
  // real line break would split the value over two lines of the file.
  m->text = "First line\\Psecond line";
  m->xAxisX = 0;
  m->xAxisY = 1;
  m->lineSpacingStyle = 2;
  m->lineSpacingFactor = 1.25;
  return o;
}

// Rounding to six decimals shifts a value by at most 0.0000005, which is within this tolerance.
void expectNear(double a, double b, const std::string& what) { EXPECT_NEAR(a, b, 1e-6) << what; }

// The entities read back equal those written (numbers as written: six decimals).
void expectSameEntities(const std::vector<CDxfEntity*>& got, const std::vector<CDxfEntity*>& want) {
  // The sizes must agree before the loop uses one index for both lists. A failed ASSERT leaves
  // only this function; the calling test goes on.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    const CDxfEntity* g = got[i];
    const CDxfEntity* w = want[i];
    const std::string what = "entity " + std::to_string(i);
    // Has to come before the field checks: the branch is chosen from the written entity alone, and
    // the read one is then converted to that same class and dereferenced.
    ASSERT_EQ(g->kind, w->kind) << what;
    EXPECT_EQ(g->layer, w->layer) << what;
    if (auto* a = entityAs<CDxfPoint2d>(w)) {
      auto* b = entityAs<CDxfPoint2d>(g);
      expectNear(b->x, a->x, what);
      expectNear(b->y, a->y, what);
    } else if (auto* a = entityAs<CDxfXLine2d>(w)) {
      auto* b = entityAs<CDxfXLine2d>(g);
      expectNear(b->baseX, a->baseX, what);
      expectNear(b->dirY, a->dirY, what);
    } else if (auto* a = entityAs<CDxfRayLine2d>(w)) {
      auto* b = entityAs<CDxfRayLine2d>(g);
      expectNear(b->baseY, a->baseY, what);
      expectNear(b->dirX, a->dirX, what);
    } else if (auto* a = entityAs<CDxfSegment2d>(w)) {
      auto* b = entityAs<CDxfSegment2d>(g);
      expectNear(b->x1, a->x1, what);
      expectNear(b->y1, a->y1, what);
      expectNear(b->x2, a->x2, what);
      expectNear(b->y2, a->y2, what);
    } else if (auto* a = entityAs<CDxfCircle2d>(w)) {
      auto* b = entityAs<CDxfCircle2d>(g);
      expectNear(b->cx, a->cx, what);
      expectNear(b->radius, a->radius, what);
    } else if (auto* a = entityAs<CDxfArc2d>(w)) {
      auto* b = entityAs<CDxfArc2d>(g);
      expectNear(b->cx, a->cx, what);
      expectNear(b->radius, a->radius, what);
      expectNear(b->startAngle, a->startAngle, what);
      expectNear(b->endAngle, a->endAngle, what);
    } else if (auto* a = entityAs<CDxfEllipseArc2d>(w)) {
      auto* b = entityAs<CDxfEllipseArc2d>(g);
      expectNear(b->majorX, a->majorX, what);
      expectNear(b->majorY, a->majorY, what);
      expectNear(b->ratio, a->ratio, what);
      expectNear(b->startParam, a->startParam, what);
      expectNear(b->endParam, a->endParam, what);
    } else if (auto* a = entityAs<CDxfNubrs2d>(w)) {
      auto* b = entityAs<CDxfNubrs2d>(g);
      EXPECT_EQ(b->degree, a->degree);
      EXPECT_EQ(b->flags, a->flags);
      EXPECT_EQ(b->knots, a->knots);
      // Stops here on a different count, since the loop below indexes both lists by the written
      // one's size.
      ASSERT_EQ(b->controlPoints.size(), a->controlPoints.size());
      for (std::size_t k = 0; k < a->controlPoints.size(); ++k) expectNear(b->controlPoints[k].y, a->controlPoints[k].y, what);
      ASSERT_EQ(b->fitPoints.size(), a->fitPoints.size());
    } else if (auto* a = entityAs<CDxfLWPloyLine2d>(w)) {
      auto* b = entityAs<CDxfLWPloyLine2d>(g);
      EXPECT_EQ(b->flags, a->flags);
      ASSERT_EQ(b->vertices.size(), a->vertices.size());
      for (std::size_t k = 0; k < a->vertices.size(); ++k) {
        expectNear(b->vertices[k].x, a->vertices[k].x, what);
        expectNear(b->vertices[k].y, a->vertices[k].y, what);
        expectNear(b->vertices[k].bulge, a->vertices[k].bulge, what);
      }
    } else if (auto* a = entityAs<CDxfText>(w)) {
      auto* b = entityAs<CDxfText>(g);
      EXPECT_EQ(b->text, a->text);
      EXPECT_EQ(b->styleName, a->styleName);
      expectNear(b->height, a->height, what);
      expectNear(b->rotation, a->rotation, what);
      expectNear(b->widthFactor, a->widthFactor, what);
      expectNear(b->obliqueAngle, a->obliqueAngle, what);
      EXPECT_EQ(b->generationFlags, a->generationFlags);
    } else if (auto* a = entityAs<CDxfMText>(w)) {
      auto* b = entityAs<CDxfMText>(g);
      EXPECT_EQ(b->text, a->text);
      expectNear(b->x, a->x, what);
      expectNear(b->height, a->height, what);
      expectNear(b->referenceWidth, a->referenceWidth, what);
      EXPECT_EQ(b->attachmentPoint, a->attachmentPoint);
      expectNear(b->xAxisY, a->xAxisY, what);
      EXPECT_EQ(b->lineSpacingStyle, a->lineSpacingStyle);
      expectNear(b->lineSpacingFactor, a->lineSpacingFactor, what);
    }
  }
}

class DxfWriter : public DxfFilesTest {
 protected:
  // Saves and returns the reader's error code.
  int save(const fs::path& path, const std::vector<CDxfEntity*>& entities, const std::vector<DxfLayer>& layers,
           const std::vector<DxfTextStyle>& styles = {}) {
    // A fresh reader for each save, so the returned code belongs to this save alone. The tests for
    // failures come through here too, so save() is expected to return true even when nothing was
    // written; only the error code tells success from failure.
    Reader r = newReader();
    EXPECT_TRUE(r->save(path.wstring().c_str(), entities, layers, styles));
    return r->getErrorCode();
  }
};

TEST_F(DxfWriter, EveryWritableKindReadsBackTheSame) {
  const Owned owned = everyWritableKind();
  const auto out = work("all.dxf");
  ASSERT_EQ(save(out, pointers(owned), adapterLayers(), {{"Standard", 0, 0, 1, 0, 0, 2.5, "txt", ""}}), 0);
  Reader back = parsePath(out);
  ASSERT_EQ(back->getErrorCode(), 0);
  // Compared index by index, so this also checks that the writer and the reader keep the entities'
  // order.
  expectSameEntities(back->getEntities(), pointers(owned));
  const auto layers = back->getLayers();
  // An exact count: a layer record left over from the template would make it larger. The same goes
  // for the single style below.
  ASSERT_EQ(layers.size(), 11u);
  EXPECT_EQ(layers[3].name, "3");
  EXPECT_EQ(layers[3].colour, 211);
  EXPECT_EQ(layers[3].lineType, "Continuous");
  const auto styles = back->getTextStyles();
  ASSERT_EQ(styles.size(), 1u);
  EXPECT_EQ(styles[0].fontFile, "txt");
  EXPECT_EQ(styles[0].lastHeight, 2.5);
}

TEST_F(DxfWriter, HandlesNumberTablesThenEntities) {
  Owned owned;
  add<CDxfPoint2d>(owned);
  add<CDxf3DFace>(owned);  // no writer: skipped, uses no handle
  add<CDxfSolid>(owned);
  add<CDxfPloyLine2d>(owned);
  add<CDxfSegment2d>(owned, 3);
  std::vector<CDxfEntity*> list = pointers(owned);
  // A null entry between two entities must be passed over, and like the kinds without a writer it
  // must not use up a handle.
  list.insert(list.begin() + 1, nullptr);
  const std::vector<DxfTextStyle> styles = {{"A", 0, 0, 1, 0, 0, 2.5, "txt", ""}, {"B", 0, 0, 1, 0, 0, 2.5, "txt", ""}};
  const auto out = work("handles.dxf");
  ASSERT_EQ(save(out, list, adapterLayers(), styles), 0);
  const auto all = groupsOf(readAll(out));
  const auto layerHandles = valuesIn(all, "LAYER", 5);
  ASSERT_EQ(layerHandles.size(), 11u);
  // Handles are hexadecimal and run on from one table to the next: eleven layers take 30 to 3A, so
  // the two styles get 3B and 3C.
  EXPECT_EQ(layerHandles.front(), "30");
  EXPECT_EQ(layerHandles.back(), "3A");
  EXPECT_EQ(valuesIn(all, "STYLE", 5), (std::vector<std::string>{"3B", "3C"}));
  // Entities have a range of their own that starts at 300. The line is the sixth entry of the list
  // but gets 301, because the four entries between it and the point are skipped.
  EXPECT_EQ(valuesIn(all, "POINT", 5), (std::vector<std::string>{"300"}));
  EXPECT_EQ(valuesIn(all, "LINE", 5), (std::vector<std::string>{"301"}));
  EXPECT_EQ(valuesIn(all, "LINE", 8), (std::vector<std::string>{"3"}));
  EXPECT_EQ(valuesIn(all, "LINE", 330), (std::vector<std::string>{"1F"}));
  EXPECT_EQ(valuesIn(all, "LAYER", 330).front(), "2");
  EXPECT_EQ(valuesIn(all, "STYLE", 330).front(), "3");
  EXPECT_EQ(valuesIn(all, "LAYER", 390).front(), "F");
  EXPECT_EQ(valuesIn(all, "LAYER", 370).front(), "-3");
  EXPECT_EQ(valuesIn(all, "LAYER", 6), std::vector<std::string>(11, "Continuous"));
  // Every group-code line starts with a blank, and every line ends with CR LF.
  for (const auto& g : all) EXPECT_EQ(g.codeLine.substr(0, 1), " ") << g.codeLine;
  const std::string text = readAll(out);
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') {
      ASSERT_EQ(text[i - 1], '\r') << "at " << i;
    }
  EXPECT_EQ(all.back().value, "EOF");
}

// The layers start at hexadecimal 30, which is 48, so the 800th gets 48 + 799 = 847, or 34F. That
// is beyond 300 (768), where entities normally start, so the point must take the next free handle,
// 350. The ranges first meet at the 721st table record, since 48 + 720 = 768.
TEST_F(DxfWriter, ManyTableRecordsPushTheEntityHandlesOn) {
  std::vector<DxfLayer> layers;
  for (int i = 0; i < 800; ++i) layers.push_back({"L" + std::to_string(i), 0, 7, ""});
  Owned owned;
  add<CDxfPoint2d>(owned);
  const auto out = work("many.dxf");
  ASSERT_EQ(save(out, pointers(owned), layers), 0);
  const auto all = groupsOf(readAll(out));
  EXPECT_EQ(valuesIn(all, "LAYER", 5).back(), "34F");
  EXPECT_EQ(valuesIn(all, "POINT", 5), (std::vector<std::string>{"350"})) << "no handle is used twice";
}

TEST_F(DxfWriter, NumberFormats) {
  Owned owned;
  auto* p = add<CDxfPoint2d>(owned);
  // Small positive numbers go out with ten decimals: 0.000005 does, while 0.00001 on the next line
  // already has the usual six.
  p->x = 5e-6;
  p->y = 1e-5;
  auto* s = add<CDxfSegment2d>(owned);
  // The longer form is for positive values only. This one keeps six decimals although its size
  // equals that of the point's x, and -0.0000004 below rounds to zero but keeps its sign.
  s->x1 = -5e-6;
  s->y1 = 1.5;
  s->x2 = 123456789.125;
  s->y2 = -0.0000004;
  auto* sp = add<CDxfNubrs2d>(owned);
  // Only the knots are set, so group 72 must count 2, while the degree in group 71 and the
  // tolerances in 42 and 43 show the defaults. The tolerances of 0.0000001 would vanish in six
  // decimals and so need the longer form.
  sp->knots = {0, 1};
  const auto out = work("numbers.dxf");
  ASSERT_EQ(save(out, pointers(owned), adapterLayers()), 0);
  const auto all = groupsOf(readAll(out));
  EXPECT_EQ(valuesIn(all, "POINT", 10).front(), "0.0000050000");
  EXPECT_EQ(valuesIn(all, "POINT", 20).front(), "0.000010");
  EXPECT_EQ(valuesIn(all, "POINT", 30).front(), "0.000000");
  EXPECT_EQ(valuesIn(all, "LINE", 10).front(), "-0.000005");
  EXPECT_EQ(valuesIn(all, "LINE", 20).front(), "1.500000");
  EXPECT_EQ(valuesIn(all, "LINE", 11).front(), "123456789.125000");
  EXPECT_EQ(valuesIn(all, "LINE", 21).front(), "-0.000000");
  EXPECT_EQ(valuesIn(all, "SPLINE", 42).front(), "0.0000001000");
  EXPECT_EQ(valuesIn(all, "SPLINE", 43).front(), "0.0000001000");
  EXPECT_EQ(valuesIn(all, "SPLINE", 72).front(), "2");
  EXPECT_EQ(valuesIn(all, "SPLINE", 71).front(), "3");
  EXPECT_EQ(valuesIn(all, "SPLINE", 230).front(), "1.000000");
}

// DXF arcs run counter-clockwise, so an arc whose start is larger than its end has its ends
// exchanged: kPi to kPi / 2 becomes 90 to 180. After the exchange, -90 is written as 270, but an
// arc already in order keeps its -90. An end of 370 degrees comes out as 10.
TEST_F(DxfWriter, ArcAnglesAndBulges) {
  struct Case {
    double start, end;
    const char *wantStart, *wantEnd;
  } cases[] = {
      {0, kPi / 2, "0.000000", "90.000000"},
      {kPi / 2, -kPi / 2, "270.000000", "90.000000"},  // clockwise: the same points counter-clockwise
      {kPi, 0.5 * kPi, "90.000000", "180.000000"},
      {350 * kPi / 180, 370 * kPi / 180, "350.000000", "10.000000"},
      {-kPi / 2, 0, "-90.000000", "0.000000"},
  };
  for (const auto& c : cases) {
    Owned owned;
    auto* a = add<CDxfArc2d>(owned);
    a->radius = 1;
    a->startAngle = c.start;
    a->endAngle = c.end;
    // Every case writes to the same path, so from the second one on the save also has to replace
    // an existing file.
    const auto out = work("arc.dxf");
    ASSERT_EQ(save(out, pointers(owned), adapterLayers()), 0);
    const auto all = groupsOf(readAll(out));
    EXPECT_EQ(valuesIn(all, "ARC", 50).front(), c.wantStart) << c.start << " " << c.end;
    EXPECT_EQ(valuesIn(all, "ARC", 51).front(), c.wantEnd) << c.start << " " << c.end;
  }
  Owned owned;
  auto* lw = add<CDxfLWPloyLine2d>(owned);
  // Group 42 is written only for a bulge that matters: 0 and 0.00005 are both left out, and 0.5 is
  // the one value expected. The vertex count in group 90 still covers all three.
  lw->vertices = {{0, 0, 0}, {0.5, 1, 0}, {0.00005, 1, 1}};
  const auto out = work("bulge.dxf");
  ASSERT_EQ(save(out, pointers(owned), adapterLayers()), 0);
  const auto all = groupsOf(readAll(out));
  EXPECT_EQ(valuesIn(all, "LWPOLYLINE", 42), (std::vector<std::string>{"0.500000"}));
  EXPECT_EQ(valuesIn(all, "LWPOLYLINE", 90).front(), "3");
  EXPECT_EQ(valuesIn(all, "LWPOLYLINE", 43).front(), "0.000000");
}

TEST_F(DxfWriter, LongMTextGoesOutInPiecesAndComesBackWhole) {
  std::string text;
  // Each Chinese character takes three bytes in UTF-8, so the text comes to 1930 bytes, far more
  // than one piece of 250 can hold. The growing number shifts the characters against the piece
  // borders, so that a cut at a fixed byte count would be likely to fall inside one.
  for (int i = 0; i < 120; ++i) text += "焊接 line " + std::to_string(i) + "\\P";
  Owned owned;
  add<CDxfMText>(owned)->text = text;
  const auto out = work("mtext.dxf");
  ASSERT_EQ(save(out, pointers(owned), adapterLayers()), 0);
  const auto all = groupsOf(readAll(out));
  const auto pieces = valuesIn(all, "MTEXT", 3);
  ASSERT_FALSE(pieces.empty());
  std::string joined;
  for (const auto& piece : pieces) {
    EXPECT_LE(piece.size(), 250u);
    // In UTF-8 the second and later bytes of a character have the top bits 10, so a piece that
    // begins with such a byte would mean that a character was cut in two.
    EXPECT_NE(static_cast<unsigned char>(piece[0]) & 0xC0, 0x80) << "no piece starts inside a character";
    joined += piece;
  }
  // The last part of the text is in group 1 and the pieces before it in group 3, so it is joined
  // on at the end.
  joined += valuesIn(all, "MTEXT", 1).front();
  EXPECT_EQ(joined, text);
  Reader back = parsePath(out);
  ASSERT_EQ(back->getErrorCode(), 0);
  EXPECT_EQ(entityAs<CDxfMText>(back->getEntities()[0])->text, text);
}

TEST_F(DxfWriter, SavingNothingWritesAnEmptyEntitiesSection) {
  const auto out = work("none.dxf");
  ASSERT_EQ(save(out, {}, adapterLayers()), 0);
  const auto ents = entitiesOf(groupsOf(readAll(out)));
  ASSERT_EQ(ents.size(), 3u);
  EXPECT_EQ(ents[0].value, "SECTION");
  EXPECT_EQ(ents[1].value, "ENTITIES");
  EXPECT_EQ(ents[2].value, "ENDSEC");
  Reader back = parsePath(out);
  EXPECT_EQ(back->getErrorCode(), 0);
  EXPECT_TRUE(back->getEntities().empty());
}

TEST_F(DxfWriter, TheTemplateComesFromTheProgramFolder) {
  // The working folder holds a template of its own: it is not used.
  const fs::path cwd = fs::current_path();
  fs::current_path(root_ / "work");
  // An empty template gives DxfErrEmpty, so the save below can report 0 only if this file was not
  // the one read.
  writeAll(root_ / "work" / "dxfTemplate.dxf", "");
  const auto out = work("fromfile.dxf");
  EXPECT_EQ(save(out, {}, adapterLayers()), 0);
  // Without the program folder's template nothing is written, whatever the working folder holds.
  fs::remove(exeDir_ / "File" / "dxfTemplate.dxf");
  // Now the decoy is a complete template: if the writer fell back to the working folder, the save
  // would succeed instead of reporting DxfErrOpen.
  writeAll(root_ / "work" / "dxfTemplate.dxf", readAll(fs::path(K7M_SOURCE_DIR) / "runtime/File/dxfTemplate.dxf"));
  const auto none = work("notemplate.dxf");
  EXPECT_EQ(save(none, {}, adapterLayers()), DxfErrOpen);
  EXPECT_FALSE(fs::exists(none));
  fs::current_path(cwd);
}

TEST_F(DxfWriter, BrokenTemplatesWriteNothing) {
  // Read before the loop overwrites this file. Where the copy is cut decides the error: at the
  // border between two groups the rest still parses but lacks a needed part, which is
  // DxfErrDamaged; inside a group the pairing of code and value breaks, which is DxfErrFormat.
  const std::string good = readAll(exeDir_ / "File" / "dxfTemplate.dxf");
  struct Case {
    std::string content;
    int code;
  } cases[] = {
      {"", DxfErrEmpty},
      {good.substr(0, good.rfind(" 9\r\n", good.find("LAYER"))), DxfErrDamaged},  // ends before its LAYER table
      {good.substr(0, good.find("LAYER")), DxfErrFormat},  // ends inside a value line ("$C")
      {good.substr(0, good.rfind(" 0\r\nSECTION", good.find("OBJECTS"))), DxfErrDamaged},  // no OBJECTS
      {good.substr(0, good.find("OBJECTS")), DxfErrFormat},  // ends on a code line without its value
      {"0\r\nSECTION\r\n2\r\nHEADER\r\n0\r\nENDSEC\r\n0\r\nEOF\r\n", DxfErrDamaged},
      {"garbage\r\nhere\r\n", DxfErrFormat},
  };
  const auto out = work("out.dxf");
  // The target exists beforehand, so the test can tell a save that left it alone from one that
  // emptied it before finding the template unusable.
  writeAll(out, "previous contents");
  for (const auto& c : cases) {
    writeAll(exeDir_ / "File" / "dxfTemplate.dxf", c.content);
    Owned owned = everyWritableKind();
    EXPECT_EQ(save(out, pointers(owned), adapterLayers()), c.code) << c.content.size();
    EXPECT_EQ(readAll(out), "previous contents");
  }
}

TEST_F(DxfWriter, FailedWritesLeaveTheOutputUntouched) {
  const auto out = work("keep.dxf");
  writeAll(out, "previous contents");
  // Data that cannot be written: not finite, or a text that would break the line structure.
  {
    Owned owned = everyWritableKind();
    // Index 3 is the segment in everyWritableKind(). The entities before it are fine, so the
    // writer meets the bad number only partway through the list.
    static_cast<CDxfSegment2d*>(owned[3].get())->x2 = std::nan("");
    EXPECT_EQ(save(out, pointers(owned), adapterLayers()), DxfErrIllegalData);
  }
  {
    Owned owned;
    add<CDxfText>(owned)->text = "two\nlines";
    EXPECT_EQ(save(out, pointers(owned), adapterLayers()), DxfErrIllegalData);
  }
  {
    std::vector<DxfLayer> layers = adapterLayers();
    layers[2].name = std::string(3000, 'L');
    // No entities are passed, so the error can come only from the layer's overlong name.
    EXPECT_EQ(save(out, {}, layers), DxfErrIllegalData);
  }
  EXPECT_EQ(readAll(out), "previous contents");
  // A folder that does not exist, and a target that is a folder.
  EXPECT_EQ(save(root_ / "nowhere" / "x.dxf", {}, adapterLayers()), DxfErrWriteFailed);
  fs::create_directories(work("folder.dxf"));
  EXPECT_EQ(save(work("folder.dxf"), {}, adapterLayers()), DxfErrWriteFailed);
  // The failed save must not have removed the folder to put a file in its place.
  EXPECT_TRUE(fs::is_directory(work("folder.dxf")));
  // The helper takes an fs::path and cannot pass a null name, so this case calls the reader
  // directly. Keeping the reader also gives access to its error text.
  Reader r = newReader();
  r->save(nullptr, {}, adapterLayers(), {});
  EXPECT_EQ(r->getErrorCode(), DxfErrWriteFailed);
  EXPECT_EQ(r->getErrorText(), L"文件写入失败");
  // No temporary file is left behind.
  for (const auto& e : fs::directory_iterator(root_ / "work"))
    EXPECT_EQ(e.path().filename().string().rfind(".keep", 0), std::string::npos) << e.path();
}

TEST_F(DxfWriter, EntitiesWhoseKindDoesNotMatchTheirClassAreSkipped) {
  Owned owned;
  // The kind and the class must agree: the kind alone would have this segment written as a POINT.
  // Kind 99 below covers the reverse, a real point under a kind that does not fit it.
  add<CDxfSegment2d>(owned)->kind = DxfKindPoint;
  add<CDxfPoint2d>(owned)->kind = 99;
  add<CDxfPoint2d>(owned)->x = 4;
  const auto out = work("mismatch.dxf");
  ASSERT_EQ(save(out, pointers(owned), adapterLayers()), 0);
  const auto all = groupsOf(readAll(out));
  // One POINT, with the first entity handle: the two skipped entities used none. Its x of 4 shows
  // that it is the third entity.
  EXPECT_EQ(valuesIn(all, "POINT", 5), (std::vector<std::string>{"300"}));
  EXPECT_EQ(valuesIn(all, "POINT", 10), (std::vector<std::string>{"4.000000"}));
}

}  // namespace
