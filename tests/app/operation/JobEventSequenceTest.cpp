// Random sequences of operator commands and machine events against a job under way: the
// machining controller with its threads, libMotionCore.so and a virtual card on 127.0.0.1 whose
// every cycle is recorded (its outputs, analogue output, PWM duty and position). Card time runs
// in step with the host: each card cycle is seen by the module's status poll and a tick of the
// controller before the next one runs, so an event lands where the sequence places it (mid-seam,
// mid-traverse, mid-move) on any machine.
//
// Events come one at a time or several in one card cycle (inputs together in one input word, a
// click with an input), at a moment of the card's record or in a passing state of the job
// (pausing, stopping, stepping, on its way to the break point, a move by hand in a pause, a
// homing in a pause, the wait between rounds). Questions go through the program's own route: a
// question while a job is under way is a line of the operator log, answered "do nothing".
//
// After every sequence the job is driven to its end as an operator would (link back, alarms
// cleared, homing where the alarm list asks for it, a stopped job taken up at its break point,
// Continue), and every expectation comes from the card's record and the drawing:
//   I1 each round welds every stretch of every seam exactly once (no overlap, no gap beyond one
//      card cycle's travel); a Forward that ends leaves its stretch unwelded and a Back that ends
//      welds its stretch again, each at most the set step length as the card moved it; a step cut
//      short moves the break point nowhere;
//   I2 a round is counted only when I1 holds for all of it; a round left partly welded was
//      stopped by the operator (no job is dropped), and a stopped job keeps its break point: Break
//      pt. takes it up where the laser went off;
//   I3 the laser's power output and PWM duty are 0 in every cycle where its output is off;
//   I4 after an alarm, a Pause, the pedal's pause and a Stop every axis comes to rest within the
//      stop's reach and stays there until the operator acts;
//   I5 the drawing and the card's coordinates are unchanged while a job is under way.
//
// `make test` runs a fixed set of seeds and the named sequences below (faults found on the way).
// K7M_SEQUENCE_SEEDS=first:count runs other seeds (scripts/soak-sequences.sh); K7M_SEQUENCE="..."
// replays one sequence as a failure prints it; K7M_SEQUENCE_TRACE=file writes the card's record.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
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
#include "app/operation/MachineGate.h"
#include "app/operation/ManuController.h"
#include "app/ui/framecore/CardReconnect.h"
#include "modules/motion/HalAPI/CardCommands.h"
#include "platform/Text.h"
#include "tests/app/model/drawing/ContourFixtures.h"
#include "tests/modules/motion/Core/support/MotionFixture.h"

namespace {

// A Stop (its click or its input) that meets the job's run while it pauses or stops: in the card
// cycle of the Pause, the alarm, the pedal or the Stop that pauses or stops it, or later while that
// is still on its way. Off: such a Stop waits until the pause or stop has completed.
constexpr bool kStopWhilePausingOrStopping = true;

// ---- The machine ----

constexpr int kLaserOut = 5, kGasOut = 6;
constexpr int kFootIn = 3, kStationIn = 4, kPlcIn = 7, kChillerIn = 8, kProcEmitIn = 9, kProcGasIn = 10,
              kProcMoveIn = 11, kStopIn = 12;
constexpr int kSeams = 6;
constexpr double kSeamLength = 12.0, kSeamX = 20.0, kSeamY = 20.0, kSeamPitch = 6.0;
constexpr double kWeldSpeed = 20.0;                   // mm/s
constexpr double kCycleTravel = kWeldSpeed * 0.010;  // mm a card cycle (10 ms) at weld speed
// A stretch welded twice or left out counts when it is longer than one cycle's travel.
constexpr double kTolerance = kCycleTravel + 0.02;
constexpr double kStepLength = 3.0;     // WCP.ForwardBackwardLength
constexpr double kLoopIntervalS = 0.2;  // the wait between two rounds
// Card cycles from an alarm, a Pause or a Stop until every axis stands: the controller sees it in
// the tick after the cycle, and the card ramps down from the idle speed (50 mm/s) in a few more.
constexpr size_t kReach = 12;
// Card cycles the card stands before nothing counts as on its way.
constexpr size_t kStandCycles = 5;

// A point on a seam: the seam and the distance from its low-x end; seam -1 on none.
struct SeamPoint {
  int seam = -1;
  double u = 0.0;
};
SeamPoint onSeam(double x, double y, double tol = 0.05) {
  for (int k = 0; k < kSeams; ++k) {
    if (std::fabs(y - (kSeamY + kSeamPitch * k)) > tol || x < kSeamX - tol || x > kSeamX + kSeamLength + tol) continue;
    return {k, std::clamp(x - kSeamX, 0.0, kSeamLength)};
  }
  return {};
}

// ---- Sequences ----

enum class Ev {
  Start, Pause, Stop, StopIn, BreakPt, Back, Forward, ToStart, GoZero, Jog, JogRelease, Home, DryRun, AlarmOn,
  AlarmOff, ClearAlarm, Foot, Station, PlcRelease, ProcEmit, ProcGas, ProcMove, LinkDrop, LinkBack, CardRestart,
  Count
};
const char* const kEventNames[] = {"Start",    "Pause",      "Stop",     "StopIn",     "BreakPt",   "Back",
                                   "Forward",  "ToStart",    "GoZero",   "Jog",        "JogRelease", "Home",
                                   "DryRun",   "AlarmOn",    "AlarmOff", "ClearAlarm", "Foot",       "Station",
                                   "PlcRelease", "ProcEmit", "ProcGas",  "ProcMove",   "LinkDrop",   "LinkBack",
                                   "CardRestart"};
static_assert(std::size(kEventNames) == static_cast<size_t>(Ev::Count));

// When an event comes: after `cycles` card cycles (c), or that many cycles after the laser is on
// (l: mid-seam), after the machine moves with the laser off (m: mid-traverse, mid-step,
// mid-move), after all that is on its way has ended (s: the machine standing, the job paused or
// idle), or that many cycles into a passing state of the job: pausing (p), stopping (x), a step
// (f), on its way to the break point (b), the wait between rounds (w), a move by hand in a pause
// (h), a homing in a pause (r). A moment that does not come within a while passes. An event
// marked `together` (written with a leading '+') comes in the card cycle of the one before it.
enum class When { Cycles, Laser, Moving, Settled, Pausing, Stopping, Stepping, ToBreak, LoopWait, HandMove, Homing };
constexpr char kWhenLetters[] = "clmspxfbwhr";
struct Event {
  Ev kind = Ev::Start;
  When when = When::Cycles;
  int cycles = 0;
  bool together = false;
};
// How the machine is set up for a sequence: rounds of the loop, the pedal's kind (1 start and
// pause, 2 start once the machine stands).
struct Setup {
  int rounds = 1;
  int pedal = 1;
};
struct Sequence {
  Setup setup;
  std::vector<Event> events;
};

std::string toText(const Sequence& s) {
  std::string out;
  if (s.setup.rounds != 1) out += "#rounds=" + std::to_string(s.setup.rounds);
  if (s.setup.pedal != 1) out += std::string(out.empty() ? "" : " ") + "#pedal=" + std::to_string(s.setup.pedal);
  for (const Event& e : s.events) {
    if (!out.empty()) out += ' ';
    if (e.together) {
      out += '+';
      out += kEventNames[static_cast<int>(e.kind)];
      continue;
    }
    out += kEventNames[static_cast<int>(e.kind)];
    out += '@';
    out += kWhenLetters[static_cast<int>(e.when)];
    out += std::to_string(e.cycles);
  }
  return out;
}

Sequence parse(const std::string& text) {
  Sequence s;
  std::istringstream in(text);
  std::string word;
  while (in >> word) {
    if (word[0] == '#') {
      const size_t eq = word.find('=');
      const int value = eq == std::string::npos ? 0 : std::atoi(word.c_str() + eq + 1);
      if (word.rfind("#rounds=", 0) == 0) s.setup.rounds = value;
      else if (word.rfind("#pedal=", 0) == 0) s.setup.pedal = value;
      else ADD_FAILURE() << "no setting " << word;
      continue;
    }
    Event e;
    if (word[0] == '+') {
      e.together = true;
      word.erase(0, 1);
    }
    const size_t at = word.find('@');
    const std::string name = word.substr(0, at);
    const auto it = std::find(std::begin(kEventNames), std::end(kEventNames), name);
    if (it == std::end(kEventNames)) {
      ADD_FAILURE() << "no event " << name;
      return {};
    }
    e.kind = static_cast<Ev>(it - std::begin(kEventNames));
    if (at != std::string::npos && at + 1 < word.size()) {
      const char* w = std::strchr(kWhenLetters, word[at + 1]);
      e.when = w ? static_cast<When>(w - kWhenLetters) : When::Cycles;
      e.cycles = std::atoi(word.c_str() + at + 2);
    }
    s.events.push_back(e);
  }
  return s;
}

// Events that take card cycles of their own come alone.
bool comesAlone(Ev e) { return e == Ev::LinkBack || e == Ev::CardRestart; }

Sequence generate(uint32_t seed) {
  std::mt19937 rng(seed);
  const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
  // How often each event comes.
  static const std::vector<std::pair<Ev, int>> weights = {
      {Ev::Start, 12},    {Ev::Pause, 12},      {Ev::Stop, 3},     {Ev::StopIn, 2},     {Ev::BreakPt, 3},
      {Ev::Back, 4},      {Ev::Forward, 4},     {Ev::ToStart, 5},  {Ev::GoZero, 3},     {Ev::Jog, 5},
      {Ev::JogRelease, 4}, {Ev::Home, 2},       {Ev::DryRun, 2},   {Ev::AlarmOn, 6},    {Ev::AlarmOff, 4},
      {Ev::ClearAlarm, 6}, {Ev::Foot, 4},       {Ev::Station, 3},  {Ev::PlcRelease, 2}, {Ev::ProcEmit, 3},
      {Ev::ProcGas, 2},   {Ev::ProcMove, 2},    {Ev::LinkDrop, 2}, {Ev::LinkBack, 2},   {Ev::CardRestart, 2}};
  int total = 0;
  for (const auto& w : weights) total += w.second;
  const auto anyEvent = [&] {
    int r = pick(total);
    for (const auto& w : weights) {
      if (r < w.second) return w.first;
      r -= w.second;
    }
    return Ev::Start;
  };
  Sequence s;
  s.setup.rounds = pick(100) < 25 ? 2 + pick(2) : 1;
  s.setup.pedal = pick(100) < 30 ? 2 : 1;
  const auto add = [&](Ev kind, When when, int cycles) { s.events.push_back(Event{kind, when, cycles, false}); };
  // Mid-seam, some way into it.
  const auto midSeam = [&](Ev kind) { add(kind, When::Laser, 10 + pick(40)); };
  // The event in a short passing state: in the card cycle of what begins it, or right after.
  const auto atOnce = [&](Ev kind, When when) {
    if (pick(2) == 0 && !comesAlone(kind)) {
      s.events.push_back(Event{kind, When::Cycles, 0, true});
    } else {
      add(kind, when, 0);
    }
  };
  // The events that lead a job into a passing state (a Start first: it starts or continues a job,
  // or is refused while one runs), then the event in it, a few cycles in.
  const auto passing = [&](Ev kind) {
    add(Ev::Start, When::Cycles, pick(3));
    switch (pick(7)) {
      case 0:  // pausing: by a Pause, an alarm or the pedal
        midSeam(pick(3) == 0 ? Ev::AlarmOn : pick(2) == 0 ? Ev::Foot : Ev::Pause);
        atOnce(kind, When::Pausing);
        break;
      case 1:  // stopping
        midSeam(pick(3) == 0 ? Ev::StopIn : Ev::Stop);
        atOnce(kind, When::Stopping);
        break;
      case 2:  // a step of the paused job
        midSeam(Ev::Pause);
        add(pick(2) == 0 ? Ev::Forward : Ev::Back, When::Settled, pick(10));
        add(kind, When::Stepping, pick(18));
        break;
      case 3:  // on the way to the break point of a stopped job
        midSeam(Ev::Stop);
        add(Ev::BreakPt, When::Settled, pick(10));
        add(kind, When::ToBreak, pick(10));
        break;
      case 4:  // the wait between rounds
        s.setup.rounds = std::max(s.setup.rounds, 2);
        add(kind, When::LoopWait, pick(15));
        break;
      case 5: {  // a move by hand in a pause
        midSeam(Ev::Pause);
        const Ev moves[] = {Ev::ToStart, Ev::GoZero, Ev::Jog};
        add(moves[pick(3)], When::Settled, pick(5));
        add(kind, When::HandMove, pick(6));
        break;
      }
      default:  // a homing in a pause after the card restarted
        add(Ev::CardRestart, When::Laser, 10 + pick(40));
        add(Ev::LinkBack, When::Cycles, pick(10));
        add(Ev::Home, When::Settled, pick(10));
        add(kind, When::Homing, pick(6));
        break;
    }
  };
  const int n = 4 + pick(11);
  for (int i = 0; i < n; ++i) {
    Event e;
    e.kind = i == 0 && pick(100) < 85 ? Ev::Start : anyEvent();
    if (i == 0) {
      e.cycles = pick(6);  // a first Start comes at once
      s.events.push_back(e);
      continue;
    }
    // In the card cycle of the event before: inputs in one word, a click with an input.
    if (pick(100) < 18 && !comesAlone(e.kind) && !comesAlone(s.events.back().kind)) {
      e.together = true;
      s.events.push_back(e);
      continue;
    }
    const int when = pick(100);
    if (when < 25) {
      e.when = When::Cycles;
      e.cycles = pick(81);
    } else if (when < 45) {
      e.when = When::Laser;
      e.cycles = pick(61);
    } else if (when < 55) {
      e.when = When::Moving;
      e.cycles = pick(31);
    } else if (when < 65) {
      e.when = When::Settled;
      e.cycles = pick(31);
    } else {
      if (comesAlone(e.kind)) e.kind = Ev::Pause;
      passing(e.kind);
      continue;
    }
    s.events.push_back(e);
  }
  return s;
}

// ---- The record ----

struct Sample {
  bool laser = false;
  bool cut = false;  // the link was cut (the card runs alone, or restarts)
  // The job's: a job under way, or the card running the job's FIFO alone since the link was cut
  // while a job was under way (whatever the program's state meanwhile).
  bool job = false;
  // Run while the link was cut by a card that then restarted: where it stopped is lost.
  bool lost = false;
  int32_t da = 0, pwm = 0;
  double x = 0.0, y = 0.0;
  int state = 0;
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

bool stepping(int state) { return state == kJobStepForward || state == kJobStepBackward; }

// Everything the operator would see that matters here, from any thread.
class Journal final : public IOperatorLog, public AlarmCodeList, public ISystemLog {
 public:
  void appendLog(const std::wstring& text, uint32_t, bool, bool) override { add("log " + platform::toUtf8(text)); }
  void setAlarm(int code, bool on, const std::wstring& text) override {
    // Asked when it is raised; answered when the program takes it back (all axes homed). The
    // operator clearing the list answers nothing.
    if (code == ManuController::kHomeFirstAlarm) homeAsked = on;
    if (on && !hasAlarm(code)) add("alarm " + std::to_string(code));
    AlarmCodeList::setAlarm(code, on, text);
  }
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
  size_t size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_.size();
  }
  // The line was written since line `from`.
  bool wroteSince(size_t from, const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::find(lines_.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines_.size())), lines_.end(), line) !=
           lines_.end();
  }

  // The alarm list asked for a homing of all axes (the machine's position is lost).
  std::atomic<bool> homeAsked{false};

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
  ModuleInfo info_;
};

// ---- The rig: one machine for one sequence ----

class Rig {
 public:
  Rig(const Setup& setup, bool stopWhilePausingOrStopping) : setup_(setup), stopWhilePausingOrStopping_(stopWhilePausingOrStopping) {
    SysParaBlock& b = block();
    b = mctest::testBlock(2, false);
    b.work.interpolationPeriodUs = 1000;
    b.work.EmptyMoveSpeed = 50.0;
    b.work.MoveAcc = 2000.0;
    b.work.AccTime = 100;
    b.work.loopCount = setup.rounds;
    b.work.loopInterval = kLoopIntervalS;
    b.work.ForwardBackwardLength = kStepLength;
    b.work.ForwardBackwardSpeed = 20.0;
    b.work.fastJogSpeed = b.work.slowJogSpeed = 20.0;
    b.work.stepJog = false;
    b.work.FootSwitchExtensionsType = setup.pedal;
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
    b.diGroup.diPorts[kDiStop].port = kStopIn;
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
    // The operator answers what is asked at idle; while a job is under way the program's route
    // makes a question a line of the operator log, answered with what does nothing.
    setPromptHandler([this](const std::wstring& text, PromptButtons buttons) {
      journal_.add("ask " + platform::toUtf8(text));
      return buttons == PromptButtons::YesNo ? PromptAnswer::Yes
             : buttons == PromptButtons::OkCancel ? PromptAnswer::Ok
                                                  : defaultAnswer(buttons);
    });
    routePromptsToLogWhileJobUnderWay(&journal_);  // the main window's route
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
    routePromptsToLogWhileJobUnderWay(nullptr);
    setPromptHandler({});
    setAppSystemLog(nullptr);
    getCmdDeque().clear();
    getGraphManager().clear();
    *getSysParaBlock() = SysParaBlock();
  }

  bool ok() const { return ok_; }

  // Runs the sequence, drives the job to its end and says what broke, empty when nothing did.
  std::string play(const std::vector<Event>& events) {
    for (size_t i = 0; i < events.size() && failure_.empty();) {
      size_t end = i + 1;
      while (end < events.size() && events[end].together) ++end;
      reach(events[i]);
      fire(std::vector<Event>(events.begin() + static_cast<std::ptrdiff_t>(i),
                              events.begin() + static_cast<std::ptrdiff_t>(end)));
      i = end;
    }
    if (failure_.empty()) finish();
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
    // A step that ended in the pause moved the resume point on purpose; one cut short did not.
    if (stepping(lastState_) && s == kJobPaused) stepEnded(lastState_ == kJobStepForward);
    if (stepping(s) && !stepping(lastState_)) stepFrom_ = samples_.size();
    lastState_ = s;
    const int count = block().workpieceCounter.WorkpieceCount_DoneNum;
    if (count != counted_) {
      counts_.push_back(samples_.size());
      counted_ = count;
      resume_.reset();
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
    s.job = ofTheJob(s.state) || (cut_ && jobAtCut_);
    samples_.push_back(s);
    // Where the job's laser was last on: where the job is to resume.
    if (s.laser && s.job) {
      const SeamPoint p = onSeam(s.x, s.y);
      if (p.seam >= 0) resume_ = p;
    }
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

  bool moving() const {
    const size_t n = samples_.size();
    return n >= 2 && (samples_[n - 1].x != samples_[n - 2].x || samples_[n - 1].y != samples_[n - 2].y);
  }
  // The card has stood for the last `cycles` cycles.
  bool standing(size_t cycles) const {
    const size_t n = samples_.size();
    if (n < cycles + 1) return false;
    for (size_t i = n - cycles; i < n; ++i) {
      if (samples_[i].x != samples_[i - 1].x || samples_[i].y != samples_[i - 1].y) return false;
    }
    return true;
  }

  // The moment of the event.
  void reach(const Event& e) {
    const auto in = [&](std::initializer_list<int> states) {
      return [this, states] { return std::find(states.begin(), states.end(), state()) != states.end(); };
    };
    switch (e.when) {
      case When::Cycles: break;
      case When::Laser: runUntil([&] { return !samples_.empty() && samples_.back().laser; }, 600); break;
      case When::Moving: runUntil([&] { return moving() && !samples_.back().laser; }, 600); break;
      case When::Settled: runUntil([&] { return settled(); }, 3000); break;
      case When::Pausing: runUntil(in({kJobPauseRequested}), 300); break;
      case When::Stopping:
        runUntil(in({kJobStopRequested, kJobStopWhilePaused, kJobStopDryRunOrTrace}), 300);
        break;
      case When::Stepping: runUntil(in({kJobStepForward, kJobStepBackward}), 300); break;
      case When::ToBreak: runUntil(in({kJobToBreakPosition}), 300); break;
      case When::LoopWait: runUntil(in({kJobLoopWait}), 1500); break;
      case When::HandMove: runUntil([&] { return state() == kJobPaused && moving(); }, 300); break;
      case When::Homing: runUntil([&] { return state() == kJobPaused && moving() && homedInPause_; }, 300); break;
    }
    for (int i = 0; i < e.cycles && failure_.empty(); ++i) step();
  }

  // Nothing is on its way as the operator sees it: the card has stood for a while and the job
  // rests (idle, paused, or waiting for its next round).
  bool settled() const {
    const int s = state();
    return (s == kJobIdle || s == kJobPaused || s == kJobLoopWait) && standing(kStandCycles);
  }

  // ---- Events ----

  void setInput(int port, bool on) {
    const int32_t bit = 1 << (port - 1);
    inputs_ = on ? inputs_ | bit : inputs_ & ~bit;
    card().setInputWord(inputs_);
  }
  bool inputSeen(int port, bool on) { return ((controller_->diWord() >> (port - 1) & 1) != 0) == on; }

  static bool isStop(Ev e) { return e == Ev::Stop || e == Ev::StopIn; }
  static bool pauses(Ev e) { return e == Ev::Pause || e == Ev::AlarmOn || e == Ev::Foot; }
  // Events that may set the machine moving: they end what a Pause or a Stop holds still.
  static bool startsMotion(Ev e) {
    switch (e) {
      case Ev::Start: case Ev::BreakPt: case Ev::Back: case Ev::Forward: case Ev::ToStart: case Ev::GoZero:
      case Ev::Jog: case Ev::Home: case Ev::DryRun: case Ev::Foot: case Ev::Station: case Ev::PlcRelease:
      case Ev::ProcMove:
        return true;
      default:
        return false;
    }
  }
  // The operator acts: clicks. While an alarm is listed no input moves anything.
  static bool operatorActs(Ev e) {
    switch (e) {
      case Ev::AlarmOn: case Ev::AlarmOff: case Ev::ProcEmit: case Ev::ProcGas: case Ev::ProcMove: case Ev::LinkDrop:
      case Ev::CardRestart: case Ev::Foot: case Ev::Station: case Ev::PlcRelease: case Ev::Pause: case Ev::Stop:
      case Ev::StopIn: case Ev::JogRelease:
        return false;
      default:
        return true;
    }
  }

  // Fires the events of one card cycle: the clicks now, the inputs in one word seen by the tick
  // after the next card cycle; pulsed inputs are let go once seen.
  void fire(std::vector<Event> group) {
    std::vector<Event> later;
    if (!stopWhilePausingOrStopping_) {
      // The clicks act in their order, the inputs after them in the tick, an alarm and the pedal
      // before the Stop input: a Stop that would meet a pause or a stop on its way waits.
      bool passing = state() == kJobPauseRequested || state() == kJobStopRequested;
      std::vector<Event> now;
      for (const Event& e : group) {
        if (e.kind == Ev::Stop && passing) {
          later.push_back(e);
          continue;
        }
        if (e.kind == Ev::Stop || e.kind == Ev::Pause) passing = true;
        now.push_back(e);
      }
      // (the Stop input twice in one word is one edge)
      if (passing ||
          std::any_of(now.begin(), now.end(), [](const Event& e) { return e.kind == Ev::AlarmOn || e.kind == Ev::Foot; })) {
        const auto stop = std::stable_partition(now.begin(), now.end(), [](const Event& e) { return e.kind != Ev::StopIn; });
        later.insert(later.end(), stop, now.end());
        now.erase(stop, now.end());
      }
      group = now;
      if (group.empty()) {
        fireWhenSettled(later);
        return;
      }
    }
    std::vector<int> pulsed;
    const size_t linesBefore = journal_.size();
    const size_t at = samples_.size();
    const auto chiller = [&] { return (inputs_ >> (kChillerIn - 1) & 1) != 0; };
    const bool chillerBefore = chiller();
    bool foot = false;
    for (const Event& e : group) act(e, pulsed, foot);
    // A job a click starts begins now: the card may weld in the very next cycle.
    noteJobStarts();
    // A new alarm when the input is on in the cycle's word with no alarm of it standing: an input
    // that stays on, or comes again before the alarm was cleared, raises none (a move by hand the
    // operator starts while the alarm stands is his to stop); on and off in one cycle, none.
    if (chiller()) {
      if (!chillerBefore && !alarmStands_) openHold(at, "an alarm", Hold::Alarm);
      alarmStands_ = true;
    }
    // An input acts in the tick after the card cycle, after every click of the cycle: one that
    // may start a motion ends what a click held still.
    const auto startingInput = [](const Event& e) {
      return e.kind == Ev::Foot || e.kind == Ev::Station || e.kind == Ev::PlcRelease || e.kind == Ev::ProcMove;
    };
    if (std::any_of(group.begin(), group.end(), startingInput)) closeHold(Hold::Pause);
    step();
    if (!pulsed.empty()) {
      runUntil([&] { return std::all_of(pulsed.begin(), pulsed.end(), [&](int p) { return inputSeen(p, true); }); }, 50);
      step();
      for (int p : pulsed) setInput(p, false);
      runUntil([&] { return std::all_of(pulsed.begin(), pulsed.end(), [&](int p) { return inputSeen(p, false); }); }, 50);
    }
    // The pedal paused what moved: it holds still as after a Pause.
    if (foot && journal_.wroteSince(linesBefore, "Cmd DI Trigger Pause")) openHold(at, "the pedal's pause");
    if (!later.empty()) fireWhenSettled(later);
  }

  // The Stops held back while a pause or stop was on its way, once it has completed (see
  // kStopWhilePausingOrStopping); dropped when it does not complete (the end of the sequence
  // tells).
  void fireWhenSettled(const std::vector<Event>& stops) {
    const auto passing = [&] { return state() == kJobPauseRequested || state() == kJobStopRequested; };
    runUntil([&] { return !passing(); }, 600);
    if (!passing() && failure_.empty()) fire(stops);
  }

  void act(const Event& e, std::vector<int>& pulsed, bool& foot) {
    events_.emplace_back(kEventNames[static_cast<int>(e.kind)], samples_.size());
    if (startsMotion(e.kind)) closeHold(Hold::Pause);
    if (operatorActs(e.kind)) closeHold(Hold::Alarm);
    ManuController& c = *controller_;
    const auto pulse = [&](int port) {
      setInput(port, true);
      pulsed.push_back(port);
    };
    switch (e.kind) {
      case Ev::Start: c.onStartClicked(); break;
      case Ev::Pause:
        c.onPauseClicked();
        openHold(samples_.size(), "a Pause");
        break;
      case Ev::Stop:
        c.onStopClicked();
        openHold(samples_.size(), "a Stop");
        break;
      case Ev::StopIn:
        pulse(kStopIn);
        openHold(samples_.size(), "the Stop input");
        break;
      case Ev::BreakPt: c.onBreakPointClicked(); break;
      case Ev::Back: c.onBackwardClicked(); break;
      case Ev::Forward: c.onForwardClicked(); break;
      case Ev::ToStart: c.onGoStartPointClicked(); break;
      case Ev::GoZero: c.goToZero(3); break;
      case Ev::Jog: c.jogButtonDown(e.cycles % 2 == 0 ? 1 : 0); break;  // X+ or X-, held until released
      case Ev::JogRelease: c.mouseUp(); break;
      case Ev::Home:
        if (state() == kJobPaused) homedInPause_ = true;
        c.onFindHomeClicked();
        break;
      case Ev::DryRun: c.onIdleRunClicked(); break;
      case Ev::AlarmOn: setInput(kChillerIn, true); break;
      case Ev::AlarmOff: setInput(kChillerIn, false); break;
      case Ev::ClearAlarm:
        mc()->clearAlarms();
        journal_.clearAlarms();
        alarmStands_ = false;  // (raised again at once while the input is on)
        break;
      case Ev::Foot:
        pulse(kFootIn);
        foot = true;
        break;
      case Ev::Station: pulse(kStationIn); break;
      case Ev::PlcRelease: pulse(kPlcIn); break;
      case Ev::ProcEmit: pulse(kProcEmitIn); break;
      case Ev::ProcGas: pulse(kProcGasIn); break;
      case Ev::ProcMove: pulse(kProcMoveIn); break;
      case Ev::LinkDrop:
        if (!cut_) {
          loopback().cut(true);
          cut_ = unfed_ = true;
          cutAt_ = samples_.size();
          jobAtCut_ = ofTheJob(state());
        }
        break;
      case Ev::LinkBack: linkBack(); break;
      case Ev::CardRestart: restartCard(); break;
      case Ev::Count: break;
    }
  }

  void restartCard() {
    closeHold(Hold::Any);  // the card's counts start again from 0
    homedInPause_ = false;
    if (cut_) {
      // Unseen: it restarts while the link is cut and comes back at 0 and unhomed. Where it ran
      // to alone is lost with it: nobody can tell the program (what it welded meanwhile may be
      // welded again).
      for (size_t i = cutAt_; i < samples_.size(); ++i) samples_[i].lost = true;
      card().reset();
      card().setInputWord(inputs_);  // the machine's inputs stay as they are
      unfed_ = false;
      jobAtCut_ = false;
      return;
    }
    // Power lost: the card stops where it is, the module has seen it there last.
    held_ = true;
    const uint64_t seen = polls_.load();
    mctest::waitFor([&] { return polls_.load() >= seen + 2; }, 2000);
    tick();
    loopback().cut(true);
    cut_ = true;
    cutAt_ = samples_.size();
    jobAtCut_ = false;  // stopped before: it runs nothing alone
    // Gone: it answers nothing more; it comes back at 0 and unhomed.
    runUntil([&] { return !mc()->isConnected(); }, 3000);
    card().reset();
    card().setInputWord(inputs_);  // the machine's inputs stay as they are
    unfed_ = false;
    held_ = false;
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
    // What held still while the card ran alone stops from here on.
    if (hold_) hold_->from = samples_.size();
  }

  // ---- To the end, as an operator would ----

  void finish() {
    controller_->mouseUp();  // a jog still held
    linkBack();
    setInput(kChillerIn, false);
    for (int round = 0; round < 24 && failure_.empty(); ++round) {
      if (!runUntil([&] { return settled(); }, 3000)) break;
      closeHold(Hold::Any);
      // A laser an input process switched on outside a job goes off by its input again (one the
      // card kept on alone while the link was cut goes off as the link comes back).
      if (samples_.back().laser && !samples_.back().job && !cut_) {
        if (runUntil([&] { return !samples_.back().laser; }, 20)) continue;
        fire({Event{Ev::ProcEmit, When::Cycles, 0, false}});
        if (runUntil([&] { return !samples_.back().laser; }, 20)) continue;
      }
      if (!journal_.noAlarms() || controller_->alarmBits() != 0) {
        mc()->clearAlarms();
        journal_.clearAlarms();
        runUntil([&] { return journal_.noAlarms() && controller_->alarmBits() == 0; }, 200);
        continue;
      }
      const int s = state();
      if (journal_.homeAsked && (s == kJobIdle || s == kJobPaused)) {
        home();
        continue;
      }
      if (s == kJobIdle) {
        if (!roundPartlyWelded() || !jobStopped_ || jobStarts_.back().left) break;
        // A stopped job keeps its break point: Break pt. takes the job up where its laser went off.
        // (Once the panel offers it: a staged move by hand stands between its stages.)
        if (!runUntil([&] { return controller_->buttons().breakPt; }, 3000)) {
          fail("the job was stopped with its round partly welded and Break pt. is not offered: its break point is lost");
          break;
        }
        controller_->onBreakPointClicked();
        runUntil([&] { return state() != kJobIdle || settled(); }, 100);
        continue;
      }
      if (s == kJobPaused || s == kJobLoopWait) {
        // Continue once the panel offers it; the wait between rounds ends by itself unless held.
        if (!runUntil([&] { return controller_->buttons().start || state() != s; }, s == kJobLoopWait ? 1000 : 3000)) {
          break;
        }
        if (state() != s) continue;
        controller_->onStartClicked();
        runUntil([&] { return state() == kJobIdle || (state() == kJobPaused && settled()); }, 20000);
        continue;
      }
    }
    runUntil([&] { return settled(); }, 3000);
    closeHold(Hold::Any);
    if (state() != kJobIdle) {
      const CardWords st = loopback().ask({0x08});
      const CardWords fifo = loopback().ask({0x06});
      fail(std::string("the job did not end: state ") + std::to_string(state()) + ", card motion " +
           std::to_string(st.size() > 16 ? static_cast<int>(st[16]) : -1) + ", FIFO " +
           (fifo.size() > 2 ? std::to_string(fifo[1]) + "/" + std::to_string(fifo[2]) : "?") + ", run state " +
           std::to_string(mc()->getRunState()) + ", alarm " +
           std::to_string(st.size() > 11 ? static_cast<int>(st[11]) : -1) + ", context " +
           std::to_string(st.size() > 18 ? static_cast<int>(st[17]) : -1));
    }
  }

  // Home as the alarm list asks: the panel's Home (the question answered by its route); a
  // paused job the route keeps from homing is stopped first and taken up at its break point.
  void home() {
    // Once the panel offers it (a homing or search run that is still ending keeps it greyed).
    runUntil([&] { return controller_->buttons().findHome; }, 3000);
    const size_t from = journal_.size();
    const int s = state();
    controller_->onFindHomeClicked();
    step();
    if (!journal_.wroteSince(from, "log Msg_BeginFindHome")) {
      if (s != kJobPaused) {
        std::string said;
        const std::vector<std::string> lines = journal_.lines();
        for (size_t i = from; i < lines.size(); ++i) said += " | " + lines[i];
        fail(std::string("the homing the alarm list asks for did not start at idle") + (mc()->isWorkerBusy() ? " (worker busy)" : "") + said);
        return;
      }
      controller_->onStopClicked();
      runUntil([&] { return settled(); }, 3000);
      return;
    }
    if (!runUntil(
            [&] {
              return settled() && (journal_.wroteSince(from, "log Msg_SystemFindHomeDone") ||
                                   journal_.wroteSince(from, "log Msg_SystemFindHomeWasInterrupt"));
            },
            6000)) {
      fail("the homing did not end");
      return;
    }
  }

  // ---- What the record shows ----

  // A job begins at a Start from idle; a job that ends with a round partly welded was stopped.
  void noteJobStarts() {
    const std::vector<std::string> lines = journal_.lines();
    for (; seenLines_ < lines.size(); ++seenLines_) {
      const std::string& line = lines[seenLines_];
      if (line == "Cmd Stop Button Down" || line == "Cmd DI Trigger Stop") jobStopped_ = true;
      // A dry run or a frame trace after a stop is a job of its own: the stopped job is left.
      if ((line == "Cmd Idle Start Button Down" || line == "Cmd Graph Max Box Button Down") && !jobStarts_.empty() &&
          jobStopped_) {
        jobStarts_.back().left = true;
      }
      if (line != "Cmd Start Button Down") continue;
      jobStarts_.push_back({samples_.size(), false});
      jobStopped_ = false;
      resume_.reset();
    }
    if (!jobStarts_.empty() && jobStopped_) jobStarts_.back().stopped = true;
  }

  // Since the job's last count (or its start) the job's laser welded.
  bool roundPartlyWelded() const {
    if (jobStarts_.empty()) return false;
    size_t from = jobStarts_.back().at;
    if (!counts_.empty()) from = std::max(from, counts_.back());
    for (size_t i = from; i < samples_.size(); ++i) {
      if (samples_[i].laser && samples_[i].job) return true;
    }
    return false;
  }

  // A step that ended: its stretch along the path, from where the job was to resume to where
  // the card stands now, as the card moved; at most the set step length.
  void stepEnded(bool forward) {
    if (samples_.empty()) return;
    const Sample& last = samples_.back();
    const SeamPoint end = onSeam(last.x, last.y);
    Step st;
    st.forward = forward;
    st.at = samples_.size();
    if (!resume_ || end.seam < 0) {
      // Nothing to measure from (the job has not welded yet): what the card passed over.
      for (size_t i = stepFrom_ + 1; i < samples_.size(); ++i) {
        const SeamPoint a = onSeam(samples_[i - 1].x, samples_[i - 1].y), b = onSeam(samples_[i].x, samples_[i].y);
        if (a.seam >= 0 && a.seam == b.seam) st.stretches.push_back({a.seam, std::min(a.u, b.u), std::max(a.u, b.u)});
      }
      st.lenient = true;
      steps_.push_back(st);
      if (end.seam >= 0) resume_ = end;
      return;
    }
    const SeamPoint from = *resume_;
    double length = 0.0;
    if (end.seam == from.seam) {
      // What the card passed over on the seam in its last run there, from the cycle before the
      // step on: a card moved off the break point by hand in the pause began the step elsewhere.
      double runLo = end.u, runHi = end.u;
      for (size_t j = samples_.size() - 1; j-- > (stepFrom_ > 0 ? stepFrom_ - 1 : 0);) {
        const SeamPoint p = onSeam(samples_[j].x, samples_[j].y);
        if (p.seam != end.seam) break;
        runLo = std::min(runLo, p.u);
        runHi = std::max(runHi, p.u);
      }
      const double lo = std::max(std::min(from.u, end.u), runLo), hi = std::min(std::max(from.u, end.u), runHi);
      st.stretches.push_back({from.seam, lo, std::max(lo, hi)});
      length = std::max(0.0, hi - lo);
    } else {
      // Across an idle move: from the resume point to where the card left its seam, and from
      // where it came onto the last seam (its last run there) to where it stands.
      size_t k = samples_.size() - 1;
      while (k > stepFrom_ && onSeam(samples_[k - 1].x, samples_[k - 1].y).seam == end.seam) --k;
      const double enter = onSeam(samples_[k].x, samples_[k].y).u;
      // The card passed over the resume point's seam in its last run there; a card moved off the
      // break point by hand in the pause may have stood on that seam elsewhere, where the step
      // only began its way back (what it passed over bounds the stretch).
      double leave = from.u, runLo = from.u, runHi = from.u;
      for (size_t j = k; j-- > stepFrom_;) {
        const SeamPoint p = onSeam(samples_[j].x, samples_[j].y);
        if (p.seam != from.seam) continue;
        leave = runLo = runHi = p.u;
        for (size_t i = j; i-- > stepFrom_;) {
          const SeamPoint q = onSeam(samples_[i].x, samples_[i].y);
          if (q.seam != from.seam) break;
          runLo = std::min(runLo, q.u);
          runHi = std::max(runHi, q.u);
        }
        break;
      }
      const double lo = std::max(std::min(from.u, leave), runLo), hi = std::min(std::max(from.u, leave), runHi);
      double onFrom = 0.0;
      if (hi > lo) {
        st.stretches.push_back({from.seam, lo, hi});
        onFrom = hi - lo;
      } else if (leave == from.u) {
        st.stretches.push_back({from.seam, from.u, from.u});
      }
      st.stretches.push_back({end.seam, std::min(enter, end.u), std::max(enter, end.u)});
      length = onFrom + std::fabs(end.u - enter);
    }
    // A step back from the very end of a seam runs 0.3 mm further: the piece of the path takes the
    // end of an open contour for its beginning, where the last step back reaches past it.
    const double allowed = kStepLength + kTolerance + (!forward && from.u >= kSeamLength - 0.01 ? 0.3 : 0.0);
    if (length > allowed) {
      std::ostringstream why;
      why << "a step " << (forward ? "forward" : "back") << " moved " << length << " mm along the path (set "
          << kStepLength << " mm), ending at cycle " << st.at;
      fail(why.str());
    }
    steps_.push_back(st);
    resume_ = end;
  }

  // I4: what an alarm, a Pause, the pedal's pause or a Stop holds still: from it on, the card
  // comes to rest within the stop's reach and stays there until the operator acts.
  enum class Hold { Pause, Alarm, Any };
  struct HoldWindow {
    size_t from = 0;
    std::string why;
    Hold kind = Hold::Pause;
  };
  void openHold(size_t at, const std::string& why, Hold kind = Hold::Pause) {
    if (hold_ && hold_->kind == Hold::Alarm) return;  // the alarm's window holds on
    if (hold_ && kind == Hold::Pause) return;         // the earlier pause's window holds on
    if (hold_) closeHold(Hold::Any);
    hold_ = HoldWindow{at, why, kind};
  }
  void closeHold(Hold kind) {
    if (!hold_ || (kind != Hold::Any && kind != hold_->kind)) return;
    const HoldWindow w = *hold_;
    hold_.reset();
    const size_t to = samples_.size();
    for (size_t i = w.from + kReach; i + 1 < to; ++i) {
      if (samples_[i].cut || samples_[i + 1].cut) continue;  // the card alone: the program cannot stop it
      if (samples_[i].x != samples_[i + 1].x || samples_[i].y != samples_[i + 1].y) {
        fail("an axis moved after " + w.why + " (card cycle " + std::to_string(i + 1 - w.from) + " after it)");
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
    for (const JobStart& j : jobStarts_) std::fprintf(f, "# job start at %zu%s\n", j.at, j.stopped ? " (stopped)" : "");
    for (size_t c : counts_) std::fprintf(f, "# counted at %zu\n", c);
    for (const auto& e : events_) std::fprintf(f, "# event %s at %zu\n", e.first.c_str(), e.second);
    for (const Step& st : steps_) {
      std::fprintf(f, "# step %s ended at %zu%s:", st.forward ? "forward" : "back", st.at, st.lenient ? " (lenient)" : "");
      for (const Stretch& r : st.stretches) std::fprintf(f, " seam %d %.3f..%.3f", r.seam, r.from, r.to);
      std::fprintf(f, "\n");
    }
    for (const auto& l : module_->log().lines()) std::fprintf(f, "# module %s %s\n", l.channel.c_str(), l.text.c_str());
    std::fclose(f);
  }

  struct Stretch {
    int seam = 0;
    double from = 0.0, to = 0.0;
  };
  struct Step {
    bool forward = true;
    bool lenient = false;
    std::vector<Stretch> stretches;
    size_t at = 0;
  };
  struct JobStart {
    size_t at = 0;
    bool stopped = false;  // the operator stopped it (a Stop click or the Stop input)
    bool left = false;     // stopped, and left for a dry run or a frame trace
  };

  Setup setup_;
  bool stopWhilePausingOrStopping_ = false;
  Journal journal_;
  std::unique_ptr<mctest::MotionModule> module_;
  std::unique_ptr<ManuController> controller_;
  bool ok_ = false;
  std::string failure_;
  std::atomic<uint64_t> polls_{0};
  std::atomic<int> coordinateResets_{0};
  uint64_t generation_ = 0;
  bool cut_ = false, unfed_ = false, held_ = false;
  size_t cutAt_ = 0;        // the sample the link was cut at
  bool jobAtCut_ = false;   // a job was under way then: the card runs its FIFO alone
  int32_t inputs_ = 0;
  std::vector<Sample> samples_;
  std::vector<JobStart> jobStarts_;
  std::vector<size_t> counts_;
  size_t seenLines_ = 0;
  bool jobStopped_ = false;
  int counted_ = 0;
  int lastState_ = kJobIdle;
  std::optional<SeamPoint> resume_;  // where the job's laser was last on, moved by the steps that ended
  size_t stepFrom_ = 0;
  std::vector<Step> steps_;
  std::optional<HoldWindow> hold_;
  bool alarmStands_ = false;  // the chiller's alarm raised and not cleared since
  bool homedInPause_ = false;  // Home was clicked with a job paused
  std::vector<std::pair<std::string, size_t>> events_;
};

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

  // The seams of the drawing in 0.01 mm cells.
  const size_t perSeam = static_cast<size_t>(std::lround(kSeamLength * 100.0)) + 1;
  const size_t cells = perSeam * kSeams;
  const auto cell = [&](int seam, double u) {
    return static_cast<size_t>(seam) * perSeam + std::min(perSeam - 1, static_cast<size_t>(std::lround(std::max(0.0, u) * 100.0)));
  };
  const size_t tolerance = static_cast<size_t>(std::ceil(kTolerance * 100.0));
  // The longest run of cells where `bad` holds, within one seam.
  const auto longestRun = [&](auto bad) {
    size_t best = 0, run = 0, where = 0;
    for (size_t k = 0; k < cells; ++k) {
      run = k % perSeam == 0 ? 0 : run;
      run = bad(k) ? run + 1 : 0;
      if (run > best) {
        best = run;
        where = k;
      }
    }
    return std::make_pair(best, where);
  };
  const auto place = [&](size_t k) {
    std::ostringstream at;
    at << "seam " << k / perSeam << " at " << static_cast<double>(k % perSeam) * 0.01 << " mm";
    return at.str();
  };

  // I1 and I2 per job (from a Start to the next) and per round (up to each count).
  for (size_t j = 0; j < jobStarts_.size(); ++j) {
    const size_t from = jobStarts_[j].at, to = j + 1 < jobStarts_.size() ? jobStarts_[j + 1].at : samples_.size();
    // (a count comes with the round's last cycle or after it)
    const size_t countsTo = j + 1 < jobStarts_.size() ? to : SIZE_MAX;
    std::vector<size_t> ends;
    for (size_t c : counts_) {
      if (c >= from && c < countsTo) ends.push_back(std::min(c, to));
    }
    if (static_cast<int>(ends.size()) > std::max(1, setup_.rounds)) {
      why << "job " << j << " counted " << ends.size() << " times in " << setup_.rounds << " rounds; ";
    }
    ends.push_back(to);
    size_t roundFrom = from;
    for (size_t r = 0; r < ends.size(); ++r) {
      const bool counted = r + 1 < ends.size();
      const size_t roundTo = ends[r];
      // Coverage: welded (the laser on at both ends of a cycle) and touched (on at either end:
      // the cycle where it came on or went off).
      std::vector<int> welded(cells, 0);
      std::vector<char> touched(cells, 0), mayGap(cells, 0), mayTwice(cells, 0);
      bool partly = false;
      for (size_t i = roundFrom + 1; i < roundTo; ++i) {
        const Sample& p = samples_[i - 1];
        const Sample& q = samples_[i];
        if (!p.laser && !q.laser) continue;
        if (!q.job) continue;  // a laser by hand or by an input process, no job's
        partly = true;
        const SeamPoint a = onSeam(p.x, p.y), b = onSeam(q.x, q.y);
        if ((q.laser && b.seam < 0) || (p.laser && q.laser && a.seam < 0)) {
          why << "laser on off every seam at (" << q.x << ", " << q.y << ") in job " << j << "; ";
          break;
        }
        if (a.seam < 0 || a.seam != b.seam) continue;  // a cycle across a seam's end
        const size_t lo = cell(a.seam, std::min(a.u, b.u)), hi = cell(a.seam, std::max(a.u, b.u));
        for (size_t k = lo; k < hi; ++k) {
          touched[k] = 1;
          if (p.laser && q.laser) ++welded[k];
          if (q.lost) mayTwice[k] = 1;
        }
      }
      for (const Step& st : steps_) {
        if (st.at < roundFrom || st.at >= roundTo) continue;
        for (const Stretch& s : st.stretches) {
          for (size_t k = cell(s.seam, s.from); k <= cell(s.seam, s.to); ++k) {
            if (st.forward || st.lenient) mayGap[k] = 1;
            if (!st.forward || st.lenient) mayTwice[k] = 1;
          }
        }
      }
      const auto twice = longestRun([&](size_t k) { return welded[k] > 1 && !mayTwice[k]; });
      if (twice.first > tolerance) {
        why << "job " << j << " round " << r << " welded " << twice.first * 0.01 << " mm twice, up to "
            << place(twice.second) << "; ";
      }
      if (counted) {
        const auto gap = longestRun([&](size_t k) { return !touched[k] && !mayGap[k] && k % perSeam + 1 < perSeam; });
        if (gap.first > tolerance) {
          why << "job " << j << " round " << r << " counted with " << gap.first * 0.01 << " mm unwelded, up to "
              << place(gap.second) << "; ";
        }
      } else if (partly && !jobStarts_[j].stopped) {
        why << "job " << j << " ended with round " << r << " partly welded, neither counted nor stopped; ";
      }
      roundFrom = roundTo;
    }
  }
  return why.str();
}

// ---- The test ----

class JobEventSequences : public ::testing::Test {
 protected:
  // Plays the sequence on a fresh machine; the failure names it so that it can be replayed.
  void play(const std::string& name, const Sequence& sequence, bool stopWhilePausingOrStopping = kStopWhilePausingOrStopping) {
    SCOPED_TRACE(name);
    Rig rig(sequence.setup, stopWhilePausingOrStopping);
    ASSERT_TRUE(rig.ok()) << "the machine did not come up";
    const std::string failure = rig.play(sequence.events);
    EXPECT_EQ(failure, "") << name << ": K7M_SEQUENCE=\"" << toText(sequence) << "\"";
  }
  // K7M_SEQUENCE_SEEDS=first:count, else the given seeds.
  void playSeeds(uint32_t first, uint32_t count, bool stopWhilePausingOrStopping = kStopWhilePausingOrStopping) {
    if (const char* seeds = std::getenv("K7M_SEQUENCE_SEEDS")) std::sscanf(seeds, "%u:%u", &first, &count);
    for (uint32_t seed = first; seed < first + count; ++seed) {
      play("seed " + std::to_string(seed), generate(seed), stopWhilePausingOrStopping);
    }
  }
};

// Sequences the random runs found, the roads the faults of the past took and the passing states
// of a job, kept by name. (The job's seams are welded from y 20 up: the card reaches the fourth
// seam some 300 cycles after a Start, where a move back to the start is long.)
const std::pair<const char*, const char*> kNamed[] = {
    // An alarm during To start in a pause, cleared, Continue: the move stops, the job goes on
    // where its laser went off.
    {"AlarmDuringToStartInAPause", "Start@c0 Pause@c320 ToStart@s5 AlarmOn@m2 AlarmOff@c20 ClearAlarm@s5 Start@s5"},
    // A Pause during Go to zero in a pause stops it.
    {"PauseDuringGoZeroInAPause", "Start@c0 Pause@c320 GoZero@s5 Pause@m3 Start@s20"},
    // The same during a held jog.
    {"AlarmDuringAJogInAPause", "Start@c0 Pause@l30 Jog@s5 AlarmOn@c10 JogRelease@c30 AlarmOff@c10 ClearAlarm@s5 Start@s5"},
    {"PauseDuringAJogInAPause", "Start@c0 Pause@l30 Jog@s5 Pause@c10 JogRelease@c30 Start@s5"},
    // The pedal (start and pause) during a move by hand in a pause pauses it.
    {"PedalDuringToStartInAPause", "Start@c0 Pause@c320 ToStart@s5 Foot@h3 Start@s20"},
    // An alarm during To start from idle stops the move.
    {"AlarmDuringToStartAtIdle", "ToStart@c0 AlarmOn@m3 AlarmOff@c30 ClearAlarm@s5"},
    // The card restarts in mid-seam: homed in the pause, the job continues where the laser went off.
    {"CardRestartMidSeam", "Start@c0 CardRestart@l40 LinkBack@c10 Home@s10 Start@s30"},
    // The link drops in mid-seam and the card welds on alone until its FIFO runs dry.
    {"LinkDropMidSeam", "Start@c0 LinkDrop@l40 LinkBack@c200 ClearAlarm@s10 Start@s10"},
    // The pedal (start once standing) pressed while the card, alone since the link dropped, still
    // runs: it starts nothing before the break is placed where the card stopped.
    {"PedalWhileTheCardRunsAloneAfterALinkLoss", "#pedal=2 Start@c0 LinkDrop@l20 LinkBack@c5 Foot@c0"},
    // Continue with the link dropping in its card cycle; the card restarts while the link is
    // down: its fresh stop record places nothing.
    {"CardRestartWhileTheLinkIsDownAfterAContinue", "Start@c0 Pause@c200 Start@s5 +LinkDrop CardRestart@c3 LinkBack@c5"},
    // The link drops during a step: the paused job stays paused with its break point.
    {"LinkLossDuringAStepForward", "Start@c0 Pause@l40 Forward@s5 LinkDrop@f3 LinkBack@c20"},
    {"LinkLossDuringAStepBack", "Start@c0 Pause@l40 Back@s5 LinkDrop@f3 LinkBack@c20"},
    // A Pause or an alarm cuts a step short (past its approach, some way along the path): the
    // break point stays where it was.
    {"PauseDuringAStepForward", "Start@c0 Pause@l40 Forward@s5 Pause@f13 Start@s10"},
    {"PauseDuringAStepBack", "Start@c0 Pause@l40 Back@s5 Pause@f13 Start@s10"},
    {"AlarmDuringAStepForward", "Start@c0 Pause@l40 Forward@s5 AlarmOn@f13 AlarmOff@c5 ClearAlarm@s5 Start@s10"},
    {"AlarmDuringAStepBack", "Start@c0 Pause@l40 Back@s5 AlarmOn@f13 AlarmOff@c5 ClearAlarm@s5 Start@s10"},
    // Steps that end: each moves the resume point by the set length, as the card moved it.
    {"StepsForwardAndBack", "Start@c0 Pause@l40 Forward@s5 Forward@s5 Back@s5 Start@s10"},
    // Stop in mid-seam: the job is taken up at its break point and counted once.
    {"StopMidSeam", "Start@c0 Stop@l30"},
    {"StopInputMidSeam", "Start@c0 StopIn@l30"},
    // A Stop during a step and on the way to the break point.
    {"StopDuringAStepBack", "Start@c0 Pause@l40 Back@s5 Stop@f13"},
    {"StopOnTheWayToTheBreakPoint", "Start@c0 Stop@l30 BreakPt@s5 Stop@b3 BreakPt@s5 Start@s5"},
    // The wait between rounds: held by a Pause, ended by a Stop, by a link loss.
    {"PauseInTheWaitBetweenRounds", "#rounds=2 Start@c0 Pause@w2 Start@s10"},
    {"StopInTheWaitBetweenRounds", "#rounds=3 Start@c0 Stop@w2"},
    {"LinkLossInTheWaitBetweenRounds", "#rounds=2 Start@c0 LinkDrop@w2 LinkBack@c10"},
    // Inputs in one word: the station and an input process with the pedal in a pause.
    {"InputsTogetherInAPause", "Start@c0 Pause@l30 Station@s5 +ProcGas +Foot"},
    // The station input in a pause starts no new job.
    {"StationInputInAPause", "Start@c0 Pause@l30 Station@s10 Start@s10"},
    // An input process toggles the laser's output in mid-seam.
    {"InputProcessLaserToggleMidSeam", "Start@c0 ProcEmit@l20"},
    // A pause right after a Continue that followed a move by hand.
    {"PauseRightAfterContinueAfterToStart", "Start@c0 Pause@l30 ToStart@s10 Start@s0 Pause@c1 Start@s10"},
    // Continue at once after To start in a pause, before the card reports the move.
    {"ContinueRightAfterToStart", "Start@c0 Pause@l30 ToStart@s0 Start@c0"},
    // Continue and a Stop while a jog a Pause stopped is still held in the pause: the Continue is
    // refused and the stopped job keeps its break point.
    {"ContinueWhileAStoppedJogIsHeldInAPause", "Start@c5 Pause@l12 Jog@s1 Pause@h1 Start@c2 Stop@c30"},
    // A new job paused where the stopped job before it stopped (the same stop record on the card):
    // its break is where it paused, not the seam's start.
    {"APauseWhereTheStoppedJobBeforeStopped", "Start@c0 StopIn@l32 Start@c5 Pause@l33 Back@s5 Start@c1"},
    {"APauseWhereTheStoppedJobBeforeStoppedThenContinue", "Start@c0 StopIn@l32 Start@c5 Pause@l33 Start@c5"},
    // A Pause just past a seam's end, To start (the job's start lies on the first seam), then a step
    // forward: the way back to the break point is no step along the first seam.
    {"AStepForwardAfterToStartInAPauseAtASeamsEnd", "Start@c0 Pause@l70 ToStart@s4 Forward@c60 Start@s10"},
    // A Stop at a seam's end, the way to the break point, To start on it, then a step forward: the
    // card stands at the job's start, off the break point on the same seam, and passes over none
    // of it.
    {"AStepForwardAfterToStartOnTheWayToTheBreakPointOfAStoppedJob",
     "Start@c2 Foot@l28 Start@c1 Stop@l41 BreakPt@s8 ToStart@b1 Start@c0 Forward@s8"},
};

// A Stop that meets the job's run while it pauses or stops (see kStopWhilePausingOrStopping).
const std::pair<const char*, const char*> kStopWhilePausingOrStoppingNamed[] = {
    // The chiller's alarm and the Stop input in one input word mid-seam.
    {"AlarmAndStopInputInOneCardCycle", "Start@c0 AlarmOn@c250 +StopIn AlarmOff@c10 ClearAlarm@s5"},
    // Pause and Stop clicked in one card cycle; the pedal's pause with the Stop input.
    {"PauseAndStopInOneCardCycle", "Start@c0 Pause@l30 +Stop"},
    {"PedalPauseAndStopInputInOneCardCycle", "Start@c0 Foot@l30 +StopIn"},
    // A Stop while the pause is on its way.
    {"StopWhilePausing", "Start@c0 Pause@l30 Stop@p0"},
    // Stop twice: in one card cycle, and while the first stop is on its way.
    {"StopTwiceInOneCardCycle", "Start@c0 Stop@l30 +Stop"},
    {"StopWhileStopping", "Start@c0 Stop@l30 StopIn@x0"},
};

// A Pause or an alarm in the first card cycles of a move by hand in a pause, before the card has
// reported it moving: the move stops as it does later on. And a start an input asked for during
// the run (the station) does not start the machine after the operator's Stop.
const std::pair<const char*, const char*> kHoldEveryMoveNamed[] = {
    {"PauseInTheCardCycleOfToStartInAPause", "Start@c0 Pause@c320 ToStart@s5 +Pause Start@s20"},
    {"AlarmInTheCardCycleOfGoToZeroInAPause", "Start@c0 Pause@c320 GoZero@s5 +AlarmOn AlarmOff@c20 ClearAlarm@s5 Start@s5"},
    {"PauseRightAfterGoToZeroInAPause", "Start@c0 Pause@c320 GoZero@s5 Pause@c0 Start@s20"},
    {"StationInputDuringARunStartsNothingAfterAStop", "Start@c0 Station@l10 Stop@l30"},
    // Nor after a Pause that stopped the held jog it was asked for during.
    {"StationInputDuringAJogStartsNothingAfterAPause", "Jog@c0 Station@c10 Pause@c30 JogRelease@c30"},
    // Nor with the pedal's pause in its input word, while a Stop is on its way.
    {"StationInputWithThePedalsPauseStartsNothing", "Start@c0 Stop@l33 +Station +Foot"},
};

TEST_F(JobEventSequences, NamedSequences) {
  for (const auto& [name, text] : kNamed) play(name, parse(text));
}

TEST_F(JobEventSequences, RandomSequences) {
  if (const char* one = std::getenv("K7M_SEQUENCE")) {
    play("replay", parse(one));
    return;
  }
  playSeeds(1, 24);
}

// A Stop in the card cycle of what pauses or stops the job's run, or while that is on its way,
// settles the run and keeps the break point as a Stop after the pause does (the random sequences
// draw such Stops too).
TEST_F(JobEventSequences, AStopWhilePausingOrStoppingKeepsTheBreakPoint) {
  for (const auto& [name, text] : kStopWhilePausingOrStoppingNamed) play(name, parse(text), true);
}

// A move by hand in a pause stops at a Pause or an alarm before the card has reported it moving,
// and a Stop drops the starts that inputs asked for during the run.
TEST_F(JobEventSequences, PauseAndStopHoldEveryMove) {
  for (const auto& [name, text] : kHoldEveryMoveNamed) play(name, parse(text));
}

}  // namespace
