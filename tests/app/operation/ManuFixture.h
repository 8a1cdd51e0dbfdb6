/*
 * Test bed that builds a machining controller over fakes and lets a test drive it step by step. A
 * test sets what the motion, view, host or alarm fakes will answer, calls a controller handler or
 * tick(), then reads back the recorded calls, log lines, prompts and job state. The parameter
 * block, drawing, command deque, system log and prompt handler are global, so SetUp puts them into
 * a known state and TearDown undoes that. Card state stays as scripted except where a recorded
 * call changes it, so a test must set motionState and runState itself before the tick meant to
 * notice them.
 */
#pragma once
// The machining controller on the live parameter block and the main drawing, with a scripted
// motion module (what the card reports is set by the test), recording ports, a recording system
// log and scripted prompt answers. Nothing runs on its own thread: the tests tick.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/core/AppServices.h"
#include "app/core/Prompt.h"
#include "app/core/SysParaHost.h"
#include "app/model/ViewOverlayPort.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/GraphManager.h"
#include "app/operation/FirmwareUpgrade.h"
#include "app/operation/ManuController.h"
#include "platform/Text.h"
#include "tests/app/model/drawing/ContourFixtures.h"
#include "tests/planning/engine/EngineFixture.h"
#include "tests/support/FakeMotionCore.h"
#include "tests/support/ModuleStubs.h"
#include "tests/support/TestEnv.h"

namespace manutest {

inline std::string narrow(const std::wstring& w) { return platform::toUtf8(w); }

// The motion module as the card reports it: every getter answers what the test set; the calls
// that matter are recorded with their arguments.
class ScriptedMotion : public k7mtest::FakeMotionCore {
 public:
  bool isLaserLinkUp() override { return laserUp; }
  bool restartCard() override {
    record("restartCard", "");
    return true;
  }
  int getCardVersion() override { return cardVersion; }
  int getMinCardVersion() override { return minCardVersion; }
  // An empty resource list stands for a failed read. With a non-empty list, an index past its end
  // still returns true but leaves *word untouched.
  bool getResourceInfo(int* word, unsigned index, std::vector<int>* all) override {
    if (resources.empty()) return false;
    if (all) *all = resources;
    if (word && index < resources.size()) *word = resources[index];
    return true;
  }
  // A null image is recorded as size 0 and leaves the stored firmware as it was. The result
  // follows the connected flag, so a refused start is scripted by clearing that flag.
  bool startFirmwareUpdate(const std::vector<int>* image) override {
    record("startFirmwareUpdate", std::to_string(image ? image->size() : 0));
    if (image) firmware = *image;
    return connected;
  }
  void endFirmwareUpdate() override { record("endFirmwareUpdate", ""); }
  int getFirmwareUpdateProgress() override { return progress; }
  bool startSearch(int mode) override {
    record("startSearch", std::to_string(mode));
    return true;
  }
  // A null axis means all axes. Homing axis 2 by hand is recorded as "2,0" and homing after a job
  // with no axis given as "all,job"; each kind has its own scripted result.
  bool startHoming(const int* axis, bool jobEndOnly) override {
    record("startHoming", (axis ? std::to_string(*axis) : std::string("all")) + (jobEndOnly ? ",job" : ",0"));
    return jobEndOnly ? homingAfterJob : homingStarts;
  }
  int getHomingState(int) override { return homingState; }
  int jogAxis(int axis, double distance, double speed) override {
    record("jogAxis", std::to_string(axis) + "," + num(distance) + "," + num(speed));
    return jogResult;
  }
  int jogPort(int port, int pulses, int speed) override {
    record("jogPort", std::to_string(port) + "," + std::to_string(pulses) + "," + std::to_string(speed));
    return 0;
  }
  int stopJog(int axis) override {
    record("stopJog", std::to_string(axis));
    return 0;
  }
  int getInputs() override { return inputs; }
  // Ports count from 1, so port n is bit n-1: inputs = 5 turns on ports 1 and 3. The cast to
  // unsigned keeps the shift well defined for port 32, the sign bit, and ports outside 1 to 32
  // read as off.
  bool getInput(int port) override { return port >= 1 && port <= 32 && ((static_cast<unsigned>(inputs) >> (port - 1)) & 1u); }
  int getAlarmWord() override { return alarmWord; }
  int getAxisStatusBits() override { return axisStatus; }
  int getHomingBits() override { return homingBits; }
  bool readAbortContext(int* kind, int* value) override {
    *kind = abortKind;
    *value = abortValue;
    return true;
  }
  bool clearAlarms() override {
    record("clearAlarms", "");
    return true;
  }
  bool resetRunState() override {
    record("resetRunState", "");
    // Only an armed, finished or stopped run can be re-armed. In another state the call is still
    // recorded, but it returns false and runState stays as it is.
    if (runState == kRunArmed || runState == kRunFinished || runState == kRunStopped) {
      runState = kRunArmed;
      return true;
    }
    return false;
  }
  int getRunTimeMs() override { return runTimeMs; }
  bool setAnalogOutput(int channel, double value) override {
    record("setAnalogOutput", std::to_string(channel) + "," + num(value));
    analogOut[channel] = value;
    return true;
  }
  // The count() test keeps a read from adding an entry to the map, so analogOut holds only
  // channels that were really written or preset by the test.
  double getAnalogOutput(int channel) override { return analogOut.count(channel) ? analogOut[channel] : 0.0; }
  bool setPwm(int channel, int frequency, int duty) override {
    record("setPwm", std::to_string(channel) + "," + std::to_string(frequency) + "," + std::to_string(duty));
    return true;
  }
  bool setLaserShutter(bool on) override {
    record("setLaserShutter", on ? "1" : "0");
    // The shutter state is mirrored into the parameter block, where code reading the block rather
    // than the card can see it. The check lets the fake work before a block is attached.
    if (block) block->work.laserShutterOpen = on;
    return true;
  }
  bool setLaserPeakPower(int power, bool fromParameters) override {
    record("setLaserPeakPower", std::to_string(power) + (fromParameters ? ",1" : ",0"));
    return true;
  }
  bool setLaserEmission(bool on) override {
    record("setLaserEmission", on ? "1" : "0");
    return true;
  }
  bool setGuideLight(bool on) override {
    record("setGuideLight", on ? "1" : "0");
    return true;
  }
  WheelInfo* getWheelInfo(WheelInfo* out) override {
    if (out) *out = wheel;
    return out;
  }
  // A null position is recorded as an empty argument text and leaves the stored position
  // unchanged.
  bool resetAxisCoords(const AxisPosition* p) override {
    record("resetAxisCoords", p ? num(p->x) + "," + num(p->y) + "," + num(p->z) : "");
    if (p) position = *p;
    return true;
  }
  void clearConstraintAlarm() override {
    record("clearConstraintAlarm", "");
    alarm.ok = true;
  }

  // Expected argument texts must follow %g: six significant digits and no trailing zeros, so 2.50
  // becomes "2.5", 100.0 becomes "100" and 1234567 becomes "1.23457e+06".
  static std::string num(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
  }
  // The argument texts of one call name, in order.
  std::vector<std::string> args(const std::string& name) {
    std::vector<std::string> out;
    for (const Call& c : callsOf(name)) out.push_back(c.args);
    return out;
  }
  int count(const std::string& name) { return static_cast<int>(callsOf(name).size()); }

  bool laserUp = true;
  int cardVersion = 0;
  int minCardVersion = 0;
  std::vector<int> resources;
  std::vector<int> firmware;
  int progress = 0;
  bool homingStarts = true;
  bool homingAfterJob = false;  // no axis is marked for homing after a job
  int homingState = 0;
  int jogResult = 0;
  int inputs = 0;
  int alarmWord = 0;
  int axisStatus = 0;
  int homingBits = 0;
  int abortKind = 0;
  int abortValue = 0;
  int runTimeMs = 0;
  std::map<int, double> analogOut;
  WheelInfo wheel;
};

// The alarm list in the order the codes were raised, with every raise counted.
class RecordingAlarms final : public IMachineAlarms {
 public:
  // Raising a code that is already listed changes nothing: the first text stays and the count does
  // not move. Raise, raise, clear, raise on one code therefore leaves raised at 2, the number of
  // times it went from off to on.
  void setAlarm(int code, bool on, const std::wstring& text) override {
    const auto it = std::find_if(list.begin(), list.end(), [&](const auto& a) { return a.first == code; });
    if (on && it == list.end()) {
      list.emplace_back(code, text);
      ++raised[code];
    }
    if (!on && it != list.end()) list.erase(it);
  }
  bool hasAlarm(int code) const override {
    return std::any_of(list.begin(), list.end(), [&](const auto& a) { return a.first == code; });
  }
  size_t count() const override { return list.size(); }
  // Only the active list is emptied; the raise counts survive, so a test can still tell that an
  // alarm occurred before the clearing.
  void clearAlarms() override { list.clear(); }
  std::vector<int> codes() const {
    std::vector<int> out;
    for (const auto& a : list) out.push_back(a.first);
    return out;
  }
  // An absent code and an alarm raised with an empty text both give an empty string; hasAlarm()
  // tells them apart.
  std::wstring text(int code) const {
    for (const auto& a : list)
      if (a.first == code) return a.second;
    return {};
  }

  std::vector<std::pair<int, std::wstring>> list;
  std::map<int, int> raised;
};

// Keeps the simulation track as a bare count of points left, without their coordinates, and
// ignores resume and break points.
class RecordingView final : public IViewOverlay {
 public:
  bool isLoading() const override { return loading; }
  void setMoving(bool m) override { moving = m; }
  bool isMoving() const override { return moving; }
  void setSimulating(bool s) override { simulating = s; }
  bool isSimulating() const override { return simulating; }
  void setResumePoint(const Point2d&, bool) override {}
  void showResumeMarks(bool) override {}
  void setBreakPoint(const Point2d&, bool) override {}
  void setBeamPosition(const Point2d& p, double, double) override { beam = p; }
  void appendRunTrace(const Point2d&) override { ++traced; }
  void clearRunTrace() override { traced = 0; }
  void appendSimTrack(std::vector<Point2d> points) override { simLeft += static_cast<int>(points.size()); }
  // Steps below 1 count as 1, and the last partial step still returns true. With 5 points left and
  // n = 3 the calls leave 2, then 0, and the third returns false without counting as an advance.
  bool advanceSimTrack(int n) override {
    if (simLeft <= 0) return false;
    simLeft = std::max(0, simLeft - std::max(1, n));
    ++advances;
    return true;
  }
  void clearSimTrack() override {
    // The hook sees simLeft before it is zeroed, so a test can check how much of the track was
    // left at that moment.
    if (onClearSimTrack) onClearSimTrack();
    simLeft = 0;
  }
  Rect2d workArea() const override { return {-1000, -1000, 1000, 1000}; }
  void requestRedraw() override { ++redraws; }

  bool loading = false, moving = false, simulating = false;
  Point2d beam;
  int traced = 0, simLeft = 0, advances = 0, redraws = 0;
  std::function<void()> onClearSimTrack;  // runs before the track is cleared
};

class RecordingHost final : public IManuHost {
 public:
  // Only the latest text of each gauge is kept, under its UTF-8 name.
  void setGaugeValue(const std::wstring& gauge, const std::wstring& text) override { gauges[narrow(gauge)] = narrow(text); }
  void buildGauges(int da, int pwm) override { built = {da, pwm}; }
  void updateTitle(const std::wstring&) override { ++titles; }
  void saveLastSysState() override { ++lastStates; }
  // Runs the dialog's timer until the upgrade ends, cancelling after `cancelAfterTicks` when set.
  void showFirmwareUpgrade(CFirmwareUpgrade& upgrade) override {
    ++upgrades;
    // The limit of 1000 ticks makes an upgrade that never finishes end the loop instead of hanging
    // the test run.
    for (int tick = 0; tick < 1000 && !upgrade.finished(); ++tick) {
      // Cancelling comes before the tick of the same number, so that tick already sees it: 0
      // cancels before any work is done, and the default of -1 never matches.
      if (tick == cancelAfterTicks) upgrade.cancel();
      upgrade.tick();
      // One bar position is added per tick and the list is not cleared between upgrades, so a
      // second upgrade appends to the first one's values.
      bars.push_back(upgrade.barPosition());
    }
    closing = upgrade.closingMessageKey();
  }
  void fillTeachList() override { ++teachLists; }
  void fillGraphList() override { ++graphLists; }
  void ensureVisible(const Point2d& p) override { shown.push_back(p); }
  void updateTeachCaption() override { ++teachCaptions; }

  std::map<std::string, std::string> gauges;
  // The pair -1, -1 means the gauges have not been built yet.
  std::pair<int, int> built{-1, -1};
  int titles = 0, lastStates = 0, upgrades = 0, cancelAfterTicks = -1;
  int teachLists = 0, graphLists = 0, teachCaptions = 0;
  std::vector<Point2d> shown;
  std::vector<int> bars;
  std::wstring closing;
};

class ManuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The base configuration comes first so that the two values set after it are the ones in
    // force.
    enginetest::configureBlock(block());
    block().soft.UIRefreshCycle = 30;
    block().work.loopCount = 1;
    getCmdDeque().clear();
    manager().clear();
    manager().headPlcNodes.clear();
    manager().tailPlcNodes.clear();
    setAppSystemLog(&syslog_);
    setPromptHandler([this](const std::wstring& text, PromptButtons buttons) {
      prompts.push_back(narrow(text));
      // The hook runs before the answers are looked at, so it can queue the reply to the very
      // prompt that called it. Answers are used up in order, and once none is left the default for
      // the shown buttons is returned.
      if (onPrompt) onPrompt(text);
      if (!answers.empty()) {
        const PromptAnswer a = answers.front();
        answers.pop_front();
        return a;
      }
      return defaultAnswer(buttons);
    });
    // Attached before the controller is built, so a shutter call made during construction would
    // already reach the block.
    motion.block = &block();
    makeController();
  }
  void TearDown() override {
    // The controller goes first, while the log and prompt handler it may still use are in place.
    // Both refer to members of this fixture and must be detached before it is destroyed.
    ctl.reset();
    setPromptHandler({});
    setAppSystemLog(nullptr);
    // A test may end in the middle of a job; releasing the lock keeps it from carrying over to the
    // next test through the shared deque.
    getCmdDeque().setJobLock(false);
    getCmdDeque().clear();
    manager().clear();
    manager().headPlcNodes.clear();
    manager().tailPlcNodes.clear();
    enginetest::configureBlock(block());
  }

  void makeController() {
    // Destroys the old controller before the new one is constructed; assignment alone would let
    // both exist for a moment on the same fakes.
    ctl.reset();
    ManuServices services;
    services.log = &oplog;
    services.alarms = &alarms;
    services.view = &view;
    services.host = &host;
    services.clock = &clock;
    // Time and memory are read through the fixture at each call, so changing nowMs or memory takes
    // effect at once. lastExitNormal is copied below, so a test that changes it must call
    // makeController() again.
    services.tickMs = [this] { return nowMs; };
    services.availableMemory = [this] { return std::optional<uint64_t>(memory); };
    services.lastExitNormal = lastExitNormal;
    ctl = std::make_unique<ManuController>(&motion, services, false);
  }

  static SysParaBlock& block() { return *getSysParaBlock(); }
  static CGraphManager& manager() { return getGraphManager(); }

  // A square of 10 mm at the origin: a job of a few items.
  CGlyContour* addSquare(double x = 0.0, double y = 0.0, double side = 10.0) {
    auto c = fixtures::square(side);
    c->translateXY({x, y});
    // The smart pointer gives up ownership here. The returned pointer is for inspection: callers
    // must not delete it or use it after the drawing is cleared.
    CGlyContour* raw = c.release();
    manager().insertGraph(raw, -1);
    manager().assignGraphIds();
    return raw;
  }
  // Ticks with the machine standing still and the buffer as it is; before each tick the worker
  // runs what it was woken for, as its thread would between two ticks.
  void tick(int n = 1) {
    for (int i = 0; i < n; ++i) {
      ctl->workerStep();
      ctl->tick();
    }
  }
  int state() const { return block().work.JobState.load(); }
  static void setJobStateForTest(int s) { block().work.JobState = s; }
  // Lines written on a system log channel.
  std::vector<std::string> channel(const std::string& name) {
    std::vector<std::string> out;
    for (const auto& l : syslog_.lines())
      if (l.channel == name) out.push_back(l.text);
    return out;
  }
  int cmdCount(const std::string& line) { return syslog_.count("Cmd", line); }
  std::vector<std::string> logTexts() const {
    std::vector<std::string> out;
    for (const auto& l : oplog.lines) out.push_back(narrow(l.first));
    return out;
  }
  int logCount(const std::string& text) const {
    int n = 0;
    // Counts lines whose whole text matches; a line that merely contains the text adds nothing.
    for (const auto& l : oplog.lines) n += narrow(l.first) == text;
    return n;
  }
  // A started job, streaming (JobState Run, motion 1).
  void startRunningJob() {
    // The drawing needs a contour before the start click. The click alone must bring the job to
    // running; the worker then takes one step, and only afterwards does the fake card report
    // motion for the last tick to pick up.
    addSquare();
    tick();
    ctl->onStartClicked();
    // A failed ASSERT leaves only this helper, not the calling test, which can check
    // HasFatalFailure() if it depends on the job running.
    ASSERT_EQ(state(), kJobRunning);
    ctl->workerStep();
    motion.motionState = 1;
    motion.runState = kRunRunning;
    tick();
  }
  // A started job paused: JobState Pause, the card stopped.
  void pauseRunningJob() {
    startRunningJob();
    ctl->onPauseClicked();
    // The fake card does not stop by itself after the pause click. The stop is scripted here, and
    // the tick that follows lets the controller see it before the paused state is checked.
    motion.motionState = 0;
    motion.runState = kRunStopped;
    tick();
    ASSERT_EQ(state(), kJobPaused);
  }

  k7mtest::ScopedAppDirs dirs_;
  k7mtest::RecordingLog syslog_;
  ScriptedMotion motion;
  enginetest::RecordingLog oplog;
  RecordingAlarms alarms;
  RecordingView view;
  RecordingHost host;
  enginetest::NoSleep clock;
  // tick() does not advance this clock; a test of a delay or timeout has to add the milliseconds
  // itself.
  uint32_t nowMs = 0;
  // 4 GiB, or 4294967296 bytes; the ull suffix is needed because the shift would overflow a 32-bit
  // int.
  uint64_t memory = 4ull << 30;
  bool lastExitNormal = true;  // how the program's last run ended (makeController)
  std::vector<std::string> prompts;
  std::deque<PromptAnswer> answers;
  std::function<void(const std::wstring&)> onPrompt;
  // Declared last so that it is destroyed before the fakes it points to, even without TearDown.
  std::unique_ptr<ManuController> ctl;
};

}  // namespace manutest
