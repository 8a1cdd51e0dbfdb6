// The machining controller: construction, worker and timers, ports, readouts and the calls of
// the job engine.
#include "app/operation/ManuController.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <mutex>
#include <vector>

#include "app/core/AppServices.h"
#include "app/core/Prompt.h"
#include "app/core/SysParaHost.h"
#include "app/core/TextFormat.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/GraphManager.h"
#include "app/model/ViewOverlayPort.h"
#include "app/operation/MachiningText.h"
#include "platform/MemInfo.h"
#include "platform/ThreadSetup.h"
#include "shared/SysParaBlock.h"

void AlarmCodeList::setAlarm(int code, bool on, const std::wstring&) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = std::find(codes_.begin(), codes_.end(), code);
  if (on && it == codes_.end()) codes_.push_back(code);
  if (!on && it != codes_.end()) codes_.erase(it);
}

bool AlarmCodeList::hasAlarm(int code) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::find(codes_.begin(), codes_.end(), code) != codes_.end();
}

size_t AlarmCodeList::count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return codes_.size();
}

void AlarmCodeList::clearAlarms() {
  std::lock_guard<std::mutex> lock(mutex_);
  codes_.clear();
}

std::vector<int> AlarmCodeList::codes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return codes_;
}

ManuController::ManuController(IMotionCore* motion, const ManuServices& services, bool threads)
    : motion_(motion), block_(getSysParaBlock()), services_(services), threads_(threads) {
  if (!services_.alarms) {
    ownAlarms_ = std::make_unique<AlarmCodeList>();
    services_.alarms = ownAlarms_.get();
  }
  EngineServices engineServices;
  engineServices.log = services_.log;
  engineServices.alarms = services_.alarms;
  engineServices.view = services_.view;
  engineServices.clock = services_.clock;
  engineServices.requestAutosave = services_.requestAutosave;
  engineServices.runEvent = [this](RunEvent event) {
    postWorkerEvent(event == RunEvent::Failed ? JobEvent::RunFailed : JobEvent::MeasureFailed);
  };
  engine_.attach(motion_, engineServices);
  engine_.setDefaultFileNames();
  wheel_.setModules(motion_, block_);
  transition(JobEvent::ControllerStarted);
  // The requirement of the last run's end holds from the start, whether or not a card links.
  if (!services_.lastExitNormal || !services_.positionsKnown) {
    homingRequired_ = true;
    keptPositionsValid_ = false;
    positionLoss_ = services_.lastExitNormal ? PositionLoss::NotKept : PositionLoss::LastRunAbnormal;
  }
  wheelPeriodMs_ = computeWheelPeriod();
  if (threads_) startThreads();
}

ManuController::~ManuController() { shutdown(); }

void ManuController::startThreads() {
  workerThread_ = std::thread([this] {
    platform::ensureAltSignalStack();
    workerLoop();
  });
  progressTimer_.start(std::chrono::milliseconds(100), [this] { engine_.writeProgressRecord(); });
  wheelTimer_.start(std::chrono::milliseconds(wheelPeriodMs_), [this] { wheel_.poll(); });
}

void ManuController::shutdown() {
  stopWorker_ = true;
  workerEvent_.set();
  if (workerThread_.joinable()) workerThread_.join();
  progressTimer_.stop();
  wheelTimer_.stop();
}

void ManuController::workerLoop() {
  while (!stopWorker_.load()) {
    workerEvent_.wait();
    if (stopWorker_.load()) break;
    runComputation();
  }
}

bool ManuController::workerStep() {
  if (!workerEvent_.waitFor(std::chrono::milliseconds(0))) return false;
  runComputation();
  return true;
}

void ManuController::wakeWorker() {
  engine_.setRunning(true);
  workerEvent_.set();
}

void ManuController::runComputation() {
  // However the computation ends, a new start is accepted only once it has returned.
  struct Returned {
    CGraphNcDataEng& engine;
    ~Returned() { engine.setRunning(false); }
  } returned{engine_};
  const bool resume = jobState() != kJobSimulating && engine_.runMode != 0;
  if (!memoryForComputation(resume)) {
    // Nothing was computed: a paused job stays paused with its break point (Continue checks
    // first, so this is memory lost since); anything else goes back to Idle. The worker waits for
    // the next job.
    postWorkerEvent(resume ? JobEvent::NoMemoryResume : JobEvent::NoMemoryStart);
    return;
  }
  if (jobState() == kJobSimulating) {
    engine_.simulateJob();
    return;
  }
  engine_.runJob(block().work.isDryRun);
  if (block().soft.EnableDebugLog) log(tr(L"Msg_ProcessDataWasCalculateDone"), kLogGrey);
}

bool ManuController::memoryForComputation(bool resume) {
  const std::optional<uint64_t> memory = services_.availableMemory ? services_.availableMemory() : platform::memAvailableBytes();
  if (!memory || *memory >= kMinFreeMemory) return true;
  const wchar_t* key = resume ? L"Msg_LowMemory_PressContinue" : L"Msg_LowMemory_PressStart";
  const std::wstring text = fillTextFormat(tr(key), {std::to_wstring(*memory >> 20)});
  log(text, kLogRed);
  if (!resume) showPrompt(text);  // no job stays under way
  return false;
}

void ManuController::progressTick() { engine_.writeProgressRecord(); }

void ManuController::wheelPoll() { wheel_.poll(); }

// ---------------------------------------------------------------------------------------------
// Helpers

int ManuController::jobState() const { return block().work.JobState.load(); }

// ---------------------------------------------------------------------------------------------
// The job's state machine

namespace {

// The events the worker hands over, in the order the tick takes them.
constexpr JobEvent kWorkerEvents[] = {JobEvent::RunFailed, JobEvent::MeasureFailed, JobEvent::NoMemoryResume,
                                      JobEvent::NoMemoryStart};

}  // namespace

JobStageFlags ManuController::stageFlags() const {
  JobStageFlags flags;
  flags.handMove = handMove_.pending || std::any_of(jogging_.begin(), jogging_.end(), [](bool on) { return on; });
  flags.homing = homingWatch_ || motion_->isWorkerBusy();
  flags.loopHeld = loop_.held;
  return flags;
}

bool ManuController::eventTaken(JobEvent event) const {
  return jobTransition(jobStageOf(jobState(), stageFlags()), event).taken();
}

JobStep ManuController::transition(JobEvent event) {
  const JobStageFlags flags = stageFlags();
  // Arming: the module's job buffer is armed and the state written with the wheel held off (a
  // wheel move between the two would run as the job's). Only the UI thread leaves the stages
  // that arm, so the state read here is the one the write starts from.
  const JobTransition& cell = jobTransition(jobStageOf(jobState(), flags), event);
  JobStep step;
  if (cell.taken() && (cell.actions & kJobActAnyArm)) {
    // What the card reports and the break before the run, read before the buffer is armed.
    if (cell.actions & (kJobActArmRun | kJobActArmStep)) noteArmedRun((cell.actions & kJobActArmStep) != 0);
    std::lock_guard<std::mutex> lock(wheel_.mutex());
    motion_->resetRunState();
    step = applyJobEvent(block(), event, flags);
  } else {
    step = applyJobEvent(block(), event, flags);
  }
  if (!step.taken) return step;
  carryOut(step);
  // A Stop also ends the starts the inputs asked for while the machine moved (the station's after
  // the run, the pedal's once standing): nothing starts by itself after the operator's Stop, nor
  // after a Pause that held a move by hand or a homing still.
  const JobPhase fromPhase = jobPhaseOf(step.from);
  if (event == JobEvent::Stop || (event == JobEvent::Pause && (fromPhase == JobPhase::Idle ||
                                                               fromPhase == JobPhase::Manual ||
                                                               fromPhase == JobPhase::Homing))) {
    stationPort_ = 0;
    deferredStart_ = false;
  }
  // No run state arrives while the link is down: a stage that waits for the card's stop
  // completes at once.
  if (jobStateAwaitsCardStop(step.to) && !motion_->isConnected()) {
    const JobStep done = transition(JobEvent::CardStopped);
    step.to = done.to;
    step.actions |= done.actions;
  }
  return step;
}

void ManuController::carryOut(const JobStep& step) {
  const uint32_t a = step.actions;
  const bool connected = motion_->isConnected();
  if (a & kJobActEndRun) engine_.endRun();
  if (a & (kJobActStopCard | kJobActStopIfMoving)) {
    const bool moving = motionState_ != 0 || motion_->isWorkerBusy() || handMove_.pending;
    if (connected && ((a & kJobActStopCard) || moving)) motion_->stopMotion();
  }
  if (a & kJobActLoopOff) loop_.active = false;
  if (a & kJobActShutterOff) block().work.laserShutterOpen = false;
  if (a & kJobActBreakOff) breakOffArmedRun();
  if (a & kJobActSettle) {
    // With the link down the run's break comes from what the card last reported, once the worker
    // has left the run (the tick).
    if (!connected || armed_.linkLost) {
      breakOffArmedRun();
      settleFound_ = 0;
    } else {
      settleFound_ = settleArmedRun();
    }
  }
  if (a & kJobActDisarm) armed_.active = false;
  if ((a & kJobActHoldLoop) && !loop_.held) {
    loop_.held = true;
    log(tr(L"Msg_Loop_WaitHeld"), kLogGreen);
  }
  if (a & kJobActReleaseLoop) {
    loop_.held = false;
    loop_.intervalS = 0.0;
  }
  if (step.to != kJobLoopWait) loop_.held = false;
}

void ManuController::noteArmedRun(bool step) {
  armed_ = ArmedRun{};
  armed_.active = true;
  armed_.step = step;
  armed_.before = engine_.saveBreak();
  armed_.stopBefore = engine_.cardStopRecord();
  armed_.armedAt = engine_.cardNow();
  refine_.pending = false;  // the job moves on: a stop record older than this run places nothing
}

void ManuController::postWorkerEvent(JobEvent event) {
  for (size_t i = 0; i < std::size(kWorkerEvents); ++i) {
    if (kWorkerEvents[i] == event) workerEvents_.fetch_or(1u << i);
  }
}

void ManuController::takeWorkerEvents() {
  const uint32_t events = workerEvents_.exchange(0);
  for (size_t i = 0; i < std::size(kWorkerEvents); ++i) {
    if (events & (1u << i)) transition(kWorkerEvents[i]);
  }
}

namespace {

bool samePosition(const AxisPosition& a, const AxisPosition& b) {
  for (int i = 0; i < 6; ++i) {
    if (std::fabs(a.at(i) - b.at(i)) > 1e-6) return false;
  }
  return true;
}

bool sameStop(const CardStop& a, const CardStop& b) {
  return a.context == b.context && a.count == b.count && samePosition(a.position, b.position);
}

}  // namespace

bool ManuController::nothingExecuted(const CardStop& stop) const {
  // A run that moved the machine executed something, also when it stopped where an earlier run
  // stopped (the same drawing paused at the same point leaves the same stop record).
  if (armed_.moved) return false;
  return sameStop(stop, armed_.stopBefore) || sameStop(stop, armed_.armedAt);
}

void ManuController::noteArmedRunMoved() {
  if (!armed_.active || armed_.linkLost || armed_.moved) return;
  if (!samePosition(engine_.machinePosition(), armed_.armedAt.position)) armed_.moved = true;
}

int ManuController::settleArmedRun() {
  if (!armed_.active) return engine_.resumePointSet ? 0 : 1;
  const ArmedRun run = armed_;
  armed_.active = false;
  if (run.step) {
    // A step moves the resume point only once the card has ended it.
    engine_.restoreBreak(run.before);
    return engine_.resumePointSet ? 0 : 1;
  }
  const CardStop stop = run.linkLost ? run.lastSeen : engine_.cardStopRecord();
  int found = 0;
  if (nothingExecuted(stop)) {
    // The job resumes where it was to resume: the card stands where the run found it.
    engine_.restoreBreak(run.before);
    if (!engine_.resumePointSet) {
      engine_.resumePointSet = true;
      engine_.breakCommand = getCmdDeque().current();
      engine_.breakPosition = run.armedAt.position;
    }
  } else {
    found = engine_.placeBreakAt(stop);
  }
  if (run.linkLost) {
    refine_.pending = true;
    refine_.stopBefore = run.stopBefore;
    refine_.armedAt = run.armedAt;
    refine_.lastSeen = nothingExecuted(stop) ? run.armedAt : run.lastSeen;
  }
  return found;
}

void ManuController::refineBreakAtLink() {
  if (!refine_.pending) return;
  refine_.pending = false;
  if (cardRestarted_) return;  // its stop record is not the run's: the last context seen holds
  const CardStop stop = engine_.cardStopRecord();
  const CardStop now = engine_.cardNow();
  const CardStop& seen = refine_.lastSeen;
  const bool executed = !sameStop(stop, refine_.stopBefore) && !sameStop(stop, refine_.armedAt);
  const bool seenRun = !sameStop(seen, refine_.armedAt);
  const bool later = !seenRun || stop.context > seen.context || (stop.context == seen.context && stop.count >= seen.count);
  // The card ran on alone after the link went down and stopped later in the job: it welded up
  // to there.
  if (executed && later && stop.context == now.context && stop.context >= 0 && stop.context < engine_.itemCount) {
    engine_.placeBreakAt(stop);
  }
}

void ManuController::refuseInputStart(int port) {
  const wchar_t* key = jobCommandRefusal(JobCommand::IdleRun, block());
  log(fillTextFormat(tr(L"Msg_Input_StartRefusedJob"), {std::to_wstring(port)}) +
          (key ? L" " + tr(key) : std::wstring()),
      kLogDarkRed);
}

IClock& ManuController::clock() const { return services_.clock ? *services_.clock : systemClock(); }

uint32_t ManuController::nowMs() const {
  if (services_.tickMs) return services_.tickMs();
  using namespace std::chrono;
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool ManuController::viewLoading() const { return services_.view && services_.view->isLoading(); }

bool ManuController::jobAllows(JobCommand command, bool quiet) const {
  const wchar_t* key = jobCommandRefusal(command, block());
  if (!key) return true;
  if (!quiet) log(tr(key), kLogDarkRed);
  return false;
}

bool ManuController::commonGuard() const {
  return motionState_ == 0 && alarmBits_ == 0 && !viewLoading() && !engineRunning() && !handMove_.pending;
}

void ManuController::noteHandMove(bool byFifo) {
  handMove_ = HandMove{};
  handMove_.pending = true;
  handMove_.byFifo = byFifo;
}

void ManuController::followHandMove() {
  if (!handMove_.pending) return;
  // A jog too short to be seen moving counts as ended after a while; a point move with the run.
  constexpr int kUnseenTicks = 50;
  if (motionState_ != 0) {
    handMove_.seen = true;
    return;
  }
  const int run = motion_->getRunState();
  const bool ended = handMove_.byFifo ? run == kRunFinished || run == kRunStopped
                                      : handMove_.seen || ++handMove_.ticks > kUnseenTicks;
  if (ended) handMove_.pending = false;
}

const wchar_t* ManuController::startRefusal() const {
  // A homing run of the motion module may stand between its moves with the card's homing done:
  // a job started then would get the run's last moves and its coordinate reset. Its end counts
  // once the tick has reported it (a job started before would drop that report).
  if (motionState_ != 0) return L"Msg_Refused_NotStill";
  if (alarmBits_ != 0 || !alarmsEmpty()) return L"Msg_Refused_Alarm";
  if (viewLoading()) return L"Msg_Refused_Loading";
  if (engineRunning() || handMove_.pending || motion_->isWorkerBusy() || homingWatch_) return L"Msg_Refused_Busy";
  if (manualFunctionOn() || emissionOn()) return L"Msg_Refused_Emitting";
  if (homingRequired_) return L"Msg_Refused_HomeFirst";
  if (breakUnsettled()) return L"Msg_Refused_BreakUnsettled";
  return nullptr;
}

bool ManuController::refused(const wchar_t* key) const {
  if (!key) return false;
  log(tr(key), kLogDarkRed);
  return true;
}

bool ManuController::emissionOn(bool ownJogLaser) const {
  const bool jogLaser = std::any_of(jogWithLaser_.begin(), jogWithLaser_.end(), [](bool on) { return on; });
  uint32_t processLaser = 0;
  for (int slot : {kDoLaser, kDoAuxLaser}) {
    const int port = outputPort(slot);
    if (port >= 1 && port <= 32) processLaser |= 1u << (port - 1);
  }
  // Switched on by other means than a jog's own laser.
  const bool byOthers = laserByButton_ || laserByInput_ || auxByButton_ || timedShot_ || (processEmitting_ & processLaser) != 0;
  if (byOthers) return true;
  const int laser = outputPort(kDoLaser);
  const int aux = outputPort(kDoAuxLaser);
  const bool out = outputOn_[kOutLaser] || outputOn_[kOutAuxLaser] || (laser > 0 && motion_->getOutput(laser)) ||
                   (aux > 0 && motion_->getOutput(aux));
  return out && !(ownJogLaser && jogLaser);
}

bool ManuController::manualFunctionOn() const {
  const bool jogLaser = std::any_of(jogWithLaser_.begin(), jogWithLaser_.end(), [](bool on) { return on; });
  return laserByButton_ || laserByInput_ || auxByButton_ || wireByButton_ || timedShot_ || jogLaser ||
         outputOn_[kOutLaser] || outputOn_[kOutAuxLaser] || outputOn_[kOutWireFeed];
}

void ManuController::forgetHeldFunctions() {
  laserByButton_ = laserByInput_ = auxByButton_ = wireByButton_ = timedShot_ = false;
  for (int i : {kOutLaser, kOutAuxLaser, kOutWireFeed, kOutWireBack}) outputPressed_[static_cast<size_t>(i)] = false;
  jogWithLaser_.fill(false);
  processEmitting_ = processEmitSeen_ = 0;
}

void ManuController::log(const std::wstring& text, uint32_t rgb) const {
  if (services_.log) services_.log->appendLog(text, rgb, false, true);
}

void ManuController::cmdLog(const wchar_t* line) const { appLog("Cmd", line); }

void ManuController::errorLog(const std::wstring& line, int enabled) const { appLog("Error", line, enabled); }

void ManuController::redrawView() const {
  if (services_.view) services_.view->requestRedraw();
}

void ManuController::setAlarm(int code, bool on, const std::wstring& text) {
  if (on && !services_.alarms->hasAlarm(code)) newAlarm_ = true;
  services_.alarms->setAlarm(code, on, text);
}

bool ManuController::alarmsEmpty() const { return services_.alarms->noAlarms(); }

// ---------------------------------------------------------------------------------------------
// Panel

int ManuController::computeWheelPeriod() {
  HandwheelSetting& hw = block().handwheel;
  const int cycle = hw.ExeCycle;
  int best = 20;
  int bestError = -1;
  for (int p = 20; p <= 30; ++p) {
    const int error = std::abs(p * roundHalfAway(static_cast<double>(cycle) / p) - cycle);
    if (bestError < 0 || error < bestError) {
      bestError = error;
      best = p;
    }
  }
  const int k = std::max(1, roundHalfAway(static_cast<double>(cycle) / best));
  hw.ExeCycle = best * k;
  wheel_.setTiming(best, roundHalfAway(hw.FiterFactor * 1000.0), k);
  wheel_.attach(hw.BasicRatio, services_.alarms);
  wheel_.loadParams();
  return best;
}

void ManuController::updateReadouts() {
  const SysParaBlock& b = block();
  AxisPosition p;
  motion_->getAxisPositionKeep(&p);
  updateCatcherPosition(p);
  const bool moved = std::fabs(p.x - lastPosition_.x) > 0.001 || std::fabs(p.y - lastPosition_.y) > 0.001 ||
                     std::fabs(p.a - lastPosition_.a) > 0.001 || std::fabs(p.b - lastPosition_.b) > 0.001;
  if (moved) {
    lastPosition_ = p;
    if (IViewOverlay* view = services_.view) {
      const Point2d mark = b.soft.subCoordDebug ? Point2d{0.0, 0.0} : Point2d{p.x, p.y};
      view->setBeamPosition(mark, p.a, p.b);
      if (motionState_ == 1) view->appendRunTrace(Point2d{p.x, p.y});
      view->requestOverlayRedraw();
    }
  }
  if (readoutMs_ > 99) {
    if (IManuHost* host = services_.host) {
      const int decimals = std::clamp(b.displayOptions.CoordDecimalNumber, 1, 3);
      const double* v = &p.x;
      for (int i = 0; i < 4; ++i) host->setAxisGauge(i, fixedText(v[i], decimals));
      host->setGaugeValue(L"V", fixedText(motion_->getFeedSpeed(), 1));
      for (int j = 1; j <= std::clamp<int>(b.portCounts.pwmPortCount, 0, 32); ++j) {
        host->setGaugeValue(L"PWM" + std::to_wstring(j), std::to_wstring(motion_->getPwmValue1(j) / 100));
        host->setGaugeValue(L"FREQ" + std::to_wstring(j), std::to_wstring(motion_->getPwmValue2(j)));
      }
      for (int j = 1; j <= std::clamp<int>(b.portCounts.daPortCount, 0, 32); ++j) {
        host->setGaugeValue(L"DA" + std::to_wstring(j), fixedText(motion_->getAnalogOutput(j), 1));
      }
    }
    readoutMs_ = 0;
  }
  readoutMs_ += b.soft.UIRefreshCycle;
}

void ManuController::updateCatcherPosition(const AxisPosition& p) {
  if (catcherPosition_ && catcherPosition_->x == p.x && catcherPosition_->y == p.y && catcherPosition_->z == p.z &&
      catcherPosition_->a == p.a && catcherPosition_->b == p.b && catcherPosition_->c == p.c) {
    return;
  }
  CGraphManager& manager = getGraphManager();
  std::unique_lock<std::mutex> lock(manager.lock, std::try_to_lock);
  if (!lock.owns_lock()) return;
  manager.pointCatcher.machinePosition = p;
  catcherPosition_ = p;
}

void ManuController::applyParameters() {
  setSwingHeadStandby();
  updateAutoModeButton();
}

void ManuController::applyUserLevel() {
  SysParaBlock& b = block();
  if (b.soft.DoubleCoord && b.soft.userLevel == 0) b.soft.subCoordDebug = false;
}

// ---------------------------------------------------------------------------------------------
// Skipping a path whose vision search failed

void ManuController::skipFailedVisionPath() {
  // The passes of the contour whose search failed and of its vision group are marked done.
  engine_.skipItemsOfGroup();
}
