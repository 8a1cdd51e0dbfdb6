// checkBatch on a 10k-item job batch against a constraint set with guarded axes and outputs.
#include <benchmark/benchmark.h>

#include "modules/motion/Core/ConstraintEvaluator.h"

namespace {

// Z and Y each get an axis block and X gets none; outputs 5 and 7 have open-do blocks, and 5 has a
// close-do block too.
const char* kConstraints =
    "CstFile\nversion 1\n"
    "axis Z\nsection axis x >= -1000\nvalue di 3 = 1\nsection ad 1 < 9.5\nend\n"
    "axis Y\nsection axis z <= 500\nend\n"
    "open-do 5\nsection ad 1 < 4.5\nvalue do 2 == 0\nvalue di 4 = 1\nend\n"
    "close-do 5\nvalue di 6 = 0\nend\n"
    "open-do 7\nsection axis y > -1000\nend\n";

// 10 000 items: steps on X, Y and Z with a laser output switched on and off every 500 items
// and an analogue change every 100.
std::vector<MotionItem> makeBatch() {
  std::vector<MotionItem> batch;
  batch.reserve(10000);
  for (int i = 0; i < 10000; ++i) {
    MotionItem m;
    // This test must come first, since 250 also meets the next one (250 % 100 = 50). The batch
    // ends up with 20 output, 80 analogue and 9900 step items.
    if (i % 500 == 250) {
      m.kind = MotionItemKind::Outputs;
      m.mask = (1 << 4) | (1 << 6);
      // Both bits are cleared at i = 250, set at 750 and so on in turn.
      m.value = (i / 500) % 2 ? (1 << 4) | (1 << 6) : 0;
    } else if (i % 100 == 50) {
      m.kind = MotionItemKind::Analog;
      // The remainder stays below 1000, so it never reaches bit 16: i = 150 gives 65536 + 150.
      m.analogA = 1 << 16 | (i % 1000);
    } else {
      m.kind = MotionItemKind::Step;
      // Steps run both ways, X within ±3, Y ±2 and Z ±1.
      m.steps[0] = static_cast<int16_t>(i % 7 - 3);
      m.steps[1] = static_cast<int16_t>(i % 5 - 2);
      m.steps[2] = static_cast<int16_t>(i % 3 - 1);
    }
    batch.push_back(m);
  }
  return batch;
}

void BM_CheckBatch10k(benchmark::State& state) {
  CMotionConstraint set;
  if (set.loadText(kConstraints, nullptr) != 0) state.SkipWithError("constraint file");
  set.setCounts(4, 20, 20, 2, 2);
  CConstraintEvaluator eval;
  eval.bind(&set);
  const double ppu[4] = {1000, 1000, 1000, 1000};
  ConstraintSnapshot snap;
  const std::vector<MotionItem> batch = makeBatch();
  std::size_t outSize = 0;
  std::vector<MotionItem> work;
  for (auto _ : state) {
    state.PauseTiming();
    eval.setSnapshot(snap, ppu);
    // The check works on this copy, so each pass starts from the same items, and the copying stays
    // untimed.
    work.assign(batch.begin(), batch.end());
    state.ResumeTiming();
    const bool ok = eval.checkBatch(work, 4, 20, 20, 2);
    if (!ok) state.SkipWithError("batch refused");
    outSize = work.size();
    benchmark::DoNotOptimize(work.data());
  }
  state.counters["items_out"] = static_cast<double>(outSize);
  // The rate counts input items, whatever size work has afterwards.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(batch.size()));
}
BENCHMARK(BM_CheckBatch10k)->Unit(benchmark::kMicrosecond);

}  // namespace
