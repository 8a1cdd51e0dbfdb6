// What a joined import holds: a contour of one primitive (most of a large crossing drawing) costs
// its contour object and outline, not a block of 512 bytes besides. The heap in use is counted by
// this program's own operator new and delete.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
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

TEST(ImportMemory, AContourOfOneSegmentCostsItsObjectAndOutlineOnly) {
  // 20 000 lines apart from each other: each becomes a contour of its own. The contour object is
  // about 1 kB, its outline of two points and its one element some 200 bytes more.
  ImportGraphSetting s;
  s.IsAutoFilterMicoGraph = true;
  s.IsFilteOverlapGraph = true;
  s.IsLinkNearGraph = true;
  std::vector<std::unique_ptr<IEditableGlyph>> lines;
  for (int i = 0; i < 20000; ++i) {
    const double x = (i % 200) * 10.0, y = (i / 200) * 10.0;
    lines.push_back(seg(xy(x, y), xy(x + 4, y + 3)));
  }
  std::vector<CGlyContour*> out;
  out.reserve(lines.size());
  const long long before = heapInUse.load();
  importjoin::joinPrimitives(lines, out, s, JoinSearch::Indexed);
  lines.shrink_to_fit();  // the emptied list of the primitives, which the contours now hold
  const long long perContour = (heapInUse.load() - before) / static_cast<long long>(out.size());
  ASSERT_EQ(out.size(), 20000u);
  RecordProperty("bytes_per_contour", static_cast<int>(perContour));
  EXPECT_LE(perContour, 1400) << "bytes per contour";
  for (CGlyContour* c : out) delete c;
}
