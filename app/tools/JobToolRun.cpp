// k7m-job run <drawing.jwd> --port N [--dir D] [--station N]
//
// Streams the drawing's job to a motion card on 127.0.0.1:N as a run of the program does: the
// motion module links the card, the engine sends the job block by block and the progress record
// is written every 100 ms while the job runs. Ends when the card has finished the job (0) or the
// job stopped (1: the card's FIFO ran dry, a batch was refused, the link was lost).
//
// The run works in a program folder of its own, D (default <local application data>/K7M/JobRun),
// so that nothing of the installation changes: D/Module links the modules beside this tool,
// D/File/ipAdd.ini names the card (its keys MainCardIP and MainCardPort are set, others kept),
// the contour file and the progress records go to D/File and the module's logs to D/Log. The
// parameters are read as at start-up; the drawing's layer section, when it has one, replaces
// the layers' settings.
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "app/core/AppPaths.h"
#include "app/core/AppServices.h"
#include "app/core/ModuleManager.h"
#include "app/core/SysParaHost.h"
#include "app/model/drawing/GraphManager.h"
#include "app/operation/MachineGate.h"
#include "app/planning/engine/GraphNcDataEng.h"
#include "app/tools/JobTool.h"
#include "platform/IniFile.h"
#include "platform/Text.h"
#include "shared/IMotionCore.h"
#include "shared/ModuleNames.h"

namespace fs = std::filesystem;

namespace {

int usage(const char* why) {
  std::fprintf(stderr, "k7m-job run: %s\nusage: k7m-job run <drawing.jwd> --port N [--dir D] [--station N]\n", why);
  return 2;
}

bool parseInt(std::string_view text, long low, long high, int& out) {
  long v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < low || v > high) return false;
  out = static_cast<int>(v);
  return true;
}

// Operator log lines and alarms on the terminal.
class PrintedLog final : public IOperatorLog, public IAlarmSink {
 public:
  void appendLog(const std::wstring& text, uint32_t, bool, bool) override {
    std::printf("%s\n", platform::toUtf8(text).c_str());
    std::fflush(stdout);
  }
  void setAlarm(int code, bool on, const std::wstring&) override {
    if (on) std::printf("alarm %d\n", code);
    std::fflush(stdout);
  }
};

// The program folder of the run: links to the tool's modules (and texts), the card's address.
bool prepareFolder(const fs::path& dir, const fs::path& toolDir, int port) {
  std::error_code ec;
  for (const char* sub : {"Module", "File", "Log"}) {
    fs::create_directories(dir / sub, ec);
    if (ec) {
      std::fprintf(stderr, "k7m-job: cannot create %s: %s\n", (dir / sub).c_str(), ec.message().c_str());
      return false;
    }
  }
  for (const auto& entry : fs::directory_iterator(toolDir / "Module", ec)) {
    if (entry.path().extension() != ".so") continue;
    const fs::path link = dir / "Module" / entry.path().filename();
    if (fs::is_symlink(link, ec) && fs::read_symlink(link, ec) == entry.path()) continue;
    fs::remove(link, ec);
    fs::create_symlink(entry.path(), link, ec);
    if (ec) {
      std::fprintf(stderr, "k7m-job: cannot link %s: %s\n", link.c_str(), ec.message().c_str());
      return false;
    }
  }
  if (fs::is_directory(toolDir / "File" / "Lang", ec) && !fs::exists(dir / "File" / "Lang", ec))
    fs::create_directory_symlink(toolDir / "File" / "Lang", dir / "File" / "Lang", ec);
  const fs::path ini = dir / "File" / "ipAdd.ini";
  if (!platform::writeProfileString(ini, "IP", "MainCardIP", "127.0.0.1") ||
      !platform::writeProfileString(ini, "IP", "MainCardPort", std::to_string(port))) {
    std::fprintf(stderr, "k7m-job: cannot write %s\n", ini.c_str());
    return false;
  }
  return true;
}

// Writes the progress record every 100 ms until stopped.
class ProgressWriter {
 public:
  explicit ProgressWriter(CGraphNcDataEng& engine)
      : thread_([this, &engine] {
          std::unique_lock lock(mutex_);
          while (!stop_) {
            lock.unlock();
            engine.writeProgressRecord();
            lock.lock();
            wake_.wait_for(lock, std::chrono::milliseconds(100), [&] { return stop_; });
          }
        }) {}
  ~ProgressWriter() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

// Ends the engine's hand-over as soon as the motion module has ended the job by itself (a stop
// of its own, the link lost, a batch refused), as the program's pause would.
class EndedJobWatch {
 public:
  EndedJobWatch(IMotionCore& mc, SysParaBlock& block)
      : thread_([this, &mc, &block] {
          std::unique_lock lock(mutex_);
          while (!stop_) {
            if (ended(mc)) applyJobEvent(block, JobEvent::Stop);  // a stop requested stays requested
            wake_.wait_for(lock, std::chrono::milliseconds(10), [&] { return stop_; });
          }
        }) {}
  ~EndedJobWatch() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  static bool ended(IMotionCore& m) {
    return m.getRunState() == kRunStopped || !m.isConnected() || !m.getConstraintAlarm()->ok;
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

// Why a job that did not finish ended.
std::string whyStopped(IMotionCore& mc) {
  if (!mc.isConnected()) return "the card link was lost";
  if (!mc.getConstraintAlarm()->ok) return "a batch was refused by the motion constraints";
  const int alarms = mc.getAlarmWord();
  char text[96];
  if (alarms & 1) {
    std::snprintf(text, sizeof text, "the card's FIFO ran dry before the job's end (alarm word 0x%x)",
                  static_cast<unsigned>(alarms));
  } else {
    std::snprintf(text, sizeof text, "the job stopped (run state %d, alarm word 0x%x)", mc.getRunState(),
                  static_cast<unsigned>(alarms));
  }
  return text;
}

bool waitFor(IMotionCore& mc, int timeoutMs, bool (*done)(IMotionCore&)) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done(mc)) {
    if (timeoutMs >= 0 && std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

int streamJob(const std::string& drawing, int port, int station, const fs::path& dir) {
  SysParaBlock* block = getSysParaBlock();
  if (!loadAsAtStartUp(drawing)) return 1;
  block->soft.demoMode = false;
  auto* mc = findModuleAs<IMotionCore>(kModuleMotionCore);
  if (!mc) {
    std::fprintf(stderr, "k7m-job: the motion module is missing\n");
    return 1;
  }
  mc->init(block);
  mc->connectCard();
  if (!waitFor(*mc, 10000, [](IMotionCore& m) { return m.isConnected(); })) {
    std::fprintf(stderr, "k7m-job: no card answers on 127.0.0.1:%d\n", port);
    return 1;
  }
  std::wstring message;
  if (!mc->loadConstraintFile((dir / "File" / "Constraint.ini").wstring(), &message)) {
    std::fprintf(stderr, "k7m-job: Constraint.ini: %s\n", platform::toUtf8(message).c_str());
    return 1;
  }
  std::printf("connected to 127.0.0.1:%d\n", port);

  PrintedLog printed;
  CGraphNcDataEng engine;
  EngineServices services;
  services.log = &printed;
  services.alarms = &printed;
  engine.attach(mc, services);
  engine.setDefaultFileNames();
  engine.loadMotionParams();
  engine.buildJob(station);
  if (engine.itemCount == 0) {
    std::fprintf(stderr, "k7m-job: nothing to machine\n");
    return 1;
  }
  engine.prepareStart(false, false);
  if (!mc->resetRunState()) {
    std::fprintf(stderr, "k7m-job: the motion module still holds a job\n");
    return 1;
  }
  std::printf("job of %d items, progress in %s\n", engine.itemCount, engine.progressFile1.parent_path().c_str());
  std::fflush(stdout);

  bool finished = false;
  {
    ProgressWriter progress(engine);
    applyJobEvent(*block, JobEvent::Start);
    engine.runMode = 0;
    engine.currentItem = 0;
    bool sent = false;
    {
      EndedJobWatch watch(*mc, *block);
      sent = engine.runJob(false);
    }
    if (sent) {
      // The card runs the rest; a job the module ended ends the wait too.
      waitFor(*mc, -1, [](IMotionCore& m) { return m.getRunState() == kRunFinished || EndedJobWatch::ended(m); });
      finished = mc->getRunState() == kRunFinished;
    }
    // The job's end: finished, or stopped (the stop requested completes).
    applyJobEvent(*block, finished ? JobEvent::JobFinished : JobEvent::Stop);
    applyJobEvent(*block, JobEvent::CardStopped);
  }
  if (finished) {
    std::printf("finished in %d ms\n", mc->getRunTimeMs());
  } else {
    std::fprintf(stderr, "k7m-job: the job did not finish: %s\n", whyStopped(*mc).c_str());
  }
  std::fflush(stdout);
  return finished ? 0 : 1;
}

}  // namespace

int runJobCommand(int argc, char** argv) {
  std::string drawing;
  int port = 0, station = 0;
  fs::path dir;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--port" || arg == "--dir" || arg == "--station") {
      if (i + 1 >= argc) return usage("a value is missing");
      const std::string_view value = argv[++i];
      if (arg == "--port" && !parseInt(value, 1, 65535, port)) return usage("bad port");
      if (arg == "--station" && !parseInt(value, 0, 1000000, station)) return usage("bad station");
      if (arg == "--dir") {
        if (value.empty()) return usage("bad folder");
        dir = fs::path(value);
      }
    } else if (!arg.empty() && arg[0] == '-') {
      return usage("unknown option");
    } else if (drawing.empty()) {
      drawing = arg;
    } else {
      return usage("one drawing only");
    }
  }
  if (drawing.empty()) return usage("no drawing");
  if (port == 0) return usage("no port");

  std::error_code ec;
  const fs::path toolDir = fs::read_symlink("/proc/self/exe", ec).parent_path();
  if (ec) {
    std::fprintf(stderr, "k7m-job: cannot find the tool's folder\n");
    return 1;
  }
  if (dir.empty()) dir = userDataDir() / "JobRun";
  dir = fs::absolute(dir, ec);
  if (!prepareFolder(dir, toolDir, port)) return 1;
  ::setenv("K7M_EXE_DIR", dir.c_str(), 1);

  const int rc = streamJob(drawing, port, station, dir);
  getGraphManager().clear();
  deleteModuleManager();
  return rc;
}
