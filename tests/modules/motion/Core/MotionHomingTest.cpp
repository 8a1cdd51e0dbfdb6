// Homing by groups, the height-sensor search and the positions kept for the next start, on a
// recording card of the test.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include "platform/IniFile.h"
#include "tests/modules/motion/Core/support/MotionFixture.h"

using namespace mctest;

namespace {

ModuleOptions loopback() {
  ModuleOptions o;
  o.demo = false;
  return o;
}

// X and Y home together (group 0, negative), then Z (group 1, positive); A is not homed.
SysParaBlock homingBlock() {
  SysParaBlock b = testBlock(2, false);
  for (int i = 0; i < 3; ++i) {
    b.axes[i].homing.FindOriginDirection = i < 2 ? 0 : 1;
    b.axes[i].homing.FindOriginNO = i < 2 ? 0 : 1;
    b.axes[i].homing.FindOriginOffset = i < 2 ? 2.0 : 3.0;
    b.axes[i].homing.FindOriginFastSpeed = 50.0;
  }
  b.work.JobState = kJobHoming;
  return b;
}

std::vector<uint32_t> codes(LoopbackCard& card, std::initializer_list<uint32_t> wanted) {
  std::vector<uint32_t> out;
  for (const auto& r : card.requests()) {
    for (uint32_t w : wanted) {
      if (r.words[0] == w) out.push_back(w);
    }
  }
  return out;
}

TEST(MotionHoming, RefusedWithoutAnAxisToHome) {
  SysParaBlock block = homingBlock();
  MotionModule m(block, loopback());
  const int five = 5;
  EXPECT_FALSE(m->startHoming(&five, false));
  const int a = 3;
  EXPECT_FALSE(m->startHoming(&a, false));  // A is not homed (direction 2)
  for (auto& axis : block.axes) axis.homing.FindOriginDirection = 2;
  EXPECT_FALSE(m->startHoming(nullptr, false));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(m.card()->requestsWithCode(0x10007).empty());
  EXPECT_EQ(block.work.JobState, kJobHoming);  // no run, nothing changed
}

TEST(MotionHoming, GroupsInTurnThenLeaveTheSwitchesAndZeroTheHomedAxes) {
  SysParaBlock block = homingBlock();
  MotionModule m(block, loopback());
  LoopbackCard& card = *m.card();
  card.ask({0x0A, 0, 0, 0, 5000});  // A stands at 5 degrees
  m.startTicker(1, 1000);
  ASSERT_TRUE(waitFor([&] { return m.position().a == 5.0; }));
  card.clearRequests();
  ASSERT_TRUE(m->startHoming(nullptr, false));
  EXPECT_FALSE(m->startHoming(nullptr, false));  // one run at a time
  EXPECT_FALSE(m->startSearch(0));
  ASSERT_TRUE(waitFor([&] { return block.work.JobState == kJobIdle; }, 20000));
  EXPECT_TRUE(block.soft.homed);
  // Homing commands: X and Y, then Z; leaving jogs: Z, then Y and X; then the coordinates.
  EXPECT_EQ(codes(card, {0x10007, 0x10107, 0x10207, 0x10003, 0x10103, 0x10203, 0x0A}),
            (std::vector<uint32_t>{0x10007, 0x10107, 0x10207, 0x10203, 0x10103, 0x10003, 0x0A}));
  EXPECT_EQ(card.requestsWithCode(0x10203)[0], (CardWords{0x10203, 3000, 50000}));
  EXPECT_EQ(card.requestsWithCode(0x10003)[0], (CardWords{0x10003, static_cast<uint32_t>(-2000), 50000}));
  EXPECT_EQ(card.requestsWithCode(0x0A)[0], (CardWords{0x0A, 0, 0, 0, 5000}));
  EXPECT_TRUE(waitFor([&] {
    const AxisPosition p = m.position();
    return p.x == 0.0 && p.y == 0.0 && p.z == 0.0 && p.a == 5.0;
  }));
  EXPECT_EQ(m->getHomingBits(), 0);
}

TEST(MotionHoming, AfterJobHomingOnlyHomesTheMarkedAxes) {
  SysParaBlock block = homingBlock();
  block.axes[0].homing.FindOriginInMaunEnd = true;
  block.axes[2].EnableType = 3;  // passes the start test, is never homed
  block.axes[2].homing.FindOriginInMaunEnd = true;
  MotionModule m(block, loopback());
  LoopbackCard& card = *m.card();
  card.ask({0x0A, 1000, 2000, 3000, 0});
  m.startTicker(1, 1000);
  ASSERT_TRUE(waitFor([&] { return m.position().y == 2.0; }));
  card.clearRequests();
  ASSERT_TRUE(m->startHoming(nullptr, true));
  ASSERT_TRUE(waitFor([&] { return block.work.JobState == kJobIdle; }, 20000));
  EXPECT_EQ(codes(card, {0x10007, 0x10107, 0x10207}), (std::vector<uint32_t>{0x10007}));
  // X left its switch by -2 mm before it became 0; Y and Z keep their values.
  ASSERT_FALSE(card.requestsWithCode(0x0A).empty());
  EXPECT_EQ(card.requestsWithCode(0x0A)[0], (CardWords{0x0A, 0, 2000, 3000, 0}));
  // Z alone: started (it qualifies for the start test), homes nothing.
  card.clearRequests();
  block.work.JobState = kJobHoming;
  const int z = 2;
  ASSERT_TRUE(m->startHoming(&z, true));
  ASSERT_TRUE(waitFor([&] { return block.work.JobState == kJobIdle; }, 20000));
  EXPECT_TRUE(card.requestsWithCode(0x10207).empty());
  EXPECT_TRUE(card.requestsWithCode(0x0A).empty());
}

TEST(MotionHoming, StopEndsTheRunWithoutTouchingTheCoordinates) {
  SysParaBlock block = homingBlock();
  MotionModule m(block, loopback());
  LoopbackCard& card = *m.card();
  m.startTicker(1, 1000);
  ASSERT_TRUE(m->startHoming(nullptr, false));
  ASSERT_TRUE(waitFor([&] { return !card.requestsWithCode(0x10007).empty(); }));
  m->stopMotion();
  ASSERT_TRUE(waitFor([&] { return block.work.JobState == kJobIdle; }, 20000));
  EXPECT_FALSE(block.soft.homed);
  EXPECT_TRUE(card.requestsWithCode(0x0A).empty());
  EXPECT_EQ(m->getHomingBits(), 0);
  // A new run may start once the worker ended.
  ASSERT_TRUE(m->startHoming(nullptr, false));

  // A job that started meanwhile keeps its state when the run ends.
  ASSERT_TRUE(waitFor([&] { return !card.requestsWithCode(0x10007).empty(); }));
  block.work.JobState = kJobPauseRequested;
  m->stopMotion();
  ASSERT_TRUE(waitFor([&] { return m->startHoming(nullptr, false); }, 20000));
  EXPECT_EQ(block.work.JobState, kJobPauseRequested);
  m->stopMotion();
}

// The height sensor of the search test: a reading of 2000 at 3.5 mm, 1000 more per mm, over a
// surface at Z = -4 mm. Every reading advances the card by 100 ms; while Z approaches at the
// slow speed nothing else moves the card, so the readings change by the expected rate exactly.
class SensorCard {
 public:
  explicit SensorCard(MotionModule& m) : m_(m), card_(*m.card()) {
    card_.setHook([this](const CardWords& req, CardWords& reply) { return answer(req, reply); });
    ticker_ = std::thread([this] { run(); });
  }
  ~SensorCard() {
    stop_ = true;
    ticker_.join();
    card_.setHook(nullptr);
  }

 private:
  bool answer(const CardWords& req, CardWords& reply) {
    if (req[0] == 0x10203 && req.size() >= 3) {
      slow_ = req[1] != 0 && req[2] == 5000;
      slowSince_ = std::chrono::steady_clock::now();
      return false;
    }
    if (req[0] != 0x90000) return false;
    card_.tick(10);
    lastRead_ = std::chrono::steady_clock::now();
    const double height = card_.position(3) / 1000.0 + 4.0;
    const double raw = std::clamp(1000.0 + 1000.0 * (height - 2.5), 0.0, 9999.0);
    reply = {0x90000, static_cast<uint32_t>(raw)};
    return true;
  }
  void run() {
    while (!stop_) {
      const auto now = std::chrono::steady_clock::now();
      const auto quiet = now - std::max(slowSince_.load(), lastRead_.load());
      if (!slow_ || quiet > std::chrono::seconds(2)) card_.tick(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  MotionModule& m_;
  LoopbackCard& card_;
  std::thread ticker_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> slow_{false};
  std::atomic<std::chrono::steady_clock::time_point> slowSince_{};
  std::atomic<std::chrono::steady_clock::time_point> lastRead_{};
};

SysParaBlock searchBlock() {
  SysParaBlock b = testBlock(2, false);
  b.autoHeight.Enable = true;
  b.autoHeight.SysZPos = 2.0;
  b.autoHeight.SensorZPos = 99.0;
  b.adGroup.adPorts[0].port = 1;
  b.adGroup.adPorts[0].calibration = {{2000.0, 3.5}, {9000.0, 10.5}};
  b.adGroup.adPorts[0].HeightMessureAdRange_min = 1500.0;
  b.adGroup.adPorts[0].HeightMessureAdRange_max = 8500.0;
  b.axes[2].homing.FindOriginFastSpeed = 50.0;
  b.axes[2].homing.FindOriginSlowSpeed = 2.0;  // raised to 5 mm/s
  b.work.JobState = kJobManualMotion;
  return b;
}

TEST(MotionSearch, FindsTheSensorHeightAndGoesToTheWorkingHeight) {
  SysParaBlock block = searchBlock();
  MotionModule m(block, loopback());
  LoopbackCard& card = *m.card();
  SensorCard sensor(m);
  // A stop before the search (of a job, a jog) does not end it.
  m->stopMotion();
  ASSERT_TRUE(waitFor([&] { return m.log().has("Info", "stop manu") && m->getRunState() == kRunStopped; }));
  ASSERT_TRUE(m->startSearch(0));
  ASSERT_TRUE(waitFor([&] { return block.work.JobState == kJobIdle; }, 30000));
  EXPECT_NEAR(block.autoHeight.SensorZPos, -4.0, 1e-9);
  EXPECT_EQ(card.position(3), -2000);  // sensor height + working height
  // Down to the sensor's range at the slow speed, raised to 5 mm/s.
  const auto jogs = card.requestsWithCode(0x10203);
  ASSERT_GE(jogs.size(), 3u);
  EXPECT_EQ(jogs[1], (CardWords{0x10203, 3000, 5000}));
}

TEST(MotionSearch, EndsAtOnceWhenItCannotMeasure) {
  struct Case {
    const char* name;
    std::function<void(SysParaBlock&)> change;
  };
  const Case cases[] = {
      {"disabled", [](SysParaBlock& b) { b.autoHeight.Enable = false; }},
      {"no channel", [](SysParaBlock& b) { b.adGroup.adPorts[0].port = 0; }},
      {"channel beyond the inputs", [](SysParaBlock& b) { b.adGroup.adPorts[0].port = 5; }},
      {"one point", [](SysParaBlock& b) { b.adGroup.adPorts[0].calibration.resize(1); }},
      {"first point out of range", [](SysParaBlock& b) { b.adGroup.adPorts[0].calibration[0].measured = 100.0; }},
      {"flat calibration", [](SysParaBlock& b) { b.adGroup.adPorts[0].calibration[1].value = 3.5; }},
  };
  for (const auto& c : cases) {
    SysParaBlock block = searchBlock();
    c.change(block);
    MotionModule m(block, loopback());
    ASSERT_TRUE(m->startSearch(0)) << c.name;
    ASSERT_TRUE(waitFor([&] { return block.work.JobState == kJobIdle; })) << c.name;
    EXPECT_TRUE(m.card()->requestsWithCode(0x10203).empty()) << c.name;
    EXPECT_EQ(block.autoHeight.SensorZPos, 99.0) << c.name;
  }
}

std::filesystem::path keptFile(MotionModule& m) { return m.dirs().appData() / "K7M" / "lastAixsCoord.txt"; }

TEST(MotionKeptPositions, WrittenAtShutdownWhenKeptAndChanged) {
  SysParaBlock block = testBlock(2, false);
  MotionModule m(block, loopback());
  m.card()->ask({0x0A, 1234, static_cast<uint32_t>(-5678), 0, 90000});
  ASSERT_TRUE(waitFor([&] { return m.position().a == 90.0; }));
  AxisPosition p;
  m->getAxisPositionKeep(&p);
  const auto file = keptFile(m);
  std::filesystem::create_directories(file.parent_path());
  k7mtest::writeAll(file, "[Other]\nkey=1\n[AC]\nX=0\nB=77\n");
  // Every replacement of the file shows as one rename onto its name (the creations of the
  // temporary files between them keep the kernel from merging the renames into one event).
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, file.parent_path().c_str(), IN_MOVED_TO | IN_CREATE), 0);
  m.unload();
  int replaced = 0;
  alignas(inotify_event) char events[16384];
  for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;) {
    for (char* at = events; at < events + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      if ((event->mask & IN_MOVED_TO) && event->len > 0 && std::string(event->name) == "lastAixsCoord.txt") ++replaced;
      at += sizeof(inotify_event) + event->len;
    }
  }
  ::close(watch);
  EXPECT_EQ(replaced, 1);  // the four axes in one write
  EXPECT_EQ(platform::getProfileInt(file, "AC", "X", 0), 12340);
  EXPECT_EQ(platform::getProfileInt(file, "AC", "Y", 0), -56780);
  EXPECT_EQ(platform::getProfileInt(file, "AC", "Z", -1), 0);
  EXPECT_EQ(platform::getProfileInt(file, "AC", "A", 0), 900000);
  EXPECT_EQ(platform::getProfileInt(file, "AC", "B", 0), 77);
  EXPECT_EQ(platform::getProfileInt(file, "Other", "key", 0), 1);
}

TEST(MotionKeptPositions, FileLeftAloneWhenNothingChangedOrNothingWasKept) {
  SysParaBlock block = testBlock(2, false);
  {
    MotionModule m(block, loopback());
    m.unload();  // never kept: no file
    EXPECT_FALSE(std::filesystem::exists(keptFile(m)));
  }
  MotionModule m(block, loopback());
  m.card()->ask({0x0A, 1000, 0, 0, 0});
  ASSERT_TRUE(waitFor([&] { return m.position().x == 1.0; }));
  AxisPosition p;
  m->getAxisPositionKeep(&p);
  const auto file = keptFile(m);
  std::filesystem::create_directories(file.parent_path());
  k7mtest::writeAll(file, "[AC]\nX=10000\nY=0\nZ=0\nA=0\n");
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  m.unload();
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);  // not rewritten
  EXPECT_EQ(k7mtest::readAll(file), "[AC]\nX=10000\nY=0\nZ=0\nA=0\n");
}

// The program's own save before it records its exit: true when the file holds the kept positions
// (nothing kept, nothing changed or written now), false when they could not be written (the file
// unreadable, or no room left for it); the shut-down then tries once more.
TEST(MotionKeptPositions, TheProgramsSaveTellsWhetherTheFileHoldsThem) {
  SysParaBlock block = testBlock(2, false);
  MotionModule m(block, loopback());
  const auto file = keptFile(m);
  EXPECT_TRUE(m->saveKeptPositions());  // nothing kept yet
  EXPECT_FALSE(std::filesystem::exists(file));

  m.card()->ask({0x0A, 2000, 3000, 0, 0});
  ASSERT_TRUE(waitFor([&] { return m.position().x == 2.0; }));
  AxisPosition p;
  m->getAxisPositionKeep(&p);
  EXPECT_TRUE(m->saveKeptPositions());
  EXPECT_EQ(platform::getProfileInt(file, "AC", "X", 0), 20000);
  EXPECT_EQ(platform::getProfileInt(file, "AC", "Y", 0), 30000);
  EXPECT_TRUE(m->saveKeptPositions());  // unchanged

  // A file that needs more room than the data folder has left (a write beyond 4 KB fails).
  m.card()->ask({0x0A, 4000, 3000, 0, 0});
  ASSERT_TRUE(waitFor([&] { return m.position().x == 4.0; }));
  m->getAxisPositionKeep(&p);
  k7mtest::writeAll(file, "[AC]\nX=20000\nY=30000\n[Note]\nText=" + std::string(8000, 'n') + "\n");
  {
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit full{4096, old.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &full);
    const bool saved = m->saveKeptPositions();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(saved);
  }
  EXPECT_EQ(platform::getProfileInt(file, "AC", "X", 0), 20000);
  EXPECT_TRUE(m.log().has("Error", "lastAixsCoord.txt -- the axis positions could not be written"));

  // A folder in the file's place: it cannot be read, nothing is written over it.
  std::filesystem::remove(file);
  std::filesystem::create_directories(file);
  EXPECT_FALSE(m->saveKeptPositions());
  EXPECT_TRUE(std::filesystem::is_directory(file));
  std::filesystem::remove(file);

  // The shut-down writes what is kept.
  m.unload();
  EXPECT_EQ(platform::getProfileInt(file, "AC", "X", 0), 40000);
}

}  // namespace
