// The vision unit links of kinds 2, 3 and 4 against scripted units on 127.0.0.1, and the frame log.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "modules/vision/VisionFrames.h"
#include "modules/vision/VisionNetSchedule.h"
#include "platform/Text.h"
#include "tests/modules/vision/support/FakePeers.h"
#include "tests/modules/vision/support/FrameBytes.h"
#include "tests/support/Pty.h"
#include "tests/support/TestEnv.h"

using namespace vision;
using vtest::FakeTcpPeer;
using vtest::PeerAction;
using vtest::bytes;

namespace {

// A time-out within which a unit that answers surely does, even on a loaded machine.
constexpr int kAnswerMs = 1000;
// One a silent or late unit runs out; late replies come long after it.
constexpr int kShortMs = 150;
// The fake unit sleeps this long on its own thread, and its destructor joins that thread, so a
// late case lasts the full second even though the link gives up after 150 ms.
constexpr int kLateMs = 1000;

// Parameters for a TCP link to a scripted unit. linkKind must be set because its default selects
// the serial line, which the baud rate test relies on.
VisionLinkParams ethernet(uint16_t port, int timeoutMs = kAnswerMs) {
  VisionLinkParams p;
  p.linkKind = 1;
  p.ip = L"127.0.0.1";
  p.port = port;
  p.timeoutMs = timeoutMs;
  p.retryCount = 1;
  return p;
}

std::string narrow(const std::wstring& text) { return platform::toUtf8(text); }

// The directories are declared before the log, so they are set up before it is built and outlive
// it.
class UnitLinkTest : public ::testing::Test {
 protected:
  // Reads the file from disk, so a test sees only what the log has written out by then.
  std::string frameLogText() { return k7mtest::readAll(CVisionFrameLog::path()); }

  k7mtest::ScopedAppDirs dirs_;
  CVisionFrameLog frameLog_;
};

}  // namespace

TEST_F(UnitLinkTest, EachKindSendsItsRequestAndReadsItsReply) {
  struct Case {
    int kind;
    std::string request;
    std::string reply;
    double x, y;
  };
  // In the kind 3 reply the positions are little-endian 32-bit integers: 39 30 00 00 is 12345 and
  // 24 FA FF FF is -1500. They are expected as 12 and -2, so they count in thousandths and are not
  // cut toward zero, which would give -1. The kind 4 reply starts by echoing its request.
  const Case cases[] = {
      {2, "T1\r", "1,100.25,-3.5\r", 100.25, -3.5},
      {3, bytes({0xFF, 0x55, 0x10, 0x03}),
       bytes({0xFF, 0x55, 0x10, 0x03, 0x01, 0x01, 0x39, 0x30, 0x00, 0x00, 0x24, 0xFA, 0xFF, 0xFF}), 12, -2},
      {4, "T;1;100;", "T;1;100;1;1;1,10.5,20.5,90#", 10.5, 20.5},
  };
  for (const Case& c : cases) {
    FakeTcpPeer unit([&](const std::string&) { return PeerAction::reply(c.reply); });
    CVisionNetSchedule link(c.kind, frameLog_);
    ASSERT_TRUE(link.openLink(ethernet(unit.port())));
    // The reply in two segments 30 ms apart is read whole, without waiting for the time-out.
    for (size_t cut : {size_t{1}, c.reply.size() / 2, c.reply.size() - 1}) {
      // The script is changed while the link stays open, so all exchanges of a kind share one
      // connection. A cut after the first byte, in the middle or before the last byte shows that
      // the link does not decode the first segment on its own.
      unit.setScript([&](const std::string&) {
        return PeerAction{{c.reply.substr(0, cut), c.reply.substr(cut)}, 0, 30, false, false};
      });
      VisionResult split;
      const auto start = std::chrono::steady_clock::now();
      ASSERT_TRUE(link.request(&split)) << c.kind << " cut at " << cut;
      // Half the time-out is far more than the 30 ms gap. Staying under it shows that the link
      // finds the end of a reply in its bytes and does not wait for silence.
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kAnswerMs / 2)) << c.kind;
      ASSERT_EQ(split.points.size(), 1u) << c.kind << " cut at " << cut;
      EXPECT_DOUBLE_EQ(split.points[0].x, c.x) << c.kind << " cut at " << cut;
      EXPECT_DOUBLE_EQ(split.points[0].y, c.y) << c.kind << " cut at " << cut;
    }
    unit.setScript([&](const std::string&) { return PeerAction::reply(c.reply); });
    EXPECT_TRUE(link.isConnected());
    VisionResult r;
    r.errorCode = 42;
    r.message = L"kept";
    ASSERT_TRUE(link.request(&r)) << c.kind;
    EXPECT_TRUE(r.found);
    ASSERT_EQ(r.points.size(), 1u);
    EXPECT_DOUBLE_EQ(r.points[0].x, c.x);
    EXPECT_DOUBLE_EQ(r.points[0].y, c.y);
    EXPECT_EQ(r.errorCode, 42);  // success leaves the caller's code and message
    EXPECT_EQ(r.message, L"kept");
    // Three split exchanges and one whole one make four requests, so the link sent nothing twice
    // and nothing extra.
    EXPECT_EQ(unit.requests(), std::vector<std::string>(4, c.request));
  }
}

TEST_F(UnitLinkTest, GarbledShortSlowAndClosingUnits) {
  struct Case {
    int kind;
    PeerAction action;
    int code;
    std::string message;
    bool logged;
    int timeoutMs = kAnswerMs;
  };
  // Code 7 means bytes were judged and refused; code 6 means the exchange itself failed, here by
  // time-out. A unit that closes without sending counts as an empty reply, so it gives 7 and is
  // logged. A reply that never becomes whole, such as FF 55 alone, is decoded as it stands once
  // the wait ends.
  const Case cases[] = {
      {2, PeerAction::reply("0,0,0\r"), 7, "Vision module decode error:Failed find feature", true},
      {2, PeerAction::reply("zz\r"), 7, "Vision module decode error:Failed find feature", true},
      // Found without a position: no feature.
      {2, PeerAction::reply("1\r"), 7, "Vision module decode error:Frame data length error", true},
      {2, PeerAction::reply("1,ERR,ERR\r"), 7, "Vision module decode error:Frame data length error", true},
      {4, PeerAction::reply("T;1;100;1;1;1,,,#"), 7, "Vision module decode error:Frame data length error", true},
      {3, PeerAction::reply(bytes({0xFF, 0x55})), 7, "Vision module decode error:Frame data length error", true},
      {3, PeerAction::reply(bytes({0xFF, 0x55, 0x10, 0x04, 0x01})), 7, "Vision module decode error:Command error", true},
      {3, PeerAction::reply(bytes({0x00, 0x55, 0x10, 0x03, 0x01})), 7, "Vision module decode error:Frame identifier error", true},
      {4, PeerAction::reply("T;1;100;0;"), 7, "Vision module decode error:Failed find feature", true},
      {4, PeerAction::reply("T;1;1"), 7, "Vision module decode error:Frame data length error", true},
      {4, PeerAction::closing(), 7, "Vision module decode error:Frame data length error", true},
      {2, PeerAction::slow("1,1,1", kLateMs), 6, "Vision module Net Core Error Code:10060", false, kShortMs},
      {3, PeerAction::none(), 6, "Vision module Net Core Error Code:10060", false, kShortMs},
  };
  for (const Case& c : cases) {
    // The log is closed before its file is removed, because an open handle would go on writing to
    // the deleted file. Each row then judges logging by its own exchange.
    frameLog_.close();
    std::filesystem::remove(CVisionFrameLog::path());
    FakeTcpPeer unit([&](const std::string&) { return c.action; });
    CVisionNetSchedule link(c.kind, frameLog_);
    ASSERT_TRUE(link.openLink(ethernet(unit.port(), c.timeoutMs)));
    VisionResult r;
    // Preset to true so that the check below can see it being cleared.
    r.found = true;
    EXPECT_FALSE(link.request(&r)) << c.message;
    EXPECT_EQ(r.errorCode, c.code) << c.message;
    EXPECT_EQ(narrow(r.message), c.message);
    // Kinds 2 and 4 clear found when they refuse a reply. Nothing is checked for kind 3 or for a
    // failed exchange, so callers should go by the return value.
    if (c.kind != 3 && c.code == 7) {
      EXPECT_FALSE(r.found);
    }
    EXPECT_EQ(!frameLogText().empty(), c.logged) << c.message;
    // A failed exchange takes the link down; a bad reply does not.
    EXPECT_EQ(link.isConnected(), c.code == 7) << c.message;
  }
}

TEST_F(UnitLinkTest, LinkStaysDownAfterAFailedExchangeUntilOpenedAgain) {
  // Atomic because the test thread sets it while the unit's thread reads it.
  std::atomic<bool> answer{false};
  FakeTcpPeer unit([&](const std::string&) { return answer ? PeerAction::reply("1,5,6\r") : PeerAction::none(); });
  CVisionNetSchedule link(2, frameLog_);
  ASSERT_TRUE(link.openLink(ethernet(unit.port())));
  VisionResult r;
  EXPECT_FALSE(link.request(&r));
  EXPECT_EQ(r.errorCode, 6);
  answer = true;
  // The unit would answer now, but the link is down, so the request fails at once and leaves the
  // result as it was, with its code and points. The caller has to reopen the link.
  VisionResult untouched;
  untouched.errorCode = 3;
  untouched.points.resize(2);
  EXPECT_FALSE(link.request(&untouched));
  EXPECT_EQ(untouched.errorCode, 3);
  EXPECT_EQ(untouched.points.size(), 2u);
  // open() takes no parameters and reuses those given to openLink.
  ASSERT_TRUE(link.open());
  VisionResult again;
  EXPECT_TRUE(link.request(&again));
  EXPECT_TRUE(again.found);
}

TEST_F(UnitLinkTest, LinkThatIsNotEthernetFailsItsRequests) {
  CVisionNetSchedule link(2, frameLog_);
  VisionLinkParams none;
  none.linkKind = 7;  // no transport: opens and counts as connected
  ASSERT_TRUE(link.openLink(none));
  EXPECT_TRUE(link.isConnected());
  // A null result gives true even on this link, where a request with a real result fails.
  EXPECT_TRUE(link.request(nullptr));
  VisionResult r;
  r.points.resize(1);
  EXPECT_FALSE(link.request(&r));
  EXPECT_EQ(r.errorCode, 6);
  EXPECT_EQ(narrow(r.message), "Vision module Net Core Error Code:-2");
  // A failed exchange sets the code and message but keeps the points from before, so they may be
  // stale.
  EXPECT_EQ(r.points.size(), 1u);
}

TEST_F(UnitLinkTest, SerialLinkOpensOnlyWithAKnownBaudRate) {
  k7mtest::Pty pty;
  ASSERT_FALSE(pty.slave().empty());
  // Maps COM3 to the pseudo-terminal, so the serial path runs without a real port.
  k7mtest::writeAll(dirs_.exeDir() / "File" / "ComPorts.ini", "[ComPorts]\nCOM3=" + pty.slave() + "\n");
  CVisionNetSchedule link(2, frameLog_);
  VisionLinkParams serial;
  serial.comPort = 3;
  // The field is an index into a list of rates and not a rate, so 9600 is as invalid as -1 or 5,
  // while 4 is accepted.
  for (int index : {-1, 5, 9600}) {
    serial.baudIndex = index;
    EXPECT_FALSE(link.openLink(serial)) << index;
    EXPECT_FALSE(link.isConnected());
  }
  serial.baudIndex = 4;
  EXPECT_TRUE(link.openLink(serial));
  EXPECT_TRUE(link.isConnected());
  // A failed reopening also takes down the link that was open before.
  serial.comPort = 0;
  EXPECT_FALSE(link.openLink(serial));
  EXPECT_FALSE(link.isConnected());
}

TEST_F(UnitLinkTest, FrameLogKeepsTheFirst340BytesAndRotates) {
  // 400 bytes are sent, 60 more than the log keeps. They do not start with the binary identifier,
  // so the request fails, but the frame is logged all the same.
  FakeTcpPeer unit([](const std::string&) { return PeerAction::reply(std::string(400, '\xAB')); });
  CVisionNetSchedule link(3, frameLog_);
  ASSERT_TRUE(link.openLink(ethernet(unit.port())));
  VisionResult r;
  EXPECT_FALSE(link.request(&r));
  std::string expected;
  // Each byte takes three characters, so a full line is 1020 characters and a line feed.
  for (int i = 0; i < 340; ++i) expected += "ab ";
  EXPECT_EQ(frameLogText(), expected + "\n");

  // A full log moves aside (one old copy) before the next line.
  frameLog_.close();
  // The file is filled to exactly the limit, so the very next line has to move it aside.
  k7mtest::writeAll(CVisionFrameLog::path(), std::string(CVisionFrameLog::kMaxBytes, 'x'));
  // An old copy is already there. The size check at the end shows that the full log replaced it,
  // since "older" is only five bytes.
  k7mtest::writeAll(std::filesystem::path(CVisionFrameLog::path()).concat(".1"), "older");
  frameLog_.open();
  EXPECT_FALSE(link.request(&r));
  EXPECT_EQ(frameLogText(), expected + "\n");
  EXPECT_EQ(std::filesystem::file_size(std::filesystem::path(CVisionFrameLog::path()).concat(".1")),
            static_cast<std::uintmax_t>(CVisionFrameLog::kMaxBytes));
}
