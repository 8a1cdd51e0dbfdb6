// Random sequences of operator commands and machine events against a job under way: the
// machining controller with its threads, libMotionCore.so and a virtual card on 127.0.0.1 whose
// every cycle is recorded (its outputs, analogue output, PWM duty and position). Card time runs
// in step with the host: each card cycle is seen by the module's status poll and a tick of the
// controller before the next one runs, so an event lands where the sequence places it (mid-seam,
// mid-traverse, mid-move) on any machine.
//
// After every sequence the job is driven to its end as an operator would (link back, alarms
// cleared, homing where asked, Continue) and the card's own record is checked:
//   I1 every stretch of every seam welded exactly once (no overlap, no gap beyond one card
//      cycle's travel; a job stopped for good: nothing welded twice); Forward and Back move the
//      resume point on purpose and leave their stretch unwelded or welded again;
//   I2 the workpiece is counted only when I1 holds for all of it;
//   I3 the laser's power output and PWM duty are 0 in every cycle where its output is off;
//   I4 after an alarm no axis moves until the operator acts;
//   I5 the drawing and the card's coordinates are unchanged while a job is under way.
//
// `make test` runs a fixed set of seeds and the named sequences below (faults found on the way).
// K7M_SEQUENCE_SEEDS=first:count runs other seeds (scripts/soak-sequences.sh); K7M_SEQUENCE="..."
// replays one sequence as a failure prints it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/core/AppServices.h"
#include "app/core/Prompt.h"
#include "app/core/SysParaHost.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/GraphManager.h"
#include "app/operation/ManuController.h"
#include "app/ui/framecore/CardReconnect.h"
#include "modules/motion/HalAPI/CardCommands.h"
#include "platform/Text.h"
#include "tests/app/model/drawing/ContourFixtures.h"
#include "tests/modules/motion/Core/support/MotionFixture.h"

namespace {

// ---- The machine ----

constexpr int kLaserOut = 5, kGasOut = 6;
constexpr int kFootIn = 3, kStationIn = 4, kPlcIn = 7, kChillerIn = 8, kProcEmitIn = 9, kProcGasIn = 10,
              kProcMoveIn = 11;
constexpr int kSeams = 6;
constexpr double kSeamLength = 12.0, kSeamX = 20.0, kSeamY = 20.0, kSeamPitch = 6.0;
constexpr double kWeldSpeed = 20.0;                   // mm/s
constexpr double kCycleTravel = kWeldSpeed * 0.010;  // mm a card cycle (10 ms) at weld speed
// A stretch welded twice or left out counts when it is longer than one cycle's travel.
constexpr double kTolerance = kCycleTravel + 0.02;

// ---- Sequences ----

enum class Ev {
  Start, Pause, Stop, BreakPt, Back, Forward, ToStart, GoZero, Jog, JogRelease, Home, DryRun, AlarmOn, AlarmOff,
  ClearAlarm, Foot, Station, PlcRelease, ProcEmit, ProcGas, ProcMove, LinkDrop, LinkBack, CardRestart, Count
};
const char* const kEventNames[] = {"Start",  "Pause",    "Stop",       "BreakPt",  "Back",      "Forward",
                                   "ToStart", "GoZero",  "Jog",        "JogRelease", "Home",   "DryRun",    "AlarmOn",
                                   "AlarmOff", "ClearAlarm", "Foot",   "Station",  "PlcRelease", "ProcEmit",
                                   "ProcGas", "ProcMove", "LinkDrop",  "LinkBack", "CardRestart"};
static_assert(std::size(kEventNames) == static_cast<size_t>(Ev::Count));

// When an event comes: after `cycles` card cycles (c), or that many cycles after the laser is on
// (l: mid-seam), after the machine moves with the laser off (m: mid-traverse, mid-step,
// mid-move), or after all that is on its way has ended (s: paused and standing, or idle); a
// moment that does not come within a while passes.
enum class When { Cycles, Laser, Moving, Settled };
struct Event {
  Ev kind = Ev::Start;
  When when = When::Cycles;
  int cycles = 0;
};
using Sequence = std::vector<Event>;

std::string toText(const Sequence& s) {
  std::string out;
  for (const Event& e : s) {
    if (!out.empty()) out += ' ';
    out += kEventNames[static_cast<int>(e.kind)];
    out += '@';
    out += e.when == When::Cycles ? 'c' : e.when == When::Laser ? 'l' : e.when == When::Moving ? 'm' : 's';
    out += std::to_string(e.cycles);
  }
  return out;
}

Sequence parse(const std::string& text) {
  Sequence s;
  std::istringstream in(text);
  std::string word;
  while (in >> word) {
    const size_t at = word.find('@');
    Event e;
    const std::string name = word.substr(0, at);
    const auto it = std::find(std::begin(kEventNames), std::end(kEventNames), name);
    if (it == std::end(kEventNames)) {
      ADD_FAILURE() << "no event " << name;
      return {};
    }
    e.kind = static_cast<Ev>(it - std::begin(kEventNames));
    if (at != std::string::npos && at + 1 < word.size()) {
      const char w = word[at + 1];
      e.when = w == 'l' ? When::Laser : w == 'm' ? When::Moving : w == 's' ? When::Settled : When::Cycles;
      e.cycles = std::atoi(word.c_str() + at + 2);
    }
    s.push_back(e);
  }
  return s;
}

Sequence generate(uint32_t seed) {
  std::mt19937 rng(seed);
  const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
  // How often each event comes.
  static const std::vector<std::pair<Ev, int>> weights = {
      {Ev::Start, 12},     {Ev::Pause, 12},   {Ev::Stop, 2},       {Ev::BreakPt, 3},    {Ev::Back, 4},
      {Ev::Forward, 4},    {Ev::ToStart, 5},  {Ev::GoZero, 3},     {Ev::Jog, 5},        {Ev::JogRelease, 4},
      {Ev::Home, 2},
      {Ev::DryRun, 2},     {Ev::AlarmOn, 6},  {Ev::AlarmOff, 4},   {Ev::ClearAlarm, 6}, {Ev::Foot, 4},
      {Ev::Station, 3},    {Ev::PlcRelease, 2}, {Ev::ProcEmit, 3}, {Ev::ProcGas, 2},    {Ev::ProcMove, 2},
      {Ev::LinkDrop, 2},   {Ev::LinkBack, 2}, {Ev::CardRestart, 2}};
  int total = 0;
  for (const auto& w : weights) total += w.second;
  Sequence s;
  const int n = 4 + pick(11);
  for (int i = 0; i < n; ++i) {
    Event e;
    if (i == 0 && pick(100) < 85) {
      e.kind = Ev::Start;
    } else {
      int r = pick(total);
      for (const auto& w : weights) {
        if (r < w.second) {
          e.kind = w.first;
          break;
        }
        r -= w.second;
      }
    }
    if (i == 0) {
      e.cycles = pick(6);  // a first Start comes at once
      s.push_back(e);
      continue;
    }
    const int when = pick(20);
    e.when = when < 8 ? When::Cycles : when < 14 ? When::Laser : when < 17 ? When::Moving : When::Settled;
    e.cycles = e.when == When::Cycles ? pick(81) : e.when == When::Laser ? pick(61) : pick(31);
    s.push_back(e);
  }
  return s;
}

// ---- The record ----

struct Sample {
  bool laser = false;
  bool cut = false;  // the link was cut (the card runs alone, or restarts)
  int32_t da = 0, pwm = 0;
  double x = 0.0, y = 0.0;
  int state = 0;
};

// Where the laser is along the job's path: the passes in the job's order, each 0..kSeamLength
// from where the pass starts.
struct PathMap {
  struct Pass {
    double y = 0.0;
    bool forward = true;  // from the low x to the high x
  };
  std::vector<Pass> passes;  // in the job's order
  std::vector<int> itemPass;  // per process item: its pass (or the next pass for an idle item)
  std::vector<char> itemIsPass;

  // The path coordinate of a point on a seam, or -1 when it lies on none.
  double at(double x, double y, double tol) const {
    for (size_t k = 0; k < passes.size(); ++k) {
      if (std::fabs(y - passes[k].y) > tol || x < kSeamX - tol || x > kSeamX + kSeamLength + tol) continue;
      const double u = std::clamp(x - kSeamX, 0.0, kSeamLength);
      return static_cast<double>(k) * kSeamLength + (passes[k].forward ? u : kSeamLength - u);
    }
    return -1.0;
  }
  // The path coordinate of a resume point (item and fraction, or its sentinels).
  double ofResume(int item, double fraction) const {
    if (item < 0) return 0.0;
    if (item >= static_cast<int>(itemPass.size())) return static_cast<double>(passes.size()) * kSeamLength;
    const int pass = itemPass[static_cast<size_t>(item)];
    if (pass < 0) return static_cast<double>(passes.size()) * kSeamLength;
    // Anywhere on an idle move is the start of the pass after it.
    if (!itemIsPass[static_cast<size_t>(item)]) return static_cast<double>(pass) * kSeamLength;
    const double f = fraction <= -1.0 ? 0.0 : fraction >= 1.5 ? 1.0 : std::clamp(fraction, 0.0, 1.0);
    return (static_cast<double>(pass) + f) * kSeamLength;
  }
  double length() const { return static_cast<double>(passes.size()) * kSeamLength; }
};

// A stretch of the path.
struct Span {
  double from = 0.0, to = 0.0;
};

// Everything the operator would see that matters here, from any thread.
class Journal final : public IOperatorLog, public AlarmCodeList, public ISystemLog {
 public:
  void appendLog(const std::wstring& text, uint32_t, bool, bool) override { add("log " + platform::toUtf8(text)); }
  const ModuleInfo* getModuleInfo() override { return &info_; }
  bool start() override { return true; }
  void shutdown() override {}
  bool openChannel(std::string, std::string, std::string, int) override { return true; }
  void write(const std::string& channel, const std::wstring& line, int) override {
    if (channel == "Cmd" || channel == "Error") add(channel + " " + platform::toUtf8(line));
  }
  bool openLogFile(std::string) override { return true; }
  void add(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
  }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
  ModuleInfo info_;
};

// ---- The rig: one machine for one sequence ----

class Rig {
 public:
  Rig() {
    SysParaBlock& b = block();
    b = mctest::testBlock(2, false);
    b.work.interpolationPeriodUs = 1000;
    b.work.EmptyMoveSpeed = 50.0;
    b.work.MoveAcc = 2000.0;
    b.work.AccTime = 100;
    b.work.loopCount = 1;
    b.work.ForwardBackwardLength = 3.0;
    b.work.ForwardBackwardSpeed = 20.0;
    b.work.fastJogSpeed = b.work.slowJogSpeed = 20.0;
    b.work.stepJog = false;
    b.work.FootSwitchExtensionsType = 1;  // start and pause
    b.layers[0].MaunSpeed = kWeldSpeed;
    b.daGroup.daPorts[kDaLaser].port = 1;
    b.work.LaserPwmPort = 1;
    b.work.LaserDAKeepOutput = false;  // as shipped: the power output is not kept between contours
    b.soft.UIRefreshCycle = 10;
    b.soft.connectPending = true;
    b.handwheel.State = 0;
    for (int i = 0; i < 2; ++i) {
      b.axes[i].homing.FindOriginDirection = 0;
      b.axes[i].homing.FindOriginNO = 0;
      b.axes[i].homing.FindOriginOffset = 1.0;
      b.axes[i].homing.FindOriginFastSpeed = 50.0;
    }
    b.diGroup.diPorts[kDiFootSwitch].port = kFootIn;
    b.diGroup.alarmDiList = {{kChillerIn, L"Chiller", 0}};
    b.diGroup.userDiProcessList = {
        UserDiProcess{kProcEmitIn, L"Laser", 0, {UserDiProcessStep{0, kLaserOut}}},
        UserDiProcess{kProcGasIn, L"Gas", 0, {UserDiProcessStep{0, kGasOut}}},
        UserDiProcess{kProcMoveIn, L"Move", 0, {UserDiProcessStep{0, kGasOut}, UserDiProcessStep{2, 50}}}};

    getCmdDeque().clear();
    CGraphManager& m = getGraphManager();
    m.clear();
    for (int k = 0; k < kSeams; ++k) {
      const double y = kSeamY + kSeamPitch * k;
      std::vector<std::unique_ptr<IEditableGlyph>> parts;
      parts.push_back(fixtures::seg(fixtures::xy(kSeamX, y), fixtures::xy(kSeamX + kSeamLength, y)));
      auto seam = fixtures::chain(std::move(parts));
      seam->doubleStationPort = k == 0 ? kStationIn : 0;
      m.insertGraph(seam.release(), -1);
    }
    m.assignGraphIds();
    generation_ = m.generation();

    setAppSystemLog(&journal_);
    setPromptHandler([this](const std::wstring& text, PromptButtons buttons) {
      journal_.add("ask " + platform::toUtf8(text));
      return buttons == PromptButtons::YesNo ? PromptAnswer::Yes
             : buttons == PromptButtons::OkCancel ? PromptAnswer::Ok
                                                  : defaultAnswer(buttons);
    });
    mctest::ModuleOptions options;
    options.demo = false;
    options.cardTimeoutMs = 300;
    options.cycleMs = 1;
    module_ = std::make_unique<mctest::MotionModule>(b, options);
    if (!module_->mc()) return;
    loopback().setHook([this](const CardWords& request, CardWords&) {
      if (request.empty()) return false;
      const uint32_t code = request[0];
      if (code == 0x08 || code == 0x81) ++polls_;
      if ((code == CardCmd::WriteResetAxisCoordCmd1.code || code == CardCmd::WriteResetAxisCoordCmd2.code) &&
          underWay(block().work.JobState.load()) && !mc()->isWorkerBusy()) {
        ++coordinateResets_;
      }
      return false;
    });
    ok_ = mctest::waitFor([&] { return mc()->isConnected() && mc()->isLaserLinkUp(); });
    ManuServices services;
    services.log = &journal_;
    services.alarms = &journal_;
    controller_ = std::make_unique<ManuController>(mc(), services, true);
    ok_ = ok_ && runUntil([&] { return !block().soft.connectPending && controller_->motionState() == 0; }, 3000);
  }

  ~Rig() {
    controller_.reset();
    module_.reset();
    setPromptHandler({});
    setAppSystemLog(nullptr);
    getCmdDeque().clear();
    getGraphManager().clear();
    *getSysParaBlock() = SysParaBlock();
  }

  bool ok() const { return ok_; }

  // Runs the sequence, drives the job to its end and says what broke, empty when nothing did.
  std::string play(const Sequence& sequence) {
    for (const Event& e : sequence) {
      reach(e);
      fire(e);
      if (!failure_.empty()) return failure_;
    }
    finish();
    std::string why = failure_.empty() ? check() : failure_;
    if (const char* trace = std::getenv("K7M_SEQUENCE_TRACE")) dump(trace);
    return why;
  }

 private:
  static SysParaBlock& block() { return *getSysParaBlock(); }
  IMotionCore* mc() { return module_->mc(); }
  mctest::LoopbackCard& loopback() { return *module_->card(); }
  CVCardK7& card() { return loopback().card(); }
  int state() const { return block().work.JobState.load(); }
  static bool underWay(int s) { return s != kJobIdle && s != kJobSimulating && s != kJobHoming; }

  void fail(const std::string& why) {
    if (failure_.empty()) failure_ = why;
  }

  // ---- Card time ----

  // One card cycle (when card time runs: fed by the host, or alone while the link is cut), seen
  // by the module's status poll and by a tick of the controller.
  void step() {
    if (!held_ && (unfed_ ? (card().tick(1), true) : card().tickFed())) record();
    if (!cut_) {
      const uint64_t seen = polls_.load();
      if (!mctest::waitFor([&] { return polls_.load() >= seen + 2; }, 2000) && !cut_ && mc()->isConnected()) {
        fail("the module stopped polling the card");
      }
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    tick();
  }

  void tick() {
    controller_->tick();
    const int s = state();
    // A step that ended moved the resume point on purpose.
    if ((lastState_ == kJobStepForward || lastState_ == kJobStepBackward) && s == kJobPaused) {
      const CGraphNcDataEng& e = controller_->engine();
      stepEnded(lastState_ == kJobStepForward, e.currentItem.load(), e.resumeFraction);
    }

    lastState_ = s;
    const int count = block().workpieceCounter.WorkpieceCount_DoneNum;
    if (count != counted_) {
      counts_.push_back(samples_.size());
      counted_ = count;
    }
    if (getGraphManager().generation() != generation_) fail("the drawing changed");
    if (coordinateResets_.load() != 0) fail("a coordinate reset reached the card while a job was under way");
    noteJobStarts();
  }

  void record() {
    Sample s;
    s.laser = (card().outputWord() >> (kLaserOut - 1) & 1) != 0;
    s.da = card().analogOutput(1);
    s.pwm = card().pwmDuty(1);
    s.x = loopback().position(1) * 0.001;
    s.y = loopback().position(2) * 0.001;
    s.state = state();
    s.cut = cut_;
    samples_.push_back(s);
  }

  template <class F>
  bool runUntil(F done, int maxSteps) {
    for (int i = 0; i < maxSteps; ++i) {
      if (done()) return true;
      step();
      if (!failure_.empty()) return false;
    }
    return done();
  }

  // The moment of the event.
  void reach(const Event& e) {
    if (e.when == When::Laser) {
      runUntil([&] { return !samples_.empty() && samples_.back().laser; }, 600);
    } else if (e.when == When::Moving) {
      runUntil([&] { return moving() && !samples_.back().laser; }, 600);
    } else if (e.when == When::Settled) {
      runUntil([&] { return settled(); }, 3000);
    }
    for (int i = 0; i < e.cycles && failure_.empty(); ++i) step();
  }

  bool moving() const {
    const size_t n = samples_.size();
    return n >= 2 && (samples_[n - 1].x != samples_[n - 2].x || samples_[n - 1].y != samples_[n - 2].y);
  }

  // ---- Events ----

  void setInput(int port, bool on) {
    const int32_t bit = 1 << (port - 1);
    inputs_ = on ? inputs_ | bit : inputs_ & ~bit;
    card().setInputWord(inputs_);
  }
  // An input raised and let go again, each seen by the controller.
  void pulse(int port) {
    setInput(port, true);
    runUntil([&] { return (controller_->diWord() >> (port - 1) & 1) != 0; }, 50);
    step();
    setInput(port, false);
    runUntil([&] { return (controller_->diWord() >> (port - 1) & 1) == 0; }, 50);
  }

  static bool operatorActs(Ev e) {
    switch (e) {
      case Ev::AlarmOn: case Ev::AlarmOff: case Ev::ProcEmit: case Ev::ProcGas: case Ev::ProcMove:
      case Ev::LinkDrop: case Ev::CardRestart: case Ev::Foot: case Ev::Station: case Ev::PlcRelease:
        return false;
      default:
        return true;
    }
  }

  void fire(const Event& e) {
    events_.emplace_back(kEventNames[static_cast<int>(e.kind)], samples_.size());
    if (operatorActs(e.kind)) closeAlarmWindow();
    ManuController& c = *controller_;
    switch (e.kind) {
      case Ev::Start: c.onStartClicked(); break;
      case Ev::Pause: c.onPauseClicked(); break;
      case Ev::Stop: c.onStopClicked(); break;
      case Ev::BreakPt: c.onBreakPointClicked(); break;
      case Ev::Back:
      case Ev::Forward:
        // Where the resume point was before the step (the worker moves it while it builds the
        // step); a step starts only from a pause (a click during a step is refused and leaves the
        // running step's start as it was).
        if (state() == kJobPaused) stepFrom_ = {c.engine().currentItem.load(), c.engine().resumeFraction};
        if (e.kind == Ev::Back) c.onBackwardClicked();
        else c.onForwardClicked();
        break;
      case Ev::ToStart: c.onGoStartPointClicked(); break;
      case Ev::GoZero: c.goToZero(3); break;
      case Ev::Jog: c.jogButtonDown(e.cycles % 2 == 0 ? 1 : 0); break;  // X+ or X-, held until released
      case Ev::JogRelease: c.mouseUp(); break;
      case Ev::Home: c.onFindHomeClicked(); break;
      case Ev::DryRun: c.onIdleRunClicked(); break;
      case Ev::AlarmOn:
        // A new alarm when the input comes on with no alarm of it standing: an input that stays
        // on, or comes again before the alarm was cleared, raises none (a move by hand the
        // operator starts while the alarm stands is his to stop).
        if (!alarmAt_ && !alarmStands_ && !(inputs_ >> (kChillerIn - 1) & 1)) alarmAt_ = samples_.size();
        alarmStands_ = true;
        setInput(kChillerIn, true);
        break;
      case Ev::AlarmOff: setInput(kChillerIn, false); break;
      case Ev::ClearAlarm:
        mc()->clearAlarms();
        journal_.clearAlarms();
        alarmStands_ = false;  // (raised again at once while the input is on)
        break;
      case Ev::Foot: pulse(kFootIn); break;
      case Ev::Station: pulse(kStationIn); break;
      case Ev::PlcRelease: pulse(kPlcIn); break;
      case Ev::ProcEmit: pulse(kProcEmitIn); break;
      case Ev::ProcGas: pulse(kProcGasIn); break;
      case Ev::ProcMove: pulse(kProcMoveIn); break;
      case Ev::LinkDrop:
        if (!cut_) {
          loopback().cut(true);
          cut_ = unfed_ = true;
        }
        break;
      case Ev::LinkBack: linkBack(); break;
      case Ev::CardRestart:
        if (!cut_) {
          // Power lost: the card stops where it is, the module has seen it there last.
          held_ = true;
          const uint64_t seen = polls_.load();
          mctest::waitFor([&] { return polls_.load() >= seen + 2; }, 2000);
          tick();
          loopback().cut(true);
          cut_ = true;
          // Gone: it answers nothing more; it comes back at 0 and unhomed.
          runUntil([&] { return !mc()->isConnected(); }, 3000);
          card().reset();
          unfed_ = false;
          held_ = false;
        }
        break;
      case Ev::Count: break;
    }
    step();
  }

  void linkBack() {
    if (!cut_) return;
    loopback().cut(false);
    cut_ = unfed_ = false;
    // The link's loss must have been seen before the reconnect.
    runUntil([&] { return !mc()->isConnected(); }, 2000);
    CardReconnect reconnect;
    reconnect.motion = mc();
    reconnect.block = getSysParaBlock();
    reconnect.sleepMs = [](int) {};
    reconnect.run();
    if (!runUntil([&] { return mc()->isConnected() && !block().soft.connectPending; }, 3000)) {
      fail("the card did not link again");
    }
  }

  // ---- To the end, as an operator would ----

  void finish() {
    controller_->mouseUp();  // a jog still held
    linkBack();
    setInput(kChillerIn, false);
    for (int round = 0; round < 12 && failure_.empty(); ++round) {
      if (!runUntil([&] { return settled(); }, 3000)) break;
      if (!journal_.noAlarms() || controller_->alarmBits() != 0) {
        closeAlarmWindow();
        mc()->clearAlarms();
        journal_.clearAlarms();
        runUntil([&] { return journal_.noAlarms() && controller_->alarmBits() == 0; }, 200);
        continue;
      }
      if (controller_->homingRequired()) {
        controller_->onFindHomeClicked();
        runUntil([&] { return !controller_->homingRequired() && settled(); }, 5000);
        continue;
      }
      const int s = state();
      if (s == kJobIdle) break;
      if (s == kJobPaused || s == kJobLoopWait) {
        // Continue once the panel offers it.
        if (!runUntil([&] { return controller_->buttons().start; }, 3000)) break;
        closeAlarmWindow();
        controller_->onStartClicked();
        runUntil([&] { return state() == kJobIdle || (state() == kJobPaused && settled()); }, 20000);
        continue;
      }
    }
    runUntil([&] { return settled(); }, 3000);
    closeAlarmWindow();
    if (state() != kJobIdle) {
      const CardWords st = loopback().ask({0x08});
      const CardWords fifo = loopback().ask({0x06});
      fail(std::string("the job did not end: state ") + std::to_string(state()) + ", card motion " +
           std::to_string(st.size() > 16 ? static_cast<int>(st[16]) : -1) + ", FIFO " +
           (fifo.size() > 2 ? std::to_string(fifo[1]) + "/" + std::to_string(fifo[2]) : "?") + ", run state " +
           std::to_string(mc()->getRunState()) + ", dry " + std::to_string(card().fifoWouldRunDry()) + ", alarm " +
           std::to_string(st.size() > 11 ? static_cast<int>(st[11]) : -1) + ", end queued " +
           std::to_string(card().fifoEndQueued()) + ", context " + std::to_string(st.size() > 18 ? static_cast<int>(st[17]) : -1));
    }
  }

  // Nothing is on its way: the card stands, the worker has returned, no stop or pause pending.
  bool settled() {
    const int s = state();
    const bool transient = s == kJobRunning || s == kJobPauseRequested || s == kJobStopRequested ||
                           s == kJobStopWhilePaused || s == kJobStopDryRunOrTrace || s == kJobStepForward ||
                           s == kJobStepBackward || s == kJobToBreakPosition || s == kJobDryRun ||
                           s == kJobFrameTrace || s == kJobHoming || s == kJobManualMotion;
    const int run = mc()->getRunState();
    return !transient && controller_->motionState() == 0 && !controller_->engine().running.load() &&
           !mc()->isWorkerBusy() && !controller_->breakUnsettled() && !moving() && run != kRunRunning &&
           run != kRunStopping;
  }

  // ---- What the record shows ----

  // A job begins at a Start from idle; the one before it must have ended: counted, or stopped by
  // the operator (the workpiece is not welded again by a job started over a paused one).
  void noteJobStarts() {
    const std::vector<std::string> lines = journal_.lines();
    for (; seenLines_ < lines.size(); ++seenLines_) {
      const std::string& line = lines[seenLines_];
      if (line == "Cmd Stop Button Down" || line == "Cmd DI Trigger Stop") jobStopped_ = true;
      if (line != "Cmd Start Button Down") continue;
      if (!jobStarts_.empty() && !jobStopped_ && counted_ == countedAtStart_) {
        fail("a job started over the job before, which had not ended");
      }
      jobStarts_.push_back(samples_.size());
      jobStopped_ = false;
      countedAtStart_ = counted_;
    }
  }

  void stepEnded(bool forward, int item, double fraction) {
    steps_.push_back({forward, stepFrom_, {item, fraction}, samples_.size()});
  }

  // I4: from the alarm on, the card comes to rest within the stop's reach and stays there until
  // the operator acts.
  void closeAlarmWindow() {
    if (!alarmAt_) return;
    const size_t from = *alarmAt_, to = samples_.size();
    alarmAt_.reset();
    constexpr size_t kReach = 40;  // cycles for the controller to see the alarm and the card to stop
    for (size_t i = from + kReach; i + 1 < to; ++i) {
      if (samples_[i].cut || samples_[i + 1].cut) continue;  // the card alone: the program cannot stop it
      if (samples_[i].x != samples_[i + 1].x || samples_[i].y != samples_[i + 1].y) {
        fail("an axis moved after the alarm (cycle " + std::to_string(i - from) + " after it)");
        return;
      }
    }
  }

  std::string check();
  // The card's record and the journal, for a person reading a failure (K7M_SEQUENCE_TRACE=file).
  void dump(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return;
    for (size_t i = 0; i < samples_.size(); ++i) {
      const Sample& s = samples_[i];
      std::fprintf(f, "%zu laser %d da %d pwm %d x %.3f y %.3f state %d%s\n", i, s.laser, s.da, s.pwm, s.x, s.y, s.state,
                   s.cut ? " cut" : "");
    }
    for (const std::string& l : journal_.lines()) std::fprintf(f, "# %s\n", l.c_str());
    for (size_t j : jobStarts_) std::fprintf(f, "# job start at %zu\n", j);
    for (size_t c : counts_) std::fprintf(f, "# counted at %zu\n", c);
    for (const auto& e : events_) std::fprintf(f, "# event %s at %zu\n", e.first.c_str(), e.second);
    for (const Step& st : steps_)
      std::fprintf(f, "# step %s from %d %g to %d %g at %zu\n", st.forward ? "forward" : "back", st.from.item,
                   st.from.fraction, st.to.item, st.to.fraction, st.at);
    for (const auto& l : module_->log().lines()) std::fprintf(f, "# module %s %s\n", l.channel.c_str(), l.text.c_str());
    std::fclose(f);
  }

  struct Resume {
    int item = 0;
    double fraction = -2.0;
  };
  struct Step {
    bool forward = true;
    Resume from, to;
    size_t at = 0;
  };

  Journal journal_;
  std::unique_ptr<mctest::MotionModule> module_;
  std::unique_ptr<ManuController> controller_;
  bool ok_ = false;
  std::string failure_;
  std::atomic<uint64_t> polls_{0};
  std::atomic<int> coordinateResets_{0};
  uint64_t generation_ = 0;
  bool cut_ = false, unfed_ = false, held_ = false;
  int32_t inputs_ = 0;
  std::vector<Sample> samples_;
  std::vector<size_t> jobStarts_;
  std::vector<size_t> counts_;
  size_t seenLines_ = 0;
  bool jobStopped_ = false;
  int countedAtStart_ = 0;
  int counted_ = 0;
  int lastState_ = kJobIdle;
  Resume stepFrom_;
  std::vector<Step> steps_;
  std::optional<size_t> alarmAt_;
  bool alarmStands_ = false;  // the chiller's alarm raised and not cleared since
  std::vector<std::pair<std::string, size_t>> events_;
};

// The states in which a job owns the laser.
bool ofTheJob(int state) {
  switch (state) {
    case kJobRunning: case kJobPaused: case kJobPauseRequested: case kJobStopRequested: case kJobStopWhilePaused:
    case kJobStepForward: case kJobStepBackward: case kJobToBreakPosition: case kJobLoopWait:
      return true;
    default:
      return false;
  }
}

std::string Rig::check() {
  std::ostringstream why;
  // I3: no power without emission.
  for (size_t i = 0; i < samples_.size(); ++i) {
    const Sample& s = samples_[i];
    if (!s.laser && (s.da != 0 || s.pwm != 0)) {
      why << "power " << s.da << " / PWM " << s.pwm << " with the laser's output off (cycle " << i << ", state "
          << s.state << "); ";
      break;
    }
  }

  // The job's path: its passes in order, from the items of the job as built.
  PathMap map;
  const CGraphNcDataEng& engine = controller_->engine();
  for (const ProcessItem& item : engine.items) {
    if (!item.isPass()) continue;
    const AxisPosition a = item.startPoint(), b = item.endPoint();
    map.passes.push_back({a.y, b.x >= a.x});
  }
  for (const ProcessItem& item : engine.items) {
    int pass = 0;
    for (const ProcessItem& other : engine.items) {
      if (&other == &item) break;
      pass += other.isPass();
    }
    map.itemPass.push_back(pass < static_cast<int>(map.passes.size()) ? pass : -1);
    map.itemIsPass.push_back(item.isPass() ? 1 : 0);
  }
  if (!jobStarts_.empty() && map.passes.size() != kSeams) {
    why << "the job has " << map.passes.size() << " passes; ";
    return why.str();
  }

  // I1 and I2 per job: a job runs from a Start to the next Start.
  for (size_t j = 0; j < jobStarts_.size(); ++j) {
    const size_t from = jobStarts_[j], to = j + 1 < jobStarts_.size() ? jobStarts_[j + 1] : samples_.size();
    // (a count comes with the job's last cycle or after it)
    const size_t countsTo = j + 1 < jobStarts_.size() ? to : SIZE_MAX;
    const size_t counted = static_cast<size_t>(std::count_if(counts_.begin(), counts_.end(),
                                                             [&](size_t at) { return at >= from && at < countsTo; }));
    // Coverage in 0.01 mm cells: welded (the laser on at both ends of a cycle) and touched (on at
    // either end: the cycle where it came on or went off).
    const size_t cells = static_cast<size_t>(std::ceil(map.length() * 100.0)) + 1;
    std::vector<int> welded(cells, 0);
    std::vector<char> touched(cells, 0), mayGap(cells, 0), mayTwice(cells, 0);
    const auto cell = [](double s) { return static_cast<size_t>(std::max(0.0, std::round(s * 100.0))); };
    for (size_t i = from + 1; i < to; ++i) {
      const Sample& p = samples_[i - 1];
      const Sample& q = samples_[i];
      if (!p.laser && !q.laser) continue;
      if (!ofTheJob(q.state)) continue;  // a laser by hand or by an input process, no job's
      const double a = map.at(p.x, p.y, 0.05), b = map.at(q.x, q.y, 0.05);
      const double moved = std::hypot(q.x - p.x, q.y - p.y);
      if ((q.laser && b < 0.0) || (p.laser && q.laser && a < 0.0)) {
        why << "laser on off every seam at (" << q.x << ", " << q.y << ") in job " << j << "; ";
        break;
      }
      if (a < 0.0 || b < 0.0 || std::fabs(b - a) > moved + 0.05) continue;  // a cycle across a seam's end
      const size_t lo = cell(std::min(a, b)), hi = std::min(cell(std::max(a, b)), cells - 1);
      for (size_t k = lo; k < hi; ++k) {
        touched[k] = 1;
        if (p.laser && q.laser) ++welded[k];
      }
    }
    for (const Step& st : steps_) {
      if (st.at < from || st.at >= to) continue;
      const double s0 = map.ofResume(st.from.item, st.from.fraction), s1 = map.ofResume(st.to.item, st.to.fraction);
      const size_t lo = cell(std::min(s0, s1)), hi = std::min(cell(std::max(s0, s1)) + 1, cells);
      for (size_t k = lo; k < hi; ++k) (st.forward ? mayGap : mayTwice)[k] = 1;
    }
    const size_t tolerance = static_cast<size_t>(std::ceil(kTolerance * 100.0));
    const auto longestRun = [&](auto bad) {
      size_t best = 0, run = 0, where = 0;
      for (size_t k = 0; k < cells; ++k) {
        run = bad(k) ? run + 1 : 0;
        if (run > best) {
          best = run;
          where = k;
        }
      }
      return std::make_pair(best, where);
    };
    const auto twice = longestRun([&](size_t k) { return welded[k] > 1 && !mayTwice[k]; });
    if (twice.first > tolerance) {
      why << "job " << j << " welded " << twice.first * 0.01 << " mm twice, up to path " << twice.second * 0.01
          << " mm; ";
    }
    if (counted > 1) why << "job " << j << " counted " << counted << " times; ";
    if (counted == 1) {
      const auto gap = longestRun([&](size_t k) { return !touched[k] && !mayGap[k] && k + 1 < cells; });
      if (gap.first > tolerance) {
        why << "job " << j << " counted with " << gap.first * 0.01 << " mm unwelded, up to path "
            << gap.second * 0.01 << " mm; ";
      }
    }
  }
  return why.str();
}

// ---- The test ----

class JobEventSequences : public ::testing::Test {
 protected:
  // Plays the sequence on a fresh machine; the failure names it so that it can be replayed.
  void play(const std::string& name, const Sequence& sequence) {
    SCOPED_TRACE(name);
    Rig rig;
    ASSERT_TRUE(rig.ok()) << "the machine did not come up";
    const std::string failure = rig.play(sequence);
    EXPECT_EQ(failure, "") << name << ": K7M_SEQUENCE=\"" << toText(sequence) << "\"";
  }
};

// Sequences the random runs found and the roads the faults of the past took, kept by name.
const std::pair<const char*, const char*> kNamed[] = {
    // An alarm during To start in a pause, cleared, Continue: seams welded again from the start.
    {"AlarmDuringToStartInAPause", "Start@c0 Pause@l40 ToStart@s5 AlarmOn@m5 AlarmOff@c10 ClearAlarm@s5 Start@s5"},
    // The same during a held jog.
    {"AlarmDuringAJogInAPause", "Start@c0 Pause@l30 Jog@s5 AlarmOn@c20 JogRelease@c10 AlarmOff@c10 ClearAlarm@s5 Start@s5"},
    // The foot switch (start and pause) during a move by hand in a pause.
    {"FootSwitchDuringToStartInAPause", "Start@c0 Pause@l40 ToStart@s5 Foot@m3 Start@s20"},
    // The card restarts in mid-seam: homed in the pause, the job continues where the laser went off.
    {"CardRestartMidSeam", "Start@c0 CardRestart@l40 LinkBack@c10 Home@s10 Start@s30"},
    // The link drops in mid-seam and the card welds on alone until its FIFO runs dry.
    {"LinkDropMidSeam", "Start@c0 LinkDrop@l40 LinkBack@c200 ClearAlarm@s10 Start@s10"},
    // The station input in a pause starts no new job.
    {"StationInputInAPause", "Start@c0 Pause@l30 Station@s10 Start@s10"},
    // An input process toggles the laser's output in mid-seam.
    {"InputProcessLaserToggleMidSeam", "Start@c0 ProcEmit@l20"},
    // An alarm during a step back: the paused job keeps its break point.
    {"AlarmDuringAStepBack", "Start@c0 Pause@l40 Back@s10 AlarmOn@m2 AlarmOff@c5 ClearAlarm@s5 Start@s10"},
    // An alarm during To start from idle stops the move.
    {"AlarmDuringToStartAtIdle", "ToStart@c0 AlarmOn@m3 AlarmOff@c20 ClearAlarm@s5"},
    // A pause right after a Continue that followed a move by hand.
    {"PauseRightAfterContinueAfterToStart", "Start@c0 Pause@l30 ToStart@s10 Start@s0 Pause@c1 Start@s10"},
    // Continue at once after To start in a pause, before the card reports the move.
    {"ContinueRightAfterToStart", "Start@c0 Pause@l30 ToStart@s0 Start@c0"},
};

TEST_F(JobEventSequences, NamedSequences) {
  for (const auto& [name, text] : kNamed) play(name, parse(text));
}

TEST_F(JobEventSequences, RandomSequences) {
  if (const char* one = std::getenv("K7M_SEQUENCE")) {
    play("replay", parse(one));
    return;
  }
  uint32_t first = 1, count = 24;
  if (const char* seeds = std::getenv("K7M_SEQUENCE_SEEDS")) {
    std::sscanf(seeds, "%u:%u", &first, &count);
  }
  for (uint32_t seed = first; seed < first + count; ++seed) {
    const Sequence sequence = generate(seed);
    play("seed " + std::to_string(seed), sequence);
  }
}

}  // namespace
