// Events that reach a job under way, by real input through the program: the main window under
// Xvfb with the openbox window manager, against a virtual card on 127.0.0.1 in this process. The
// test raises the card's inputs as the machine's switches would (the chiller's alarm input, a
// double station's start input) and records what the card drives after every one of its cycles
// (the laser's output and the position); the operator's mouse (wxUIActionSimulator) starts,
// pauses, moves the machine by hand, clears the alarm in the alarm pane and continues. From the
// card's record: every seam is welded exactly once (no stretch twice, no gap longer than one card
// cycle's travel) and the workpiece is counted once; a move stopped by an alarm stays stopped.
#include <gtest/gtest.h>

#include <wx/button.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <cmath>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "app/core/AppServices.h"
#include "app/core/Prompt.h"
#include "app/core/SysParaHost.h"
#include "app/core/TextFormat.h"
#include "app/model/drawing/DrawingFile.h"
#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/GraphManager.h"
#include "app/operation/gui/ManuPanel.h"
#include "app/ui/MainView.h"
#include "app/ui/frame/FnBtnPanel.h"
#include "app/ui/frame/MainFrame.h"
#include "app/ui/frame/RibbonPane.h"
#include "app/ui/frame/SysErrorPanel.h"
#include "app/ui/frame/SysMsgPanel.h"
#include "shared/IMotionCore.h"
#include "shared/IoPorts.h"
#include "tests/app/model/drawing/ContourFixtures.h"
#include "tests/app/model/drawing/MainDrawing.h"
#include "tests/app/operation/gui/ProgramRun.h"
#include "tests/app/params/gui/ScreenshotSupport.h"
#include "tests/app/ui/frame/ProgramFrame.h"
#include "tests/modules/motion/Core/support/MotionFixture.h"
#include "tests/support/UiInput.h"

namespace {

using namespace e2e;
using manupanel::Role;
using k7mtest::pumpUntil;
using k7mtest::WxTestApp;

constexpr int kStationIn = 4, kChillerIn = 8, kStopIn = 9;
constexpr int kLaserDa = 1;  // the laser's power output
// Six open seams along X, one above the other; the first belongs to the double station.
constexpr int kSeams = 6;
constexpr double kSeamX = 20.0, kSeamY = 20.0, kSeamPitch = 8.0, kSeamLength = 30.0;
constexpr double kWeldSpeed = 10.0;                    // mm/s
constexpr double kCycleTravel = kWeldSpeed * 0.010;  // mm a card cycle (10 ms) at weld speed
// A stretch welded twice or left out counts when it is longer than one cycle's travel.
constexpr double kTolerance = kCycleTravel + 0.02;

// The seam a card position lies on (0..kSeams-1) and how far along it from its low X end; -1
// off every seam.
int seamAt(double x, double y, double* along = nullptr) {
  for (int k = 0; k < kSeams; ++k) {
    if (std::fabs(y - (kSeamY + kSeamPitch * k)) > 0.05) continue;
    if (x < kSeamX - 0.05 || x > kSeamX + kSeamLength + 0.05) continue;
    if (along) *along = std::clamp(x - kSeamX, 0.0, kSeamLength);
    return k;
  }
  return -1;
}

// Card time on a thread of its own, as the card's own timer runs it: one cycle every 10 ms, each
// only when it does not run the job buffer dry (card time waits for a host the loaded machine
// holds up, as a real card's buffer would have been fed), and after every cycle what the card
// drives recorded.
class CardClock {
 public:
  struct Cycle {
    bool laser = false;
    int32_t power = 0;  // the laser's power output
    double x = 0.0, y = 0.0;
  };
  explicit CardClock(mctest::LoopbackCard& card) : card_(card), thread_([this] { run(); }) {}
  ~CardClock() {
    running_ = false;
    thread_.join();
  }
  std::vector<Cycle> record() const {
    std::lock_guard lock(mutex_);
    return cycles_;
  }
  size_t size() const {
    std::lock_guard lock(mutex_);
    return cycles_.size();
  }
  Cycle last() const {
    std::lock_guard lock(mutex_);
    return cycles_.empty() ? Cycle{} : cycles_.back();
  }
  // The card's position has not changed over its last `cycles` cycles.
  bool stands(size_t cycles = 20) const {
    std::lock_guard lock(mutex_);
    if (cycles_.size() < cycles) return false;
    const Cycle& now = cycles_.back();
    for (size_t i = cycles_.size() - cycles; i < cycles_.size(); ++i) {
      if (cycles_[i].x != now.x || cycles_[i].y != now.y) return false;
    }
    return true;
  }
  // The first cycle from `from` on where the position differs from that of cycle `from`;
  // npos when it never moved.
  size_t movedAfter(size_t from) const {
    std::lock_guard lock(mutex_);
    for (size_t i = from + 1; i < cycles_.size(); ++i) {
      if (cycles_[i].x != cycles_[from].x || cycles_[i].y != cycles_[from].y) return i;
    }
    return std::string::npos;
  }

 private:
  void run() {
    auto next = std::chrono::steady_clock::now();
    while (running_) {
      if (card_.tickFed(1) == 1) {
        Cycle c;
        c.laser = ((card_.card().outputWord() >> (kLaserPort - 1)) & 1) != 0;
        c.power = card_.card().analogOutput(kLaserDa);
        c.x = card_.position(1) / 1000.0;
        c.y = card_.position(2) / 1000.0;
        std::lock_guard lock(mutex_);
        cycles_.push_back(c);
      }
      next = std::max(next + std::chrono::milliseconds(10), std::chrono::steady_clock::now());
      std::this_thread::sleep_until(next);
    }
  }

  mctest::LoopbackCard& card_;
  mutable std::mutex mutex_;
  std::vector<Cycle> cycles_;
  std::atomic<bool> running_{true};
  std::thread thread_;
};

// What the card's record shows of the seams from cycle `from` on: empty when every seam was
// welded exactly once, else what went wrong. Seams are split in 0.01 mm cells: a cycle with the
// laser on at both its ends welds the cells it crossed; one with the laser on at either end
// touches them (the cycle where it came on or went off).
std::string seamFaults(const std::vector<CardClock::Cycle>& record, size_t from) {
  std::ostringstream why;
  const size_t cells = static_cast<size_t>(std::ceil(kSeamLength * 100.0));
  std::vector<std::vector<int>> welded(kSeams, std::vector<int>(cells, 0));
  std::vector<std::vector<char>> touched(kSeams, std::vector<char>(cells, 0));
  const auto cell = [&](double u) { return std::min(static_cast<size_t>(std::max(0.0, std::round(u * 100.0))), cells); };
  for (size_t i = std::max<size_t>(from, 1); i < record.size(); ++i) {
    const CardClock::Cycle& p = record[i - 1];
    const CardClock::Cycle& q = record[i];
    if (!p.laser && !q.laser) continue;
    double a = 0.0, b = 0.0;
    const int sp = seamAt(p.x, p.y, &a), sq = seamAt(q.x, q.y, &b);
    if ((q.laser && sq < 0) || (p.laser && q.laser && sp < 0)) {
      why << "laser on off every seam at (" << q.x << ", " << q.y << "), cycle " << i << "; ";
      break;
    }
    if (sp < 0 || sp != sq) continue;
    for (size_t k = cell(std::min(a, b)); k < cell(std::max(a, b)); ++k) {
      touched[sp][k] = 1;
      if (p.laser && q.laser) ++welded[sp][k];
    }
  }
  const size_t tolerance = static_cast<size_t>(std::ceil(kTolerance * 100.0));
  for (int s = 0; s < kSeams; ++s) {
    const auto longestRun = [&](auto bad) {
      size_t best = 0, run = 0, where = 0;
      for (size_t k = 0; k < cells; ++k) {
        run = bad(k) ? run + 1 : 0;
        if (run > best) {
          best = run;
          where = k + 1 - run;
        }
      }
      return std::make_pair(best, where);
    };
    const auto twice = longestRun([&](size_t k) { return welded[s][k] > 1; });
    if (twice.first > tolerance) {
      why << "seam " << s + 1 << ": " << twice.first * 0.01 << " mm welded twice from " << twice.second * 0.01
          << " mm; ";
    }
    const auto gap = longestRun([&](size_t k) { return !touched[s][k]; });
    if (gap.first > tolerance) {
      why << "seam " << s + 1 << ": " << gap.first * 0.01 << " mm unwelded from " << gap.second * 0.01 << " mm; ";
    }
  }
  return why.str();
}

// The laser-on stretches of the record from cycle `from` on, for a failure's report.
std::string weldedStretches(const std::vector<CardClock::Cycle>& record, size_t from) {
  std::ostringstream out;
  bool on = false;
  for (size_t i = from; i < record.size(); ++i) {
    const CardClock::Cycle& c = record[i];
    double u = 0.0;
    const int s = seamAt(c.x, c.y, &u);
    if (c.laser && !on) out << " [seam " << s + 1 << " " << u;
    if (!c.laser && on) {
      const CardClock::Cycle& p = record[i - 1];
      double v = 0.0;
      const int t = seamAt(p.x, p.y, &v);
      out << " .. seam " << t + 1 << " " << v << "]";
    }
    on = c.laser;
  }
  return out.str();
}

class JobEvents : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    app = prepareProgramProcess(folder);
    if (!app->ok()) return;
    card = new mctest::LoopbackCard(kCardType);
    clock = new CardClock(*card);
    program = new ProgramInProcess();
    const bool started = program->start(*folder, card->port(), [](SysParaBlock& b) {
      portsFree = isDiPortFree(b, kStationIn) && isDiPortFree(b, kChillerIn) && isDiPortFree(b, kStopIn);
      b.layers[0].MaunSpeed = kWeldSpeed;
      b.work.EmptyMoveSpeed = 20.0;
      b.diGroup.alarmDiList = {{kChillerIn, L"Chiller", 0}};
      b.diGroup.diPorts[kDiStop].port = kStopIn;
      b.daGroup.daPorts[kDaLaser].port = kLaserDa;
    });
    if (started) frame = program->frame;
  }

  static void TearDownTestSuite() {
    setPromptHandler(nullptr);
    if (program) program->stop();
    delete program;
    delete clock;
    delete card;
  }

  void SetUp() override {
    ASSERT_TRUE(app && app->ok());
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(portsFree) << "the station, the chiller or the Stop input is taken by the machine's configuration";
    motion = frame->motionCore();
    panel = frame->machiningPanel();
    ASSERT_NE(motion, nullptr);
    ASSERT_NE(panel, nullptr);
    // Yes to homing; No to the rest.
    setPromptHandler([](const std::wstring& text, PromptButtons buttons) {
      if (text == tr(L"Msg_IsAllowSysFindHome")) return PromptAnswer::Yes;
      return buttons == PromptButtons::YesNo ? PromptAnswer::No : defaultAnswer(buttons);
    });
    ASSERT_TRUE(pumpUntil([&] { return motion->isConnected() && panel->controller()->motionState() == 0; }));
    openSeamsAndHome();
  }

  void TearDown() override {
    if (!panel) return;
    if (jogHeld) op.release();
    setInputs(0);
    if (state() != kJobIdle) op.click(button(Role::Stop));
    pumpUntil([&] { return state() == kJobIdle && clock->stands(); }, std::chrono::seconds(30));
    frame->alarmPanel()->clearAlarms();
    restoreMoveSpeed();
    setPromptHandler(nullptr);
  }

  static SysParaBlock& block() { return *getSysParaBlock(); }
  wxWindow* button(Role role, int index = -1) { return panel->control(role, index); }
  int state() { return block().work.JobState.load(); }
  static std::vector<IGraph*> graphs() {
    CGraphManager& m = getGraphManager();
    std::lock_guard guard(m.lock);
    return m.graphs;
  }
  static double distance(const CardClock::Cycle& a, double x, double y) { return std::hypot(a.x - x, a.y - y); }

  // The card's input word, as the machine's switches set it.
  void setInputs(int32_t word) {
    inputs = word;
    card->card().setInputWord(inputs);
  }
  void setInput(int port, bool on) {
    const int32_t bit = 1 << (port - 1);
    setInputs(on ? inputs | bit : inputs & ~bit);
  }
  bool programSees(int port, bool on) { return ((panel->controller()->diWord() >> (port - 1)) & 1) == (on ? 1 : 0); }

  // The drawing of the six seams (written to a file and opened by Ctrl+O), the machine homed.
  void openSeamsAndHome() {
    if (graphs().size() != kSeams) {
      const fs::path file = folder->path() / "seams.jwd";
      {
        CGraphManager seams;
        for (int k = 0; k < kSeams; ++k) {
          const double y = kSeamY + kSeamPitch * k;
          std::vector<std::unique_ptr<IEditableGlyph>> parts;
          parts.push_back(fixtures::seg(fixtures::xy(kSeamX, y), fixtures::xy(kSeamX + kSeamLength, y)));
          auto seam = fixtures::chain(std::move(parts));
          seam->doubleStationPort = k == 0 ? kStationIn : 0;
          seams.graphs.push_back(seam.release());
        }
        seams.assignGraphIds();
        ASSERT_TRUE(writeDrawingFile(file, seams, block(), nullptr, DrawingSaveKind::Save));
      }
      fixtures::clearMainDrawing();
      op.openByCtrlO(frame, file);
      ASSERT_TRUE(pumpUntil([&] { return graphs().size() == kSeams; }));
      frame->document().waitForLoad();
      ASSERT_TRUE(pumpUntil([&] {
        for (wxWindow* w : wxTopLevelWindows)
          if (w != frame && w->IsShown()) return false;
        return true;
      }));
    }
    if (!block().soft.homed) home();
    ASSERT_TRUE(pumpUntil([&] { return clock->stands(); }));
  }

  // Home by click (answered Yes); the machine homed and standing.
  void home() {
    ASSERT_TRUE(pumpUntil([&] { return button(Role::FindHome)->IsEnabled(); })) << brief();
    op.click(button(Role::FindHome));
    ASSERT_TRUE(pumpUntil([&] { return !block().soft.homed; })) << brief();
    ASSERT_TRUE(pumpUntil([&] {
      return block().soft.homed && state() == kJobIdle && motion->getMotionState() == 0 && clock->stands();
    })) << brief();
  }

  // The workpieces counted (SUM).
  int sum() { return block().workpieceCounter.WorkpieceCount_DoneNum; }
  size_t refusals(int port) {
    const std::wstring text = operatorLog(frame);
    const std::wstring line = fillTextFormat(tr(L"Msg_Input_StartRefusedJob"), {std::to_wstring(port)});
    size_t n = 0;
    for (size_t at = text.find(line); at != std::wstring::npos; at = text.find(line, at + 1)) ++n;
    return n;
  }
  std::string brief() {
    const CardClock::Cycle c = clock->last();
    return "state " + std::to_string(state()) + " motion " + std::to_string(motion->getMotionState()) + " run " +
           std::to_string(motion->getRunState()) + " card at " + std::to_string(c.x) + "," + std::to_string(c.y) +
           " laser " + std::to_string(c.laser) + " alarms " + std::to_string(frame->alarmPanel()->alarms().count()) +
           "\nlog: " + platform::toUtf8(operatorLog(frame));
  }

  // Start by click; the cycle of the card's record where the job began.
  size_t startJob() {
    EXPECT_TRUE(pumpUntil([&] { return state() == kJobIdle && button(Role::Start)->IsEnabled(); })) << brief();
    EXPECT_EQ(button(Role::Start)->GetLabel(), wxString(tr(L"UI_Btn_P_Start")));
    const size_t from = clock->size();
    op.click(button(Role::Start));
    EXPECT_TRUE(pumpUntil([&] { return state() == kJobRunning; })) << brief();
    return from;
  }

  // Pause by click once the card's laser has been on 2 mm inside the second seam the job welds;
  // the job paused and the card standing, with its laser gone off inside that seam.
  void pauseInSecondSeam() {
    int first = -1, second = -1;
    double entered = 0.0;
    ASSERT_TRUE(pumpUntil([&] {
      const CardClock::Cycle c = clock->last();
      double u = 0.0;
      const int s = seamAt(c.x, c.y, &u);
      if (!c.laser || s < 0) return false;
      if (first < 0) first = s;
      if (s == first) return false;
      if (second < 0) {
        second = s;
        entered = u;
      }
      return std::fabs(u - entered) >= 2.0;
    })) << brief();
    ASSERT_TRUE(button(Role::Pause)->IsEnabled());
    op.click(button(Role::Pause));
    ASSERT_TRUE(pumpUntil([&] { return state() == kJobPaused && motion->getMotionState() == 0 && clock->stands(); }))
        << brief();
    EXPECT_EQ(button(Role::Start)->GetLabel(), wxString(tr(L"UI_Btn_P_Continue")));
    const std::vector<CardClock::Cycle> record = clock->record();
    const auto lastOn = std::find_if(record.rbegin(), record.rend(), [](const CardClock::Cycle& c) { return c.laser; });
    ASSERT_NE(lastOn, record.rend());
    double u = 0.0;
    ASSERT_EQ(seamAt(lastOn->x, lastOn->y, &u), second);
    ASSERT_TRUE(u > 1.0 && u < kSeamLength - 1.0) << "the laser went off at " << u << " mm of seam " << second + 1;
    EXPECT_FALSE(clock->last().laser);
  }

  // Once the machine moves: Pause is enabled, and a click stops the card, which stays where it
  // stopped; the job state is Idle (no job was under way).
  void pauseStopsTheMachine() {
    const CardClock::Cycle before = clock->last();
    ASSERT_TRUE(pumpUntil([&] { return distance(clock->last(), before.x, before.y) > 0.3; })) << brief();
    ASSERT_TRUE(pumpUntil([&] { return button(Role::Pause)->IsEnabled(); }, std::chrono::seconds(10)))
        << "Pause is disabled while the machine moves\n" << brief();
    op.click(button(Role::Pause));
    ASSERT_TRUE(pumpUntil([&] { return state() == kJobIdle && clock->stands(); }, std::chrono::seconds(30))) << brief();
    const size_t rest = clock->size() - 20;
    const size_t now = clock->size();
    pumpUntil([&] { return clock->size() >= now + 50; });
    EXPECT_TRUE(stoodSince(rest)) << "the machine moved on after the Pause";
  }

  // Moves at `speed` (mm/s) without the laser, so that a move by hand an event is to stop is still
  // under way when the program sees the event, however loaded the machine (the job takes the speed
  // for its own moves from the move by hand on). TearDown restores it.
  void slowMovesByHand(double speed) {
    if (emptyMoveSpeed <= 0.0) emptyMoveSpeed = block().work.EmptyMoveSpeed;
    block().work.EmptyMoveSpeed = speed;
  }
  void restoreMoveSpeed() {
    if (emptyMoveSpeed > 0.0) block().work.EmptyMoveSpeed = emptyMoveSpeed;
    emptyMoveSpeed = 0.0;
  }

  // Homed by click, so that To start has 28 mm to go to the first seam's start, at a slow speed
  // of moves by hand (restored after the test).
  void homeAwayFromTheFirstSeam() {
    slowMovesByHand(10.0);
    home();
    if (HasFatalFailure()) return;
    ASSERT_GT(distance(clock->last(), kSeamX, kSeamY), 20.0) << brief();
    ASSERT_TRUE(pumpUntil([&] { return button(Role::GoStartPt)->IsEnabled(); })) << brief();
  }

  // The card stands from cycle `from` to now.
  bool stoodSince(size_t from) { return clock->movedAfter(from) == std::string::npos; }

  // The chiller alarm raised on the card, seen by the program, and the card brought to rest; the
  // cycle from which it stands.
  size_t raiseAlarmAndWaitForRest() {
    setInput(kChillerIn, true);
    EXPECT_TRUE(pumpUntil([&] { return frame->alarmPanel()->hasAlarm(700); })) << brief();
    EXPECT_TRUE(pumpUntil([&] { return clock->stands(); })) << brief();
    return clock->size() - 20;
  }

  // The chiller's input gone, then the operator's click on the alarm pane's button: the alarm
  // list is empty. The card stood throughout.
  void clearAlarmByHand(size_t restingFrom) {
    setInput(kChillerIn, false);
    ASSERT_TRUE(pumpUntil([&] { return programSees(kChillerIn, false); }));
    wxButton* repair = frame->alarmPanel()->repairButton();
    ASSERT_TRUE(pumpUntil([&] { return repair->IsShownOnScreen(); })) << brief();
    EXPECT_EQ(repair->GetLabel(), wxString(tr(L"Alarm_RepairBtn_RemoveAlarm")));
    op.click(repair);
    ASSERT_TRUE(pumpUntil([&] { return frame->alarmPanel()->noAlarms(); })) << brief();
    EXPECT_TRUE(stoodSince(restingFrom)) << "the card moved after the alarm before the operator continued";
  }

  // Continue by click; the job runs to its end and the machine comes to rest.
  void continueToEnd() {
    ASSERT_TRUE(pumpUntil([&] { return button(Role::Start)->IsEnabled(); })) << brief();
    EXPECT_EQ(button(Role::Start)->GetLabel(), wxString(tr(L"UI_Btn_P_Continue")));
    op.click(button(Role::Start));
    ASSERT_TRUE(pumpUntil([&] { return state() == kJobRunning || state() == kJobIdle; })) << brief();
    ASSERT_TRUE(pumpUntil([&] { return state() == kJobIdle && motion->getMotionState() == 0 && clock->stands(); },
                          std::chrono::seconds(120)))
        << brief();
  }

  // Every seam welded once from cycle `from` on, and the workpiece counted once.
  void expectEverySeamOnce(size_t from, int sumBefore) {
    const std::vector<CardClock::Cycle> record = clock->record();
    EXPECT_EQ(seamFaults(record, from), "") << "laser on:" << weldedStretches(record, from);
    EXPECT_EQ(sum(), sumBefore + 1);
    EXPECT_TRUE(pumpUntil([&] { return frame->messagePanel()->gaugeText(L"SUM") == std::to_wstring(sumBefore + 1); }))
        << "SUM shows " << platform::toUtf8(frame->messagePanel()->gaugeText(L"SUM"));
    EXPECT_FALSE(clock->last().laser);
  }

  // No power on the laser's output while the laser does not emit, from cycle `from` on.
  void expectNoPowerWithoutEmission(size_t from) {
    const std::vector<CardClock::Cycle> record = clock->record();
    for (size_t i = from; i < record.size(); ++i) {
      if (!record[i].laser && record[i].power > 0) {
        ADD_FAILURE() << "power " << record[i].power << " without emission at cycle " << i << " (" << record[i].x << ", "
                      << record[i].y << ")";
        return;
      }
    }
  }

  // Waits until the card's laser has been on `mm` inside the `n`-th seam the job welds (1 the
  // first); that seam's index.
  int laserInSeam(int n, double mm) {
    std::vector<int> order;
    double entered = 0.0;
    int seam = -1;
    const bool reached = pumpUntil([&] {
      const CardClock::Cycle c = clock->last();
      double u = 0.0;
      const int s = seamAt(c.x, c.y, &u);
      if (!c.laser || s < 0) return false;
      if (std::find(order.begin(), order.end(), s) == order.end()) {
        order.push_back(s);
        if (static_cast<int>(order.size()) == n) {
          seam = s;
          entered = u;
        }
      }
      return seam == s && std::fabs(u - entered) >= mm;
    });
    EXPECT_TRUE(reached) << brief();
    return reached ? seam : -1;
  }

  // The seam and place the laser last went off at in the card's record.
  int lastLaserOff(double* along) {
    const std::vector<CardClock::Cycle> record = clock->record();
    const auto lastOn = std::find_if(record.rbegin(), record.rend(), [](const CardClock::Cycle& c) { return c.laser; });
    if (lastOn == record.rend()) return -1;
    return seamAt(lastOn->x, lastOn->y, along);
  }

  // The card loses its power while the job is paused: the link drops, and the card comes back
  // counting from 0, unhomed. The operator reconnects by the alarm pane's button; the program
  // sees the restarted card and asks for homing (the alarm that asks for it listed), the job
  // still paused.
  void restartTheCardAndReconnect() {
    card->cut(true);
    ASSERT_TRUE(pumpUntil([&] { return !motion->isConnected() && frame->alarmPanel()->hasAlarm(0); })) << brief();
    card->card().reset();
    card->cut(false);
    EXPECT_EQ(state(), kJobPaused) << brief();
    wxButton* repair = frame->alarmPanel()->repairButton();
    ASSERT_TRUE(pumpUntil([&] {
      return repair->IsShownOnScreen() && repair->GetLabel() == wxString(tr(L"Alarm_RepairBtn_Reconnect"));
    })) << brief();
    op.click(repair);
    ASSERT_TRUE(pumpUntil([&] {
      return motion->isConnected() && !block().soft.connectPending && panel->controller()->homingRequired() &&
             frame->alarmPanel()->hasAlarm(ManuController::kHomeFirstAlarm) && panel->controller()->motionState() == 0;
    })) << brief();
    EXPECT_EQ(state(), kJobPaused) << brief();
    EXPECT_EQ(card->position(1), 0);
  }

  static inline ProgramFolder* folder = nullptr;
  static inline WxTestApp* app = nullptr;
  static inline mctest::LoopbackCard* card = nullptr;
  static inline CardClock* clock = nullptr;
  static inline ProgramInProcess* program = nullptr;
  static inline CMainFrame* frame = nullptr;
  static inline bool portsFree = false;
  static inline int32_t inputs = 0;
  IMotionCore* motion = nullptr;
  CManuPanel* panel = nullptr;
  Operator op;
  bool jogHeld = false;
  double emptyMoveSpeed = 0.0;  // the speed of moves by hand to restore, 0 none
};

// Start, Pause inside the second seam, To start by click; the chiller's alarm input raised on the
// card while the machine moves there: the move stops and the card stays where it stopped. The
// input gone and the alarm cleared in the alarm pane, Continue welds the rest: from the card's
// record every seam is welded once, and SUM counts one workpiece.
TEST_F(JobEvents, AnAlarmDuringToStartInAPauseKeepsTheBreakAndContinueWeldsEverySeamOnce) {
  const int sumBefore = sum();
  const size_t from = startJob();
  pauseInSecondSeam();
  if (HasFatalFailure()) return;

  const CardClock::Cycle paused = clock->last();
  ASSERT_TRUE(pumpUntil([&] { return button(Role::GoStartPt)->IsEnabled(); })) << brief();
  slowMovesByHand(5.0);
  op.click(button(Role::GoStartPt));
  ASSERT_TRUE(pumpUntil([&] { return distance(clock->last(), paused.x, paused.y) > 0.3; })) << brief();
  const size_t rest = raiseAlarmAndWaitForRest();
  EXPECT_EQ(state(), kJobPaused) << brief();
  EXPECT_GT(distance(clock->last(), kSeamX, kSeamY), 0.5) << "the move ran on to its end";
  EXPECT_TRUE(k7mtest::saveScreenshot(frame, "job_paused_alarm_during_to_start"));
  clearAlarmByHand(rest);
  EXPECT_EQ(state(), kJobPaused) << brief();

  continueToEnd();
  expectEverySeamOnce(from, sumBefore);
}

// The same with a jog held by the mouse instead of To start: the alarm stops the jog although the
// button is still held; released, cleared, continued: every seam once.
TEST_F(JobEvents, AnAlarmDuringAHeldJogInAPauseKeepsTheBreakAndContinueWeldsEverySeamOnce) {
  const int sumBefore = sum();
  const size_t from = startJob();
  pauseInSecondSeam();
  if (HasFatalFailure()) return;

  const CardClock::Cycle paused = clock->last();
  wxWindow* plus = button(Role::JogButton, 1);  // X plus
  ASSERT_TRUE(pumpUntil([&] { return plus->IsEnabled(); })) << brief();
  op.press(plus);
  jogHeld = true;
  ASSERT_TRUE(pumpUntil([&] { return distance(clock->last(), paused.x, paused.y) > 1.0; })) << brief();
  const size_t rest = raiseAlarmAndWaitForRest();
  // Still held: nothing moves.
  const size_t held = clock->size();
  pumpUntil([&] { return clock->size() >= held + 30; });
  op.release();
  jogHeld = false;
  EXPECT_TRUE(stoodSince(rest)) << "the jog went on while held after the alarm";
  EXPECT_EQ(state(), kJobPaused) << brief();
  clearAlarmByHand(rest);

  continueToEnd();
  expectEverySeamOnce(from, sumBefore);
}

// The double station's start input raised in a pause: the paused job keeps its place (Continue
// stays the button's caption), the refusal is in the operator log and nothing moves; Continue by
// click then welds the rest: every seam once, one workpiece counted.
TEST_F(JobEvents, TheStationInputInAPauseIsRefusedAndContinueWeldsEverySeamOnce) {
  const int sumBefore = sum();
  const size_t refusedBefore = refusals(kStationIn);
  const size_t from = startJob();
  pauseInSecondSeam();
  if (HasFatalFailure()) return;

  const size_t still = clock->size() - 1;
  setInput(kStationIn, true);
  ASSERT_TRUE(pumpUntil([&] { return programSees(kStationIn, true); })) << brief();
  EXPECT_TRUE(pumpUntil([&] { return refusals(kStationIn) > refusedBefore; })) << brief();
  setInput(kStationIn, false);
  ASSERT_TRUE(pumpUntil([&] { return programSees(kStationIn, false); })) << brief();
  // A while for a start to show, had one been taken.
  const size_t now = clock->size();
  pumpUntil([&] { return clock->size() >= now + 50; });
  EXPECT_EQ(state(), kJobPaused) << brief();
  EXPECT_EQ(button(Role::Start)->GetLabel(), wxString(tr(L"UI_Btn_P_Continue")));
  EXPECT_TRUE(stoodSince(still)) << "the machine moved after the station input";
  EXPECT_FALSE(clock->last().laser);
  EXPECT_TRUE(k7mtest::saveScreenshot(frame, "job_paused_station_input_refused"));

  continueToEnd();
  expectEverySeamOnce(from, sumBefore);
}

// A dry run paused by click: Pause is enabled while it runs, and the card stops short of its end
// and stays there.
TEST_F(JobEvents, PauseStopsADryRun) {
  ASSERT_TRUE(pumpUntil([&] { return button(Role::IdleRun)->IsEnabled(); })) << brief();
  op.click(button(Role::IdleRun));
  ASSERT_TRUE(pumpUntil([&] { return state() == kJobDryRun; })) << brief();
  pauseStopsTheMachine();
  if (HasFatalFailure()) return;
  EXPECT_NE(motion->getRunState(), kRunFinished) << "the dry run ran to its end";
  EXPECT_FALSE(clock->last().laser);
}

// To start from idle paused by click: Pause is enabled during the move, and the card stops short
// of the first seam's start and stays there.
TEST_F(JobEvents, PauseStopsAMoveByHandFromIdle) {
  homeAwayFromTheFirstSeam();
  if (HasFatalFailure()) return;
  op.click(button(Role::GoStartPt));
  pauseStopsTheMachine();
  if (HasFatalFailure()) return;
  EXPECT_GT(distance(clock->last(), kSeamX, kSeamY), 1.0) << "To start ran on to its end";
}

// The chiller's alarm during To start from idle stops the move: the card stays where it stopped,
// also once the input is gone and the operator has cleared the alarm in the alarm pane.
TEST_F(JobEvents, AnAlarmStopsAMoveByHandFromIdle) {
  homeAwayFromTheFirstSeam();
  if (HasFatalFailure()) return;
  const CardClock::Cycle before = clock->last();
  op.click(button(Role::GoStartPt));
  ASSERT_TRUE(pumpUntil([&] { return distance(clock->last(), before.x, before.y) > 0.3; })) << brief();
  const size_t rest = raiseAlarmAndWaitForRest();
  EXPECT_GT(distance(clock->last(), kSeamX, kSeamY), 1.0) << "the move ran on to its end";
  EXPECT_EQ(state(), kJobIdle) << brief();
  const size_t now = clock->size();
  pumpUntil([&] { return clock->size() >= now + 50; });
  EXPECT_TRUE(k7mtest::saveScreenshot(frame, "move_by_hand_stopped_by_alarm"));
  clearAlarmByHand(rest);
  const size_t cleared = clock->size();
  pumpUntil([&] { return clock->size() >= cleared + 50; });
  EXPECT_TRUE(stoodSince(rest)) << "the move went on after the alarm was cleared";
  EXPECT_EQ(state(), kJobIdle) << brief();
}

// The chiller's alarm input and the Stop input come on in one card cycle while the third seam
// welds (a door or an emergency circuit that drives both): the alarm asks for the pause, the Stop
// input stops the job that is pausing, and the job ends keeping its break point. Both inputs gone
// and the alarm cleared in the alarm pane, Break pt. takes the machine to where the laser went off
// and Continue welds the rest: from the card's record every seam is welded once, one workpiece is
// counted, and no power is on the laser's output while it does not emit.
TEST_F(JobEvents, AnAlarmAndTheStopInputInOneCardCycleKeepTheBreakPoint) {
  const int sumBefore = sum();
  const size_t from = startJob();
  const int third = laserInSeam(3, 2.0);
  if (HasFatalFailure() || third < 0) return;
  setInputs(inputs | 1 << (kChillerIn - 1) | 1 << (kStopIn - 1));  // one word: one card cycle
  ASSERT_TRUE(pumpUntil([&] {
    return state() == kJobIdle && frame->alarmPanel()->hasAlarm(700) && motion->getMotionState() == 0 &&
           clock->stands();
  })) << brief();
  double along = 0.0;
  ASSERT_EQ(lastLaserOff(&along), third);
  ASSERT_TRUE(along > 1.0 && along < kSeamLength - 1.0) << "the laser went off at " << along;
  EXPECT_FALSE(clock->last().laser);
  const size_t rest = clock->size() - 20;
  setInput(kStopIn, false);
  clearAlarmByHand(rest);
  if (HasFatalFailure()) return;
  EXPECT_EQ(state(), kJobIdle) << brief();

  ASSERT_TRUE(pumpUntil([&] { return button(Role::BreakPt)->IsEnabled(); })) << "Break pt. is not offered\n" << brief();
  EXPECT_TRUE(k7mtest::saveScreenshot(frame, "job_stopped_while_pausing_break_offered"));
  op.click(button(Role::BreakPt));
  ASSERT_TRUE(pumpUntil([&] { return state() == kJobPaused && motion->getMotionState() == 0 && clock->stands(); }))
      << brief();
  continueToEnd();
  expectEverySeamOnce(from, sumBefore);
  expectNoPowerWithoutEmission(from);
}

// The card restarts while the job is paused inside its second seam (its power cut and back: the
// link drops, the card comes back at 0 and unhomed). Reconnected from the alarm pane, the paused
// job waits for the homing: Home homes at the click, the panel's button and the alarm pane's own
// alike, with nothing modal while the job is under way (the program's own route of questions: a
// dialog would fail the test), and Continue welds the rest from where the laser went off: every
// seam once, one workpiece, no power without emission.
TEST_F(JobEvents, ACardRestartInAPauseIsHomedByTheClickAndContinueWeldsEverySeamOnce) {
  for (const bool byAlarmPane : {false, true}) {
    SCOPED_TRACE(byAlarmPane ? "the alarm pane's Home" : "the panel's Home");
    if (!block().soft.homed) home();
    if (HasFatalFailure()) return;
    const int sumBefore = sum();
    const size_t from = startJob();
    pauseInSecondSeam();
    if (HasFatalFailure()) return;
    double along = 0.0;
    const int paused = lastLaserOff(&along);

    // From here on no dialog may open: the job is under way.
    setPromptHandler([](const std::wstring& text, PromptButtons buttons) {
      ADD_FAILURE() << "a dialog while the job is under way: " << platform::toUtf8(text);
      return noticeAnswer(buttons);
    });
    restartTheCardAndReconnect();
    if (HasFatalFailure()) return;
    if (byAlarmPane) {
      wxButton* repair = frame->alarmPanel()->repairButton();
      ASSERT_TRUE(pumpUntil([&] {
        return repair->IsShownOnScreen() && repair->GetLabel() == wxString(tr(L"Alarm_RepairBtn_FindHome"));
      })) << brief();
      EXPECT_TRUE(k7mtest::saveScreenshot(frame, "job_paused_card_restarted_home_offered"));
      op.click(repair);
    } else {
      ASSERT_TRUE(pumpUntil([&] { return button(Role::FindHome)->IsEnabled(); })) << "Home is greyed\n" << brief();
      op.click(button(Role::FindHome));
    }
    ASSERT_TRUE(pumpUntil([&] {
      return block().soft.homed && !panel->controller()->homingRequired() && state() == kJobPaused &&
             motion->getMotionState() == 0 && clock->stands();
    })) << brief();
    EXPECT_FALSE(frame->alarmPanel()->hasAlarm(ManuController::kHomeFirstAlarm));
    double still = 0.0;
    EXPECT_EQ(lastLaserOff(&still), paused);
    continueToEnd();
    expectEverySeamOnce(from, sumBefore);
    expectNoPowerWithoutEmission(from);
    setPromptHandler([](const std::wstring& text, PromptButtons buttons) {
      if (text == tr(L"Msg_IsAllowSysFindHome")) return PromptAnswer::Yes;
      return buttons == PromptButtons::YesNo ? PromptAnswer::No : defaultAnswer(buttons);
    });
  }
}

// A G-code file of the same six seams opened while the machine is ready, by the function buttons'
// Open in place of the drawing and by Ctrl+O into the empty drawing; its read is held at its
// joining until the test lets it go. While it loads: Start is greyed and its click starts
// nothing, the double station's input starts nothing and the log says a drawing is being loaded,
// the Home ribbon's sort (top to bottom, chosen from its list by the keyboard) is not made and the
// log says so; the card stands with its laser off throughout. The cancelled replacement leaves the
// seams as they were and Start then welds every seam once; the load let go puts the file's six
// seams into the emptied drawing, and the view leaves its loading state.
TEST_F(JobEvents, AJobAndARibbonEditWaitForAnOpenOfAnyKind) {
  const fs::path gcode = folder->path() / "seams.nc";
  {
    std::ofstream out(gcode);
    out << "G21 G90\n";
    for (int k = 0; k < kSeams; ++k) {
      const double y = kSeamY + kSeamPitch * k;
      out << "G0 X" << kSeamX << " Y" << y << "\nG1 X" << kSeamX + kSeamLength << " Y" << y << " F600\n";
    }
    out << "M2\n";
  }
  // The load waits at its joining while held (at most two minutes, or until cancelled); let go,
  // and the loader's hook and the chooser reset, however the test ends.
  std::atomic<bool> hold{false}, joined{false};
  frame->fileLoader().onJoin = [&] {
    joined = true;
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (hold && !frame->document().loadProgress().cancelled() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  struct LetGo {
    std::atomic<bool>& hold;
    ~LetGo() {
      hold = false;
      frame->document().waitForLoad();
      pumpUntil([] { return frame->loadingDialog() == nullptr && !frame->mainView()->isLoading(); });
      frame->fileLoader().onJoin = nullptr;
      frame->fileChooser = nullptr;
      // The next test opens its seams again.
      fixtures::clearMainDrawing();
    }
  } letGo{hold};
  frame->fileChooser = [&](IDocumentUi::Dialog) {
    return std::optional<FileChoice>(FileChoice{platform::fromUtf8(gcode.string()), L"seams.nc", 1});
  };
  const auto logCount = [](const wchar_t* key) {
    const std::wstring text = operatorLog(frame), line = tr(key);
    size_t n = 0;
    for (size_t at = text.find(line); at != std::wstring::npos; at = text.find(line, at + 1)) ++n;
    return n;
  };
  CRibbonPane* home = frame->homeRibbon();
  wxRibbonButtonBar* bar = home->buttons();

  struct Road {
    const char* name;
    bool replace;  // the function buttons' Open over the seams; else Ctrl+O into the empty drawing
  };
  for (const Road road : {Road{"the function buttons' Open", true}, Road{"Ctrl+O into the empty drawing", false}}) {
    SCOPED_TRACE(road.name);
    if (!road.replace) fixtures::clearMainDrawing();
    const std::vector<IGraph*> before = graphs();
    // The Home ribbon shown (F9), the view with the keyboard.
    if (!frame->panes().GetPane(home).IsShown()) {
      op.click(frame->mainView());
      k7mtest::pressKey(WXK_F9);
    }
    ASSERT_TRUE(pumpUntil([&] {
      return frame->panes().GetPane(home).IsShown() && bar->IsShownOnScreen() && !bar->GetItemRect(10500).IsEmpty();
    }));
    ASSERT_TRUE(pumpUntil([&] { return state() == kJobIdle && clock->stands(); })) << brief();

    hold = true;
    joined = false;
    if (road.replace) op.click(frame->functionPanel()->button(FnButtons::Open));
    else op.openByCtrlO(frame, gcode);
    ASSERT_TRUE(pumpUntil([&] { return joined && frame->document().loading(); })) << brief();
    const size_t still = clock->size();

    // Start: greyed, and its click starts nothing.
    EXPECT_TRUE(pumpUntil([&] { return !button(Role::Start)->IsEnabled(); }, std::chrono::seconds(10))) << brief();
    op.click(button(Role::Start));
    size_t now = clock->size();
    pumpUntil([&] { return clock->size() >= now + 50; });
    ASSERT_EQ(state(), kJobIdle) << "a job started on a drawing being replaced\n" << brief();

    // The double station's input (its seam is in the drawing being replaced): refused with the word.
    if (road.replace) {
      const size_t said = logCount(L"Msg_Refused_Loading");
      setInput(kStationIn, true);
      ASSERT_TRUE(pumpUntil([&] { return programSees(kStationIn, true); })) << brief();
      EXPECT_TRUE(pumpUntil([&] { return logCount(L"Msg_Refused_Loading") > said; })) << brief();
      setInput(kStationIn, false);
      ASSERT_TRUE(pumpUntil([&] { return programSees(kStationIn, false); })) << brief();
      now = clock->size();
      pumpUntil([&] { return clock->size() >= now + 50; });
      ASSERT_EQ(state(), kJobIdle) << "the station started a job on a drawing being replaced\n" << brief();
    }

    // The ribbon's sort, top to bottom, from its list by the keyboard: not made, and said.
    const size_t refused = logCount(L"Msg_DrawingLoading_EditRefused");
    const wxRect sort = bar->GetItemRect(10500);
    ASSERT_TRUE(k7mtest::moveTo(bar, wxPoint(sort.x + sort.width / 2, sort.y + sort.height / 2)));
    frametest::InMenu choose([](wxMenu*) {
      wxUIActionSimulator input;
      for (int i = 0; i < 4; ++i) input.Char(WXK_DOWN);
      input.Char(WXK_RETURN);
    });
    ASSERT_TRUE(k7mtest::inputClick(op.sim()));
    ASSERT_TRUE(pumpUntil([&] { return choose.done(); }));
    EXPECT_TRUE(pumpUntil([&] { return logCount(L"Msg_DrawingLoading_EditRefused") > refused; }, std::chrono::seconds(10)))
        << brief();
    EXPECT_EQ(graphs(), before);
    EXPECT_TRUE(frame->document().loading());
    EXPECT_TRUE(frame->mainView()->isLoading());
    if (road.replace) {
      EXPECT_TRUE(k7mtest::saveScreenshot(frame, "open_holds_the_drawing"));
    }

    // Nothing moved and nothing emitted while the drawing loaded.
    EXPECT_TRUE(stoodSince(still)) << brief();
    const std::vector<CardClock::Cycle> record = clock->record();
    EXPECT_TRUE(std::none_of(record.begin() + static_cast<std::ptrdiff_t>(still), record.end(),
                             [](const CardClock::Cycle& c) { return c.laser; }));

    if (road.replace) {
      // Cancelled: the seams stay as they were, and Start welds each of them once.
      ASSERT_TRUE(pumpUntil([&] { return frame->loadingCancelButton() && frame->loadingCancelButton()->IsEnabled(); }));
      op.click(frame->loadingCancelButton());
      ASSERT_TRUE(pumpUntil([&] { return !frame->document().loading() && frame->loadingDialog() == nullptr; }))
          << brief();
      hold = false;
      ASSERT_TRUE(pumpUntil([&] { return !frame->mainView()->isLoading(); }));
      EXPECT_EQ(graphs(), before);
      const int sumBefore = sum();
      const size_t from = startJob();
      ASSERT_TRUE(pumpUntil([&] { return state() == kJobIdle && motion->getMotionState() == 0 && clock->stands(); },
                            std::chrono::seconds(120)))
          << brief();
      expectEverySeamOnce(from, sumBefore);
    } else {
      // Let go: the file's seams are the drawing, and the view shows them.
      hold = false;
      ASSERT_TRUE(pumpUntil([&] { return !frame->document().loading() && frame->loadingDialog() == nullptr; }))
          << brief();
      ASSERT_TRUE(pumpUntil([&] { return !frame->mainView()->isLoading(); }));
      EXPECT_EQ(graphs().size(), static_cast<size_t>(kSeams));
    }
  }
}

}  // namespace
