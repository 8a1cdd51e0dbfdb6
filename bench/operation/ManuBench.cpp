// The machining controller's tick with 20 user alarm inputs and 20 input process lists, and one
// handwheel cycle (four polls, the last building and sending its block), on a motion module whose
// getters answer at once: the controller's own cost, which must stay well below 1 ms.
#include <benchmark/benchmark.h>

#include <memory>

#include "app/core/SysParaHost.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/GraphManager.h"
#include "app/operation/ManuController.h"
#include "tests/support/FakeMotionCore.h"

namespace {

class BenchMotion final : public k7mtest::FakeMotionCore {
 public:
  int getInputs() override { return inputs; }
  bool getInput(int port) override { return port >= 1 && port <= 32 && ((static_cast<unsigned>(inputs) >> (port - 1)) & 1u); }
  bool isLaserLinkUp() override { return true; }
  bool resetRunState() override { return true; }
  WheelInfo* getWheelInfo(WheelInfo* out) override {
    if (out) *out = wheel;
    return out;
  }
  int appendMotionItems(bool, std::vector<MotionItem>* items, bool, int) override {
    sent += items ? items->size() : 0;
    return 0;
  }
  void stopMotion() override {}
  bool setOutput(int, bool) override { return true; }

  int inputs = 0;
  WheelInfo wheel{true, 0, 0, 1, 0};
  size_t sent = 0;
};

void configure(SysParaBlock& b) {
  b = SysParaBlock();
  for (int i = 0; i < kAxisCount; ++i) b.axes[i].AxisNO = i + 1;
  b.soft.UIRefreshCycle = 30;
  b.work.loopCount = 1;
  b.doGroup.doPorts[kDoWaitSignal].port = 13;
  b.doGroup.doPorts[kDoAlarmSignal].port = 14;
  b.diGroup.alarmDiList.clear();
  b.diGroup.userDiProcessList.clear();
  for (int j = 0; j < 20; ++j) {
    b.diGroup.alarmDiList.push_back({21 + j % 10, L"Alarm " + std::to_wstring(j), 0});
    UserDiProcess list;
    list.port = 1 + j;
    list.name = L"List " + std::to_wstring(j);
    list.steps = {{0, 3.0 + j % 10}, {1, 4.0 + j % 10}, {0, 5.0 + j % 10}};
    b.diGroup.userDiProcessList.push_back(list);
  }
  b.handwheel.State = 1;
  b.handwheel.ExeCycle = 80;
  b.handwheel.FiterFactor = 0.5;
  b.work.MoveAcc = 2000.0;
}

void BM_TickWith20AlarmInputsAnd20InputLists(benchmark::State& state) {
  configure(*getSysParaBlock());
  BenchMotion motion;
  ManuController controller(&motion, ManuServices{}, false);
  controller.tick();
  int n = 0;
  for (auto _ : state) {
    // Every tick a new input word: an edge on one of the lists' inputs, half the alarm inputs on.
    motion.inputs = (1 << (n % 20)) | ((n & 1) ? 0x3FF << 20 : 0);
    ++n;
    controller.tick();
  }
  state.SetLabel("limit 1 ms");
  getGraphManager().clear();
  getCmdDeque().clear();
}
BENCHMARK(BM_TickWith20AlarmInputsAnd20InputLists)->Unit(benchmark::kMicrosecond);

void BM_WheelCycleWithItsBlock(benchmark::State& state) {
  configure(*getSysParaBlock());
  BenchMotion motion;
  ManuController controller(&motion, ManuServices{}, false);
  CWheelCtrl& wheel = controller.wheel();
  wheel.setReady(true);
  auto poll = [&](int pulses) {
    motion.wheel.pulses += pulses;
    motion.wheel.counter += wheel.pollPeriodMs();
    controller.wheelPoll();
  };
  for (int i = 0; i < 9; ++i) poll(0);  // settled
  for (int i = 0; i < 3; ++i) poll(2);  // turning: the next cycle streams
  const size_t before = motion.sent;
  for (auto _ : state) {
    for (int i = 0; i < 4; ++i) poll(2);
  }
  state.counters["items_per_cycle"] =
      benchmark::Counter(static_cast<double>(motion.sent - before) / static_cast<double>(state.iterations()));
  state.SetLabel("four polls, one block; limit 1 ms");
}
BENCHMARK(BM_WheelCycleWithItsBlock)->Unit(benchmark::kMicrosecond);

}  // namespace
