// Break points on the virtual card at 1000 pulses per mm. The card runs in this process on its
// own server, as k7m-virtual-card runs it, and its time is driven from here: after every cycle
// the laser output and the position are read from the card itself. The job runs in this process
// (a pause, stations) or as `k7m-job run`, a child process killed with SIGKILL; this process then
// starts as the program would in the job's program folder, links the card that ran on, recovers
// the break from the contour file, the progress records and the card, and finishes the job.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <functional>
#include <mutex>
#include <thread>

#include "app/core/MainApp.h"
#include "app/core/ModuleManager.h"
#include "app/core/ParaTables.h"
#include "app/core/SysParaHost.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/DrawingFile.h"
#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/GraphManager.h"
#include "app/planning/engine/GraphNcDataEng.h"
#include "modules/motion/VirtualCard/VCardK7.h"
#include "shared/IParamEngine.h"
#include "shared/ModuleNames.h"
#include "tests/app/model/drawing/ContourFixtures.h"
#include "tests/planning/engine/GatedClock.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestEnv.h"

namespace {

namespace fs = std::filesystem;

const std::string kBin = K7M_BIN_DIR;
constexpr double kPulses = 1000.0;  // per mm
constexpr int kLaserPort = 1;       // IO.DOLaser

bool waitFor(const std::function<bool()>& condition, int timeoutMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The card, its time advanced one cycle (10 ms) a millisecond while it runs, sampled after each.
// Its time waits for its host unless told otherwise: no cycle runs that would run the FIFO dry,
// so a job fed late on a busy machine runs as one fed in time.
class HostedCard {
 public:
  struct Sample {
    bool laser = false;
    double x = 0.0, y = 0.0;
    int context = 0, counter = 0;
    int motion = 0;  // 1 while the FIFO runs
    int alarm = 0;   // bit 0: the FIFO ran dry
  };
  using Until = std::function<bool(const Sample&)>;

  explicit HostedCard(int cardType) : card_(VCardOptions{0, true}) {
    started_ = card_.start(cardType);
    thread_ = std::thread([this] { loop(); });
  }
  ~HostedCard() {
    quit_ = true;
    thread_.join();
    card_.stop();
  }
  bool started() const { return started_; }
  uint16_t port() const { return card_.port(); }

  // Card time runs until a sample fulfils `until` (for ever without one); then it stands.
  void run(Until until = {}) { start(std::move(until), true); }
  // As run, but card time runs whether its host feeds it or not: an unfed FIFO runs dry.
  void runUnfed(Until until) { start(std::move(until), false); }
  // Waits until the card stands; on a time-out it is held (and `until` forgotten).
  bool stands(int timeoutMs = 60000) {
    const bool stood = waitFor(
        [&] {
          std::lock_guard lock(mutex_);
          return !running_;
        },
        timeoutMs);
    if (!stood) hold();
    return stood;
  }
  void hold() {
    std::lock_guard lock(mutex_);
    running_ = false;
    until_ = nullptr;
  }
  std::vector<Sample> samples() {
    std::lock_guard lock(mutex_);
    return samples_;
  }
  void clearSamples() {
    std::lock_guard lock(mutex_);
    samples_.clear();
  }
  Sample now() {
    std::lock_guard lock(mutex_);
    return sample();
  }
  // True once the card has taken a stop where it stands: its stop record holds its position.
  bool stopTakenHere() {
    std::lock_guard lock(mutex_);
    CardWords r;
    card_.execute({0x83}, r);
    const Sample s = sample();
    return r.size() >= 6 && static_cast<int32_t>(r[4]) == std::lround(s.x * kPulses) &&
           static_cast<int32_t>(r[5]) == std::lround(s.y * kPulses);
  }
  CardWords ask(const CardWords& request) {
    std::lock_guard lock(mutex_);
    CardWords reply;
    card_.execute(request, reply);
    return reply;
  }

 private:
  void start(Until until, bool waitForHost) {
    std::lock_guard lock(mutex_);
    until_ = std::move(until);
    waitForHost_ = waitForHost;
    running_ = true;
  }
  void loop() {
    while (!quit_) {
      {
        std::lock_guard lock(mutex_);
        if (running_ && (!waitForHost_ || !card_.fifoWouldRunDry())) {
          card_.tick(1);
          samples_.push_back(sample());
          if (until_ && until_(samples_.back())) {
            running_ = false;
            until_ = nullptr;
          }
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // The card's general status: inputs, outputs, four positions, ..., alarm, ..., motion state,
  // context and item counter.
  Sample sample() {
    CardWords r;
    card_.execute({0x08}, r);
    Sample s;
    s.laser = (r[2] >> (kLaserPort - 1) & 1u) != 0;
    s.x = static_cast<int32_t>(r[3]) / kPulses;
    s.y = static_cast<int32_t>(r[4]) / kPulses;
    s.alarm = static_cast<int>(r[11]);
    s.motion = static_cast<int>(r[16]);
    s.context = static_cast<int>(r[17]);
    s.counter = static_cast<int>(r[18]);
    return s;
  }

  CVCardK7 card_;
  bool started_ = false;
  std::thread thread_;
  std::atomic<bool> quit_{false};
  std::mutex mutex_;
  bool running_ = false;
  bool waitForHost_ = true;
  Until until_;
  std::vector<Sample> samples_;
};

// The newer of the two progress records of a folder.
bool newestRecord(const fs::path& folder, ProgressRecord& out) {
  ProgressRecord a, b;
  const bool va = readProgressRecord(folder / "AutosaveParam1.ini", a);
  const bool vb = readProgressRecord(folder / "AutosaveParam2.ini", b);
  if (!va && !vb) return false;
  out = !va ? b : !vb ? a : b.counter > a.counter ? b : a;
  return true;
}

// The fraction of a contour's path at a machine position, -1 when the path is not within tol.
double fractionOn(const CGlyContour* c, double x, double y, double tol = 0.05) {
  Point2d foot;
  double f = 0.0;
  return c->hitTestPath2d(&foot, &f, {x, y}, tol, false) ? f : -1.0;
}

// Welding at 20 mm/s with 2 s of gas before and after every pass.
void weldingLayer(SysParaBlock& b) {
  LayerSetting& l = b.layers[0];
  l.MaunSpeed = 20.0;
  l.IsEnableLaser = true;
  l.PeakPower = 60;
  l.PWMDuty = 50;
  l.PWMFreq = 2000;
  l.GasReachDelay = 2000;
}

class CardJob : public ::testing::Test {
 protected:
  void SetUp() override {
    runDir_ = dir_ / "run";
    files_ = runDir_ / "File";
    fs::create_directories(runDir_ / "Module");
    fs::create_directories(files_);
    for (const auto& entry : fs::directory_iterator(fs::path(kBin) / "Module"))
      if (entry.path().extension() == ".so") fs::create_symlink(entry.path(), runDir_ / "Module" / entry.path().filename());
    ::setenv("K7M_EXE_DIR", runDir_.c_str(), 1);
    ::setenv("K7M_LOCAL_APPDATA", (dir_ / "appdata").c_str(), 1);
    host_ = std::make_unique<CLeanModuleManager>(runDir_ / "Module");
    ASSERT_TRUE(host_->LoadModules());
    static const bool maps = [] {
      buildHardParaKeyMap();
      buildLayerParaKeyMap();
      buildGraphParaKeyMap();
      buildSoftParaKeyMap();
      return true;
    }();
    (void)maps;
    auto* params = static_cast<IParamEngine*>(host_->FindModule(kModuleParamEngine));
    ASSERT_NE(params, nullptr);
    {
      CMainApp app;
      app.paramEngine = params;
      app.loadConfiguration();
    }
    // A machine of 1000 pulses per mm with the laser on output 1, saved where the job reads it.
    for (int a = 0; a < kAxisCount; ++a) {
      block().axes[a].PulseNumMotorPreCycle = 10000;
      block().axes[a].ScrewPitch = 10;
      ASSERT_TRUE(block().axes[a].computePulseFactors());
    }
    block().doGroup.doPorts[kDoLaser].port = kLaserPort;
    ASSERT_TRUE(saveParaKind(*params, 0, block().soft.hardParaFile, block().soft.hardParaBackupFile));
    block().soft.IsSaveLayerParaWtihGraphFile = true;
    block().soft.demoMode = false;

    card_ = std::make_unique<HostedCard>(block().soft.cardType);
    ASSERT_TRUE(card_->started());
    k7mtest::writeAll(files_ / "ipAdd.ini", "[IP]\nMainCardIP=127.0.0.1\nMainCardPort=" + std::to_string(card_->port()) +
                                                "\n[NetParam]\nMainCardCoreCycle=2\nConnectWait=0\n");
    getCmdDeque().clear();
    getGraphManager().clear();
  }
  void TearDown() override {
    block().work.JobState = kJobIdle;
    card_.reset();
    getGraphManager().clear();
    getCmdDeque().clear();
    host_.reset();
    ::unsetenv("K7M_EXE_DIR");
    ::unsetenv("K7M_LOCAL_APPDATA");
  }

  static SysParaBlock& block() { return *getSysParaBlock(); }

  // Writes a drawing with the welding layer in its layer section; the main drawing is empty
  // afterwards.
  fs::path writeDrawing(const std::string& name, const std::function<void(CGraphManager&)>& fill) {
    const SysParaBlock saved = block();
    weldingLayer(block());
    fill(getGraphManager());
    getGraphManager().assignGraphIds();
    const fs::path path = dir_ / (name + ".jwd");
    EXPECT_TRUE(writeDrawingFile(path, getGraphManager(), block(), nullptr, DrawingSaveKind::Save));
    getGraphManager().clear();
    block() = saved;
    return path;
  }
  // A closed 50 mm square, then a circle of radius 20: items 0 approach, 1 square, 2 idle,
  // 3 circle, 4 return.
  fs::path squareAndCircle() {
    return writeDrawing("square_circle", [](CGraphManager& m) {
      auto square = fixtures::square(50);
      square->translateXY({10, 10});
      m.insertGraph(square.release(), -1);
      auto circle = fixtures::circle(20);
      circle->translateXY({110, 35});
      m.insertGraph(circle.release(), -1);
    });
  }

  // The program's start in the run folder: the drawing and the card link.
  IMotionCore* startProgram(const fs::path& drawing) {
    if (getGraphManager().graphs.empty()) {
      EXPECT_TRUE(readDrawingFile(drawing, getGraphManager(), block(), nullptr));
    }
    auto* mc = static_cast<IMotionCore*>(host_->FindModule(kModuleMotionCore));
    if (!mc) return nullptr;
    mc->init(&block());
    mc->connectCard();
    EXPECT_TRUE(waitFor([&] { return mc->isConnected(); }, 60000));
    mc_ = mc;
    return mc;
  }
  // The stop the connection sends (machine safety) keeps where the card stopped readable: the
  // card reports its context as the one it stopped in.
  void stopAtConnection() {
    const HostedCard::Sample at = card_->now();
    EXPECT_TRUE(waitFor(
        [&] {
          AxisPosition p;
          int context = -1, counter = -1;
          mc_->getContextPositions(&p);
          mc_->getContext(&context, &counter, false);
          return context == at.context && counter == at.counter && mc_->getRunState() == kRunStopped &&
                 mc_->getMotionState() == 0;
        },
        60000));
    mc_->clearAlarms();
  }
  // Runs the engine's job from its current item and the card until the job has finished; the
  // samples are those of this run.
  void runToTheEnd(CGraphNcDataEng& engine) {
    card_->clearSamples();
    card_->run();
    engine.loadMotionParams();
    ASSERT_TRUE(mc_->resetRunState());
    block().work.JobState = kJobRunning;
    ASSERT_TRUE(engine.runJob(false));
    ASSERT_TRUE(waitFor([&] { return mc_->getRunState() == kRunFinished && mc_->getMotionState() == 0; }, 60000))
        << mc_->getRunState();
    block().work.JobState = kJobIdle;
    const AxisPosition target = engine.items.back().endPoint();
    const HostedCard::Sample end = card_->now();
    EXPECT_NEAR(end.x, target.x, 0.002);
    EXPECT_NEAR(end.y, target.y, 0.002);
    EXPECT_EQ(mc_->getAlarmWord() & 3, 0);
  }
  // The square-and-circle job built and started from its beginning, as Start does.
  void startJob(CGraphNcDataEng& engine) {
    engine.attach(mc_, {});
    engine.setDefaultFileNames();
    engine.loadMotionParams();
    engine.buildJob(0);
    ASSERT_EQ(engine.itemCount, 5);
    engine.prepareStart(false, true);
    ASSERT_TRUE(mc_->resetRunState());
    block().work.JobState = kJobRunning;
    engine.runMode = 0;
    engine.currentItem = 0;
    ASSERT_TRUE(engine.runJob(false));
  }
  // The pause as the machining panel requests and completes it on a card that stands: the stop
  // reaches the card where it stands, then the card runs out its stop ramp and stands again.
  void pauseHere(CGraphNcDataEng& engine) {
    EXPECT_EQ(card_->now().alarm & 1, 0);
    block().work.JobState = kJobPauseRequested;
    mc_->stopMotion();
    ASSERT_TRUE(waitFor([&] { return card_->stopTakenHere(); }, 60000));
    card_->run();
    ASSERT_TRUE(waitFor([&] { return mc_->getRunState() == kRunStopped && mc_->getMotionState() == 0; }, 60000));
    card_->hold();
    block().work.JobState = kJobPaused;
    ASSERT_EQ(engine.locateBreakPoint(), 0);
  }
  // A closed contour welded whole, once.
  static void expectWholeOnce(const std::vector<double>& fractions) {
    ASSERT_FALSE(fractions.empty());
    EXPECT_LT(fractions.front(), 0.01);
    EXPECT_GT(fractions.back(), 0.99);
    EXPECT_TRUE(once(fractions));
  }
  // The fractions of closed `pass` at which the laser was on during the samples, in their
  // order (its end, which is its start, counts as 1 after the rest of it); every laser-on sample
  // lies on one of the `welded` items.
  std::vector<double> laserOn(const CGraphNcDataEng& engine, int pass, const std::vector<int>& welded) {
    return laserOn(engine, pass, welded, card_->samples());
  }
  // (`tol` is how far from the path a sample may lie: corners are rounded within 0.1 mm.)
  std::vector<double> laserOn(const CGraphNcDataEng& engine, int pass, const std::vector<int>& welded,
                              const std::vector<HostedCard::Sample>& samples, double tol = 0.05) {
    std::vector<double> fractions;
    for (const HostedCard::Sample& s : samples) {
      if (!s.laser) continue;
      bool on = false;
      for (int item : welded) on = on || fractionOn(engine.items[item].graph, s.x, s.y, tol) >= 0.0;
      EXPECT_TRUE(on) << "laser on at " << s.x << "," << s.y;
      double f = fractionOn(engine.items[pass].graph, s.x, s.y, tol);
      if (f < 0.0) continue;
      if (!fractions.empty() && fractions.back() > 0.5 && f < 0.5) f += 1.0;
      fractions.push_back(f);
    }
    return fractions;
  }
  // Welded along the path once: the fractions never go back.
  static bool once(const std::vector<double>& fractions) {
    return std::is_sorted(fractions.begin(), fractions.end(), [](double a, double b) { return a < b - 1e-6; });
  }

  k7mtest::TempDir dir_;
  fs::path runDir_, files_;
  std::unique_ptr<CLeanModuleManager> host_;
  std::unique_ptr<HostedCard> card_;
  IMotionCore* mc_ = nullptr;
};

// A job run as `k7m-job run` in the run folder.
class ChildJob {
 public:
  ChildJob(const fs::path& drawing, uint16_t port, const fs::path& runDir, const fs::path& output)
      : output_(output),
        child_({kBin + "/k7m-job", "run", drawing.string(), "--port", std::to_string(port), "--dir", runDir.string()},
               {{"K7M_NONINTERACTIVE", "1"}}, output.string()) {}
  bool started() const { return child_.started(); }
  void kill() {
    child_.signal(SIGKILL);
    EXPECT_EQ(child_.wait(std::chrono::seconds(60)), -1000 - SIGKILL);
  }
  int wait() { return child_.wait(std::chrono::seconds(120)); }
  void signal(int sig) { child_.signal(sig); }
  // Stopped by a signal (state T in /proc).
  bool stopped() const {
    const std::string stat = k7mtest::readAll("/proc/" + std::to_string(child_.pid()) + "/stat");
    const auto paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'T';
  }
  std::string output() const { return k7mtest::readAll(output_); }

 private:
  fs::path output_;
  k7mtest::ChildProcess child_;
};

// ---- Pause ----

class PauseInTheGas : public CardJob, public ::testing::WithParamInterface<int> {};

// Paused while the card lets the gas flow after a pass (its path done), then continued: the
// laser never comes on over that pass again, and the rest of the job is welded.
TEST_P(PauseInTheGas, ContinueDoesNotWeldThePassAgain) {
  const int pass = GetParam();
  ASSERT_NE(startProgram(squareAndCircle()), nullptr);
  CGraphNcDataEng engine;
  startJob(engine);
  ASSERT_FALSE(HasFatalFailure());

  // Half a second into the gas after the pass.
  bool welded = false;
  int gas = 0;
  card_->run([&](const HostedCard::Sample& s) {
    if (s.context == pass && s.laser) welded = true;
    if (welded && s.context == pass && !s.laser) ++gas;
    return gas >= 50;
  });
  ASSERT_TRUE(card_->stands());
  pauseHere(engine);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(engine.currentItem, pass);
  EXPECT_EQ(engine.resumeFraction, 2.0);

  // Continue.
  engine.prepareStart(false, false);
  engine.runMode = 1;
  runToTheEnd(engine);
  const std::vector<double> circle = laserOn(engine, 3, {3});
  if (pass == 1) {
    // The circle after the paused square is welded whole, once.
    expectWholeOnce(circle);
  } else {
    EXPECT_TRUE(circle.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Passes, PauseInTheGas, ::testing::Values(1, 3),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == 1 ? std::string("Square") : std::string("Circle");
                         });

// Paused inside the square, continued, and paused again shortly after the card's laser came
// back on (its laser output read, not the clock; well within half a second of the Continue), or
// before it came back on; the next Continue finishes the job. Over the runs every stretch of the
// square is welded once: the laser-on positions never go back along its path and leave no gap,
// and the circle is welded whole.
// The stop may reach the card some cycles after the pause was pressed: the card then stands a
// few pulses past its break point, and the Continue's approach back to it is too short to plan.
struct LaserCycle {
  int laserSamples;  // of the resumed run before the second pause (0: before its laser)
  int lateCycles;    // the card runs on before the second pause's stop reaches it
};

class PauseAfterContinue : public CardJob, public ::testing::WithParamInterface<LaserCycle> {};

TEST_P(PauseAfterContinue, EveryStretchIsWeldedOnce) {
  const int laserSamples = GetParam().laserSamples;
  IMotionCore* mc = startProgram(squareAndCircle());
  ASSERT_NE(mc, nullptr);
  // The laser comes on as soon as the resumed block starts; or, for a pause before it comes on,
  // after the 2 s of gas.
  if (laserSamples > 0) block().layers[0].GasReachDelay = 0;
  CGraphNcDataEng engine;
  startJob(engine);
  ASSERT_FALSE(HasFatalFailure());

  // The pause as the machining panel requests and completes it, once the card has run until
  // `until`; the card then stands until the next run.
  const auto pause = [&](HostedCard::Until until, int late) {
    card_->run(std::move(until));
    ASSERT_TRUE(card_->stands());
    if (late > 0) {
      int cycles = 0;
      card_->run([&](const HostedCard::Sample&) { return ++cycles >= late; });
      ASSERT_TRUE(card_->stands());
    }
    pauseHere(engine);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(engine.currentItem, 1);
    ASSERT_GT(engine.resumeFraction, 0.0);
    ASSERT_LT(engine.resumeFraction, 1.0);
  };
  // The Continue as the panel prepares it.
  const auto prepareContinue = [&] {
    engine.prepareStart(false, false);
    engine.runMode = 1;
    engine.manualResumeFraction = engine.resumeFraction;
  };
  // A second into the square.
  int on = 0;
  pause([&](const HostedCard::Sample& s) { return s.context == 1 && s.laser && ++on >= 100; }, 0);
  ASSERT_FALSE(HasFatalFailure());
  prepareContinue();
  engine.loadMotionParams();
  ASSERT_TRUE(mc->resetRunState());
  block().work.JobState = kJobRunning;
  ASSERT_TRUE(engine.runJob(false));
  // The resumed run: paused after `laserSamples` cycles of its laser, or (0) a second into its
  // gas, before its laser came on.
  on = 0;
  int moving = 0;
  bool laserSeen = false;
  pause([&](const HostedCard::Sample& s) {
    laserSeen = laserSeen || s.laser;
    if (laserSamples == 0) return s.motion == 1 && ++moving >= 100;
    return s.laser && ++on >= laserSamples;
  }, GetParam().lateCycles);
  ASSERT_FALSE(HasFatalFailure());
  if (laserSamples == 0) {
    EXPECT_FALSE(laserSeen);
  }
  std::vector<HostedCard::Sample> trace = card_->samples();
  prepareContinue();
  runToTheEnd(engine);
  const std::vector<HostedCard::Sample> rest = card_->samples();
  trace.insert(trace.end(), rest.begin(), rest.end());

  const std::vector<double> square = laserOn(engine, 1, {1, 3}, trace, 0.15);
  ASSERT_FALSE(square.empty());
  const double length = engine.items[1].graph->pathLength;
  EXPECT_LT(square.front() * length, 0.5);
  EXPECT_GT(square.back() * length, length - 0.5);
  for (size_t k = 1; k < square.size(); ++k) {
    EXPECT_GT((square[k] - square[k - 1]) * length, -0.2) << "welded again back from " << square[k - 1] * length << " mm";
    EXPECT_LT((square[k] - square[k - 1]) * length, 1.0) << "skipped after " << square[k - 1] * length << " mm";
  }
  expectWholeOnce(laserOn(engine, 3, {1, 3}, trace, 0.15));
}

INSTANTIATE_TEST_SUITE_P(LaserCycles, PauseAfterContinue,
                         ::testing::Values(LaserCycle{0, 0}, LaserCycle{2, 0}, LaserCycle{15, 0}, LaserCycle{30, 0},
                                           LaserCycle{2, 3}),
                         [](const ::testing::TestParamInfo<LaserCycle>& info) {
                           const LaserCycle& c = info.param;
                           std::string name = c.laserSamples == 0 ? std::string("BeforeTheLaser")
                                                                  : std::to_string(c.laserSamples * 10) + "msOfLaser";
                           if (c.lateCycles > 0) name += "Stop" + std::to_string(c.lateCycles * 10) + "msLate";
                           return name;
                         });

// ---- Crashes ----

class KilledJob : public CardJob {
 protected:
  // Starts `k7m-job run`, lets the card run until `until`, waits for the progress record of the
  // card as it stands and kills the job there. The card then runs dry.
  void killWhen(const fs::path& drawing, HostedCard::Until until) {
    ChildJob job(drawing, card_->port(), runDir_, dir_ / "job.txt");
    ASSERT_TRUE(job.started());
    card_->run(std::move(until));
    ASSERT_TRUE(card_->stands()) << job.output();
    ASSERT_EQ(card_->now().alarm & 1, 0);
    // The last record before the kill is the card's state as it stands.
    const HostedCard::Sample held = card_->now();
    ASSERT_TRUE(waitFor(
        [&] {
          return newestRecord(files_, record_) && record_.context == held.context && record_.contextItems == held.counter;
        },
        60000))
        << job.output();
    job.kill();
    ASSERT_TRUE(newestRecord(files_, record_));
    runDry();
  }
  void runDry() {
    card_->runUnfed([](const HostedCard::Sample& s) { return s.motion == 0; });
    ASSERT_TRUE(card_->stands());
    stoppedAt_ = card_->now();
  }
  // The start after the crash: the program links the card and recovers the break.
  int recover(const fs::path& drawing, CGraphNcDataEng& engine) {
    IMotionCore* mc = startProgram(drawing);
    if (!mc) return -1;
    stopAtConnection();
    engine.attach(mc, {});
    engine.setDefaultFileNames();
    return engine.recoverBreakPoint();
  }

  ProgressRecord record_;
  HostedCard::Sample stoppedAt_;
};

// Killed in the middle of the circle: the card ran on until its FIFO ran dry. The job goes on
// where the card stopped, not where the last record put it, and welds only the rest of the
// circle.
TEST_F(KilledJob, KilledJobFinishesOnTheCardThatKeptRunning) {
  const fs::path drawing = squareAndCircle();
  int welding = 0;
  killWhen(
      drawing, [&](const HostedCard::Sample& s) { return s.context == 3 && s.laser && ++welding >= 100; });
  ASSERT_EQ(stoppedAt_.context, 3);
  EXPECT_GT(stoppedAt_.counter, record_.contextItems + 2000);  // the card ran on

  CGraphNcDataEng engine;
  ASSERT_EQ(recover(drawing, engine), 0);
  EXPECT_EQ(engine.currentItem, 3);
  EXPECT_EQ(engine.runMode, 1);
  ASSERT_GT(engine.resumeFraction, 0.0);
  ASSERT_LT(engine.resumeFraction, 1.0);
  AxisPosition resumeAt;
  engine.items[3].graph->pointAt(resumeAt, engine.resumeFraction);
  EXPECT_LT(std::hypot(resumeAt.x - stoppedAt_.x, resumeAt.y - stoppedAt_.y), 0.2);
  const double stopped = fractionOn(engine.items[3].graph, stoppedAt_.x, stoppedAt_.y);
  ASSERT_GT(stopped, 0.5);

  runToTheEnd(engine);
  const std::vector<double> circle = laserOn(engine, 3, {3});
  ASSERT_FALSE(circle.empty());
  const double pathLength = engine.items[3].graph->pathLength;
  EXPECT_GT(circle.front(), stopped - 0.2 / pathLength);
  EXPECT_GT(circle.back(), 0.99);
  EXPECT_TRUE(once(circle));
}

// Killed while the gas flows after the circle: the recovery does not weld it again.
TEST_F(KilledJob, KilledInTheGasAfterThePass) {
  const fs::path drawing = squareAndCircle();
  bool welded = false;
  int gas = 0;
  killWhen(
      drawing,
      [&](const HostedCard::Sample& s) {
        if (s.context == 3 && s.laser) welded = true;
        if (welded && s.context == 3 && !s.laser) ++gas;
        return gas >= 20;
      });
  ASSERT_EQ(record_.context, 3);

  // Without the card the record decides: the circle's path was done.
  ASSERT_TRUE(readDrawingFile(drawing, getGraphManager(), block(), nullptr));
  {
    CGraphNcDataEng alone;
    alone.setDefaultFileNames();
    ASSERT_EQ(alone.recoverBreakPoint(), 0);
    EXPECT_EQ(alone.currentItem, 3);
    EXPECT_EQ(alone.resumeFraction, 2.0);
    EXPECT_EQ(alone.items[3].pathEndCount, record_.contextItems);
  }
  // With it, where the card stopped, unless that was still in the gas.
  CGraphNcDataEng engine;
  ASSERT_EQ(recover(drawing, engine), 0);
  EXPECT_TRUE((engine.currentItem == 3 && engine.resumeFraction == 2.0) || engine.currentItem == 4)
      << engine.currentItem << " at " << engine.resumeFraction;
  runToTheEnd(engine);
  EXPECT_TRUE(laserOn(engine, 3, {}).empty());
}

// One job runs to its end; a new one in the same folder is killed right after its start. The
// records of the first never stand for the second: nothing of it is skipped.
TEST_F(KilledJob, NewJobKilledAtItsStart) {
  {
    ChildJob first(squareAndCircle(), card_->port(), runDir_, dir_ / "first.txt");
    ASSERT_TRUE(first.started());
    card_->run();
    ASSERT_EQ(first.wait(), 0) << first.output();
  }
  ASSERT_TRUE(newestRecord(files_, record_));
  EXPECT_EQ(record_.context, 4);

  const fs::path circles = writeDrawing("six_circles", [](CGraphManager& m) {
    for (int k = 0; k < 6; ++k) {
      auto c = fixtures::circle(10);
      c->translateXY({20.0 + 25.0 * k, 20});
      m.insertGraph(c.release(), -1);
    }
  });
  card_->hold();
  ChildJob job(circles, card_->port(), runDir_, dir_ / "job.txt");
  ASSERT_TRUE(job.started());
  std::vector<int> indices;
  ASSERT_TRUE(waitFor([&] { return readContourFile(files_ / "ManuContour.dat", indices) && indices.size() == 6; }, 60000))
      << job.output();
  // The job runs (its progress writer with it) while the card has not yet taken its first item:
  // its entries wait in the card's FIFO. Then 30 ms of card time in the job, and it is killed.
  ASSERT_TRUE(waitFor([&] { return card_->ask({0x06})[2] < static_cast<uint32_t>(CVCardK7::kFifoSize); }, 60000))
      << job.output();
  int cycles = 0;
  card_->run([&](const HostedCard::Sample& s) { return s.motion != 0 && ++cycles >= 3; });
  ASSERT_TRUE(card_->stands());
  job.kill();
  runDry();
  EXPECT_GE(stoppedAt_.context, 1);  // the card ran well into the new job

  CGraphNcDataEng engine;
  const int result = recover(circles, engine);
  ASSERT_EQ(engine.itemCount, 13);
  if (result != 3) {
    ASSERT_EQ(result, 0);
    EXPECT_LE(engine.currentItem, 1);
  }
}

// ---- The card runs dry ----

// The welding of a closed pass along all samples: once, from its start to its end, with no gap
// wider than a millimetre.
void weldedWholeOnce(const std::vector<double>& fractions, double pathLength) {
  ASSERT_FALSE(fractions.empty());
  EXPECT_LT(fractions.front(), 0.01);
  EXPECT_GT(fractions.back(), 0.99);
  EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end(), [](double a, double b) { return a < b - 1e-6; }));
  double widest = 0.0;
  for (size_t k = 1; k < fractions.size(); ++k) widest = std::max(widest, fractions[k] - fractions[k - 1]);
  EXPECT_LT(widest * pathLength, 1.0);
}

// The feeding stands while the card welds the square (the engine waits for room in a small job
// buffer and does not come back), longer than the card's FIFO lasts: the card runs dry in the
// square, and the job stops there with the card's alarm. The pause that the alarm brings finds
// the break where the card stopped; Continue welds the rest of the square and the circle, no
// part twice and none left out.
TEST_F(CardJob, FeedingPausedPastTheFifoStopsTheJobAndContinueWeldsTheRestOnce) {
  k7mtest::writeAll(files_ / "ipAdd.ini", k7mtest::readAll(files_ / "ipAdd.ini") + "[Soft]\nManuItemMaxCapcity=2000\n");
  const fs::path drawing = squareAndCircle();
  IMotionCore* mc = startProgram(drawing);
  ASSERT_NE(mc, nullptr);
  enginetest::GatedClock clock;
  CGraphNcDataEng engine;
  EngineServices services;
  services.clock = &clock;
  engine.attach(mc, services);
  engine.setDefaultFileNames();
  engine.loadMotionParams();
  engine.buildJob(0);
  ASSERT_EQ(engine.itemCount, 5);
  const double squareLength = engine.items[1].graph->pathLength;
  engine.prepareStart(false, true);
  ASSERT_TRUE(mc->resetRunState());
  block().work.JobState = kJobRunning;
  engine.runMode = 0;
  engine.currentItem = 0;

  // The card stands until the feeding stands too (the card's FIFO and the job buffer full, the
  // engine waiting for room), then runs until its FIFO is dry.
  clock.close();
  std::thread worker([&] { engine.runJob(false); });
  const bool feedingStands = waitFor([&] { return clock.waiting(); }, 60000);
  bool ranDry = false, stopped = false;
  if (feedingStands) {
    card_->runUnfed([](const HostedCard::Sample& s) { return (s.alarm & 1) != 0; });
    ranDry = card_->stands();
    stopped = ranDry && waitFor([&] { return mc->getRunState() == kRunStopped && (mc->getAlarmWord() & 1) != 0; }, 60000);
  }
  // The machining panel's pause on the alarm; the engine comes back to a stopped run.
  block().work.JobState = kJobPauseRequested;
  clock.open();
  worker.join();
  ASSERT_TRUE(feedingStands);
  ASSERT_TRUE(ranDry);
  ASSERT_TRUE(stopped) << "run state " << mc->getRunState() << ", alarm word " << mc->getAlarmWord();
  const HostedCard::Sample dry = card_->now();
  EXPECT_EQ(dry.context, 1);
  EXPECT_FALSE(dry.laser);
  const double dryAt = fractionOn(engine.items[1].graph, dry.x, dry.y);
  ASSERT_GT(dryAt, 0.05);
  ASSERT_LT(dryAt, 0.95);
  // Nothing of the job is left on the card: it stands, its laser off.
  int cycles = 0;
  card_->run([&](const HostedCard::Sample&) { return ++cycles >= 100; });
  ASSERT_TRUE(card_->stands());
  EXPECT_EQ(card_->now().x, dry.x);
  EXPECT_EQ(card_->now().y, dry.y);
  EXPECT_FALSE(card_->now().laser);

  // The pause completes: the break is where the card ran dry.
  ASSERT_EQ(engine.locateBreakPoint(), 0);
  block().work.JobState = kJobPaused;
  EXPECT_EQ(engine.currentItem, 1);
  EXPECT_NEAR(engine.resumeFraction, dryAt, 0.2 / squareLength);

  // Continue, the alarm cleared.
  const std::vector<HostedCard::Sample> before = card_->samples();
  EXPECT_TRUE(mc->clearAlarms());
  ASSERT_TRUE(waitFor([&] { return mc->getAlarmWord() == 0; }, 60000));
  engine.prepareStart(false, false);
  engine.runMode = 1;
  runToTheEnd(engine);
  std::vector<HostedCard::Sample> all = before;
  const std::vector<HostedCard::Sample> after = card_->samples();
  all.insert(all.end(), after.begin(), after.end());
  weldedWholeOnce(laserOn(engine, 1, {1, 3}, all, 0.1), squareLength);
  weldedWholeOnce(laserOn(engine, 3, {1, 3}, all, 0.1), engine.items[3].graph->pathLength);
}

// `k7m-job run` held (SIGSTOP) while the card welds the square, longer than the card's FIFO
// lasts: the card runs dry. Let go (SIGCONT), the run ends at once with status 1 and says why;
// nothing of it is left on the card. The job recovered from the break is welded to its end, no
// part twice and none left out.
TEST_F(KilledJob, HeldJobRunEndsWithAnErrorWhenTheCardRanDry) {
  const fs::path drawing = squareAndCircle();
  ChildJob job(drawing, card_->port(), runDir_, dir_ / "job.txt");
  ASSERT_TRUE(job.started());
  int welding = 0;
  card_->run([&](const HostedCard::Sample& s) { return s.context == 1 && s.laser && ++welding >= 100; });
  ASSERT_TRUE(card_->stands()) << job.output();
  job.signal(SIGSTOP);
  const bool held = waitFor([&] { return job.stopped(); }, 60000);
  bool ranDry = false;
  if (held) {
    card_->runUnfed([](const HostedCard::Sample& s) { return (s.alarm & 1) != 0; });
    ranDry = card_->stands();
  }
  job.signal(SIGCONT);
  ASSERT_TRUE(held);
  ASSERT_TRUE(ranDry) << job.output();
  const HostedCard::Sample dry = card_->now();
  ASSERT_EQ(dry.context, 1);
  EXPECT_FALSE(dry.laser);

  ASSERT_EQ(job.wait(), 1) << job.output();
  EXPECT_NE(job.output().find("k7m-job: the job did not finish: the card's FIFO ran dry before the job's end"),
            std::string::npos)
      << job.output();
  int cycles = 0;
  card_->run([&](const HostedCard::Sample&) { return ++cycles >= 100; });
  ASSERT_TRUE(card_->stands());
  EXPECT_EQ(card_->now().x, dry.x);
  EXPECT_EQ(card_->now().y, dry.y);
  const std::vector<HostedCard::Sample> before = card_->samples();

  CGraphNcDataEng engine;
  ASSERT_EQ(recover(drawing, engine), 0);
  EXPECT_EQ(engine.currentItem, 1);
  const double squareLength = engine.items[1].graph->pathLength;
  EXPECT_NEAR(engine.resumeFraction, fractionOn(engine.items[1].graph, dry.x, dry.y), 0.2 / squareLength);
  runToTheEnd(engine);
  std::vector<HostedCard::Sample> all = before;
  const std::vector<HostedCard::Sample> after = card_->samples();
  all.insert(all.end(), after.begin(), after.end());
  weldedWholeOnce(laserOn(engine, 1, {1, 3}, all, 0.1), squareLength);
  weldedWholeOnce(laserOn(engine, 3, {1, 3}, all, 0.1), engine.items[3].graph->pathLength);
}

// ---- Stations ----

// Station 1 runs, then station 2 after an edit of the drawing; the program dies while station 2
// welds. The recovery builds the job of station 2 and goes on where its card stopped.
TEST_F(CardJob, CrashDuringTheSecondStation) {
  const fs::path drawing = writeDrawing("stations", [](CGraphManager& m) {
    for (int k = 0; k < 6; ++k) {
      auto c = fixtures::circle(5);
      c->translateXY({10.0 + 15.0 * k, 10});
      c->doubleStationPort = k < 3 ? 1 : 2;
      m.insertGraph(c.release(), -1);
    }
  });
  IMotionCore* mc = startProgram(drawing);
  ASSERT_NE(mc, nullptr);
  block().layers[0].GasReachDelay = 200;
  getGraphManager().translateXY({1, 0}, false);  // an undoable edit
  {
    CGraphNcDataEng engine;
    engine.attach(mc, {});
    engine.setDefaultFileNames();
    engine.buildJob(1);
    engine.runMode = 0;
    engine.currentItem = 0;
    runToTheEnd(engine);

    engine.buildJob(2);
    ASSERT_EQ(engine.itemCount, 7);
    EXPECT_EQ(engine.items[3].graph, getGraphManager().graphs[4]);
    engine.runMode = 0;
    engine.currentItem = 0;
    ASSERT_TRUE(mc->resetRunState());
    block().work.JobState = kJobRunning;
    ASSERT_TRUE(engine.runJob(false));
    int welding = 0;
    card_->run([&](const HostedCard::Sample& s) { return s.context == 3 && s.laser && ++welding >= 40; });
    ASSERT_TRUE(card_->stands());
    // The progress timer's last records, once the module has read where the card stands; then
    // the program is gone.
    const HostedCard::Sample held = card_->now();
    ASSERT_TRUE(waitFor(
        [&] {
          AxisPosition p;
          mc->getAxisPosition(&p);
          return std::hypot(p.x - held.x, p.y - held.y) < 0.001;
        },
        60000));
    engine.writeProgressRecord();
    engine.writeProgressRecord();
  }
  ProgressRecord r;
  ASSERT_TRUE(newestRecord(files_, r));
  ASSERT_EQ(r.context, 3);

  CGraphNcDataEng after;
  after.attach(mc, {});
  after.setDefaultFileNames();
  ASSERT_EQ(after.recoverBreakPoint(), 0);
  ASSERT_EQ(after.itemCount, 7);
  EXPECT_EQ(after.items[3].graph, getGraphManager().graphs[4]);
  EXPECT_EQ(after.currentItem, 3);
  AxisPosition resumeAt;
  after.items[3].graph->pointAt(resumeAt, after.resumeFraction);
  const HostedCard::Sample at = card_->now();
  EXPECT_LT(std::hypot(resumeAt.x - at.x, resumeAt.y - at.y), 0.2);
}

}  // namespace
