// The laser operations (IO only, a network source, the card's serial channel, a PC serial port)
// and the handwheels (card handwheel, wireless handwheel through its driver on a scripted device).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>

#include "platform/DynamicLibrary.h"
#include "platform/Socket.h"
#include "tests/modules/motion/Core/support/MotionFixture.h"

using namespace mctest;

namespace {

// Each test fills a parameter block, builds a module on it and checks both what the call returned
// and what reached the other side: requests recorded by the card, lines seen by a scripted laser,
// or log entries. Output states are polled through waitFor because the module reports them some
// time after a call. The port numbers here are arbitrary but must differ from output 5, the laser
// output, so that gate, red light and emission can be told apart.
constexpr int kGate = 7, kRedLight = 8, kLaserDa = 1;

// The peak power of 20 is what the module sends along when the shutter opens: it shows up as SDC20
// on the network link and as byte 0x14 in the serial frames.
SysParaBlock laserBlock(int laserType, int controlType) {
  SysParaBlock b = testBlock(2, false);
  b.work.LaserType = laserType;
  b.work.LaserControlType = controlType;
  b.work.PtLaserPeakPower = 20;
  b.doGroup.doPorts[kDoLaserGate].port = kGate;
  b.doGroup.doPorts[kDoRedLight].port = kRedLight;
  b.daGroup.daPorts[kDaLaser].port = kLaserDa;
  return b;
}

// Without demo mode the module talks to the recording card of the test, which m.card() gives
// access to.
ModuleOptions loopback(std::string extra = {}) {
  ModuleOptions o;
  o.demo = false;
  o.ipAddExtra = std::move(extra);
  return o;
}

// A network laser source on 127.0.0.1: answers every CR-ended line with the scripted reply.
class NetLaser {
 public:
  // Port 0 lets the system pick a free port, which is stored in port_. The socket listens before
  // the thread starts, so a module may connect before the first accept.
  NetLaser() {
    platform::tcpListen(listen_, platform::loopbackAddress(), 0, 8, &port_);
    thread_ = std::thread([this] { run(); });
  }
  // The thread looks at stop_ after waits of at most 20 ms, so the join ends soon. The thread must
  // be gone before the members it uses are destroyed.
  ~NetLaser() {
    stop_ = true;
    thread_.join();
  }
  uint16_t port() const { return port_; }
  // The text stays the answer to all later lines until it is replaced; a line already taken up
  // keeps the old one.
  void reply(std::string text) {
    std::lock_guard<std::mutex> lock(mutex_);
    reply_ = std::move(text);
  }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  // Replies in two segments, 30 ms apart.
  void split(bool on) { split_ = on; }

 private:
  // Serves one client at a time. A further connection waits in the backlog until the current one
  // is closed, which is how a reconnecting module gets in again.
  void run() {
    platform::SocketHandle client;
    std::string pending;
    while (!stop_) {
      if (!client.valid()) {
        if (platform::waitReadable(listen_.fd(), 20) == 1) client.reset(::accept(listen_.fd(), nullptr, nullptr));
        continue;
      }
      char buffer[256];
      std::size_t n = 0;
      const int r = platform::receiveSome(client.fd(), buffer, sizeof buffer, 20, n);
      // A timeout is no error here; it only brings the loop back to its check of stop_.
      if (r == platform::kSockTimedOut) continue;
      // Success with zero bytes means that the module closed the connection. The unfinished line
      // is dropped so that it is not joined to the first line of the next client.
      if (r != 0 || n == 0) {
        client.close();
        pending.clear();
        continue;
      }
      pending.append(buffer, n);
      // One receive may bring several lines or part of one: every complete line is answered, and a
      // rest without CR stays in pending.
      for (std::size_t cr; (cr = pending.find('\r')) != std::string::npos;) {
        std::string answer;
        {
          // The line is recorded before its answer goes out, so a test that has its call back
          // finds the line in lines(). The lock is released before sending, as the 30 ms pause
          // would otherwise hold up the test.
          std::lock_guard<std::mutex> lock(mutex_);
          lines_.push_back(pending.substr(0, cr));
          answer = reply_;
        }
        pending.erase(0, cr + 1);
        // Half of the length, rounded down: "OK, power set" with its CR has 14 characters and goes
        // out as "OK, pow" and "er set" CR.
        const std::size_t first = split_ ? answer.size() / 2 : answer.size();
        platform::sendAll(client.fd(), answer.data(), first, 1000);
        if (first < answer.size()) {
          std::this_thread::sleep_for(std::chrono::milliseconds(30));
          platform::sendAll(client.fd(), answer.data() + first, answer.size() - first, 1000);
        }
      }
    }
  }

  platform::SocketHandle listen_;
  uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> split_{false};
  std::mutex mutex_;
  std::string reply_ = "OK\r";
  std::vector<std::string> lines_;
};

TEST(MotionLaser, MismatchedSourceAndLinkSwitchesNothing) {
  SysParaBlock block = laserBlock(1, 1);  // a Raycus source cannot be on the network link
  MotionModule m(block, loopback());
  // Drops the requests made at start-up, so that the checks for emptiness below speak of the
  // shutter call alone.
  m.card()->clearRequests();
  EXPECT_FALSE(m->setLaserShutter(true));
  EXPECT_FALSE(block.work.laserShutterOpen);
  EXPECT_EQ(m.log().count("Error", "Laser Type is not match with Control port"), 1);
  EXPECT_TRUE(m.card()->requestsWithCode(0x05).empty());
  EXPECT_TRUE(m.card()->requestsWithCode(0x40001).empty());
  EXPECT_FALSE(m->setGuideLight(true));
  EXPECT_FALSE(m->setLaserPeakPower(30, false));
  // Closing never leaves the gate open: a gate opened while the source was on outputs only is
  // closed, and the laser value zeroed, before the mismatch is reported.
  block.work.LaserControlType = 0;
  ASSERT_TRUE(m->setLaserShutter(true));
  // The gate must be seen open first; otherwise the later check that it is off would pass without
  // any closing.
  ASSERT_TRUE(waitFor([&] { return m->getOutput(kGate); }));
  // The module works on this same block, so the changed link type counts from the next call on,
  // without a new connect.
  block.work.LaserControlType = 1;
  EXPECT_FALSE(m->setLaserShutter(false));
  EXPECT_FALSE(block.work.laserShutterOpen);
  EXPECT_TRUE(waitFor([&] { return !m->getOutput(kGate); }));
  EXPECT_EQ(m.card()->requestsWithCode(0x40001).back(), (CardWords{0x40001, 0}));
  // One entry for each refused call: opening, guide light, peak power and closing. The opening
  // with control type 0 adds none.
  EXPECT_EQ(m.log().count("Error", "Laser Type is not match with Control port"), 4);
}

TEST(MotionLaser, SourceOnOutputsOnly) {
  SysParaBlock block = laserBlock(0, 0);
  MotionModule m(block, loopback());
  ASSERT_TRUE(waitFor([&] { return m->isLaserLinkUp(); }));  // nothing to link: up
  m.card()->clearRequests();
  EXPECT_TRUE(m->setLaserShutter(true));
  EXPECT_TRUE(block.work.laserShutterOpen);
  EXPECT_TRUE(m.card()->requestsWithCode(0x40001).empty()) << "nothing emits: the power output stays 0";
  EXPECT_EQ(m.card()->card().analogOutput(kLaserDa), 0);
  EXPECT_TRUE(waitFor([&] { return m->getOutput(kGate); }));
  EXPECT_TRUE(m->setLaserShutter(false));
  EXPECT_FALSE(block.work.laserShutterOpen);
  EXPECT_TRUE(waitFor([&] { return !m->getOutput(kGate); }));
  EXPECT_EQ(m.card()->requestsWithCode(0x40001).back(), (CardWords{0x40001, 0}));
  EXPECT_TRUE(m->setGuideLight(true));
  EXPECT_TRUE(waitFor([&] { return m->getOutput(kRedLight); }));
}

TEST(MotionLaser, EmissionPwmFollowsTheLaserOutput) {
  SysParaBlock block = laserBlock(0, 0);
  block.work.PtLaserPWMFreq = 2000;
  block.work.PtLaserPWMDuty = 40;
  MotionModule m(block, loopback());
  LoopbackCard& card = *m.card();
  EXPECT_TRUE(m->setLaserEmission(true));
  // The frequency goes out unchanged, the duty a hundredfold: 40 becomes 4000.
  EXPECT_EQ(card.requestsWithCode(0x50001).back(), (CardWords{0x50001, 2000, 4000}));
  EXPECT_TRUE(m->setLaserEmission(false));
  EXPECT_EQ(card.requestsWithCode(0x50001).back(), (CardWords{0x50001, 0, 0}));
  EXPECT_TRUE(waitFor([&] { return !m->getOutput(5); }));
  // An interlock that refuses the laser output keeps the PWM off as well.
  const auto file = m.dirs().exeDir() / "File" / "Constraint.ini";
  // Output 5 may be switched on only while input 2 is on, and nothing in this test switches that
  // input on.
  k7mtest::writeAll(file, "CstFile\nversion 1\nopen-do 5\nvalue di 2 = 1\nend\n");
  std::wstring message;
  ASSERT_TRUE(m->loadConstraintFile(file.wstring(), &message));
  card.clearRequests();
  EXPECT_FALSE(m->setLaserEmission(true));
  EXPECT_TRUE(card.requestsWithCode(0x50001).empty());
}

TEST(MotionLaser, NetworkSource) {
  NetLaser laser;
  SysParaBlock block = laserBlock(2, 1);  // IPG on the network
  ModuleOptions o = loopback();
  // The module connects while it is being constructed, so the port must be in the options before
  // that.
  o.laserPort = laser.port();
  MotionModule m(block, o);
  ASSERT_TRUE(waitFor([&] { return m->isLaserLinkUp(); }));
  EXPECT_TRUE(m->setLaserShutter(true));
  EXPECT_TRUE(block.work.laserShutterOpen);
  EXPECT_TRUE(m->setGuideLight(true));
  EXPECT_TRUE(m->setLaserPeakPower(55, false));
  EXPECT_TRUE(m->setLaserPeakPower(55, false));  // the confirmed power is not sent again
  // Opening the shutter sends EMON and then the block's power, SDC20; the guide light sends ABN.
  // The second call with 55 leaves no line.
  EXPECT_EQ(laser.lines(), (std::vector<std::string>{"EMON", "SDC20", "ABN", "SDC55"}));
  // A reply in two segments is one reply.
  laser.reply("OK, power set\r");
  laser.split(true);
  // The power must differ from the confirmed 55, or nothing would be sent and the split reply
  // never read.
  EXPECT_TRUE(m->setLaserPeakPower(65, false));
  EXPECT_TRUE(m->isLaserLinkUp());
  laser.split(false);
  laser.reply("OK\r");
  // A source that answers nothing sensible: the link counts as down, the gate goes off.
  laser.reply("\n");
  EXPECT_FALSE(m->setLaserShutter(true));
  EXPECT_FALSE(m->isLaserLinkUp());
  EXPECT_EQ(m.log().count("Error", "Laser Shutter -- LaserType:2  LaserCtrlType:1  ErrorType:IllegalFrame"), 1);
  EXPECT_TRUE(waitFor([&] { return !m->getOutput(kGate); }));
  EXPECT_EQ(m.card()->requestsWithCode(0x40001).back(), (CardWords{0x40001, 0}));
  // The next connect brings the link up again.
  laser.reply("OK\r");
  m->connectCard();
  ASSERT_TRUE(waitFor([&] { return m->isLaserLinkUp(); }));
  EXPECT_TRUE(m->setLaserShutter(false));
}

TEST(MotionLaser, CardSerialChannel) {
  SysParaBlock block = laserBlock(1, 2);  // Raycus on the card's serial channel
  MotionModule m(block, loopback());
  ASSERT_TRUE(waitFor([&] { return m->isLaserLinkUp(); }));
  LoopbackCard& card = *m.card();
  card.clearRequests();
  EXPECT_TRUE(m->setLaserShutter(true));
  EXPECT_EQ(card.requestsWithCode(0x70001).size(), 2u);  // shutter, then power: one clear each
  const auto data = card.requestsWithCode(0x70002);
  ASSERT_EQ(data.size(), 4u);  // each frame is sent twice
  // The first word is the length in bytes, then the bytes follow with the lowest first: 0x000D4F1B
  // is 1B 4F 0D, that is ESC O CR. The second frame is 1B 43 50 14 0D, ESC C P, the power 20 and
  // CR; its fifth byte needs a word of its own. Index 2 is its first copy, as index 1 repeats the
  // shutter frame.
  EXPECT_EQ(data[0], (CardWords{0x70002, 3, 0x000D4F1Bu}));
  EXPECT_EQ(data[2], (CardWords{0x70002, 5, 0x1450431Bu, 0x0Du}));
  EXPECT_TRUE(block.work.laserShutterOpen);
}

// A serial laser source on a pseudo-terminal that answers "TS" CR.
class SerialLaser {
 public:
  // If the pseudo-terminal cannot be set up, the device name stays empty and no thread runs; the
  // test checks the name before it goes on.
  SerialLaser() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    slave_ = ::ptsname(master_);
    thread_ = std::thread([this] { run(); });
  }
  ~SerialLaser() {
    stop_ = true;
    // After a failed set-up there is no thread to join. The master is closed only after the join,
    // since the thread still polls it.
    if (thread_.joinable()) thread_.join();
    if (master_ >= 0) ::close(master_);
  }
  const std::string& device() const { return slave_; }
  std::vector<std::string> requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  void run() {
    std::string pending;
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      // A hang-up without data, as when nobody holds the slave side open, is passed over, so the
      // port can be opened again later.
      if (::poll(&p, 1, 20) != 1 || !(p.revents & POLLIN)) continue;
      char buffer[64];
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) continue;
      pending.append(buffer, static_cast<std::size_t>(n));
      for (std::size_t cr; (cr = pending.find('\r')) != std::string::npos;) {
        {
          std::lock_guard<std::mutex> lock(mutex_);
          requests_.push_back(pending.substr(0, cr));
        }
        pending.erase(0, cr + 1);
        const char reply[] = "TS\r";
        // The length is given as 3 because sizeof would also count the terminating zero.
        if (::write(master_, reply, 3) != 3) return;
      }
    }
  }

  int master_ = -1;
  std::string slave_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> requests_;
};

TEST(MotionLaser, PcSerialPort) {
  SerialLaser laser;
  ASSERT_FALSE(laser.device().empty());
  SysParaBlock block = laserBlock(1, 3);  // Raycus on COM3
  block.work.LaserSerialPort = 3;
  block.work.LaserSerialBaudRate = 4;
  ModuleOptions o = loopback();
  // The connect is held back because ComPorts.ini belongs in the module's own folder, which is
  // known only once the module exists.
  o.connect = false;
  MotionModule m(block, o);
  k7mtest::writeAll(m.dirs().exeDir() / "File" / "ComPorts.ini", "[ComPorts]\nCOM3=" + laser.device() + "\n");
  ASSERT_TRUE(m.connect());
  ASSERT_TRUE(waitFor([&] { return m->isLaserLinkUp(); }));
  EXPECT_TRUE(m->setLaserShutter(true));
  EXPECT_TRUE(block.work.laserShutterOpen);
  // The literal is split after \x1b because C is a hexadecimal digit and would be read as part of
  // the escape. The requests are those of the card's serial channel, but each is sent once here;
  // their CR was cut off by the source.
  EXPECT_EQ(laser.requests(), (std::vector<std::string>{"\x1bO", std::string("\x1b" "CP\x14")}));
}

// ---------------------------------------------------------------------------------------------
// Handwheels

TEST(MotionWheel, CardHandwheel) {
  SysParaBlock block = testBlock(2, false);
  block.handwheel.State = 1;
  MotionModule m(block, loopback());
  WheelInfo info;
  // Preset to the opposite, so that the false below must come from the call.
  info.enabled = true;
  m->getWheelInfo(&info);
  EXPECT_FALSE(info.enabled);
  EXPECT_EQ(info.axis, -1);
  EXPECT_EQ(info.multiplier, 1);
  // The status word holds the axis plus one, so no axis, -1, reads as 0.
  EXPECT_EQ(m->getHardwareStatus()[kHsWheelAxis], 0);
  EXPECT_EQ(m->getHardwareStatus()[kHsWheelMultiplier], 1);
  // The advanced handwheel is read only for HSP.State above 2.
  AdvWheelInfo adv;
  m->getAdvWheelInfo(&adv);
  EXPECT_TRUE(m.card()->requestsWithCode(0x1000000).empty());
  block.handwheel.State = 3;
  m->getAdvWheelInfo(&adv);
  EXPECT_EQ(m.card()->requestsWithCode(0x1000000).size(), 1u);
}

TEST(MotionWheel, WirelessHandwheelWithoutItsDriverLogsOnce) {
  SysParaBlock block = testBlock(2, true);
  block.handwheel.State = 2;
  MotionModule m(block);
  WheelInfo info;
  for (int i = 0; i < 3; ++i) m->getWheelInfo(&info);
  EXPECT_EQ(m.log().count("Error", "Wireless wheel Error:1"), 1);
  // Counts the entries with any error code, so no other wheel error was logged beside the one
  // above.
  EXPECT_EQ(m.log().count("Error", "Wireless wheel Error:"), 1);
  EXPECT_FALSE(info.enabled);
  EXPECT_EQ(info.pulses, 0);
  EXPECT_EQ(info.axis, 0);
  EXPECT_EQ(info.multiplier, 0);
  EXPECT_EQ(info.counter, 0);
}

TEST(MotionWheel, WirelessHandwheelKeysAndPulses) {
  SysParaBlock block = testBlock(2, true);
  block.handwheel.State = 2;
  ModuleOptions o;
  // The wheel is read without a connected card. The driver must be in place before the first
  // getWheelInfo, which would otherwise find none.
  o.connect = false;
  MotionModule m(block, o);
  const auto library = m.dirs().exeDir() / "libKnurlpad.so";
  std::filesystem::create_symlink(K7M_SCRIPTED_KNURLPAD, library);
  // The loader keeps one copy of a library per process, so the script commands given here act on
  // the device state that the module's driver sees.
  void* handle = platform::DynamicLibrary::open(library);
  ASSERT_NE(handle, nullptr);
  auto script = reinterpret_cast<int (*)(const char*)>(platform::DynamicLibrary::symbol(handle, "knurlpadScript"));
  ASSERT_TRUE(script);
  ASSERT_EQ(script("plug /dev/hidraw0 EB89"), 0);
  // Input reports: bytes 4 and 5 are the multiplier and axis bytes of the key word, byte 6 the wheel.
  struct Case {
    const char* report;
    int axis, multiplier, pulses;
  };
  // The pulses are a running sum with the wheel byte taken as signed and subtracted: 05 gives -5,
  // 03 then -8, F6 is -10 and gives 2, 01 gives 1 and 00 leaves 1. The multiplier does not scale
  // them. As the sum carries over, the order of the cases matters.
  const Case cases[] = {
      {"report /dev/hidraw0 01 00 00 00 0F 12 05 00", 1, 100, -5},
      {"report /dev/hidraw0 01 00 00 00 0F 12 03 00", 1, 100, -8},
      {"report /dev/hidraw0 01 00 00 00 0E 11 F6 00", 0, 10, 2},
      {"report /dev/hidraw0 01 00 00 00 00 13 01 00", 2, 1, 1},
      {"report /dev/hidraw0 01 00 00 00 00 00 00 00", -1, 1, 1},
  };
  WheelInfo info;
  int counter = 0;
  for (const auto& c : cases) {
    ASSERT_EQ(script(c.report), 0);
    // Repeated reads do not count a report twice, or the sum would run past the expected value.
    ASSERT_TRUE(waitFor([&] {
      m->getWheelInfo(&info);
      return info.axis == c.axis && info.multiplier == c.multiplier && info.pulses == c.pulses;
    })) << c.report;
    EXPECT_FALSE(info.enabled);
    // The counter grows with every new report, even the last one, which moves no pulse.
    EXPECT_GT(info.counter, counter);
    EXPECT_EQ(info.counter % 20, 0);
    counter = info.counter;
    EXPECT_EQ(m->getHardwareStatus()[kHsWheelPulses], c.pulses);
    EXPECT_EQ(m->getHardwareStatus()[kHsWheelAxis], c.axis + 1);
  }
  // Unplugged: the failed read is logged once and clears the words; reopening fails silently
  // until the receiver is back.
  ASSERT_EQ(script("unplug /dev/hidraw0"), 0);
  ASSERT_TRUE(waitFor([&] {
    m->getWheelInfo(&info);
    return m.log().count("Error", "Wireless wheel Error:102") == 1;
  }));
  // After a failed read the axis and the multiplier are not those of an idle wheel, which reads -1
  // and 1: the multiplier is 0 here.
  EXPECT_EQ(info.pulses, 0);
  EXPECT_EQ(info.multiplier, 0);
  EXPECT_EQ(info.counter, 0);
  for (int i = 0; i < 3; ++i) m->getWheelInfo(&info);
  EXPECT_EQ(info.multiplier, 0);
  ASSERT_EQ(script("plug /dev/hidraw0 EB89\nreport /dev/hidraw0 01 00 00 00 00 11 01 00"), 0);
  ASSERT_TRUE(waitFor([&] {
    m->getWheelInfo(&info);
    // The sum starts again at zero: had the 1 from before the unplugging survived, this report
    // would give 0.
    return info.pulses == -1;
  }));
  EXPECT_EQ(info.axis, 0);
  // Still the one entry of the unplugging: neither the failed attempts to reopen nor the return of
  // the receiver added another.
  EXPECT_EQ(m.log().count("Error", "Wireless wheel Error:"), 1);
}

}  // namespace
