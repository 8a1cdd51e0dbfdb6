// The socket layer, the adapter list, ping and the periodic timer used by the card link.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/NetAdapters.h"
#include "platform/PeriodicTimer.h"
#include "platform/Ping.h"
#include "platform/Socket.h"

namespace {

TEST(SocketLayer, ErrorCodesFollowTheLinkRules) {
  struct Case {
    int err, code;
    bool retry;
  };
  // Connection errors map to fixed codes, and two pairs share one: EPIPE counts as ECONNRESET and
  // EAGAIN as ETIMEDOUT. Any other errno here is 10000 plus its value and is not retried; 0 stays
  // 0.
  for (const Case c : {Case{0, 0, false}, Case{ENETRESET, 10052, true}, Case{ECONNABORTED, 10053, true},
                       Case{ECONNRESET, 10054, true}, Case{EPIPE, 10054, true}, Case{ETIMEDOUT, 10060, true},
                       Case{EAGAIN, 10060, true}, Case{ECONNREFUSED, 10000 + ECONNREFUSED, false},
                       Case{EBADF, 10000 + EBADF, false}}) {
    EXPECT_EQ(platform::socketErrorCode(c.err), c.code) << c.err;
    // The retry question is asked of the mapped code, not of the errno.
    EXPECT_EQ(platform::isRetryableSocketError(c.code), c.retry) << c.err;
  }
}

TEST(SocketLayer, AddressTexts) {
  uint32_t a = 0;
  EXPECT_TRUE(platform::parseIPv4("127.0.0.1", a));
  EXPECT_EQ(a, platform::loopbackAddress());
  EXPECT_TRUE(platform::isLoopbackAddress(a));
  EXPECT_EQ(platform::ipv4Text(a), "127.0.0.1");
  // Only four complete numbers of 0..255 pass: a trailing space, a fifth part or a host name is
  // refused. Names are left to resolveIPv4, as the next check shows.
  for (const char* bad : {"", "1.2.3", "256.1.1.1", "1.2.3.4.5", "localhost", "1.2.3.4 ", "1234567890123456"})
    EXPECT_FALSE(platform::parseIPv4(bad, a)) << bad;
  EXPECT_TRUE(platform::resolveIPv4("localhost", a));
  EXPECT_TRUE(platform::isLoopbackAddress(a));
}

TEST(SocketLayer, ConnectSendReceiveAndTheirTimeOuts) {
  platform::SocketHandle listener;
  uint16_t port = 0;
  // Port 0 lets the system pick a free port, which comes back through the last argument, so
  // parallel test runs do not collide.
  ASSERT_EQ(platform::tcpListen(listener, platform::loopbackAddress(), 0, 1, &port), 0);
  platform::SocketHandle client;
  // The connect succeeds before accept is called, because the kernel completes the handshake for a
  // listening socket. That is why one thread can play both sides.
  ASSERT_EQ(platform::tcpConnect(client, platform::loopbackAddress(), port, 1000), 0);
  platform::SocketHandle server(::accept(listener.fd(), nullptr, nullptr));
  ASSERT_TRUE(server.valid());

  char buf[16];
  // A value no receive below could produce, so the check for 0 proves that a time-out resets the
  // count.
  std::size_t got = 99;
  EXPECT_EQ(platform::receiveSome(client.fd(), buf, sizeof buf, 30, got), platform::kSockTimedOut);
  EXPECT_EQ(got, 0u);
  ASSERT_EQ(platform::sendAll(server.fd(), "hello", 5, 1000), 0);
  EXPECT_EQ(platform::receiveSome(client.fd(), buf, sizeof buf, 1000, got), 0);
  EXPECT_EQ(std::string(buf, got), "hello");

  // Bytes already there are dropped on request.
  ASSERT_EQ(platform::sendAll(server.fd(), "stale", 5, 1000), 0);
  // Without this wait the discard could run before the bytes arrive, and the receive after it
  // would find them.
  ASSERT_EQ(platform::waitReadable(client.fd(), 60000), 1);  // they are there
  platform::discardPending(client.fd());
  EXPECT_EQ(platform::receiveSome(client.fd(), buf, sizeof buf, 30, got), platform::kSockTimedOut);

  // A closed peer reads as 0 bytes; sending to it never raises SIGPIPE.
  server.close();
  // The end of the stream is a success with 0 bytes; only the return code tells it from a
  // time-out, which also leaves the count at 0.
  EXPECT_EQ(platform::receiveSome(client.fd(), buf, sizeof buf, 1000, got), 0);
  EXPECT_EQ(got, 0u);
  int r = 0;
  // The first send to a closed peer may still succeed, as the reset comes back only afterwards. So
  // the loop sends until an error shows up, at most 20 times.
  for (int i = 0; i < 20 && r == 0; ++i) r = platform::sendAll(client.fd(), "x", 1, 100);
  EXPECT_EQ(r, platform::kSockConnReset);

  // Nobody listening: refused.
  listener.close();
  // The client still holds the earlier connection here. A failed connect must leave it invalid and
  // not with the old socket.
  EXPECT_EQ(platform::tcpConnect(client, platform::loopbackAddress(), port, 1000), 10000 + ECONNREFUSED);
  EXPECT_FALSE(client.valid());
}

TEST(SocketLayer, ConnectedUdpSocketHearsOnlyItsPeer) {
  platform::SocketHandle peer(::socket(AF_INET, SOCK_DGRAM, 0));
  platform::SocketHandle stranger(::socket(AF_INET, SOCK_DGRAM, 0));
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = platform::loopbackAddress();
  ASSERT_EQ(::bind(peer.fd(), reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  socklen_t len = sizeof sa;
  // The bind used port 0, so the real port has to be read back. It is in network byte order, hence
  // the ntohs below.
  getsockname(peer.fd(), reinterpret_cast<sockaddr*>(&sa), &len);
  platform::SocketHandle link;
  ASSERT_EQ(platform::udpConnect(link, platform::loopbackAddress(), ntohs(sa.sin_port)), 0);
  ASSERT_EQ(platform::sendAll(link.fd(), "ping", 4, 100), 0);
  sockaddr_in from{};
  len = sizeof from;
  char buf[8];
  // The first datagram tells the peer which address the link uses; both senders below aim at it.
  ASSERT_EQ(::recvfrom(peer.fd(), buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len), 4);
  ::sendto(stranger.fd(), "evil", 4, 0, reinterpret_cast<sockaddr*>(&from), len);
  ::sendto(peer.fd(), "pong", 4, 0, reinterpret_cast<sockaddr*>(&from), len);
  std::size_t got = 0;
  // Starts as true, so the check after the receive proves that the call clears it.
  bool truncated = true;
  // The stranger sent first. If the link accepted datagrams from anyone, this receive would return
  // "evil".
  ASSERT_EQ(platform::receiveSome(link.fd(), buf, sizeof buf, 1000, got, &truncated), 0);
  EXPECT_EQ(std::string(buf, got), "pong");
  EXPECT_FALSE(truncated);
  // A datagram larger than the buffer is reported as truncated.
  ::sendto(peer.fd(), "0123456789ABCDEF", 16, 0, reinterpret_cast<sockaddr*>(&from), len);
  ASSERT_EQ(platform::receiveSome(link.fd(), buf, sizeof buf, 1000, got, &truncated), 0);
  // Sixteen bytes were sent and eight fit. The rest of a datagram is lost, so the flag is the only
  // sign that something is missing.
  EXPECT_EQ(got, sizeof buf);
  EXPECT_TRUE(truncated);
}

TEST(NetAdapters, LoopbackIsListedAndNetworksAreCounted) {
  const auto adapters = platform::listNetAdapters();
  bool loopback = false;
  for (const auto& a : adapters) {
    for (const auto& itf : a.ipv4) loopback = loopback || itf.address == platform::loopbackAddress();
  }
  EXPECT_TRUE(loopback);

  uint32_t net = 0, mask = 0, a1 = 0, a2 = 0, other = 0;
  platform::parseIPv4("192.168.0.0", net);
  platform::parseIPv4("255.255.252.0", mask);
  platform::parseIPv4("192.168.1.7", a1);
  platform::parseIPv4("192.168.3.9", a2);
  platform::parseIPv4("192.168.4.1", other);
  std::vector<platform::NetAdapter> list(2);
  list[0].ipv4 = {{a1, mask}, {other, mask}};
  list[1].ipv4 = {{a2, mask}};
  EXPECT_EQ(platform::countAddressesOnNetwork(list, net), 2);
  list[1].ipv4.clear();
  EXPECT_EQ(platform::countAddressesOnNetwork(list, net), 1);

  list[0].hasHardwareAddress = true;
  list[0].hardwareAddress = {0x02, 0xFC, 0x00, 0x0A, 0xB0, 0x01};
  EXPECT_EQ(platform::firstHardwareAddressText(list), "02:FC:00:0A:B0:01");
  // A loopback adapter is passed over even when it has a hardware address; with no other candidate
  // the text is empty.
  list[0].loopback = true;
  EXPECT_EQ(platform::firstHardwareAddressText(list), "");
}

TEST(Ping, LoopbackAnswers) {
  platform::SocketHandle listener;
  uint16_t port = 0;
  ASSERT_EQ(platform::tcpListen(listener, platform::loopbackAddress(), 0, 4, &port), 0);
  const int answered = platform::ping(platform::loopbackAddress(), 2, 200, 32, port);
  EXPECT_EQ(answered, 2);
}

TEST(PeriodicTimer, TicksUntilStopped) {
  platform::PeriodicTimer timer;
  // Atomic because the callback counts while this thread polls the value.
  std::atomic<int> ticks{0};
  ASSERT_TRUE(timer.start(std::chrono::milliseconds(5), [&] { ++ticks; }));
  EXPECT_FALSE(timer.start(std::chrono::milliseconds(5), [] {})) << "already running";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (ticks < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  timer.stop();
  const int seen = ticks;
  EXPECT_GE(seen, 3);
  // Four periods long: a timer still running after stop() would change the count in this time.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(ticks, seen);
  EXPECT_FALSE(timer.running());
  // A period of zero is refused even though the timer is free again.
  EXPECT_FALSE(timer.start(std::chrono::milliseconds(0), [] {}));
}

}  // namespace
