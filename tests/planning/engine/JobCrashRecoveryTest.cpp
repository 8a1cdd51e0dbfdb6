// A job killed in the middle: k7m-virtual-card and `k7m-job run` run as child processes, the job
// is killed with SIGKILL while it welds, and this process starts as the program would in the
// job's program folder, recovers the break from the contour file and the progress records and
// finishes the job on the card, which kept running.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cmath>
#include <regex>
#include <thread>

#include "app/core/MainApp.h"
#include "app/core/ModuleManager.h"
#include "app/core/ParaTables.h"
#include "app/core/SysParaHost.h"
#include "app/model/drawing/DrawingFile.h"
#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/GraphManager.h"
#include "app/planning/engine/GraphNcDataEng.h"
#include "shared/IParamEngine.h"
#include "shared/ModuleNames.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestEnv.h"

namespace {

namespace fs = std::filesystem;

const std::string kBin = K7M_BIN_DIR;
const fs::path kDrawing = fs::path(K7M_TEST_DATA_DIR) / "jobs" / "square.jwd";

bool waitFor(const std::function<bool()>& condition, int timeoutMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The newer of the two progress records of the run folder.
bool newestRecord(const fs::path& folder, ProgressRecord& out) {
  ProgressRecord a, b;
  const bool va = readProgressRecord(folder / "AutosaveParam1.ini", a);
  const bool vb = readProgressRecord(folder / "AutosaveParam2.ini", b);
  if (!va && !vb) return false;
  out = !va ? b : !vb ? a : b.counter > a.counter ? b : a;
  return true;
}

}  // namespace

TEST(JobCrashRecovery, KilledJobFinishesOnTheCardThatKeptRunning) {
  k7mtest::TempDir dir;
  const fs::path appData = dir / "appdata", runDir = dir / "run", files = runDir / "File";

  // This process and the job share the job's program folder and the user's parameter files.
  fs::create_directories(runDir / "Module");
  fs::create_directories(files);
  for (const auto& entry : fs::directory_iterator(fs::path(kBin) / "Module"))
    if (entry.path().extension() == ".so") fs::create_symlink(entry.path(), runDir / "Module" / entry.path().filename());
  ::setenv("K7M_EXE_DIR", runDir.c_str(), 1);
  ::setenv("K7M_LOCAL_APPDATA", appData.c_str(), 1);
  IModuleManager* host = getModuleManager();
  ASSERT_TRUE(host && host->LoadModules());
  buildHardParaKeyMap();
  buildLayerParaKeyMap();
  buildGraphParaKeyMap();
  buildSoftParaKeyMap();
  auto* params = static_cast<IParamEngine*>(host->FindModule(kModuleParamEngine));
  ASSERT_NE(params, nullptr);
  SysParaBlock& block = *getSysParaBlock();
  {
    CMainApp app;
    app.paramEngine = params;
    app.loadConfiguration();
  }
  // A machine of 1000 pulses per mm, saved where the job reads its parameters.
  for (int a = 0; a < kAxisCount; ++a) {
    block.axes[a].PulseNumMotorPreCycle = 10000;
    block.axes[a].ScrewPitch = 10;
    ASSERT_TRUE(block.axes[a].computePulseFactors());
  }
  ASSERT_TRUE(saveParaKind(*params, 0, block.soft.hardParaFile, block.soft.hardParaBackupFile));

  k7mtest::ChildProcess card({kBin + "/k7m-virtual-card", "--port", "0", "--card-type", std::to_string(block.soft.cardType)},
                             {}, (dir / "card.txt").string());
  ASSERT_TRUE(card.started());
  std::string port;
  ASSERT_TRUE(waitFor(
      [&] {
        std::smatch m;
        const std::string text = k7mtest::readAll(dir / "card.txt");
        if (!std::regex_search(text, m, std::regex("listening on 127\\.0\\.0\\.1:(\\d+)"))) return false;
        port = m[1];
        return true;
      },
      5000));

  {
    k7mtest::ChildProcess job({kBin + "/k7m-job", "run", kDrawing.string(), "--port", port, "--dir", runDir.string()},
                              {{"K7M_NONINTERACTIVE", "1"}}, (dir / "job.txt").string());
    ASSERT_TRUE(job.started());
    // Killed while it welds the square's second or third side.
    ProgressRecord r;
    ASSERT_TRUE(waitFor([&] { return newestRecord(files, r) && r.context == 1 && r.contextItems > 900; }, 20000))
        << k7mtest::readAll(dir / "job.txt");
    job.signal(SIGKILL);
    EXPECT_EQ(job.wait(std::chrono::seconds(5)), -1000 - SIGKILL);
  }
  ProgressRecord recorded;
  ASSERT_TRUE(newestRecord(files, recorded));
  ASSERT_EQ(recorded.context, 1);
  const AxisPosition at{recorded.position[0] * 0.001, recorded.position[1] * 0.001, recorded.position[2] * 0.001, 0, 0, 0};

  // The program's start: the drawing and the card link (to the card the job used).
  block.soft.IsSaveLayerParaWtihGraphFile = true;
  block.soft.demoMode = false;
  ASSERT_TRUE(readDrawingFile(kDrawing, getGraphManager(), block, nullptr));
  auto* mc = findModuleAs<IMotionCore>(kModuleMotionCore);
  ASSERT_NE(mc, nullptr);
  mc->init(&block);
  mc->connectCard();
  ASSERT_TRUE(waitFor([&] { return mc->isConnected(); }, 10000));
  // The card has run out what it held when the job died.
  ASSERT_TRUE(waitFor([&] { return mc->getMotionState() == 0; }, 10000));

  {
    CGraphNcDataEng engine;
    engine.attach(mc, {});
    engine.setDefaultFileNames();
    ASSERT_EQ(engine.recoverBreakPoint(), 0) << at.x << "," << at.y;
    EXPECT_EQ(engine.currentItem, recorded.context);
    EXPECT_EQ(engine.runMode, 1);
    ASSERT_GT(engine.resumeFraction, 0.0);
    ASSERT_LT(engine.resumeFraction, 1.0);
    AxisPosition resumeAt;
    engine.items[1].graph->pointAt(resumeAt, engine.resumeFraction);
    EXPECT_LT(std::hypot(resumeAt.x - at.x, resumeAt.y - at.y), 0.2);

    // Continue from there to the end.
    mc->clearAlarms();
    engine.loadMotionParams();
    ASSERT_TRUE(mc->resetRunState());
    block.work.JobState = kJobRunning;
    EXPECT_TRUE(engine.runJob(false));
    ASSERT_TRUE(waitFor([&] { return mc->getRunState() == kRunFinished && mc->getMotionState() == 0; }, 20000))
        << mc->getRunState();
    block.work.JobState = kJobIdle;
    const AxisPosition target = engine.items.back().endPoint();
    AxisPosition end;
    EXPECT_TRUE(waitFor([&] { return isNearAxis(*mc->getAxisPosition(&end), target, 0.002); }, 2000))
        << end.x << "," << end.y;
    EXPECT_EQ(mc->getAlarmWord() & 2, 0);
  }
  getGraphManager().clear();
  deleteModuleManager();
  ::unsetenv("K7M_EXE_DIR");
  ::unsetenv("K7M_LOCAL_APPDATA");
}
