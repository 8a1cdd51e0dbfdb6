// The Ethernet link of the vision module against scripted peers on 127.0.0.1.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "modules/vision/EnthNetServ.h"
#include "tests/modules/vision/support/FakePeers.h"
#include "tests/support/TestEnv.h"

using vision::CEnthNetServ;
using vtest::FakeTcpPeer;
using vtest::PeerAction;

namespace {

using Clock = std::chrono::steady_clock;

long msSince(Clock::time_point t) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// Polls until the condition holds; false after a minute (a loaded machine).
bool waitFor(const std::function<bool()>& condition) {
  const auto until = Clock::now() + std::chrono::seconds(60);
  while (!condition()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A time-out within which a peer that answers surely does, even on a loaded machine. Where a
// test also needs it to run out, the test waits it out once.
constexpr int kAnswerMs = 1000;

std::string joined(const std::vector<std::string>& parts) {
  std::string s;
  for (const auto& p : parts) s += p;
  return s;
}

class EnthNetServTest : public ::testing::Test {
 protected:
  void open(FakeTcpPeer& peer, int timeoutMs, int attempts) {
    ASSERT_TRUE(peer.listening());
    link_.setParams(L"127.0.0.1", peer.port(), timeoutMs, attempts, CEnthNetServ::kTcp);
    ASSERT_TRUE(link_.connect());
  }

  k7mtest::ScopedAppDirs dirs_;
  CEnthNetServ link_;
};

}  // namespace

TEST_F(EnthNetServTest, ExchangesOneRequestForOneReply) {
  FakeTcpPeer peer([](const std::string& r) { return PeerAction::reply("re:" + r); });
  open(peer, kAnswerMs, 2);
  EXPECT_TRUE(link_.isUp());
  EXPECT_FALSE(link_.isBound());  // a loopback peer never binds to the camera card
  std::string reply;
  EXPECT_EQ(link_.exchange(reply, "T1\r"), 0);
  EXPECT_EQ(reply, "re:T1\r");
  EXPECT_EQ(peer.requests().size(), 1u);
}

TEST_F(EnthNetServTest, SilentPeerCostsAttemptsTimesTimeout) {
  FakeTcpPeer peer([](const std::string&) { return PeerAction::none(); });
  open(peer, 100, 3);
  std::string reply;
  const auto start = Clock::now();
  EXPECT_EQ(link_.exchange(reply, "T1\r"), platform::kSockTimedOut);
  EXPECT_GE(msSince(start), 300);  // each attempt waited its time-out
  EXPECT_TRUE(reply.empty());
  // Every attempt sent the request again.
  EXPECT_TRUE(waitFor([&] { return joined(peer.requests()).size() >= 9; }));
  EXPECT_EQ(joined(peer.requests()), "T1\rT1\rT1\r");
}

TEST_F(EnthNetServTest, LaterAttemptThatSucceedsGivesZero) {
  // The peer ignores the first request only. Counted by requests, not reads: a peer thread that
  // falls behind reads both sends at once, and that read must be answered.
  std::atomic<int> calls{0};
  FakeTcpPeer peer([&](const std::string& bytes) {
    calls += static_cast<int>(std::count(bytes.begin(), bytes.end(), '\r'));
    return calls == 1 ? PeerAction::none() : PeerAction::reply("ok");
  });
  // The first attempt waits out its time-out; the second needs it long enough for the peer to
  // answer on a loaded machine.
  open(peer, kAnswerMs, 2);
  std::string reply;
  EXPECT_EQ(link_.exchange(reply, "T1\r"), 0);
  EXPECT_EQ(reply, "ok");
}

TEST_F(EnthNetServTest, LateReplyOfAnEarlierRequestIsDropped) {
  std::atomic<int> calls{0};
  FakeTcpPeer peer([&](const std::string& bytes) {
    calls += static_cast<int>(bytes.size());  // one byte a request
    return calls == 1 ? PeerAction::none() : PeerAction::reply("fresh");
  });
  open(peer, kAnswerMs, 1);
  std::string reply;
  EXPECT_EQ(link_.exchange(reply, "a"), platform::kSockTimedOut);
  peer.push("stale");  // the first request's reply, after its time-out
  ASSERT_TRUE(waitFor([&] { return peer.sent() == 1; }));
  EXPECT_EQ(link_.exchange(reply, "b"), 0);
  EXPECT_EQ(reply, "fresh");
}

TEST_F(EnthNetServTest, ClosingPeerGivesAnEmptyReply) {
  FakeTcpPeer peer([](const std::string&) { return PeerAction::closing(); });
  open(peer, kAnswerMs, 1);
  std::string reply = "old";
  EXPECT_EQ(link_.exchange(reply, "T1\r"), 0);
  EXPECT_TRUE(reply.empty());
}

TEST_F(EnthNetServTest, LongRequestGrowsTheBuffers) {
  const std::string request(9000, 'x');
  FakeTcpPeer peer([](const std::string&) { return PeerAction::reply("done"); }, platform::loopbackAddress(), 0,
                   [&](const std::string& bytes) { return bytes.size() >= request.size(); });
  open(peer, kAnswerMs, 1);
  std::string reply;
  EXPECT_EQ(link_.exchange(reply, request), 0);
  EXPECT_EQ(reply, "done");
  EXPECT_EQ(link_.bufferSize(), 9100u);
  EXPECT_EQ(peer.requests(), std::vector<std::string>{request});
}

TEST_F(EnthNetServTest, NoAttemptsSendsNothing) {
  FakeTcpPeer peer([](const std::string&) { return PeerAction::reply("x"); });
  open(peer, 100, 0);
  std::string reply;
  EXPECT_EQ(link_.exchange(reply, "T1\r"), 0);
  EXPECT_TRUE(reply.empty());
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_TRUE(peer.requests().empty());
}

TEST_F(EnthNetServTest, LinkThatIsDownOrCannotOpenRefusesAtOnce) {
  FakeTcpPeer peer([](const std::string&) { return PeerAction::reply("x"); });
  open(peer, 100, 1);
  link_.setDown();
  std::string reply;
  EXPECT_EQ(link_.exchange(reply, "T1\r"), -2);
  EXPECT_EQ(link_.receive(reply), -2);

  // Nobody listens on the port, and ports outside 1..65535 cannot be used.
  uint16_t closedPort = 0;
  {
    FakeTcpPeer gone([](const std::string&) { return PeerAction::none(); });
    closedPort = gone.port();
  }
  CEnthNetServ other;
  for (int port : {static_cast<int>(closedPort), 0, 70000}) {
    other.setParams(L"127.0.0.1", port, 100, 1, CEnthNetServ::kTcp);
    EXPECT_FALSE(other.connect());
    EXPECT_EQ(other.exchange(reply, "x"), -2);
  }
  other.setParams(L"not an address", 80, 100, 1, CEnthNetServ::kTcp);
  EXPECT_FALSE(other.connect());
}

TEST_F(EnthNetServTest, ReceiveOnlyTakesWhatThePeerSends) {
  FakeTcpPeer peer([](const std::string&) { return PeerAction::none(); });
  open(peer, kAnswerMs, 2);
  peer.push("pushed");
  std::string reply;
  EXPECT_EQ(link_.receive(reply), 0);
  EXPECT_EQ(reply, "pushed");
  link_.setParams(L"127.0.0.1", peer.port(), 100, 2, CEnthNetServ::kTcp);  // takes effect at once
  const auto start = Clock::now();
  EXPECT_EQ(link_.receive(reply), platform::kSockTimedOut);
  EXPECT_GE(msSince(start), 180);  // two attempts of 100 ms
}

TEST_F(EnthNetServTest, ReplyIsReadUntilWholeWithinTheTimeout) {
  auto lineEnded = [](std::string_view bytes) { return bytes.find('\r') != std::string_view::npos; };
  std::atomic<bool> ended{true};
  FakeTcpPeer peer([&](const std::string&) {
    return ended ? PeerAction{{"1,100.25", ",-3.5\r"}, 0, 30, false, false}
                 : PeerAction{{"1,100.25"}, 0, 0, false, false};
  });
  open(peer, kAnswerMs, 1);
  std::string reply;
  EXPECT_EQ(link_.exchange(reply, "T1\r", lineEnded), 0);
  EXPECT_EQ(reply, "1,100.25,-3.5\r");
  // Never whole: what came within the time-out is the reply.
  ended = false;
  auto start = Clock::now();
  EXPECT_EQ(link_.exchange(reply, "T1\r", lineEnded), 0);
  EXPECT_EQ(reply, "1,100.25");
  EXPECT_GE(msSince(start), kAnswerMs - 20);
  // Receiving only: pushed in two segments.
  peer.push("1,2");
  peer.push(",3\r", 30);
  EXPECT_EQ(link_.receive(reply, lineEnded), 0);
  EXPECT_EQ(reply, "1,2,3\r");
  // Without a rule one receive is the reply: no waiting for more. (A second segment could come
  // before a starved reader reads at all, so the peer sends only one.)
  start = Clock::now();
  EXPECT_EQ(link_.exchange(reply, "T1\r"), 0);
  EXPECT_EQ(reply, "1,100.25");
  EXPECT_LT(msSince(start), kAnswerMs / 2);
}

TEST_F(EnthNetServTest, UdpLinkTalksToItsPeerOnly) {
  platform::SocketHandle server(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = platform::loopbackAddress();
  ASSERT_EQ(::bind(server.fd(), reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  socklen_t len = sizeof sa;
  ASSERT_EQ(::getsockname(server.fd(), reinterpret_cast<sockaddr*>(&sa), &len), 0);
  std::thread echo([&] {
    char buf[256];
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    if (platform::waitReadable(server.fd(), 2000) != 1) return;
    const ssize_t n = ::recvfrom(server.fd(), buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (n > 0) ::sendto(server.fd(), buf, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&from), fromLen);
  });
  link_.setParams(L"127.0.0.1", ntohs(sa.sin_port), 1000, 1, CEnthNetServ::kUdp);
  ASSERT_TRUE(link_.connect());
  std::string reply;
  EXPECT_EQ(link_.exchange(reply, "udp"), 0);
  EXPECT_EQ(reply, "udp");
  echo.join();
}

TEST_F(EnthNetServTest, CameraCardSettingsComeFromIpAddIni) {
  EXPECT_EQ(link_.cardAddress(), "192.168.0.10");
  EXPECT_EQ(link_.cardMask(), "255.255.255.0");
  k7mtest::writeAll(dirs_.exeDir() / "File" / "ipAdd.ini",
                    "[NetParam]\nLinkCameraNetCardIP=10.1.2.3\nLinkCameraNetCardMask=255.255.0.0\n");
  CEnthNetServ configured;
  EXPECT_EQ(configured.cardAddress(), "10.1.2.3");
  EXPECT_EQ(configured.cardMask(), "255.255.0.0");
}
