// The main window's machine commands (Restart controller, Reconnect, Upgrade) and the machine
// position across the program's ends, against libMotionCore.so and a virtual card on 127.0.0.1
// that stays on between the program's runs. What reaches the card is read from the card: its
// requests, its positions and its axis configuration. The program's files are real files in a
// temporary installation; each run of the program takes the exit record at its start and writes
// it at its end as the program does (ExitRecord.h, CMainApp::exitInstance).
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <functional>
#include <mutex>

#include "app/core/AppServices.h"
#include "app/core/ExitRecord.h"
#include "app/core/MainApp.h"
#include "app/core/ModuleManager.h"
#include "app/core/Prompt.h"
#include "app/core/SysParaHost.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/GraphManager.h"
#include "app/operation/FirmwareUpgrade.h"
#include "app/operation/ManuController.h"
#include "app/ui/framecore/CommandTable.h"
#include "app/ui/framecore/FrameCommands.h"
#include "modules/motion/HalAPI/CardCommands.h"
#include "platform/IniFile.h"
#include "platform/Text.h"
#include "shared/ModuleNames.h"
#include "tests/app/model/drawing/ContourFixtures.h"
#include "tests/modules/motion/Core/support/MotionFixture.h"
#include "tests/support/ModuleStubs.h"
#include "tests/support/TestEnv.h"
#include "tests/support/FrameCommandPortStandIn.h"

namespace fs = std::filesystem;

namespace {

using Alarms = AlarmCodeList;

class OperatorLog final : public IOperatorLog {
 public:
  void appendLog(const std::wstring& text, uint32_t, bool, bool) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(text);
  }
  int count(const wchar_t* key) {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(std::count(lines_.begin(), lines_.end(), tr(key)));
  }

 private:
  std::mutex mutex_;
  std::vector<std::wstring> lines_;
};

// The main window as the commands use it: its message boxes recorded (default answers), the
// firmware file chosen, the upgrade window ticked until the upgrade is finished, and a lost
// position handed to the machining controller.
class Window final : public k7mtest::FrameCommandPortStandIn {
 public:
  void dropBreakPoint() override { ++breakDrops; }
  void positionsLost(PositionLoss why) override {
    if (controller) controller->requireHoming(why);
  }
  void showFirmwareUpgrade(CFirmwareUpgrade& upgrade) override {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!upgrade.finished() && std::chrono::steady_clock::now() < until) {
      upgrade.tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    upgradeEnd = upgrade.phase();
  }
  int simulationSpeedSlider() override { return 10; }
  std::wstring chooseFile(FileDialog) override { return firmware; }

  ManuController* controller = nullptr;
  std::wstring firmware;
  int breakDrops = 0;
  CFirmwareUpgrade::Phase upgradeEnd = CFirmwareUpgrade::Phase::Sending;
};

// The data folder with only `room` bytes left for a file: a write beyond fails (EFBIG), as on a
// full disk, for root as for anyone.
class FullDataFolder {
 public:
  explicit FullDataFolder(rlim_t room) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit full{room, old_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &full);
  }
  ~FullDataFolder() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, previous_);
  }

 private:
  rlimit old_{};
  void (*previous_)(int) = nullptr;
};

class MachineCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    SysParaBlock& b = block();
    b = mctest::testBlock(2, false);
    b.soft.userLevel = 2;
    b.work.interpolationPeriodUs = 1000;
    b.work.EmptyMoveSpeed = 50.0;
    b.work.MoveAcc = 2000.0;
    b.work.AccTime = 100;
    b.work.loopCount = 1;
    b.layers[0].MaunSpeed = 20.0;
    b.soft.UIRefreshCycle = 10;
    b.handwheel.State = 0;
    for (int i = 0; i < 2; ++i) {  // X and Y home (negative), together
      b.axes[i].homing.FindOriginDirection = 0;
      b.axes[i].homing.FindOriginNO = 0;
      b.axes[i].homing.FindOriginOffset = 1.0;
      b.axes[i].homing.FindOriginFastSpeed = 50.0;
    }
    getCmdDeque().clear();
    getGraphManager().clear();
    auto square = fixtures::square(10.0);
    square->translateXY({20.0, 20.0});
    getGraphManager().insertGraph(square.release(), -1);
    getGraphManager().assignGraphIds();

    k7mtest::writeAll(dirs_.exeDir() / "File" / "ipAdd.ini",
                      "[IP]\nMainCardIP=127.0.0.1\nMainCardPort=" + std::to_string(card_.port()) +
                          "\nLaserIP=127.0.0.1\nLaserPort=10001\n[NetParam]\nMainCardCoreCycle=2\nConnectWait=0\n"
                          "MainCardTimeout=1000\nLaserCoreCycle=20\n");
    fs::create_directories(dirs_.exeDir() / "Module");
    fs::create_symlink(fs::path(K7M_BIN_DIR) / "Module" / "libMotionCore.so",
                       dirs_.exeDir() / "Module" / "libMotionCore.so");
    setPromptHandler([this](const std::wstring& text, PromptButtons buttons) {
      asked_.push_back(text);
      return defaultAnswer(buttons);
    });
    // Card time runs on, waiting for its host: a job's FIFO never runs dry for a busy test.
    ticking_ = true;
    ticker_ = std::thread([this] {
      while (ticking_) {
        card_.tickFed(10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  void TearDown() override {
    stopProgram();
    ticking_ = false;
    ticker_.join();
    setPromptHandler({});
    getCmdDeque().clear();
    getGraphManager().clear();
    *getSysParaBlock() = SysParaBlock();
  }

  static SysParaBlock& block() { return *getSysParaBlock(); }
  fs::path positionsFile() const { return dirs_.appData() / "K7M" / "lastAixsCoord.txt"; }
  std::string exitRecord(const char* key) const {
    return platform::getProfileString(dirs_.exeDir() / "File" / "softPara.ini", "Soft", key, "");
  }

  // A start of the program: the record of the last run taken, the motion module loaded and
  // linked to the card, the machining controller and the window's commands, the connection's
  // actions run.
  void startProgram() {
    bool positionsKnown = true;
    const bool normal = beginExitRecord(&positionsKnown);
    block().soft.homed = false;
    block().work.JobState = kJobIdle;
    host_ = std::make_unique<CLeanModuleManager>(dirs_.exeDir() / "Module");
    CSimpleModuleProvider stubs({newKeptModule<k7mtest::RecordingLog>(),
                                 newKeptModule<k7mtest::NamedModule>(kModuleParamEngine),
                                 newKeptModule<k7mtest::NamedModule>(kModuleLanguagePack)});
    host_->addModules(&stubs);
    ASSERT_TRUE(host_->LoadModules());
    mc_ = static_cast<IMotionCore*>(host_->FindModule(kModuleMotionCore));
    ASSERT_NE(mc_, nullptr);
    mc_->init(&block());
    mc_->connectCard();
    ASSERT_TRUE(mctest::waitFor([&] { return mc_->isConnected(); }));

    alarms_.clearAlarms();
    ManuServices services;
    services.log = &log_;
    services.alarms = &alarms_;
    services.lastExitNormal = normal;
    services.positionsKnown = positionsKnown;
    controller_ = std::make_unique<ManuController>(mc_, services, true);
    window_.controller = controller_.get();
    FrameCommandTargets targets;
    targets.manager = &getGraphManager();
    targets.commands = &getCmdDeque();
    targets.block = &block();
    targets.motion = mc_;
    targets.log = &log_;
    commands_ = std::make_unique<FrameCommands>(window_, targets);
    commands_->sleepMs = [](int) {};
    block().soft.connectPending = true;
    ASSERT_TRUE(ticksUntil([&] { return !block().soft.connectPending && controller_->motionState() == 0; }));
  }
  // The program's normal end as the window's close and the shut-down make it: the close notes
  // the end (nothing under way) and the controller's homing requirement, the controller goes,
  // the kept positions are written, then the exit record, then the modules shut down.
  void exitProgram(const std::function<void()>& beforeShutdown = {}) {
    noteExit(true);
    if (controller_->homingRequired()) notePositionsUnknown();
    commands_.reset();
    window_.controller = nullptr;
    controller_.reset();
    if (beforeShutdown) {
      beforeShutdown();
    } else {
      finishExitRecord(mc_->saveKeptPositions());
      unloadModules();
    }
  }
  void unloadModules() {
    if (host_) host_->UnloadModules();
    host_.reset();
    mc_ = nullptr;
  }
  void stopProgram() {
    commands_.reset();
    window_.controller = nullptr;
    controller_.reset();
    unloadModules();
  }

  // Ticks the controller every 2 ms until the condition holds (a minute at most).
  bool ticksUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (;;) {
      controller_->tick();
      if (done()) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  bool idleAndStill() { return block().work.JobState.load() == kJobIdle && controller_->motionState() == 0; }
  // Jogs an axis by hand (the motion module's jog) and waits until it stands there.
  void jog(int axis, double distance) {
    // (An alarm stops a move by hand: the laser's link, which a reconnect of the card drops too,
    // is up again first, and no alarm but the homing request stands.)
    auto quiet = [&] {
      for (int code : alarms_.codes()) {
        if (code != ManuController::kHomeFirstAlarm) return false;
      }
      return true;
    };
    ASSERT_TRUE(ticksUntil([&] { return mc_->isLaserLinkUp() && quiet() && idleAndStill(); }));
    const int32_t target = card_.position(axis + 1) + static_cast<int32_t>(std::lround(distance * 1000.0));
    ASSERT_EQ(mc_->jogAxis(axis, distance, 50.0), 0);
    ASSERT_TRUE(ticksUntil([&] {
      AxisPosition seen;
      mc_->getAxisPosition(&seen);
      const double* v = &seen.x;
      return card_.position(axis + 1) == target && std::lround(v[axis] * 1000.0) == target && idleAndStill();
    })) << "card at " << card_.position(axis + 1) << " for " << target << ", alarms listed " << ::testing::PrintToString(alarms_.codes())
        << ", state " << block().work.JobState.load();
  }
  // Start: true when the job ran to its end at the card (a workpiece counted).
  bool startRuns() {
    const int done = block().workpieceCounter.WorkpieceCount_DoneNum;
    controller_->onStartClicked();
    if (block().work.JobState.load() != kJobRunning) return false;
    return ticksUntil([&] { return idleAndStill() && block().workpieceCounter.WorkpieceCount_DoneNum == done + 1; });
  }
  // Start refused: nothing reaches the card's FIFO, the job stays idle.
  void expectStartRefused() {
    card_.clearRequests();
    controller_->onStartClicked();
    EXPECT_EQ(block().work.JobState.load(), kJobIdle);
    ASSERT_TRUE(ticksUntil([&] { return card_.requestsWithCode(CardCmd::ReadGeneralStatus1.code).size() >= 2; }));
    EXPECT_TRUE(card_.requestsWithCode(CardCmd::FillFifo.code).empty());
    EXPECT_FALSE(controller_->buttons().start);
  }
  void home() {
    controller_->onFindHomeClicked();  // Yes
    ASSERT_TRUE(ticksUntil([&] { return idleAndStill() && block().soft.homed.load() && !controller_->homingRequired(); }));
  }
  AxisPosition cardPosition() {
    return AxisPosition{card_.position(1) * 0.001, card_.position(2) * 0.001, 0, 0, 0, 0};
  }
  // The axis configuration the card holds, ports 1 to 4.
  std::vector<CardWords> cardConfiguration() {
    std::vector<CardWords> words;
    for (int port = 0; port < 4; ++port) words.push_back(card_.ask({CardCmd::withPort(CardCmd::ReadAxisConfig.code, port)}));
    return words;
  }
  // Requests that restart, reconnect (configure) or upgrade the card.
  size_t cardRewrites() {
    size_t n = 0;
    for (const auto& r : card_.requests()) {
      const uint32_t code = r.words.empty() ? 0 : r.words[0];
      if (code == CardCmd::WriteRestartMainCardCmd.code || code == CardCmd::WriteDIConfigPara.code ||
          code == CardCmd::WriteStartUpdateCmd.code || code == CardCmd::WriteUpdateData.code ||
          code == CardCmd::WriteResetAxisCoordCmd1.code || (code & 0xFFFF00FFu) == CardCmd::WriteAxisConfigPara.code ||
          (code & 0xFFFF00FFu) == CardCmd::WriteAxisCoord.code)
        ++n;
    }
    return n;
  }

  k7mtest::ScopedAppDirs dirs_;
  mctest::LoopbackCard card_{2};
  std::atomic<bool> ticking_{false};
  std::thread ticker_;
  std::unique_ptr<CLeanModuleManager> host_;
  IMotionCore* mc_ = nullptr;
  Alarms alarms_;
  OperatorLog log_;
  Window window_;
  std::unique_ptr<ManuController> controller_;
  std::unique_ptr<FrameCommands> commands_;
  std::vector<std::wstring> asked_;
};

// {Reconnect, Restart controller, Upgrade} x the job states: while a job is under way (the card
// standing, as in a pause) nothing reaches the card, its coordinates and its configuration stay,
// and the operator is told to stop the job first; in Idle each acts.
TEST_F(MachineCommands, RestartReconnectAndUpgradeWaitUntilNoJobIsUnderWay) {
  startProgram();
  k7mtest::TempDir files;
  k7mtest::writeAll(files.path() / "K7M_V400.ufo", std::string(64, '\x11'));
  window_.firmware = platform::fromUtf8((files.path() / "K7M_V400.ufo").string());

  struct Command {
    const char* name;
    int id;
  };
  const Command commands[] = {
      {"Reconnect", cmd::ReconnectCard}, {"Restart controller", cmd::RestartCard}, {"Upgrade", cmd::UpgradeController}};
  const std::pair<const char*, int> states[] = {
      {"Running", kJobRunning}, {"Paused", kJobPaused}, {"DryRun", kJobDryRun}, {"Homing", kJobHoming}, {"Idle", kJobIdle}};
  for (const Command& c : commands) {
    jog(0, 3.0);  // X away from 0, so that a restart's 0 shows
    for (const auto& [stateName, state] : states) {
      SCOPED_TRACE(std::string(c.name) + " in " + stateName);
      // A new acceleration: the card gets it only with a new configuration (a reconnect's).
      block().work.MoveAcc += 500.0;
      const AxisPosition before = cardPosition();
      const std::vector<CardWords> configuration = cardConfiguration();
      const bool homingRequired = controller_->homingRequired();
      card_.clearRequests();
      window_.asked.clear();
      block().work.JobState = state;
      commands_->run(c.id);
      const bool idle = state == kJobIdle;
      if (!idle) {
        // The module's card cycle has run twice since: a request it was given has gone out.
        ASSERT_TRUE(mctest::waitFor([&] { return card_.requestsWithCode(CardCmd::ReadGeneralStatus1.code).size() >= 2; }));
        EXPECT_EQ(cardRewrites(), 0u);
        EXPECT_EQ(cardPosition().x, before.x);
        EXPECT_EQ(cardConfiguration(), configuration);
        EXPECT_EQ(window_.asked, std::vector<std::wstring>{tr(L"Msg_JobUnderWay_StopFirst")});
        EXPECT_EQ(controller_->homingRequired(), homingRequired);
        block().work.JobState = kJobIdle;
        continue;
      }
      block().work.JobState = kJobIdle;
      switch (c.id) {
        case cmd::ReconnectCard:
          // Configured anew, the coordinates kept: nothing to home.
          EXPECT_TRUE(mctest::waitFor([&] { return cardConfiguration() != configuration; }));
          ASSERT_TRUE(ticksUntil([&] { return !block().soft.connectPending && mc_->isConnected(); }));
          EXPECT_EQ(cardPosition().x, before.x);
          EXPECT_FALSE(controller_->homingRequired());
          EXPECT_FALSE(alarms_.hasAlarm(ManuController::kHomeFirstAlarm));
          break;
        case cmd::RestartCard:
          EXPECT_EQ(card_.requestsWithCode(CardCmd::WriteRestartMainCardCmd.code).size(), 1u);
          EXPECT_EQ(cardPosition().x, 0.0);
          EXPECT_TRUE(controller_->homingRequired());
          EXPECT_TRUE(alarms_.hasAlarm(ManuController::kHomeFirstAlarm));
          EXPECT_EQ(log_.count(L"Msg_PositionUnknown_ControllerRestart"), 1);
          break;
        case cmd::UpgradeController:
          EXPECT_FALSE(card_.requestsWithCode(CardCmd::WriteStartUpdateCmd.code).empty());
          EXPECT_EQ(window_.upgradeEnd, CFirmwareUpgrade::Phase::RestartRequested);
          EXPECT_EQ(cardPosition().x, 0.0);  // the upgraded card restarted
          EXPECT_TRUE(controller_->homingRequired());
          EXPECT_TRUE(alarms_.hasAlarm(ManuController::kHomeFirstAlarm));
          EXPECT_EQ(log_.count(L"Msg_PositionUnknown_ControllerUpgrade"), 1);
          break;
      }
      // The break point is kept: it is in machine coordinates.
      EXPECT_EQ(window_.breakDrops, 0);
      ASSERT_TRUE(ticksUntil([&] { return mc_->isConnected() && idleAndStill(); }));
    }
  }
}

// The controller restarted at idle: the position is not known, and stays so across an exit
// without homing; once all axes are homed Start runs, and the next start restores the position.
TEST_F(MachineCommands, AfterAControllerRestartNoJobRunsBeforeHomingAcrossTheProgramsEnd) {
  startProgram();
  EXPECT_FALSE(alarms_.hasAlarm(ManuController::kHomeFirstAlarm));
  jog(0, 5.0);
  commands_->run(cmd::RestartCard);
  EXPECT_EQ(cardPosition().x, 0.0);
  EXPECT_TRUE(alarms_.hasAlarm(ManuController::kHomeFirstAlarm));
  expectStartRefused();
  exitProgram();
  EXPECT_EQ(exitRecord("NormalExit"), "1");
  EXPECT_EQ(exitRecord("HomingRequired"), "1");

  // Started again before homing, and left again: still refused.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "the second run" : "the third run");
    startProgram();
    EXPECT_TRUE(controller_->homingRequired());
    EXPECT_TRUE(alarms_.hasAlarm(ManuController::kHomeFirstAlarm));
    EXPECT_EQ(log_.count(L"Msg_PositionUnknown_NotKept"), run + 1);
    EXPECT_TRUE(card_.requestsWithCode(CardCmd::WriteResetAxisCoordCmd1.code).empty());
    expectStartRefused();
    // Removing the alarm lifts nothing.
    alarms_.clearAlarms();
    expectStartRefused();
    if (run == 1) break;
    exitProgram();
    EXPECT_EQ(exitRecord("HomingRequired"), "1");
  }

  // Homed: the job runs.
  home();
  EXPECT_FALSE(alarms_.hasAlarm(ManuController::kHomeFirstAlarm));
  EXPECT_TRUE(startRuns());
  jog(0, 4.0);
  const AxisPosition kept = cardPosition();
  exitProgram();
  EXPECT_EQ(exitRecord("NormalExit"), "1");
  EXPECT_EQ(exitRecord("HomingRequired"), "0");

  // The card lost its coordinates while the program was off: they are restored, no homing asked.
  card_.card().reset();
  startProgram();
  EXPECT_FALSE(controller_->homingRequired());
  EXPECT_FALSE(alarms_.hasAlarm(ManuController::kHomeFirstAlarm));
  EXPECT_NEAR(cardPosition().x, kept.x, 1e-3);
  EXPECT_NEAR(cardPosition().y, kept.y, 1e-3);
  EXPECT_TRUE(startRuns());
}

// The data folder full at the exit: the kept positions cannot be written over the ones of an
// earlier exit. The exit is recorded with homing required, so the next start gives the card none
// of the old positions (the card lost its own meanwhile) and asks for homing.
TEST_F(MachineCommands, KeptPositionsThatCouldNotBeWrittenAreNotRestored) {
  // The positions of an earlier exit (X 10, Y 5), in a file that needs more room than is left.
  fs::create_directories(positionsFile().parent_path());
  k7mtest::writeAll(positionsFile(), "[AC]\nX=100000\nY=50000\nZ=0\nA=0\n[Note]\nText=" + std::string(8000, 'n') + "\n");
  platform::writeProfileString(dirs_.exeDir() / "File" / "softPara.ini", "Soft", "NormalExit", "1");
  startProgram();
  EXPECT_NEAR(cardPosition().x, 10.0, 1e-3);  // restored from the earlier exit
  jog(0, 40.0);
  jog(1, 20.0);
  ASSERT_NEAR(cardPosition().x, 50.0, 1e-3);
  ASSERT_NEAR(cardPosition().y, 25.0, 1e-3);

  exitProgram([&] {
    // Room for the exit record, not for the positions file: the program's own shut-down writes.
    FullDataFolder full(4096);
    CMainApp app;
    app.motionCore = host_->FindModule(kModuleMotionCore);
    app.writeExitState();
    unloadModules();
  });
  EXPECT_NE(k7mtest::readAll(positionsFile()).find("X=100000"), std::string::npos) << "the old positions stay";
  EXPECT_EQ(exitRecord("HomingRequired"), "1");

  // The card was switched off and on: it stands at 0.
  card_.card().reset();
  card_.clearRequests();
  startProgram();
  EXPECT_EQ(cardPosition().x, 0.0);
  EXPECT_EQ(cardPosition().y, 0.0);
  EXPECT_TRUE(card_.requestsWithCode(CardCmd::WriteResetAxisCoordCmd1.code).empty());
  EXPECT_TRUE(controller_->homingRequired());
  EXPECT_TRUE(alarms_.hasAlarm(ManuController::kHomeFirstAlarm));
  EXPECT_EQ(log_.count(L"Msg_PositionUnknown_NotKept"), 1);
  expectStartRefused();
  home();
  EXPECT_TRUE(startRuns());
}

}  // namespace
