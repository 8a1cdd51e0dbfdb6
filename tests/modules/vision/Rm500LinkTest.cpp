// The RM500 link: Ethernet against scripted devices on 127.0.0.x (the result port 8601 is fixed),
// serial against a device on a pseudo-terminal named in ComPorts.ini.
#include <gtest/gtest.h>

#include <memory>

#include "modules/vision/RM500Schedule.h"
#include "modules/vision/VisionFrames.h"
#include "platform/Text.h"
#include "tests/modules/vision/support/FakePeers.h"
#include "tests/modules/vision/support/FrameBytes.h"
#include "tests/support/Pty.h"
#include "tests/support/TestEnv.h"

using namespace vision;
using vtest::FakeTcpPeer;
using vtest::PeerAction;
using vtest::bytes;
using vtest::withCheck;
using vtest::withCrc;

namespace {

std::string narrow(const std::wstring& text) { return platform::toUtf8(text); }

// A command time-out within which a device that answers surely does, even on a loaded machine.
constexpr int kAnswerMs = 1000;
// One a silent or late device runs out; late replies come long after it.
constexpr int kShortMs = 150;
constexpr int kLateMs = 1000;

// A device: command server on an ephemeral port and result server on port 8601 of one 127.0.0.x.
// The command script decides the command reply and the result frame pushed after it.
struct Rm500Device {
  struct Answer {
    PeerAction command;
    std::string result;  // pushed on the result connection; empty: nothing
    size_t resultCut = 0;  // not 0: the result in two segments cut there, 30 ms apart
  };
  using Script = std::function<Answer()>;

  explicit Rm500Device(Script s) : script(std::move(s)) {
    // An address found free may be taken before the peer binds it, hence the retries. If none
    // succeeds, results stays null and ready() is false.
    for (int attempt = 0; attempt < 20 && !results; ++attempt) {
      const uint32_t address = vtest::freeLoopbackFor(kRm500ResultPort);
      if (!address) break;
      auto peer = std::make_unique<FakeTcpPeer>([](const std::string&) { return PeerAction::none(); }, address,
                                                kRm500ResultPort);
      if (peer->listening()) results = std::move(peer);
    }
    if (!results) return;
    // Built after the result server because its handler pushes there, and on the same address
    // because the link is given one IP for both ports. The handler captures this, so a device must
    // stay where it was constructed.
    commands = std::make_unique<FakeTcpPeer>(
        [this](const std::string&) {
          Answer a = script();
          if (a.resultCut > 0) {
            // The result is pushed before the command reply is returned, so the link may find it
            // waiting once it has read the reply.
            results->push(a.result.substr(0, a.resultCut));
            results->push(a.result.substr(a.resultCut), 30);
          } else if (!a.result.empty()) {
            results->push(a.result);
          }
          return a.command;
        },
        results->address());
  }
  bool ready() const { return results && commands && commands->listening(); }
  // Carries the command port alone; the link knows the fixed result port itself.
  VisionLinkParams params(int timeoutMs = kAnswerMs) const {
    VisionLinkParams p;
    p.linkKind = 1;
    p.ip = platform::fromUtf8(platform::ipv4Text(results->address()));
    p.port = commands->port();
    p.timeoutMs = timeoutMs;
    return p;
  }

  // Members are destroyed in reverse order, so commands goes first, while the script and the
  // result server its handler uses still exist. Keep it last.
  Script script;
  std::unique_ptr<FakeTcpPeer> results;
  std::unique_ptr<FakeTcpPeer> commands;
};

}  // namespace

TEST(Rm500Ethernet, CommandAndResultConnections) {
  k7mtest::ScopedAppDirs dirs;
  Rm500Device device([] { return Rm500Device::Answer{PeerAction::reply("%S$**\r"), withCheck("1,12345,-6789")}; });
  ASSERT_TRUE(device.ready());
  CRM500Schedule link;
  ASSERT_TRUE(link.openLink(device.params()));
  EXPECT_TRUE(link.isConnected());
  VisionResult r;
  ASSERT_TRUE(link.request(&r));
  EXPECT_TRUE(r.found);
  ASSERT_EQ(r.points.size(), 1u);
  // Positions travel as whole thousandths: 12345 is read as 12.345 and -6789 as -6.789.
  EXPECT_DOUBLE_EQ(r.points[0].x, 12.345);
  EXPECT_DOUBLE_EQ(r.points[0].y, -6.789);
  EXPECT_EQ(device.commands->requests(), std::vector<std::string>{rm500Command()});
  // A null result is allowed: the request still runs and reports success.
  EXPECT_TRUE(link.request(nullptr));

  // The command reply and the result frame each in two segments 30 ms apart are read whole.
  const std::string frame = withCheck("1,12345,-6789");
  // The cuts fall after "1," and just before the last byte, so neither a first segment with a
  // field in it nor one lacking a single byte may pass for the whole frame.
  for (size_t cut : {size_t{2}, frame.size() - 1}) {
    Rm500Device split([&] {
      return Rm500Device::Answer{PeerAction{{"%S", "$**\r"}, 0, 30, false, false}, frame, cut};
    });
    ASSERT_TRUE(split.ready());
    CRM500Schedule again;
    ASSERT_TRUE(again.openLink(split.params()));
    VisionResult s;
    ASSERT_TRUE(again.request(&s)) << narrow(s.message);
    EXPECT_TRUE(s.found);
    ASSERT_EQ(s.points.size(), 1u);
    EXPECT_DOUBLE_EQ(s.points[0].x, 12.345);
    EXPECT_DOUBLE_EQ(s.points[0].y, -6.789);
  }
}

// Every row gets a new device and link, so a connection dropped by one fault can't affect the next
// row. Code 2 is a wait that ran out, 3 a command reply or result frame that fails its checks, 4 a
// result that passes the check but lacks fields. Time-outs and a closed connection drop the link,
// while a bad answer that did arrive keeps it.
TEST(Rm500Ethernet, FaultyDevices) {
  k7mtest::ScopedAppDirs dirs;
  struct Case {
    Rm500Device::Answer answer;
    int code;
    std::string message;
    bool staysConnected;
    // Rows whose command reply must arrive keep the long limit, also the last one, which then
    // waits it out for the missing result. The silent and the slow device use 150 ms; the slow one
    // answers after 1000 ms, so both look the same to the link.
    int timeoutMs = kAnswerMs;
  };
  const Case cases[] = {
      {{PeerAction::reply(withCheck("%S012")), ""}, 3, "RM500 Trigger Cmd decoder error:Cmd execute error [12]", true},
      {{PeerAction::reply("%S$76\r"), ""}, 3, "RM500 Trigger Cmd decoder error:Checkout fail", true},
      {{PeerAction::reply("%S"), ""}, 3, "RM500 Trigger Cmd decoder error:lenght is enought", true},
      {{PeerAction::closing(), ""}, 3, "RM500 Trigger Cmd decoder error:recive data is null", false},
      {{PeerAction::none(), ""}, 2, "RM500 Trigger Cmd send Error:10060", false, kShortMs},
      {{PeerAction::slow("%S$**\r", kLateMs), ""}, 2, "RM500 Trigger Cmd send Error:10060", false, kShortMs},
      {{PeerAction::reply("%S$**\r"), "1,2,3zz\r"}, 3, "RM500 receive check reslut decode error:Checkout fail", true},
      {{PeerAction::reply("%S$**\r"), withCheck("1,2")}, 4, "RM500 receive data error:lenght is enought", true},
      // Found without a position.
      {{PeerAction::reply("%S$**\r"), withCheck("1,,")}, 4, "RM500 receive data error:lenght is enought", true},
      {{PeerAction::reply("%S$**\r"), ""}, 2, "RM500 receive check reslut error:10060", false},
  };
  for (const Case& c : cases) {
    Rm500Device device([&] { return c.answer; });
    ASSERT_TRUE(device.ready());
    CRM500Schedule link;
    ASSERT_TRUE(link.openLink(device.params(c.timeoutMs)));
    VisionResult r;
    r.found = true;
    EXPECT_FALSE(link.request(&r)) << c.message;
    EXPECT_EQ(r.errorCode, c.code) << c.message;
    // Messages are compared letter for letter, so changing their wording in the link breaks these
    // rows.
    EXPECT_EQ(narrow(r.message), c.message);
    EXPECT_EQ(link.isConnected(), c.staysConnected) << c.message;
  }
}

TEST(Rm500Ethernet, NoDeviceNoLink) {
  k7mtest::ScopedAppDirs dirs;
  uint16_t closedPort = 0;
  {
    // The peer lives just for this block: its port was in use a moment ago and has no listener
    // once the block ends.
    FakeTcpPeer gone([](const std::string&) { return PeerAction::none(); });
    closedPort = gone.port();
  }
  CRM500Schedule link;
  VisionLinkParams p;
  p.linkKind = 1;
  p.ip = L"127.0.0.1";
  p.port = closedPort;
  p.timeoutMs = 100;
  EXPECT_FALSE(link.openLink(p));
  EXPECT_FALSE(link.isConnected());
}

// Opens the link on a pseudo-terminal whose other end the test holds as the device. linkKind keeps
// its default, which selects the serial port.
class Rm500Serial : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(pty_.slave().empty());
    // Has to be written before openLink, which finds the terminal behind port 7 through this
    // entry.
    k7mtest::writeAll(dirs_.exeDir() / "File" / "ComPorts.ini", "[ComPorts]\nCOM7=" + pty_.slave() + "\n");
    VisionLinkParams p;
    p.comPort = 7;
    p.baudIndex = 4;
    // This is how long a request to a silent device takes to fail.
    p.readTotalTimeoutMs = 150;
    ASSERT_TRUE(link_.openLink(p));
    ASSERT_TRUE(link_.isConnected());
  }

  // The link is declared last so that it is destroyed first, before the terminal and the
  // directories it was opened with.
  k7mtest::ScopedAppDirs dirs_;
  k7mtest::Pty pty_;
  CRM500Schedule link_;
};

const std::string kFrame =
    withCrc(bytes({0x01, 0x10, 0x00, 0x00, 0x00, 0x05, 0x0A, 0x00, 0x01, 0x30, 0x39, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}));

TEST_F(Rm500Serial, FrameIsAcknowledgedAndRead) {
  ASSERT_TRUE(pty_.send(kFrame));
  VisionResult r;
  ASSERT_TRUE(link_.request(&r));
  EXPECT_TRUE(r.found);
  ASSERT_EQ(r.points.size(), 1u);
  // The bytes 0x30 0x39 are 12345 and the two after them are 0, so the low word comes first: 12345
  // thousandths. The four 0xFF bytes are -1 as a signed 32-bit number, hence -0.001.
  EXPECT_DOUBLE_EQ(r.points[0].x, 12.345);
  EXPECT_DOUBLE_EQ(r.points[0].y, -0.001);
  // The acknowledgement repeats the frame's first six bytes and adds a CRC of its own, 8 bytes in
  // all.
  EXPECT_EQ(pty_.receive(8), withCrc(bytes({0x01, 0x10, 0x00, 0x00, 0x00, 0x05})));
}

// The cases share one link, so each also shows that the failure before it left the port open and
// no bytes behind. Acknowledgements are not read until the end, where 16 bytes are asked for so
// that a second one of 8 would show up.
TEST_F(Rm500Serial, CorruptShortAndSilentDevices) {
  std::string badCrc = kFrame;
  // One flipped bit in the last CRC byte leaves the length and the data intact.
  badCrc.back() ^= 0x40;
  struct Case {
    std::string sent;
    int code;
    std::string message;
  };
  const Case cases[] = {
      {badCrc, 3, "CRC error"},
      {"\x01\x10\x00", 3, "Frame size error"},
      {"garbage that is no frame", 3, "CRC error"},
      {withCrc(bytes({0x01, 0x10, 0, 0, 0, 2, 4, 0, 1, 0, 0})), 4, "Data item is shortage"},
      {"", 1, "Read Serial-port data fail"},
  };
  for (const Case& c : cases) {
    // With nothing sent, the request runs out its read time-out and gives code 1.
    if (!c.sent.empty()) {
      ASSERT_TRUE(pty_.send(c.sent));
    }
    VisionResult r;
    EXPECT_FALSE(link_.request(&r)) << c.message;
    EXPECT_EQ(r.errorCode, c.code);
    EXPECT_EQ(narrow(r.message), c.message);
  }
  // Only the sound frame with the short data was acknowledged.
  EXPECT_EQ(pty_.receive(16, 200), withCrc(bytes({0x01, 0x10, 0, 0, 0, 2})));
}

// Input that arrives between two requests stays on the port, so a late frame answers the request
// after the one it was meant for.
TEST_F(Rm500Serial, SlowDeviceAndHangUp) {
  VisionResult r;
  EXPECT_FALSE(link_.request(&r));
  EXPECT_EQ(narrow(r.message), "Read Serial-port data fail");
  ASSERT_TRUE(pty_.send(kFrame));  // the device answers after the time-out
  VisionResult next;
  EXPECT_TRUE(link_.request(&next));  // the late frame is read by the next request
  EXPECT_TRUE(next.found);

  // Closing the master hangs up the terminal; the link reports it with the same code as a device
  // that stays silent.
  pty_.closeMaster();
  VisionResult gone;
  EXPECT_FALSE(link_.request(&gone));
  EXPECT_EQ(gone.errorCode, 1);
}

// A link that was never opened counts as serial and shares code 1 with a failed read; the message
// tells the two apart.
TEST(Rm500SerialClosed, PortNotOpen) {
  CRM500Schedule link;
  VisionResult r;
  EXPECT_FALSE(link.isConnected());
  EXPECT_FALSE(link.request(&r));
  EXPECT_EQ(r.errorCode, 1);
  EXPECT_EQ(narrow(r.message), "Serial is not open");
}
