/*
 * Gives a test an engine whose effects land in plain containers and counters. SetUp resets the
 * shared state, attaches the fakes and loads the motion parameters; a test then adds contours,
 * builds the job and reads back items, chunks, tracks or log lines. The parameter block, drawing
 * and command store are reached through global accessors and outlive a test, so SetUp and TearDown
 * both reset them.
 */
#pragma once
// The job engine on the live parameter block and the main drawing, with a recording motion
// module, recording ports and files in a temp folder.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/core/SysParaHost.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/GraphManager.h"
#include "app/planning/engine/GraphNcDataEng.h"
#include "tests/support/ViewOverlayStandIn.h"
#include "tests/app/model/drawing/ContourFixtures.h"
#include "tests/support/FakeMotionCore.h"
#include "tests/support/TestEnv.h"

namespace enginetest {

// Keeps every chunk; stops the block after `stopAfter` chunks when set.
class RecordingSink final : public IBlockSink {
 public:
  struct Chunk {
    std::vector<MotionItem> items;
    BlockChunkInfo info;
  };
  bool takeChunk(std::vector<MotionItem>& items, const BlockChunkInfo& info) override {
    chunks.push_back({items, info});
    // The chunk is stored before the limit is tested: with stopAfter 2 the second chunk is kept
    // and answered with false, and 0 still keeps one. A negative value never stops.
    return stopAfter < 0 || static_cast<int>(chunks.size()) < stopAfter;
  }
  std::vector<MotionItem> all() const {
    std::vector<MotionItem> out;
    for (const Chunk& c : chunks) out.insert(out.end(), c.items.begin(), c.items.end());
    return out;
  }
  std::vector<MotionItem> block(int number) const {
    std::vector<MotionItem> out;
    for (const Chunk& c : chunks)
      if (c.info.block == number) out.insert(out.end(), c.items.begin(), c.items.end());
    return out;
  }
  // Block numbers start at 0, so a last chunk of block 2 gives 3. This holds only while blocks
  // arrive in rising order without gaps.
  int blocks() const { return chunks.empty() ? 0 : chunks.back().info.block + 1; }

  std::vector<Chunk> chunks;
  int stopAfter = -1;
};

class RecordingView final : public ViewOverlayStandIn {
 public:
  void setResumePoint(const Point2d& p, bool shown) override {
    resumePoint = p;
    resumeShown = shown;
  }
  void appendSimTrack(std::vector<Point2d> points) override { tracks.push_back(std::move(points)); }
  void clearSimTrack() override {
    tracks.clear();
    ++clears;
  }
  Rect2d workArea() const override { return area; }
  void requestRedraw() override { ++redraws; }

  Rect2d area{-100, -100, 100, 100};
  std::vector<std::vector<Point2d>> tracks;
  Point2d resumePoint;
  bool resumeShown = false;
  int clears = 0, redraws = 0;
};

class RecordingLog final : public IOperatorLog {
 public:
  void appendLog(const std::wstring& text, uint32_t rgb, bool, bool) override { lines.push_back({text, rgb}); }
  std::vector<std::pair<std::wstring, uint32_t>> lines;
};

class NoSleep final : public IClock {
 public:
  // Returns at once, so waits cost no real time; only the requested milliseconds add up.
  void sleepMs(int ms) override { slept += ms; }
  long long slept = 0;
};

// Four linear axes on ports 1..4 at 1000 pulses per unit, a 1 ms period, process outputs of
// their own and no laser extras.
inline void configureBlock(SysParaBlock& b) {
  b = SysParaBlock();
  for (int i = 0; i < kAxisCount; ++i) {
    b.axes[i].AxisNO = i + 1;
    b.axes[i].pulsesPerUnit = 1000.0;
    b.axes[i].pulsesPerMm = 1000.0;
  }
  b.work.interpolationPeriodUs = 1000;
  b.work.EmptyMoveSpeed = 50.0;
  b.work.MoveAcc = 2000.0;
  // In milliseconds: with MoveAcc 2000 the engine's idle jerk becomes 2 * 2000 / 0.1 = 40000.
  b.work.AccTime = 100;
  b.work.LaserPwmPort = 1;
  b.daGroup.daPorts[kDaLaser].port = 1;
  // Ports count from 1 but output masks from bit 0, so port 5 shows up as 1 << 4 in an item.
  b.doGroup.doPorts[kDoLaser].port = 5;
  b.doGroup.doPorts[kDoJointProtectGas].port = 6;
  b.doGroup.doPorts[kDoOpticProtectGas].port = 7;
  b.layers[0].MaunSpeed = 20.0;
}

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    configureBlock(block());
    getCmdDeque().clear();
    manager().clear();
    manager().headPlcNodes.clear();
    manager().tailPlcNodes.clear();
    EngineServices services;
    services.log = &log_;
    services.view = &view_;
    services.clock = &clock_;
    services.requestAutosave = [this] { ++autosaves_; };
    engine_.attach(&motion_, services);
    // Must follow configureBlock, as it derives jerk and plan parameters from the block. A test
    // that changes AccTime or MoveAcc calls it again.
    engine_.loadMotionParams();
  }
  void TearDown() override {
    // The lock sits in the global command store, so one left by a test would reach the next.
    getCmdDeque().setJobLock(false);
    getCmdDeque().clear();
    manager().clear();
    manager().headPlcNodes.clear();
    manager().tailPlcNodes.clear();
    configureBlock(block());
  }

  static SysParaBlock& block() { return *getSysParaBlock(); }
  static CGraphManager& manager() { return getGraphManager(); }
  // Puts the contour at the end of the drawing (the drawing owns it).
  CGlyContour* add(std::unique_ptr<CGlyContour> c, int layer = 0) {
    c->setLayer(layer);
    CGlyContour* raw = c.release();
    manager().insertGraph(raw, -1);
    manager().assignGraphIds();
    return raw;
  }
  static std::unique_ptr<CGlyContour> squareAt(double x, double y, double side) {
    auto c = fixtures::square(side);
    c->translateXY({x, y});
    return c;
  }
  static std::unique_ptr<CGlyContour> lineFrom(const AxisPosition& a, const AxisPosition& b) {
    std::vector<std::unique_ptr<IEditableGlyph>> parts;
    parts.push_back(fixtures::seg(a, b));
    return fixtures::chain(std::move(parts));
  }
  // Station 0 takes contours of every station. Two contours without pre-heat give 5 items:
  // approach, pass, idle move, pass, return.
  int buildJob() {
    engine_.buildJob(0);
    return engine_.itemCount;
  }

  k7mtest::ScopedAppDirs dirs_;
  k7mtest::FakeMotionCore motion_;
  RecordingLog log_;
  RecordingView view_;
  NoSleep clock_;
  int autosaves_ = 0;
  // Declared last, so it is destroyed first, while the fakes it was attached to still exist.
  CGraphNcDataEng engine_;
};

inline int count(const std::vector<MotionItem>& items, int kind) {
  int n = 0;
  for (const MotionItem& m : items) n += m.kind == kind;
  return n;
}

}  // namespace enginetest
