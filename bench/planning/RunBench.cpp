// The job run:
//  - start to first hand-over: runJob on a job of one 10 m pass at 10 mm/s (a million items),
//    the time from the call to its first appendMotionItems and to the first one of the pass;
//  - a long job on the virtual card in real time (1 ms period) through a small job buffer, so
//    that the run waits for room again and again: the card's FIFO must never run dry (its
//    underrun alarm stays off); the lowest FIFO occupancy seen while the run was sending.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "app/core/SysParaHost.h"
#include "app/editing/EditableSegment.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/GraphManager.h"
#include "app/planning/engine/GraphNcDataEng.h"
#include "bench/planning/EngineBlock.h"
#include "tests/modules/motion/Core/support/MotionFixture.h"
#include "tests/support/FakeMotionCore.h"

namespace {

using Clock = std::chrono::steady_clock;

void configure(SysParaBlock& b) {
  k7mbench::configureEngineBlock(b);
  b.layers[0].MaunSpeed = 10.0;
  b.layers[0].LaserOnParkingTime = 10;
}

AxisPosition at(double x, double y) { return {x, y, 0, 0, 0, 0}; }

void putLines(const std::vector<std::pair<AxisPosition, AxisPosition>>& lines) {
  getCmdDeque().clear();
  CGraphManager& m = getGraphManager();
  m.clear();
  for (const auto& [from, to] : lines) {
    auto c = std::make_unique<CGlyContour>(0.01);
    std::unique_ptr<IEditableGlyph> part = std::make_unique<CEditableSegment>(from, to);
    c->appendElement(part, false);
    c->update();
    m.insertGraph(c.release(), -1);
  }
  m.assignGraphIds();
}

// Notes when the first batch and the pass's first batch arrive, then asks the run to stop.
class TimingMotion final : public k7mtest::FakeMotionCore {
 public:
  int appendMotionItems(bool, std::vector<MotionItem>* items, bool, int) override {
    const auto now = Clock::now();
    if (!anyAt) anyAt = now;
    if (items && !items->empty() && items->front().kind == MotionItemKind::Context && items->front().value == 1) {
      passAt = now;
      getSysParaBlock()->work.JobState = kJobStopRequested;
    }
    return 0;
  }
  std::optional<Clock::time_point> anyAt, passAt;
};

void BM_RunJobToFirstAppend(benchmark::State& state) {
  SysParaBlock& b = *getSysParaBlock();
  b = SysParaBlock();
  configure(b);
  double anyMs = 0, passMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    putLines({{at(0, 0), at(10000, 0)}});
    TimingMotion motion;
    motion.position = at(-20, 0);
    CGraphNcDataEng engine;
    engine.attach(&motion, {});
    engine.loadMotionParams();
    engine.buildJob(0);
    engine.runMode = 0;
    engine.currentItem = 0;
    b.work.JobState = kJobRunning;
    state.ResumeTiming();
    const auto start = Clock::now();
    engine.runJob(false);
    state.PauseTiming();
    if (!motion.anyAt || !motion.passAt) {
      state.SkipWithError("the pass was not handed over");
      break;
    }
    anyMs = std::max(anyMs, std::chrono::duration<double, std::milli>(*motion.anyAt - start).count());
    passMs = std::max(passMs, std::chrono::duration<double, std::milli>(*motion.passAt - start).count());
    getGraphManager().clear();
    state.ResumeTiming();
  }
  state.counters["firstAppendMs"] = anyMs;
  state.counters["passFirstAppendMs"] = passMs;
}

// Ten passes of 20 mm at 10 mm/s with idle moves between them: about 22 s of card time.
void BM_LongJobKeepsTheFifoFed(benchmark::State& state) {
  SysParaBlock& b = *getSysParaBlock();
  for (auto _ : state) {
    b = mctest::testBlock(2, true);
    configure(b);
    std::vector<std::pair<AxisPosition, AxisPosition>> lines;
    for (int k = 0; k < 10; ++k) lines.push_back({at(0, 2.0 * k), at(k % 2 ? -20 : 20, 2.0 * k)});
    putLines(lines);

    mctest::ModuleOptions options;
    options.connect = false;
    options.cycleMs = 10;
    options.ipAddExtra = "[Soft]\nManuItemMaxCapcity=" + std::to_string(state.range(0)) + "\n";
    mctest::MotionModule m(b, options);
    m->setVirtualCardOptions(0, false);  // the card in real time
    if (!m.connect()) {
      state.SkipWithError("no virtual card");
      return;
    }
    IMotionCore* mc = m.mc();
    CGraphNcDataEng engine;
    engine.attach(mc, {});
    engine.loadMotionParams();
    engine.buildJob(0);
    mc->resetRunState();

    std::atomic<bool> sampling{true};
    std::atomic<int> lowest{CVCardK7::kFifoSize}, underruns{0};
    std::thread sampler([&] {
      while (sampling) {
        if (mc->getAlarmWord() & 1) ++underruns;
        // While the run still sends (afterwards the FIFO drains at the job's end).
        if (engine.running && mc->getRunState() == kRunRunning && mc->getMotionState() != 0) {
          const int used = CVCardK7::kFifoSize - std::atomic_ref<int>(mc->getHardwareStatus()[kHsFreeFifo]).load();
          if (used < lowest) lowest = used;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    const auto start = Clock::now();
    b.work.JobState = kJobRunning;
    engine.runMode = 0;
    engine.currentItem = 0;
    const bool sent = engine.runJob(false);
    const double sendingS = std::chrono::duration<double>(Clock::now() - start).count();
    const bool finished = mctest::waitFor([&] { return mc->getRunState() == kRunFinished; }, 120000);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    sampling = false;
    sampler.join();
    b.work.JobState = kJobIdle;
    getGraphManager().clear();
    if (!sent || !finished) state.SkipWithError("the job did not finish");
    if (underruns > 0) state.SkipWithError("the card's FIFO ran dry");
    state.counters["jobSeconds"] = seconds;
    state.counters["runJobSeconds"] = sendingS;
    state.counters["fifoUsedMin"] = lowest.load();
    state.counters["underrunAlarms"] = underruns.load();
    state.counters["bufferCapacity"] = static_cast<double>(state.range(0));
  }
}

}  // namespace

BENCHMARK(BM_RunJobToFirstAppend)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LongJobKeepsTheFifoFed)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
