#pragma once
// The job run on the recording motion module: every batch with its flags, a job buffer that can
// be made full, an alarm list and the message boxes the run shows.
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "app/core/Prompt.h"
#include "tests/planning/engine/EngineFixture.h"

namespace enginetest {

class RunMotion final : public k7mtest::FakeMotionCore {
 public:
  struct Batch {
    bool last = false;
    bool startNow = false;
    std::vector<MotionItem> items;
  };
  int appendMotionItems(bool last, std::vector<MotionItem>* items, bool startNow, int reserved) override {
    FakeMotionCore::appendMotionItems(last, items, startNow, reserved);
    sent.push_back({last, startNow, items ? *items : std::vector<MotionItem>{}});
    if (onAppend) onAppend();
    return 0;
  }
  bool isJobBufferFull() override { return bufferFull; }

  // Every item sent, in order.
  std::vector<MotionItem> items() const {
    std::vector<MotionItem> out;
    for (const Batch& b : sent) out.insert(out.end(), b.items.begin(), b.items.end());
    return out;
  }
  // The items sent after the context marker of `context` up to the next marker.
  std::vector<MotionItem> block(int context) const {
    std::vector<MotionItem> out;
    bool in = false;
    for (const MotionItem& m : items()) {
      if (m.kind == MotionItemKind::Context) in = m.value == context;
      if (in) out.push_back(m);
    }
    return out;
  }
  std::vector<int> contexts() const {
    std::vector<int> out;
    for (const MotionItem& m : items())
      if (m.kind == MotionItemKind::Context) out.push_back(m.value);
    return out;
  }
  int lastBatches() const {
    int n = 0;
    for (const Batch& b : sent) n += b.last;
    return n;
  }

  std::vector<Batch> sent;
  std::atomic<bool> bufferFull{false};
  std::function<void()> onAppend;
};

class RecordingAlarms final : public IAlarmSink {
 public:
  void setAlarm(int code, bool on, const std::wstring&) override {
    if (on) raised.push_back(code);
  }
  std::vector<int> raised;
};

// A clock that runs an action at every sleep.
class ActingClock final : public IClock {
 public:
  void sleepMs(int ms) override {
    slept += ms;
    if (onSleep) onSleep();
  }
  long long slept = 0;
  std::function<void()> onSleep;
};

class RunTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    attach(&clock_);
    block().work.JobState = kJobRunning;
    setPromptHandler([this](const std::wstring& text, PromptButtons) {
      prompts_.push_back(text);
      return PromptAnswer::Ok;
    });
  }
  void TearDown() override {
    setPromptHandler(nullptr);
    EngineTest::TearDown();
  }
  void attach(IClock* clock) {
    EngineServices services;
    services.log = &log_;
    services.view = &view_;
    services.clock = clock;
    services.alarms = &alarms_;
    // The run tells the job's state machine; it never writes the job state itself.
    runEvents_.clear();
    services.runEvent = [this](RunEvent e) { runEvents_.push_back(e); };
    engine_.attach(&run_, services);
  }
  // Starts a normal run at the first item.
  bool run(bool dryRun = false) {
    engine_.runMode = 0;
    engine_.currentItem = 0;
    return engine_.runJob(dryRun);
  }

  RunMotion run_;
  RecordingAlarms alarms_;
  std::vector<std::wstring> prompts_;
  std::vector<RunEvent> runEvents_;
};

// Path speed of a Step item in mm/s at 1000 pulses per mm and a 1 ms period.
inline double stepSpeed(const MotionItem& m) { return std::hypot(m.steps[0], m.steps[1]) / 1000.0 / 0.001; }

inline bool isOutput(const MotionItem& m, int port, bool on) {
  return m.kind == MotionItemKind::Outputs && (m.mask & 1 << (port - 1)) && ((m.value >> (port - 1) & 1) == on);
}

}  // namespace enginetest
