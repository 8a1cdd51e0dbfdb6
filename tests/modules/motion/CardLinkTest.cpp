// The card link against the virtual card on 127.0.0.1, directly and through a fault-injecting
// proxy (TCP and UDP): retries, time-outs, reassembly, stale replies, debug log.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <thread>

#include "modules/motion/HalAPI/CardCommands.h"
#include "modules/motion/HalAPI/TorvHalAPI.h"
#include "platform/Paths.h"
#include "tests/modules/motion/support/CardClient.h"
#include "tests/modules/motion/support/FaultProxy.h"
#include "tests/support/TestEnv.h"

namespace {

using cardtest::cmd;
using cardtest::Fault;
using cardtest::FaultProxy;
using Clock = std::chrono::steady_clock;
using namespace CardCmd;

int64_t msSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

class CardLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings("MainCardSendInterval=20\n");
    ASSERT_TRUE(card_.start(1));
  }
  void settings(const std::string& lines) {
    k7mtest::writeAll(dirs_.exeDir() / "File" / "ipAdd.ini", "[NetParam]\n" + lines);
  }
  std::unique_ptr<CTorvHalAPI> makeLink() { return std::unique_ptr<CTorvHalAPI>(CTorvHalAPI::create()); }
  // A link over TCP to the given port of 127.0.0.1.
  std::unique_ptr<CTorvHalAPI> linkTo(uint16_t port, int timeoutMs = 200, int access = CTorvHalAPI::kTcp) {
    auto link = makeLink();
    EXPECT_TRUE(link->open(platform::loopbackAddress(), port, timeoutMs, access));
    return link;
  }
  std::string logText() {
    return k7mtest::readAll(dirs_.exeDir() / "Log" / (platform::localDateTextA() + "_Core.log"));
  }

  k7mtest::ScopedAppDirs dirs_;
  CVCardK7 card_{VCardOptions{0, true}};
};

TEST_F(CardLinkTest, VirtualCardModeRunsItsOwnCard) {
  auto link = makeLink();
  link->setCardMode(true, 3);
  link->setVirtualCardOptions(VCardOptions{0, true});
  ASSERT_TRUE(link->open(0, 0, 500, CTorvHalAPI::kUdp));
  EXPECT_EQ(link->accessType(), CTorvHalAPI::kTcp);
  CVCardK7* vcard = link->virtualCardObject();
  ASSERT_NE(vcard, nullptr);

  CardWords reply;
  ASSERT_EQ(link->readReg(cmd(ReadResourceInfo.code), reply, 0), 0);
  EXPECT_EQ(reply.at(2), 6u) << "started with the card type";
  // A short job through the FIFO moves the position the status reports.
  CardWords fill{FillFifo.code};
  for (int i = 0; i < 20; ++i) fill.insert(fill.end(), {0, 5u << 16, 0, 0});
  fill.insert(fill.end(), {static_cast<uint32_t>(-3), 0, 0, 0});
  ASSERT_EQ(link->writeReg(fill, reply, 0), 0);
  EXPECT_EQ(reply, (CardWords{6, 0, 4096 - 21}));
  ASSERT_EQ(link->writeReg(cmd(StartFifo.code, {kFifoStart}), reply, 0), 0);
  ASSERT_EQ(link->writeReg(cmd(WriteMutiDOValue.code, {1, 1}), reply, 0), 0);
  vcard->tick(3);
  ASSERT_EQ(link->readReg(cmd(ReadGeneralStatus2.code), reply, 0), 0);
  EXPECT_EQ(reply.at(5), 100u);
  EXPECT_EQ(reply.at(2), 0u) << "job ended";

  // Opening again replaces the card: a fresh one.
  ASSERT_TRUE(link->open(0, 0, 500, CTorvHalAPI::kTcp));
  ASSERT_EQ(link->readReg(cmd(ReadGeneralStatus2.code), reply, 0), 0);
  EXPECT_EQ(reply.at(5), 0u);
  EXPECT_EQ(reply.at(26), 0u);
}

TEST_F(CardLinkTest, VirtualCardPortIs10004UnlessItsOptionsGiveAnother) {
  // The default is only read here: binding port 10004 would collide with other runs on the host.
  EXPECT_EQ(makeLink()->virtualCardOptions().port, 10004);
  EXPECT_FALSE(makeLink()->virtualCardOptions().manualTick);
  // With a free port of its options (its timer running), the card answers there.
  auto link = makeLink();
  link->setCardMode(true, 1);
  link->setVirtualCardOptions(VCardOptions{0, false});
  ASSERT_TRUE(link->open(0, 0, 500, CTorvHalAPI::kTcp));
  EXPECT_NE(link->virtualCardObject()->port(), 0);
  CardWords reply;
  EXPECT_EQ(link->readReg(cmd(ReadCardBasicInfo.code), reply, 0), 0);
  EXPECT_EQ(reply, (CardWords{0, 9999, 1, 0, 0}));
}

TEST_F(CardLinkTest, VirtualCardTakesAFreePortWhenAnotherProgramHoldsItsOwn) {
  // Another program listens on the card's port (here a virtual card of type 1, four axes).
  auto link = makeLink();
  link->setCardMode(true, 3);
  link->setVirtualCardOptions(VCardOptions{card_.port(), true});
  ASSERT_TRUE(link->open(0, 0, 500, CTorvHalAPI::kTcp));
  CVCardK7* own = link->virtualCardObject();
  ASSERT_NE(own, nullptr);
  EXPECT_NE(own->port(), card_.port());
  EXPECT_NE(own->port(), 0);
  // The link talks to its own card (type 3, six axes), not to the other program.
  CardWords reply;
  ASSERT_EQ(link->readReg(cmd(ReadResourceInfo.code), reply, 0), 0);
  EXPECT_EQ(reply.at(2), 6u);
}

TEST_F(CardLinkTest, EveryTransferCarriesTheNextSequenceNumber) {
  FaultProxy proxy(card_.port());
  auto link = linkTo(proxy.port());
  CardWords reply;
  for (int i = 0; i < 5; ++i) ASSERT_EQ(link->readReg(cmd(ReadCardBasicInfo.code), reply, 0), 0);
  // Reopening keeps counting.
  ASSERT_TRUE(link->open(platform::loopbackAddress(), proxy.port(), 200, CTorvHalAPI::kTcp));
  ASSERT_EQ(link->readReg(cmd(ReadCardBasicInfo.code), reply, 0), 0);
  const auto seq = proxy.sequences();
  ASSERT_EQ(seq.size(), 6u);
  for (std::size_t i = 0; i < seq.size(); ++i) EXPECT_EQ(seq[i], static_cast<uint32_t>(i));
}

TEST_F(CardLinkTest, FaultsFollowTheRetryRules) {
  // 2 sends, 3 receives per send, 20 ms between sends. A 200 ms time-out where a case is about
  // running out of it; elsewhere one long enough for every answer to come in time on a loaded
  // machine (a late answer would add a resend).
  constexpr int kShort = 200;
  constexpr int kLong = 2000;
  struct Case {
    const char* name;
    std::vector<Fault> script;
    int result;
    int requests;
    int timeoutMs = kLong;
  };
  const std::vector<uint8_t> oversize = {0xFF, 0x07, 0xFE, 0xCA, 0, 0, 0, 0, 0, 0, 0, 0};
  const std::vector<uint8_t> shortHeader = {0x00, 0x00, 0xFE, 0xCA, 0, 0, 0, 0, 0, 0, 0};
  const Case table[] = {
      {"no fault", {}, 0, 1},
      {"every request dropped", {{Fault::Drop}, {Fault::Drop}}, platform::kSockTimedOut, 2, kShort},
      {"first request dropped", {{Fault::Drop}}, 0, 2, kShort},
      {"reply within the time-out", {{Fault::Delay, 100}}, 0, 1, kShort},
      {"reply within the second receive", {{Fault::Delay, 300}}, 0, 1, kShort},
      {"reply after every receive of the first send", {{Fault::HoldForResend}}, 0, 2, kShort},
      {"reply in three pieces", {{Fault::Split, 40, 3}}, 0, 1},
      {"reply byte by byte", {{Fault::Split, 5, 40}}, 0, 1},
      {"stale reply first", {{Fault::StaleFirst}}, 0, 1},
      {"stale reply, then the right one later", {{Fault::StaleFirst, 100}}, 0, 1},
      {"bad frame mark", {{Fault::Garbage}}, -23, 1},
      {"length beyond any frame", {{Fault::Raw, 0, 1, oversize}}, -27, 1},
      {"short header, then a good reply to the resend", {{Fault::Raw, 0, 1, shortHeader}}, 0, 2, kShort},
      {"connection closed", {{Fault::Close}}, -22, 1},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    FaultProxy proxy(card_.port());
    proxy.script(c.script);
    auto link = linkTo(proxy.port(), c.timeoutMs);
    CardWords reply;
    const int result = link->readReg(cmd(ReadCardBasicInfo.code), reply, 0);
    EXPECT_EQ(result, c.result);
    if (result == 0) {
      EXPECT_EQ(reply, (CardWords{0, 9999, 1, 0, 0}));
    }
    auto seq = proxy.sequences();
    for (uint32_t s : seq) EXPECT_EQ(s, seq.front()) << "a resend repeats the frame";
    if (c.script.empty() || c.script.front().kind != Fault::Close) {
      // The next transfer is not confused by anything left over.
      EXPECT_EQ(link->readReg(cmd(ReadResourceInfo.code), reply, 0), 0);
      EXPECT_EQ(reply.size(), 13u);
      seq = proxy.sequences();
      ASSERT_FALSE(seq.empty());
      EXPECT_NE(seq.back(), seq.front());
      seq.pop_back();
    }
    EXPECT_EQ(static_cast<int>(seq.size()), c.requests) << "requests of the transfer";
  }
}

TEST_F(CardLinkTest, AFrameResentAfterALateReplyRunsOnce) {
  // The card answers the first FillFifo frame after every receive attempt timed out: the link
  // sends it again and takes the late reply; the card answers the resend without running it.
  FaultProxy proxy(card_.port());
  proxy.script({{Fault::HoldForResend}});
  auto link = linkTo(proxy.port());
  CardWords fill{FillFifo.code};
  for (int i = 0; i < 3; ++i) fill.insert(fill.end(), {0, 1u << 16, 0, 0});
  CardWords reply;
  ASSERT_EQ(link->writeReg(fill, reply, 0), 0);
  EXPECT_EQ(reply, (CardWords{FillFifo.code, 0, 4093}));
  // The proxy answers the resend after it has sent the late reply.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (proxy.sequences().size() < 2 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const auto seq = proxy.sequences();
  ASSERT_EQ(seq.size(), 2u);
  EXPECT_EQ(seq[0], seq[1]);
  // The next transfer skips the reply to the resend and reads its own.
  ASSERT_EQ(link->writeReg(cmd(GetFreeFifoSize.code), reply, 0), 0);
  EXPECT_EQ(reply, (CardWords{FillFifo.code, 0, 4093})) << "three entries, not six";
}

TEST_F(CardLinkTest, TimeOutsAreBoundedAndAClosedLinkFailsAtOnce) {
  FaultProxy proxy(card_.port());
  proxy.script({{Fault::Drop}, {Fault::Drop}});
  auto link = linkTo(proxy.port(), 100);
  CardWords reply;
  auto start = Clock::now();
  EXPECT_EQ(link->readReg(cmd(ReadCardBasicInfo.code), reply, 0), platform::kSockTimedOut);
  // 2 sends x 3 receives x 100 ms + 20 ms between: never much longer.
  EXPECT_LT(msSince(start), 3000);

  proxy.script({{Fault::Close}});
  start = Clock::now();
  EXPECT_EQ(link->readReg(cmd(ReadCardBasicInfo.code), reply, 0), -22);
  EXPECT_LT(msSince(start), 1000) << "no resend after the peer closed";
  // The dead link keeps failing without a signal or a hang.
  const int again = link->readReg(cmd(ReadCardBasicInfo.code), reply, 0);
  EXPECT_TRUE(again == -22 || again == platform::kSockConnReset) << again;
}

TEST_F(CardLinkTest, UdpLinkHearsOnlyTheCard) {
  FaultProxy proxy(card_.port(), FaultProxy::Front::Udp);
  auto link = linkTo(proxy.port(), 200, CTorvHalAPI::kUdp);
  CardWords reply;
  ASSERT_EQ(link->readReg(cmd(ReadCardBasicInfo.code), reply, 0), 0);
  EXPECT_EQ(reply, (CardWords{0, 9999, 1, 0, 0}));

  // The first request of the next transfer goes unanswered; meanwhile a stranger sends a
  // well-formed reply with the right sequence number. It is never taken.
  proxy.script({{Fault::Drop}});
  std::thread stranger([&] {
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (proxy.requests() < 2 && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    proxy.sendFromStranger(cardtest::encodeFrame({0, 1234, 0, 0, 0}, proxy.sequences().back()));
  });
  ASSERT_EQ(link->readReg(cmd(ReadCardBasicInfo.code), reply, 0), 0);
  stranger.join();
  EXPECT_EQ(reply, (CardWords{0, 9999, 1, 0, 0}));
  EXPECT_EQ(proxy.requests(), 3);

  for (auto fault : {Fault{Fault::StaleFirst}, Fault{Fault::Delay, 300}}) {
    proxy.script({fault});
    EXPECT_EQ(link->readReg(cmd(ReadCardBasicInfo.code), reply, 0), 0);
    EXPECT_EQ(reply.size(), 5u);
  }
  proxy.script({{Fault::Garbage}});
  EXPECT_EQ(link->readReg(cmd(ReadCardBasicInfo.code), reply, 0), -23);
}

TEST_F(CardLinkTest, RefusedTransfersSendNothingAndFreeTheLock) {
  FaultProxy proxy(card_.port());
  auto link = linkTo(proxy.port());
  CardWords reply;
  EXPECT_EQ(link->readReg({}, reply, 0), -21);
  EXPECT_EQ(link->readReg(cmd(ReadCardBasicInfo.code), reply, 1), -2);
  CardWords tooLong(1 + kCardMaxDataWords + 1, 0);
  tooLong[0] = FillFifo.code;
  EXPECT_EQ(link->writeReg(tooLong, reply, 0), -25);
  bool free = false;
  std::thread other([&] {
    free = cardLinkLock().try_lock();
    if (free) cardLinkLock().unlock();
  });
  other.join();
  EXPECT_TRUE(free);
  EXPECT_EQ(proxy.requests(), 0);
  // A FIFO frame of exactly 124 entries goes through.
  CardWords fill(1 + 124 * 4, 0);
  fill[0] = FillFifo.code;
  EXPECT_EQ(link->writeReg(fill, reply, 0), 0);
  EXPECT_EQ(reply, (CardWords{6, 0, 4096 - 124}));
}

TEST_F(CardLinkTest, FirmwareWritesGetTheLongerReceiveBudget) {
  auto link = linkTo(card_.port(), 2000);
  EXPECT_EQ(link->receiveBudget(WriteUpdateData.code, true), 2);
  EXPECT_EQ(link->receiveBudget(WriteUpdateData.code, false), 3);
  EXPECT_EQ(link->receiveBudget(WriteMutiDOValue.code, true), 3);
  ASSERT_TRUE(link->open(platform::loopbackAddress(), card_.port(), 500, CTorvHalAPI::kTcp));
  EXPECT_EQ(link->receiveBudget(WriteStartUpdateCmd.code, true), 8);
  ASSERT_TRUE(link->open(platform::loopbackAddress(), card_.port(), 50, CTorvHalAPI::kTcp));
  EXPECT_EQ(link->firmwareDivisor(), 100);
  EXPECT_EQ(link->receiveBudget(WriteUpdateData.code, true), 40);
  ASSERT_TRUE(link->open(platform::loopbackAddress(), card_.port(), 9000, CTorvHalAPI::kTcp));
  EXPECT_EQ(link->receiveBudget(WriteUpdateData.code, true), 1) << "at least one receive";

  CardWords chunk(1 + 960, 0xA5);
  chunk[0] = WriteUpdateData.code;
  CardWords reply;
  EXPECT_EQ(link->writeReg(chunk, reply, 0), 0);
  EXPECT_EQ(reply, (CardWords{WriteUpdateData.code, 0}));
}

TEST_F(CardLinkTest, SettingsAndOpenFailures) {
  settings(
      "MainCardMaxSendTime=0\nMainCardMaxRecvTime=5\nMainCardSendInterval=7\n"
      "LinkMainCardNetCardIP=127.0.0.1\nLinkMainCardNetCardMask=255.0.0.0.0000000000000\n");
  auto link = makeLink();
  EXPECT_EQ(link->sendAttempts(), 1) << "at least one send";
  EXPECT_EQ(link->receiveAttempts(), 5);
  EXPECT_EQ(link->sendIntervalMs(), 7);
  EXPECT_EQ(link->localAddressText(), "127.0.0.1");
  EXPECT_EQ(link->localMaskText().size(), 19u);

  EXPECT_FALSE(link->open(platform::loopbackAddress(), card_.port(), 200, 2)) << "neither TCP nor UDP";
  EXPECT_FALSE(link->open(platform::loopbackAddress(), 0, 200, CTorvHalAPI::kTcp));
  platform::SocketHandle unused;
  uint16_t closedPort = 0;
  platform::tcpListen(unused, platform::loopbackAddress(), 0, 1, &closedPort);
  unused.close();
  EXPECT_FALSE(link->open(platform::loopbackAddress(), closedPort, 200, CTorvHalAPI::kTcp));
  EXPECT_FALSE(link->isOpen());
  CardWords reply;
  EXPECT_EQ(link->readReg(cmd(ReadCardBasicInfo.code), reply, 0), platform::kSockErrorBase + EBADF);

  // One address on the card's network: no bind before connecting.
  ASSERT_TRUE(link->open(platform::loopbackAddress(), card_.port(), 0, CTorvHalAPI::kTcp));
  EXPECT_FALSE(link->boundToLocalAddress());
  EXPECT_EQ(link->readReg(cmd(ReadCardBasicInfo.code), reply, 0), 0) << "a time-out of 0 still waits";
}

TEST_F(CardLinkTest, DebugLogLinesOnlyWhileEnabled) {
  {
    FaultProxy proxy(card_.port());
    proxy.script({{Fault::Drop}, {Fault::Drop}, {Fault::Garbage}});
    // Long enough for the answered frames to come back in time on a loaded machine: a late
    // answer would add a retry and its line.
    auto link = linkTo(proxy.port(), 400);
    CardWords reply;
    EXPECT_EQ(link->readReg(cmd(ReadCardBasicInfo.code), reply, 0), platform::kSockTimedOut);
    EXPECT_EQ(link->writeReg(cmd(WriteMutiDOValue.code, {3, 1}), reply, 0), -23);
  }
  EXPECT_EQ(logText(), "") << "debug log off";

  {
    FaultProxy proxy(card_.port());
    proxy.script({{Fault::Drop}, {Fault::Drop}, {Fault::Garbage}});
    auto link = linkTo(proxy.port(), 400);
    link->setLogEnabled(true);
    CardWords reply;
    EXPECT_EQ(link->readReg(cmd(ReadCardBasicInfo.code), reply, 0), platform::kSockTimedOut);
    EXPECT_EQ(link->writeReg(cmd(WriteMutiDOValue.code, {0x1F, 1}), reply, 0), -23);
    EXPECT_EQ(link->writeReg({}, reply, 0), -21);
  }
  const std::string log = logText();
  const std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[Info\] -> [^\r\n]*\r\n)");
  std::size_t lines = 0;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it) ++lines;
  EXPECT_EQ(lines, 6u + 2u + 1u) << log;
  EXPECT_NE(log.find("[Info] -> ReadReg MC-Recv: FailCode:10060 Try Times:1\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[Info] -> ReadReg MC-Recv: FailCode:10060 Try Times:3\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[Info] -> WriteReg MC-Recv: EncodeError:-23 Try Times:1 Data:05 1f 01  Buffer:08 00 fe ca 01 00 00 00 "
                     "05 00 00 00 1f 00 00 00 01 00 00 00 \r\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("WriteReg MC-Send: EncodeError:-21 Try Times:1 Data:\r\n"), std::string::npos) << log;
}

TEST_F(CardLinkTest, TransfersOfSeveralThreadsAreSerialised) {
  auto link = linkTo(card_.port(), 1000);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) {
        CardWords reply;
        const uint32_t mask = 1u << t;
        const uint32_t values = (i & 1) ? mask : 0;
        if (link->writeReg(cmd(WriteMutiDOValue.code, {mask, values}), reply, 0) != 0 ||
            reply != CardWords{WriteMutiDOValue.code, 0})
          ++failures;
        if (link->readReg(cmd(ReadAxisStatus.code), reply, 0) != 0 || reply.size() != 9) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  CardWords reply;
  ASSERT_EQ(link->readReg(cmd(ReadGeneralStatus1.code), reply, 0), 0);
  EXPECT_EQ(reply.at(2), 0xFu) << "every thread's last write landed";
}

}  // namespace
