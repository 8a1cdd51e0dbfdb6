// Jobs from the drawings of tests/data/jobs/ through libMotionCore.so on its virtual card (demo
// mode, ticked faster than real time): each runs to its end at the return target, and its blocks
// keep the pulse sums, the speed limits, the acceleration and the order of their items.
#include <gtest/gtest.h>

#include <cmath>

#include "app/core/SysParaHost.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/DrawingFile.h"
#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/GraphManager.h"
#include "app/planning/engine/GraphNcDataEng.h"
#include "tests/modules/motion/Core/support/MotionFixture.h"
#include "tests/planning/engine/JobDrawings.h"

namespace {

constexpr double kPulses = 10000.0;  // per mm (per degree on a rotary axis)
constexpr double kPeriodS = 0.001;
constexpr double kAcc = 2000.0;
constexpr double kIdleSpeed = 50.0;
// Increments are whole pulses: a speed read from them is off by up to a pulse per period.
constexpr double kSpeedTol = 0.25;
constexpr double kChangeTol = 0.45;

struct Block {
  BlockChunkInfo info;
  std::vector<MotionItem> items;
};

// Hands every chunk to the module as the job run does, and keeps the blocks.
class ModuleSink final : public IBlockSink {
 public:
  explicit ModuleSink(IMotionCore* mc) : mc_(mc) {}
  bool takeChunk(std::vector<MotionItem>& items, const BlockChunkInfo& info) override {
    if (blocks.empty() || blocks.back().info.block != info.block) blocks.push_back({info, {}});
    blocks.back().items.insert(blocks.back().items.end(), items.begin(), items.end());
    for (int wait = 0; mc_->isJobBufferFull() && wait < 10000; ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    mc_->appendMotionItems(info.lastBlock && info.endOfBlock, &items, false, 0);
    return mc_->getConstraintAlarm()->ok;
  }
  std::vector<Block> blocks;

 private:
  IMotionCore* mc_;
};

// Speed of one period in mm/s: the path measure of a pass (the xy length, or Z or A alone when
// longer; A as the surface it turns), or the fastest axis of an idle move.
double pathSpeed(const MotionItem& m, const SysParaBlock& b) {
  double d[4];
  for (int a = 0; a < 4; ++a) {
    d[a] = m.steps[a] / b.axes[a].pulsesPerUnit;
    if (a == 3 && b.axes[3].EnableType > 0) d[a] *= b.axes[3].RotateAxisDiameter * geo::kPi / 360.0;
  }
  return std::max({std::hypot(d[0], d[1]), std::fabs(d[2]), std::fabs(d[3])}) / kPeriodS;
}
double axisSpeed(const MotionItem& m, const SysParaBlock& b) {
  double v = 0;
  for (int a = 0; a < 4; ++a) v = std::max(v, std::fabs(m.steps[a] / b.axes[a].pulsesPerMm));
  return v / kPeriodS;
}

// Every run of Step items keeps the limit and changes speed by at most A·T per period.
void checkSpeeds(const std::vector<MotionItem>& items, size_t from, size_t to, double limit,
                 double (*speed)(const MotionItem&, const SysParaBlock&), const std::string& what) {
  const SysParaBlock& b = *getSysParaBlock();
  double previous = 0.0;
  bool first = true;
  for (size_t k = from; k < to; ++k) {
    if (items[k].kind != MotionItemKind::Step) continue;
    const double v = speed(items[k], b);
    EXPECT_LE(v, limit + kSpeedTol) << what << " item " << k;
    if (!first) {
      EXPECT_LE(std::fabs(v - previous), kAcc * kPeriodS + kChangeTol) << what << " item " << k;
    }
    previous = v;
    first = false;
  }
}

class JobEndToEnd : public ::testing::TestWithParam<jobdrawings::Drawing> {
 protected:
  void SetUp() override {
    SysParaBlock& b = *getSysParaBlock();
    b = mctest::testBlock();
    for (AxisSetting& a : b.axes) a.pulsesPerUnit = a.pulsesPerMm = kPulses;
    b.work.interpolationPeriodUs = 1000;
    b.work.EmptyMoveSpeed = kIdleSpeed;
    b.work.MoveAcc = kAcc;
    b.work.AccTime = 100;
    b.work.LaserPwmPort = 1;
    b.daGroup.daPorts[kDaLaser].port = 1;
    b.doGroup.doPorts[kDoOpticProtectGas].port = 7;
    GetParam().configure(b);
    b.soft.IsSaveLayerParaWtihGraphFile = true;
    getCmdDeque().clear();
    getGraphManager().clear();
    ASSERT_TRUE(readDrawingFile(std::filesystem::path(K7M_TEST_DATA_DIR) / "jobs" / (GetParam().name + ".jwd"),
                                getGraphManager(), b, nullptr));
    module_ = std::make_unique<mctest::MotionModule>(b);
    ASSERT_TRUE((*module_)->isConnected());
    engine_.attach(module_->mc(), {});
    engine_.loadMotionParams();
  }
  void TearDown() override {
    module_.reset();
    getCmdDeque().clear();
    getGraphManager().clear();
    *getSysParaBlock() = SysParaBlock();
  }

  std::unique_ptr<mctest::MotionModule> module_;
  CGraphNcDataEng engine_;
};

TEST_P(JobEndToEnd, RunsToTheReturnTarget) {
  const SysParaBlock& b = *getSysParaBlock();
  IMotionCore* mc = module_->mc();
  const AxisPosition start = module_->position();
  engine_.buildJob(0);
  ASSERT_GE(engine_.itemCount, 3);
  const AxisPosition target = engine_.items.back().endPoint();

  ASSERT_TRUE(mc->resetRunState());
  mc->updateConstraintState();
  module_->startTicker(5, 1000, true);  // card time waits for a busy host: the FIFO never runs dry
  ModuleSink sink(mc);
  ASSERT_EQ(engine_.buildJobBlocks(sink), kEngineOk);
  ASSERT_TRUE(mctest::waitFor([&] { return mc->getRunState() == kRunFinished; }, 60000)) << mc->getRunState();
  EXPECT_TRUE(mctest::waitFor([&] { return isNearAxis(module_->position(), target, 0.6 / kPulses); }, 2000));
  const AxisPosition end = module_->position();
  for (int a = 0; a < 4; ++a) EXPECT_NEAR(end.at(a), target.at(a), 0.6 / kPulses) << "axis " << a;

  // The increments add up to the displacement in pulses.
  long long sum[4] = {};
  for (const Block& block : sink.blocks)
    for (const MotionItem& m : block.items)
      if (m.kind == MotionItemKind::Step)
        for (int a = 0; a < 4; ++a) sum[a] += m.steps[a];
  for (int a = 0; a < 4; ++a)
    EXPECT_EQ(sum[a], std::llround(target.at(a) * kPulses) - std::llround(start.at(a) * kPulses)) << "axis " << a;

  // Blocks: the final one alone is sent as last; each begins with its context.
  ASSERT_FALSE(sink.blocks.empty());
  for (size_t i = 0; i < sink.blocks.size(); ++i) {
    const Block& block = sink.blocks[i];
    EXPECT_EQ(block.info.lastBlock, i + 1 == sink.blocks.size());
    ASSERT_EQ(block.items.front().kind, MotionItemKind::Context);
    EXPECT_EQ(block.items.front().value, block.info.context);
  }

  const std::vector<PlcNode>& drawingTail = getGraphManager().tailPlcNodes;
  for (const Block& block : sink.blocks) {
    const int i = block.info.context;
    const std::vector<MotionItem>& items = block.items;
    if (i >= engine_.itemCount || (i == 0 && block.info.block == 0 && !getGraphManager().headPlcNodes.empty())) continue;
    const ProcessItem& item = engine_.items[i];
    if (!item.isPass()) {
      checkSpeeds(items, 1, items.size(), kIdleSpeed, axisSpeed, "idle " + std::to_string(i));
      continue;
    }
    // Marker, approach, head steps, laser start, path with switch outputs, laser end, tail steps.
    size_t k = 1;
    while (k < items.size() && items[k].kind == MotionItemKind::Step) ++k;
    checkSpeeds(items, 1, k, kIdleSpeed, axisSpeed, "approach " + std::to_string(i));
    std::vector<MotionItem> head, tail;
    engine_.addPlcNodeList(head, item.graph->headPlcNodes, true);
    engine_.addPlcNodeList(tail, item.graph->tailPlcNodes, true);
    for (const MotionItem& h : head) {
      ASSERT_LT(k, items.size());
      EXPECT_EQ(std::memcmp(&items[k++], &h, sizeof h), 0) << "head step of item " << i;
    }
    EXPECT_NE(items[k].kind, MotionItemKind::Step) << "laser start of item " << i;
    size_t pathFrom = k;
    while (pathFrom < items.size() && items[pathFrom].kind != MotionItemKind::Step) ++pathFrom;
    size_t pathTo = pathFrom;
    while (pathTo < items.size() &&
           (items[pathTo].kind == MotionItemKind::Step || items[pathTo].kind == MotionItemKind::Outputs))
      ++pathTo;
    while (pathTo > pathFrom && items[pathTo - 1].kind != MotionItemKind::Step) --pathTo;
    checkSpeeds(items, pathFrom, pathTo, b.layers[item.layer].MaunSpeed, pathSpeed, "pass " + std::to_string(i));
    int pathSteps = 0;
    for (size_t p = pathFrom; p < pathTo; ++p) pathSteps += items[p].kind == MotionItemKind::Step;
    EXPECT_GT(pathSteps, 100);
    for (const PositionCraft& craft : item.graph->openCrafts()) {
      int found = 0;
      for (size_t p = pathFrom; p < pathTo; ++p)
        found += items[p].kind == MotionItemKind::Outputs && items[p].value == 1 << (craft.port - 1);
      EXPECT_EQ(found, 1) << "switch point of item " << i;
    }
    // The laser end: the PWM at 0 (and the power output), then the laser output off.
    ASSERT_LT(pathTo, items.size());
    EXPECT_EQ(items[pathTo].kind, MotionItemKind::Pwm) << "laser end of item " << i;
    EXPECT_EQ(items[pathTo].pwm & 0xFFFF, 0);
    size_t off = pathTo;
    while (off < items.size() && items[off].kind != MotionItemKind::Outputs) ++off;
    ASSERT_LT(off, items.size());
    EXPECT_EQ(items[off].mask, 1 << (b.doGroup.doPorts[kDoLaser].port - 1)) << "laser end of item " << i;
    EXPECT_EQ(items[off].value, 0);
    std::vector<MotionItem> after(items.end() - static_cast<std::ptrdiff_t>(tail.size()), items.end());
    if (block.info.lastBlock) {
      std::vector<MotionItem> drawing;
      engine_.addPlcNodeList(drawing, drawingTail, true);
      tail.insert(tail.end(), drawing.begin(), drawing.end());
      after.assign(items.end() - static_cast<std::ptrdiff_t>(tail.size()), items.end());
    }
    for (size_t t = 0; t < tail.size(); ++t)
      EXPECT_EQ(std::memcmp(&after[t], &tail[t], sizeof(MotionItem)), 0) << "tail step of item " << i;
  }
  // The drawing's tail steps reach the card once, in the final block.
  if (!drawingTail.empty()) {
    std::vector<MotionItem> expected;
    engine_.addPlcNodeList(expected, drawingTail, true);
    int seen = 0;
    for (const Block& block : sink.blocks)
      for (const MotionItem& m : block.items) seen += std::memcmp(&m, &expected.front(), sizeof m) == 0;
    EXPECT_EQ(seen, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Drawings, JobEndToEnd, ::testing::ValuesIn(jobdrawings::all()),
                         [](const ::testing::TestParamInfo<jobdrawings::Drawing>& info) { return info.param.name; });

}  // namespace
