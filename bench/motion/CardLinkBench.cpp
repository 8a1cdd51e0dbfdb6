// Frames per second and round-trip time of the card link against the virtual card on 127.0.0.1.
#include <benchmark/benchmark.h>

#include <memory>

#include "modules/motion/HalAPI/CardCommands.h"
#include "modules/motion/HalAPI/TorvHalAPI.h"
#include "tests/support/TestEnv.h"

namespace {

using namespace CardCmd;

// A card link over TCP to a virtual card of its own (manual ticks: nothing moves, so every
// frame is answered at once).
struct Bench {
  Bench() {
    link.reset(CTorvHalAPI::create());
    link->setCardMode(true, 4);
    link->setVirtualCardOptions(VCardOptions{0, true});
    ok = link->open(0, 0, 1000, CTorvHalAPI::kTcp);
  }
  k7mtest::ScopedAppDirs dirs;
  std::unique_ptr<CTorvHalAPI> link;
  bool ok = false;
};

void setRates(benchmark::State& state, int64_t frames) {
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  state.counters["rtt_us"] = benchmark::Counter(static_cast<double>(frames) * 1e-6,
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The card-cycle status poll: 33-word status, one frame each way.
void BM_StatusPoll(benchmark::State& state) {
  Bench b;
  if (!b.ok) {
    state.SkipWithError("no virtual card");
    return;
  }
  CardWords reply;
  const CardWords request{ReadGeneralStatus2.code};
  int64_t frames = 0;
  for (auto _ : state) {
    if (b.link->readReg(request, reply, 0) != 0) {
      state.SkipWithError("transfer failed");
      break;
    }
    ++frames;
  }
  setRates(state, frames);
}
BENCHMARK(BM_StatusPoll)->UseRealTime();

// Full FIFO frames of 124 entries (1996-byte requests); the FIFO is cleared when full.
void BM_FifoFill(benchmark::State& state) {
  Bench b;
  if (!b.ok) {
    state.SkipWithError("no virtual card");
    return;
  }
  CardWords fill(1 + 124 * 4, 0);
  fill[0] = FillFifo.code;
  for (std::size_t i = 1; i < fill.size(); i += 4) fill[i + 1] = 0x00010001;
  const CardWords clear{ClearFifo.code, kFifoClear};
  CardWords reply;
  int64_t frames = 0, entries = 0;
  for (auto _ : state) {
    if (b.link->writeReg(fill, reply, 0) != 0 || reply.size() < 3) {
      state.SkipWithError("transfer failed");
      break;
    }
    ++frames;
    entries += 124;
    if (static_cast<int32_t>(reply[2]) < 124) {
      b.link->writeReg(clear, reply, 0);
      ++frames;
    }
  }
  setRates(state, frames);
  state.counters["entries/s"] = benchmark::Counter(static_cast<double>(entries), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(frames * 1996);
}
BENCHMARK(BM_FifoFill)->UseRealTime();

// The same poll while the card runs its real 10 ms timer (as in demo mode).
void BM_StatusPollTimerRunning(benchmark::State& state) {
  k7mtest::ScopedAppDirs dirs;
  std::unique_ptr<CTorvHalAPI> link(CTorvHalAPI::create());
  link->setCardMode(true, 4);
  link->setVirtualCardOptions(VCardOptions{0, false});
  if (!link->open(0, 0, 1000, CTorvHalAPI::kTcp)) {
    state.SkipWithError("no virtual card");
    return;
  }
  CardWords reply;
  int64_t frames = 0;
  for (auto _ : state) {
    if (link->readReg({ReadGeneralStatus2.code}, reply, 0) != 0) {
      state.SkipWithError("transfer failed");
      break;
    }
    ++frames;
  }
  setRates(state, frames);
}
BENCHMARK(BM_StatusPollTimerRunning)->UseRealTime();

// The virtual card's own work per millisecond of FIFO (no network): 10 entries a tick.
void BM_VirtualCardTick(benchmark::State& state) {
  CVCardK7 card(VCardOptions{0, true});
  card.start(4);
  CardWords fill(1 + 100 * 4, 0), reply;
  fill[0] = FillFifo.code;
  for (std::size_t i = 1; i < fill.size(); i += 4) fill[i + 1] = 0x00010001;
  card.execute({StartFifo.code, kFifoStart}, reply);
  for (auto _ : state) {
    card.execute(fill, reply);
    for (int t = 0; t < 10; ++t) card.tick();
  }
  state.counters["entries/s"] = benchmark::Counter(static_cast<double>(state.iterations() * 100), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VirtualCardTick);

}  // namespace
