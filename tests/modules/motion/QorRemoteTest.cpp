// Remote log output: URL parsing, queues and batches, encodings, and the POSTs a local HTTP
// server on 127.0.0.1 receives.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "modules/motion/QorUtil/QorLog.h"
#include "modules/motion/QorUtil/QorRemote.h"
#include "platform/Socket.h"
#include "tests/support/TestEnv.h"

namespace {

using namespace QorUtil;
using Clock = std::chrono::steady_clock;

// A small HTTP/1.1 server: keeps connections alive, records every request, answers 200
// (or, when silent, never answers).
class HttpServer {
 public:
  // One POST as it arrived. `connection` is the number of connections accepted so far when the
  // request was recorded, so equal values in two requests mean that no new connection was accepted
  // between them.
  struct Request {
    std::string head;
    std::string body;
    int connection = 0;
  };
  // Port 0 lets the system pick a free port, which `port_` holds before the thread starts. The
  // thread starts in the body, once all members exist, because `run` uses the mutex and the list
  // declared after `thread_`.
  explicit HttpServer(bool silent = false) : silent_(silent) {
    platform::tcpListen(listen_, platform::loopbackAddress(), 0, 8, &port_);
    thread_ = std::thread([this] { run(); });
  }
  ~HttpServer() {
    // The flag must be set before the join, or `run` would never leave its loop. The loop looks at
    // it once per pass.
    stop_ = true;
    thread_.join();
  }
  uint16_t port() const { return port_; }
  // Returns a copy made under the lock, so a test can go through it while the server thread
  // appends more.
  std::vector<Request> requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  // Waits until `count` requests came.
  bool waitFor(std::size_t count) {
    // The limit is generous because it only matters on failure. Success means at least `count`
    // requests, so tests that need an exact number check the size afterwards.
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < deadline) {
      if (requests().size() >= count) return true;
      // Woken on each poll, the watcher sends queued lines without sleeping out its period.
      wakeWatcher();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  void run() {
    // Each socket is paired with the bytes received but not yet consumed as a whole request.
    // Closed clients stay in the list and are skipped by the `valid()` test below.
    std::vector<std::pair<platform::SocketHandle, std::string>> clients;
    int connections = 0;
    while (!stop_) {
      // The 5 ms wait also paces the loop: it keeps an idle server from spinning and lets it
      // notice `stop_` soon. At most one client is accepted per pass.
      if (platform::waitReadable(listen_.fd(), 5) == 1) {
        clients.emplace_back(platform::SocketHandle(::accept(listen_.fd(), nullptr, nullptr)), std::string());
        ++connections;
      }
      for (std::size_t i = 0; i < clients.size(); ++i) {
        auto& [socket, buffer] = clients[i];
        if (!socket.valid() || platform::waitReadable(socket.fd(), 0) != 1) continue;
        char chunk[4096];
        std::size_t got = 0;
        // A successful read of 0 bytes means the peer closed its side. An incomplete request left
        // in the buffer is then never recorded.
        if (platform::receiveSome(socket.fd(), chunk, sizeof chunk, 0, got) != 0 || got == 0) {
          socket.close();
          continue;
        }
        buffer.append(chunk, got);
        // TCP keeps no message borders, so the buffer may hold part of a request or several. The
        // loop takes out every complete one and leaves the rest for the next pass.
        for (;;) {
          const auto end = buffer.find("\r\n\r\n");
          if (end == std::string::npos) break;
          // Keeps the line end of the last header and drops the blank line, which is why expected
          // heads end in a single CRLF.
          const std::string head = buffer.substr(0, end + 2);
          std::size_t length = 0;
          // 16 is the length of the searched text, and `stoul` stops at the CR after the digits.
          // Without this header the body counts as empty.
          if (auto at = head.find("Content-Length: "); at != std::string::npos) length = std::stoul(head.substr(at + 16));
          // With the blank line's marker found at 100 and a body of 20, the request is complete at
          // 124 bytes. Until then nothing is consumed.
          if (buffer.size() < end + 4 + length) break;
          {
            std::lock_guard<std::mutex> lock(mutex_);
            // Recorded before any reply, so a silent server still counts its requests and
            // `waitFor` may return before the client has its answer.
            requests_.push_back({head, buffer.substr(end + 4, length), connections});
          }
          buffer.erase(0, end + 4 + length);
          if (!silent_) {
            const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
            platform::sendAll(socket.fd(), reply.data(), reply.size(), 1000);
          }
        }
      }
    }
  }

  bool silent_;
  platform::SocketHandle listen_;
  uint16_t port_ = 0;
  // Written by the destructor's thread and read by the server thread, hence atomic.
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<Request> requests_;
};

// Reverses form encoding: `+` becomes a space and `%2B` becomes the byte 0x2B. A `%` with fewer
// than two characters after it is copied as it stands.
std::string urlDecode(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Splits the body at `&` and leaves the values encoded, so an escaped `%26` inside a value cannot
// split it. Callers decode afterwards. A part without `=` is skipped, and the last of two equal
// names wins.
std::map<std::string, std::string> formFields(const std::string& body) {
  std::map<std::string, std::string> fields;
  std::size_t start = 0;
  // `<=` admits one pass at the very end, where the empty pair is ignored. After the last pair
  // `start` is size + 1, which ends the loop.
  while (start <= body.size()) {
    std::size_t amp = body.find('&', start);
    if (amp == std::string::npos) amp = body.size();
    const std::string pair = body.substr(start, amp - start);
    const auto eq = pair.find('=');
    if (eq != std::string::npos) fields[pair.substr(0, eq)] = pair.substr(eq + 1);
    start = amp + 1;
  }
  return fields;
}

// Collects six bits per character and emits a byte whenever eight are there. For `Zg==`, 25 and 32
// give 1632 in 12 bits; shifted right by the 4 left over, that is 102, the letter f. Input must
// consist of alphabet characters and padding.
std::string unbase64(const std::string& text) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    acc = acc << 6 | static_cast<uint32_t>(alphabet.find(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

TEST(QorRemote, UrlParsing) {
  struct Case {
    const char* url;
    bool ok;
    const char* host;
    const char* path;
    int port;
  };
  // The scheme may be missing, the path defaults to `/` and the port to 80. Port 0, an empty port
  // and one above 65535 are refused. Refused rows carry filler values that are not compared.
  const Case table[] = {
      {"http://logs.example:8080/api/log", true, "logs.example", "/api/log", 8080},
      {"http://127.0.0.1", true, "127.0.0.1", "/", 80},
      {"127.0.0.1/", true, "127.0.0.1", "/", 80},
      {"host:81/a/b?c=d", true, "host", "/a/b?c=d", 81},
      {"http://host:", false, "", "", 0},
      {"http://host:0/x", false, "", "", 0},
      {"http://", false, "", "", 0},
      {"abc", false, "", "", 0},
      {"/path/only", false, "", "", 0},
      {"http://host:99999/", false, "", "", 0},
  };
  for (const auto& c : table) {
    std::string host, path;
    int port = 0;
    EXPECT_EQ(parseUrl(c.url, host, path, port), c.ok) << c.url;
    if (c.ok) {
      EXPECT_EQ(host, c.host) << c.url;
      EXPECT_EQ(path, c.path) << c.url;
      EXPECT_EQ(port, c.port) << c.url;
    }
  }
}

TEST(QorRemote, QueuesDropTheOldestAndDrainIntoBatches) {
  RemoteQueue q;
  // Each payload is the queue's length before its entry is added, so the entries hold 0 to 4. Only
  // neighbours of the same logger share a batch: the A after B opens a third one, holding just 4,
  // which keeps the order of the lines.
  for (const char* name : {"A", "A", "A", "B", "A"}) queueRemote(q, name, {static_cast<uint8_t>(q.size())});
  std::vector<RemoteBatch> batches;
  drainRemote(q, batches);
  ASSERT_EQ(batches.size(), 3u);
  EXPECT_EQ(batches[0].logger, "A");
  EXPECT_EQ(batches[0].payloads.size(), 3u);
  EXPECT_EQ(batches[1].logger, "B");
  EXPECT_EQ(batches[2].payloads, (std::vector<std::vector<uint8_t>>{{4}}));
  EXPECT_TRUE(q.empty());

  // 1001 entries, each holding its index as low and high byte. Once {0, 0} is pushed out, the
  // front is {1, 0}.
  for (int i = 0; i <= 1000; ++i) queueRemote(q, "A", {static_cast<uint8_t>(i & 0xFF), static_cast<uint8_t>(i >> 8)});
  ASSERT_EQ(q.size(), 1000u);
  EXPECT_EQ(q.front().second, (std::vector<uint8_t>{1, 0})) << "the 1001st entry pushed out the first";
}

TEST(QorRemote, Encodings) {
  struct Case {
    std::string bytes, text;
  };
  // The lengths cover no, one and two padding characters. The last case yields both `+` and `/`,
  // which the form encoding must then escape.
  for (const Case& c : {Case{"", ""}, Case{"f", "Zg=="}, Case{"fo", "Zm8="}, Case{"foo", "Zm9v"}, Case{"foob", "Zm9vYg=="},
                       Case{"fooba", "Zm9vYmE="}, Case{"foobar", "Zm9vYmFy"}, Case{"\xfb\xff", "+/8="}}) {
    EXPECT_EQ(base64(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()), c.text) << c.text;
  }
  EXPECT_EQ(urlEncode("+/8="), "%2B%2F8%3D");
  EXPECT_EQ(urlEncode("a b-_.~&\xe4"), "a+b-_.~%26%E4");
  // The data is encoded twice: `hi` becomes `aGk=` in base64, and its padding then becomes `%3D`
  // in the form.
  EXPECT_EQ(remoteBody("My Log&1", true, "02:FC", {'h', 'i'}), "logID=My+Log%261&isText=1&machineID=02%3AFC&logData=aGk%3D");
}

class QorRemoteLogTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(initLog()); }
  void TearDown() override { shutdownLog(); }
  // As a member it is built before `SetUp` and destroyed after `TearDown`, so it outlives the log.
  k7mtest::ScopedAppDirs dirs_;
};

TEST_F(QorRemoteLogTest, TextLinesArePostedAsForms) {
  HttpServer server;
  // The space and the `&` would break the form if the name were sent unescaped.
  const std::string name = "Remote Log&1";
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/api/log";
  ASSERT_TRUE(createLogger(name, true, kTextLog));
  configureLogger(name, 1, kOutRemote, false, false, false, false, url.c_str());
  BaseLog* log = findLogger(name);
  // A first line sent alone: the watcher's first pass is over, so the next three lines go in one
  // batch (the watcher sleeps its period unless woken).
  log->printA(nullptr, nullptr, 0, "warm-up");
  ASSERT_TRUE(server.waitFor(1));
  for (const char* line : {"first", "second +/= line", "third"}) log->printA(nullptr, nullptr, 0, line);
  ASSERT_TRUE(server.waitFor(4));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  // The warm-up line went out in an earlier pass, so it is left out of the comparison of
  // connections below.
  requests.erase(requests.begin());
  const char* lines[] = {"first", "second +/= line", "third"};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& r = requests[i];
    // The whole head is compared, so the order and spelling of the headers count as well as their
    // values.
    EXPECT_EQ(r.head,
              "POST /api/log HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept-Encoding: identity\r\nConnection: keep-alive\r\n"
              "Content-Length: " + std::to_string(r.body.size()) +
                  "\r\nContent-type: application/x-www-form-urlencoded\r\nAccept: text/plain\r\n");
    const auto fields = formFields(r.body);
    EXPECT_EQ(urlDecode(fields.at("logID")), name);
    EXPECT_EQ(fields.at("isText"), "1");
    EXPECT_EQ(urlDecode(fields.at("machineID")), machineId());
    EXPECT_EQ(unbase64(urlDecode(fields.at("logData"))), "[" + name + "] -> " + lines[i] + "\r\n");
    EXPECT_EQ(r.connection, requests[0].connection) << "one connection for the batch";
  }
}

TEST_F(QorRemoteLogTest, BinaryRecordsAndHexDumps) {
  HttpServer server;
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port());
  ASSERT_TRUE(createLogger("Bin", true, kBinLog));
  configureLogger("Bin", 1, kOutRemote, true, false, false, false, url.c_str());
  ASSERT_TRUE(createLogger("Hex", true, kFormattedBinLog));
  configureLogger("Hex", 1, kOutRemote, false, false, false, false, url.c_str());
  const uint8_t bytes[] = {0x00, 0xFB, 0xFF, 0x41};
  {
    std::lock_guard<std::recursive_mutex> lock(logLock());  // both in one watcher pass
    findLogger("Bin")->writeBin(bytes, sizeof bytes);
    // Only the first two bytes are dumped. Though written second, this record is expected first at
    // the server.
    findLogger("Hex")->writeFormattedBin(nullptr, nullptr, 0, "dump", bytes, 2);
  }
  ASSERT_TRUE(server.waitFor(2));
  const auto requests = server.requests();
  // Text batches go first.
  auto hex = formFields(requests[0].body);
  auto bin = formFields(requests[1].body);
  EXPECT_EQ(hex.at("logID"), "Hex");
  EXPECT_EQ(hex.at("isText"), "1");
  EXPECT_EQ(unbase64(urlDecode(hex.at("logData"))), "[Hex] -> dump(2 bytes)\r\n00 FB " + std::string(43, ' ') + ".. .. \r\n\r\n");
  EXPECT_EQ(bin.at("isText"), "0");
  // The explicit length is needed because the data starts with a zero byte, which would otherwise
  // end the string at once.
  EXPECT_EQ(unbase64(urlDecode(bin.at("logData"))), std::string("\x00\xFB\xFF\x41", 4));
  // The address has no path, so the request goes to `/`. The compared text is 21 characters long.
  EXPECT_EQ(requests[0].head.substr(0, 21), "POST / HTTP/1.1\r\nHost");
}

TEST_F(QorRemoteLogTest, NothingIsSentUnlessConfigured) {
  HttpServer server;
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
  // Default output (console), a remote logger without an address, one with a bad address, one
  // with a port nobody listens on: nothing arrives and nothing stops the watcher.
  platform::SocketHandle closed;
  uint16_t closedPort = 0;
  platform::tcpListen(closed, platform::loopbackAddress(), 0, 1, &closedPort);
  // Listening and closing again yields a port number that was free a moment ago, so a connection
  // to it should be refused.
  closed.close();
  const std::string nobody = "http://127.0.0.1:" + std::to_string(closedPort) + "/";
  createLogger("Console", true, kTextLog);
  // This logger has a working address but file output, which shows that an address alone sends
  // nothing.
  configureLogger("Console", 1, kOutFile, false, false, false, false, url.c_str());
  configureLogFile("Console", true, false, false, (dirs_.exeDir() / "l").c_str(), "c.log");
  createLogger("NoUrl", true, kTextLog);
  configureLogger("NoUrl", 1, kOutRemote, false, false, false, false, nullptr);
  createLogger("BadUrl", true, kTextLog);
  configureLogger("BadUrl", 1, kOutRemote, false, false, false, false, "http://127.0.0.1:/");
  createLogger("Nobody", true, kTextLog);
  configureLogger("Nobody", 1, kOutRemote, false, false, false, false, nobody.c_str());
  for (const char* n : {"Console", "NoUrl", "BadUrl", "Nobody"}) findLogger(n)->printA(nullptr, nullptr, 0, "x");
  // A good logger afterwards still gets through.
  createLogger("Good", true, kTextLog);
  configureLogger("Good", 1, kOutRemote, false, false, false, false, url.c_str());
  findLogger("Good")->printA(nullptr, nullptr, 0, "through");
  ASSERT_TRUE(server.waitFor(1));
  // Gives a stray request from the other loggers time to arrive before the exact count is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(formFields(requests[0].body).at("logID"), "Good");
}

TEST_F(QorRemoteLogTest, ASilentServerDelaysNothingForLong) {
  HttpServer server(true);
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
  createLogger("Quiet", true, kTextLog);
  configureLogger("Quiet", 1, kOutRemote, false, false, false, false, url.c_str());
  findLogger("Quiet")->printA(nullptr, nullptr, 0, "one");
  findLogger("Quiet")->printA(nullptr, nullptr, 0, "two");
  // Waits for one request only, since the server never answers it and the second line may still be
  // held up behind it.
  ASSERT_TRUE(server.waitFor(1));
  // Logging goes on meanwhile, and the shutdown ends the watcher within the reply time-out.
  findLogger("Quiet")->printA(nullptr, nullptr, 0, "three");
  const auto start = Clock::now();
  // Called here so that it can be timed; `TearDown` calls it again, so a second call must be
  // harmless.
  shutdownLog();
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 3 * kRemoteTimeoutMs);
}

}  // namespace
