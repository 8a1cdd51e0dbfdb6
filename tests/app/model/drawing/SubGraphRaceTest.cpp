// Sub-graph files loaded on the loader thread while the drawing links its sub-graphs on the UI
// thread. Built with ThreadSanitizer, which fails the run on a data race between the two.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "app/model/drawing/DrawingFile.h"
#include "app/model/drawing/GraphManager.h"
#include "shared/SysParaBlock.h"
#include "tests/app/model/drawing/ContourFixtures.h"
#include "tests/support/TestEnv.h"

using namespace fixtures;

TEST(SubGraphRace, LoaderReplacesTheSubGraphsWhileTheDrawingLinksThem) {
  k7mtest::TempDir dir;
  SysParaBlock block;
  {
    CGraphManager sub;
    sub.graphs.push_back(square(10).release());
    sub.graphs.push_back(circle(3).release());
    ASSERT_TRUE(writeDrawingFile(dir.path() / "sub.jwd", sub, block, nullptr, DrawingSaveKind::Save));
  }
  setSubGraphPathSource([&] { return std::vector<SubGraphPathItem>{{4, (dir.path() / "sub.jwd").wstring()}}; });
  CGraphManager drawing;
  auto standIn = square(5);
  standIn->subGraphId = 4;
  const CGlyContour* linked = standIn.get();
  drawing.graphs.push_back(standIn.release());

  // The loader starts once the drawing links; the last link begins after the last load ended.
  std::atomic<bool> linking{false}, loading{true};
  std::thread loader([&] {
    while (!linking) std::this_thread::yield();
    for (int i = 0; i < 20; ++i) EXPECT_EQ(loadSubGraphFiles({4}), 0);
    loading = false;
  });
  for (bool last = false; !last;) {
    last = !loading;
    std::lock_guard guard(drawing.lock);
    drawing.linkSubGraphs();
    linking = true;
  }
  loader.join();
  ASSERT_EQ(linked->subGraphCopies.size(), 1u);
  EXPECT_EQ(linked->subGraphCopies[0].size(), 2u);
  setSubGraphPathSource(nullptr);
  clearSubGraphManagers();
}
