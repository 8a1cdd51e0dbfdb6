// What a joined import holds: a contour of one primitive (most of a large crossing drawing) costs
// its contour object and outline, not a block of 512 bytes besides. The heap in use is counted by
// this program's own operator new and delete.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

#include "app/model/drawing/ImportJoin.h"
#include "tests/app/model/drawing/ContourFixtures.h"

namespace {
std::atomic<long long> heapInUse{0};
}  // namespace

void* operator new(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  heapInUse += static_cast<long long>(malloc_usable_size(p));
  return p;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  heapInUse -= static_cast<long long>(malloc_usable_size(p));
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

using namespace fixtures;

TEST(ImportMemory, AContourOfOnePrimitiveCostsItsObjectAndNoSecondOutline) {
  // 20 000 lines, then 20 000 arcs of some 40 outline points, apart from each other: each becomes
  // a contour of its own. The contour object is about 440 bytes (the process data most contours
  // leave empty is one record made on first change) and holds its one element itself; the contour
  // shows its primitive's outline without a copy of its own (some 700 bytes for an arc).
  ImportGraphSetting s;
  s.IsAutoFilterMicoGraph = true;
  s.IsFilteOverlapGraph = true;
  s.IsLinkNearGraph = true;
  for (const bool arcs : {false, true}) {
    SCOPED_TRACE(arcs ? "arcs" : "lines");
    std::vector<std::unique_ptr<IEditableGlyph>> lines;
    for (int i = 0; i < 20000; ++i) {
      const double x = (i % 200) * 10.0, y = (i / 200) * 10.0, r = 4.5;
      if (arcs) lines.push_back(arc({x, y}, r, 0.0, 3.0, xy(x + r, y), xy(x + r * std::cos(3.0), y + r * std::sin(3.0))));
      else lines.push_back(seg(xy(x, y), xy(x + 4, y + 3)));
    }
    if (arcs) {
      ASSERT_GE(lines.front()->vertices.size(), 40u);
    }
    std::vector<CGlyContour*> out;
    out.reserve(lines.size());
    const long long before = heapInUse.load();
    importjoin::joinPrimitives(lines, out, s, JoinSearch::Indexed);
    lines.shrink_to_fit();  // the emptied list of the primitives, which the contours now hold
    const long long perContour = (heapInUse.load() - before) / static_cast<long long>(out.size());
    ASSERT_EQ(out.size(), 20000u);
    RecordProperty(arcs ? "bytes_per_arc_contour" : "bytes_per_contour", static_cast<int>(perContour));
    EXPECT_LE(perContour, 1000) << "bytes per contour";
    // The one element lies in the contour object: no block of its own.
    for (const CGlyContour* c : out) {
      const auto* at = reinterpret_cast<const char*>(c->elements.begin());
      const auto* object = reinterpret_cast<const char*>(c);
      ASSERT_TRUE(at >= object && at < object + sizeof(CGlyContour)) << "an element held apart";
    }
    for (CGlyContour* c : out) delete c;
  }
}
