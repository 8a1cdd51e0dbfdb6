// The handwheel driver over a scripted HID layer: opening, the reader thread, polling, output
// reports, a lost device and closing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "handwheel/WheelDriver.h"
#include "tests/handwheel/support/ScriptedHid.h"

using namespace knurlpad;
using knurlpad::test::ScriptedHid;
using knurlpad::test::ScriptedNode;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

namespace {

struct Notice {
  int window;
  unsigned message, wParam, lParam;
  Clock::time_point at;
};
// The notify callback is a plain function without a context argument, so its records have to be
// global. Notices also arrive while the test thread is only waiting, so each access takes this
// mutex.
std::mutex gNoticeMutex;
std::vector<Notice> gNotices;

void recordNotice(int window, unsigned message, unsigned wParam, unsigned lParam) {
  std::lock_guard lock(gNoticeMutex);
  gNotices.push_back({window, message, wParam, lParam, Clock::now()});
}

// Returns copies in order of arrival, so a test can index them while further notices are being
// recorded.
std::vector<Notice> notices(unsigned message) {
  std::lock_guard lock(gNoticeMutex);
  std::vector<Notice> out;
  for (const Notice& n : gNotices)
    if (n.message == message) out.push_back(n);
  return out;
}

// Checks the condition first and the deadline second, so a condition that already holds succeeds
// without sleeping.
bool waitFor(const std::function<bool()>& condition, int timeoutMs = 60000) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Linux lists one entry per thread of the process here. The tests compare two counts and expect no
// absolute number, since the test runner may have threads of its own.
int threadCount() {
  int n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// plugWheel() leaves the node's path at its default while report() and unplug() use this one, so
// the two must stay equal.
const std::string kPath = "/dev/hidraw0";

// Each test gets its own scripted HID layer and driver. Only the recorded notices are shared
// between tests, which is why the constructor clears them.
class WheelDriverTest : public ::testing::Test {
 protected:
  WheelDriverTest() {
    // A fixed day makes the fourth byte of the start report and of the output frames predictable:
    // 17 in the expected bytes below.
    driver_.setDayOfMonth([] { return 17; });
    driver_.setNotify(recordNotice);
    driver_.init();
    std::lock_guard lock(gNoticeMutex);
    gNotices.clear();
  }

  // Plugging the same path again gives the node a new generation, so handles opened earlier stay
  // dead.
  void plugWheel(uint16_t product = 0xEB89) {
    ScriptedNode node;
    node.productId = product;
    hid_->plug(node);
  }
  void report(const Bytes& r) { hid_->pushReport(kPath, r); }
  // Every queued report is decoded and the reader waits for the next.
  void settle() {
    // The order of the two checks matters. A read takes its report and leaves the waiting count
    // under one lock, so once the queue is seen empty, a waiting reader must have come back for
    // another read, with the last report decoded. Checked the other way round, the reader could be
    // counted before it takes the last report.
    ASSERT_TRUE(waitFor([&] { return hid_->queuedReports() == 0 && hid_->waitingReaders() == 1; }));
  }
  // The values start at -1 so that a result the driver did not write shows up. A poll also takes
  // the collected wheel movement, so a second one returns 0 for it unless new reports came in.
  std::pair<int, int> poll() {
    int values[2] = {-1, -1};
    unsigned char count = 0;
    EXPECT_EQ(driver_.getInput(values, &count), 0);
    EXPECT_EQ(count, 2);
    return {values[0], values[1]};
  }
  std::vector<Bytes> sent() {
    std::vector<Bytes> out;
    for (const auto& s : hid_->sent()) out.push_back(s.bytes);
    return out;
  }

  // Must be declared before driver_, whose initializer calls transport() on it. It has to be a
  // shared_ptr because transport() uses shared_from_this().
  std::shared_ptr<ScriptedHid> hid_ = std::make_shared<ScriptedHid>();
  WheelDriver driver_{hid_->transport()};
};

TEST_F(WheelDriverTest, OpenResultsAndOneReader) {
  EXPECT_EQ(driver_.open(0), KNURLPAD_NO_WINDOW);
  EXPECT_EQ(driver_.open(1), KNURLPAD_NO_DEVICE);  // nothing plugged
  ScriptedNode notWheel;
  notWheel.path = "/dev/hidraw5";
  notWheel.productId = 0xEB87;
  hid_->plug(notWheel);
  ScriptedNode busy;
  busy.path = "/dev/hidraw6";
  // This node is listed but its open returns null. The opens counter counts successful opens only,
  // so it stays 0 for this node as well as for the one with another product id.
  busy.openable = false;
  hid_->plug(busy);
  EXPECT_EQ(driver_.open(1), KNURLPAD_NO_DEVICE);
  EXPECT_EQ(hid_->opens(), 0);
  plugWheel();
  // A listing that fails outright gives the same result as one without a wheel, even though a
  // usable wheel is plugged in now.
  hid_->setListFails(true);
  EXPECT_EQ(driver_.open(1), KNURLPAD_NO_DEVICE);
  hid_->setListFails(false);
  EXPECT_FALSE(driver_.readerRunning());

  const int threads = threadCount();
  EXPECT_EQ(driver_.open(1), KNURLPAD_OK);
  EXPECT_TRUE(driver_.readerRunning());
  // One node that serves as both feature and input handle counts as two collections, although it
  // was opened once.
  EXPECT_EQ(driver_.collections(), 2);
  const int withReader = threadCount();
  EXPECT_GT(withReader, threads);
  // Opening an open driver succeeds without a second handle or a second thread.
  EXPECT_EQ(driver_.open(1), KNURLPAD_OK);
  EXPECT_EQ(hid_->opens(), 1);
  EXPECT_EQ(threadCount(), withReader);
}

// One hidraw node per interface: a node with an 8-byte feature report is the feature handle, one
// with an 8-byte input report the input handle; a node with both serves both.
TEST(WheelDriverNodes, RolesByReportLengths) {
  struct Case {
    const char* what;
    // The lengths are given as input, then feature, and include the report id byte: {0, 8} is a
    // node with a feature report only.
    std::vector<HidReportLengths> nodes;
    int result, collections;
    int startReportsOn;  // node index, -1 none
    int inputFrom;       // node index, -1 none
    int liveAfterOpen;
  };
  const Case cases[] = {
      {"one node, both", {{8, 8}}, 0, 2, 0, 0, 1},
      {"feature node and input node", {{0, 8}, {8, 0}}, 0, 2, 0, 1, 2},
      {"input node and feature node", {{8, 0}, {0, 8}}, 0, 2, 1, 0, 2},
      {"input node only", {{8, 0}}, 0, 1, -1, 0, 1},
      {"feature node only: kept until close", {{0, 8}}, 100, 1, -1, -1, 1},
      {"other lengths: closed", {{9, 0}, {0, 65}}, 100, 0, -1, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto hid = std::make_shared<ScriptedHid>();
    WheelDriver driver(hid->transport());
    driver.setDayOfMonth([] { return 3; });
    driver.init();
    for (size_t i = 0; i < c.nodes.size(); ++i) {
      ScriptedNode node;
      node.path = "/dev/hidraw" + std::to_string(i);
      node.lengths = c.nodes[i];
      hid->plug(node);
      // Byte 2 becomes the lowest byte of the key word, so it tells which node was read: node 0
      // yields 1 and node 1 yields 2.
      hid->pushReport(node.path, {1, 0, static_cast<uint8_t>(i + 1), 0, 0, 0, 0, 0});
    }
    EXPECT_EQ(driver.open(1), c.result);
    EXPECT_EQ(driver.collections(), c.collections);
    // This counts handles, not roles. A node serving both roles is one handle, and a lone feature
    // node stays open although open() failed.
    EXPECT_EQ(hid->liveDevices(), c.liveAfterOpen);
    const auto sent = hid->sent();
    if (c.startReportsOn < 0) {
      EXPECT_TRUE(sent.empty());
    } else {
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].path, "/dev/hidraw" + std::to_string(c.startReportsOn));
    }
    if (c.inputFrom >= 0) {
      int values[2] = {0, 0};
      unsigned char count = 0;
      // The reader thread decodes in its own time, so polling goes on until the key word is no
      // longer 0.
      ASSERT_TRUE(waitFor([&] { return driver.getInput(values, &count) == 0 && values[0] != 0; }));
      EXPECT_EQ(values[0], c.inputFrom + 1);
    }
    driver.close();
    // close() must also release a handle that was kept after a failed open.
    EXPECT_EQ(hid->liveDevices(), 0);
  }
}

// Two reports with wheel bytes 0x03 and 0xFF add up to 3 - 1 = 2. The first poll takes that
// movement and the second gets 0, while the key word stays until a report changes it.
TEST_F(WheelDriverTest, WheelDeltaAccumulatesAndKeyWordStays) {
  plugWheel();
  ASSERT_EQ(driver_.open(7), 0);
  report({1, 0, 0x00, 0x00, 0x0F, 0x12, 0x03, 0});
  report({1, 0, 0x00, 0x00, 0x0F, 0x12, 0xFF, 0});
  settle();
  EXPECT_EQ(poll(), std::make_pair(0x120F0000, 2));
  EXPECT_EQ(poll(), std::make_pair(0x120F0000, 0));
  const auto inputs = notices(WheelInputMessage);
  ASSERT_EQ(inputs.size(), 2u);
  EXPECT_EQ(inputs[0].window, 7);
  EXPECT_EQ(inputs[0].wParam, 3u);
  // The notice carries the raw wheel byte, not the signed step: -1 arrives as 0xFF.
  EXPECT_EQ(inputs[1].wParam, 0xFFu);
  EXPECT_EQ(inputs[1].lParam, 0x120F0000u);
  // An all-zero report clears the key word and moves nothing.
  report({1, 0, 0, 0, 0, 0, 0, 0});
  settle();
  EXPECT_EQ(poll(), std::make_pair(0, 0));
}

TEST_F(WheelDriverTest, KindTwoReadsTwoKeyBytesAndNoWheel) {
  plugWheel(0xEB92);
  ASSERT_EQ(driver_.open(1), 0);
  EXPECT_EQ(driver_.deviceKind(), 2);
  // The key word is built from bytes 2 and 3, low byte first: 0x34, 0x12 gives 0x1234. The key
  // bytes 0x0F and 0x12 and the wheel byte 0x05 must have no effect for this kind.
  report({1, 0, 0x34, 0x12, 0x0F, 0x12, 0x05, 0});
  settle();
  EXPECT_EQ(poll(), std::make_pair(0x1234, 0));
  EXPECT_EQ(notices(WheelInputMessage).at(0).wParam, 0u);
  // init() also forgets the kind of the device that was open.
  driver_.init();
  EXPECT_EQ(driver_.deviceKind(), 0);
}

TEST_F(WheelDriverTest, StartReportAndOutputChunks) {
  plugWheel();
  ASSERT_EQ(driver_.open(1), 0);
  EXPECT_EQ(sent(), (std::vector<Bytes>{{6, 0xFE, 0xFD, 17, 0x20, 0x20, 0x20, 0x20}}));

  unsigned char data[64];
  for (int i = 0; i < 64; ++i) data[i] = static_cast<unsigned char>(i + 1);
  struct Case {
    unsigned char length;
    int result;
    unsigned char lengthAfter;
    std::vector<Bytes> reports;
  };
  // The frame is 0xFE, 0xFD, the day and then the data, cut into pieces of seven bytes, each sent
  // behind report id 6 and padded with zeros. The length comes back as the frame size: 5 data
  // bytes make 8, so one full report and one carrying the last byte. A length of 0 still sends the
  // three leading bytes.
  const Case cases[] = {
      {4, 0, 7, {{6, 0xFE, 0xFD, 17, 1, 2, 3, 4}}},
      {5, 0, 8, {{6, 0xFE, 0xFD, 17, 1, 2, 3, 4}, {6, 5, 0, 0, 0, 0, 0, 0}}},
      {0, 0, 3, {{6, 0xFE, 0xFD, 17, 0, 0, 0, 0}}},
      {62, 101, 62, {}},  // would overrun the 64-byte frame: nothing sent
  };
  for (const Case& c : cases) {
    hid_->clearSent();
    // A fresh copy for each case, because the call writes the frame size back into it.
    unsigned char length = c.length;
    EXPECT_EQ(driver_.sendOutput(data, &length), c.result) << int{c.length};
    EXPECT_EQ(length, c.lengthAfter);
    EXPECT_EQ(sent(), c.reports) << int{c.length};
  }
  hid_->clearSent();
  // The largest length that fits: 61 + 3 = 64 bytes, which is nine pieces of seven and a tenth
  // with the single byte 61.
  unsigned char length = 61;
  EXPECT_EQ(driver_.sendOutput(data, &length), 0);
  EXPECT_EQ(length, 64);
  const auto full = sent();
  ASSERT_EQ(full.size(), 10u);
  EXPECT_EQ(full[9], (Bytes{6, 61, 0, 0, 0, 0, 0, 0}));

  hid_->clearSent();
  EXPECT_EQ(driver_.sendOutput(nullptr, &length), 101);
  EXPECT_EQ(driver_.sendOutput(data, nullptr), 101);
  length = 5;
  // Five data bytes need two reports. The first is recorded and the second refused, so the call
  // fails with one report already sent.
  hid_->failSend(2);
  EXPECT_EQ(driver_.sendOutput(data, &length), 101);
  EXPECT_EQ(sent().size(), 1u);
}

// Unlike sendOutput(), this path adds no leading bytes to the data. It first sends a 6-byte report
// of the id and zeros, then the data in pieces of seven: 9 bytes make 7 + 2. With length 0 only
// the 6-byte report goes out.
TEST_F(WheelDriverTest, WriteDevice) {
  plugWheel();
  ASSERT_EQ(driver_.open(1), 0);
  const unsigned char data[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  hid_->clearSent();
  unsigned char length = 0;
  EXPECT_EQ(driver_.writeDevice(data, &length), 0);
  EXPECT_EQ(sent(), (std::vector<Bytes>{{6, 0, 0, 0, 0, 0}}));

  hid_->clearSent();
  length = 9;
  EXPECT_EQ(driver_.writeDevice(data, &length), 0);
  EXPECT_EQ(sent(), (std::vector<Bytes>{{6, 0, 0, 0, 0, 0}, {6, 1, 2, 3, 4, 5, 6, 7}, {6, 8, 9, 0, 0, 0, 0, 0}}));

  // The 6-byte report's failure is ignored; a chunk's is not.
  hid_->clearSent();
  hid_->failSend(1);
  EXPECT_EQ(driver_.writeDevice(data, &length), 0);
  EXPECT_EQ(sent().size(), 2u);
  hid_->clearSent();
  // The 6-byte report uses up the first count, so the first data piece is the one refused. Nothing
  // is sent after it.
  hid_->failSend(2);
  EXPECT_EQ(driver_.writeDevice(data, &length), 101);
  EXPECT_EQ(sent().size(), 1u);
  EXPECT_EQ(driver_.writeDevice(nullptr, &length), 101);
}

TEST_F(WheelDriverTest, OutputOpensAClosedDeviceWithTheKeptWindow) {
  unsigned char data[4] = {9, 9, 9, 9};
  unsigned char length = 4;
  plugWheel();
  // The failed call leaves length at 4, and the next call relies on that to send four bytes.
  EXPECT_EQ(driver_.sendOutput(data, &length), KNURLPAD_NO_DEVICE);  // never opened: no window
  ASSERT_EQ(driver_.open(1), 0);
  driver_.close();
  hid_->clearSent();
  EXPECT_EQ(driver_.sendOutput(data, &length), 0);
  // Reopening goes through the normal start, so the start report precedes the data.
  EXPECT_EQ(sent(), (std::vector<Bytes>{{6, 0xFE, 0xFD, 17, 0x20, 0x20, 0x20, 0x20},
                                        {6, 0xFE, 0xFD, 17, 9, 9, 9, 9}}));
  EXPECT_TRUE(driver_.readerRunning());
  driver_.close();
  hid_->unplug(kPath);
  // The successful call above changed length to the frame size, 7, so it is set again.
  length = 4;
  EXPECT_EQ(driver_.sendOutput(data, &length), KNURLPAD_NO_DEVICE);
  EXPECT_EQ(driver_.writeDevice(data, &length), KNURLPAD_NO_DEVICE);
}

TEST_F(WheelDriverTest, DeviceDataCarriesTheKind) {
  unsigned char buffer[8] = {};
  EXPECT_EQ(driver_.getDeviceData(buffer, true), 0);  // closed
  plugWheel(0xEB96);
  hid_->setFeatureData(kPath, {6, 1, 2, 3, 4, 5, 6, 7});
  ASSERT_EQ(driver_.open(1), 0);
  EXPECT_EQ(driver_.getDeviceData(nullptr, true), 0);
  EXPECT_EQ(driver_.getDeviceData(buffer, false), 0);
  EXPECT_EQ(driver_.getDeviceData(buffer, true), 1);
  // The last of the eight bytes is replaced by the device kind: 7 from the device becomes 3, the
  // kind of product 0xEB96.
  EXPECT_EQ(Bytes(buffer, buffer + 8), (Bytes{6, 1, 2, 3, 4, 5, 6, 3}));
}

TEST_F(WheelDriverTest, LostDeviceNoticesAndReopen) {
  plugWheel();
  ASSERT_EQ(driver_.open(1), 0);
  const int withReader = threadCount();
  // These two pulses are left unpolled on purpose. After the reopen the first poll must return 5,
  // not 7.
  report({1, 0, 0, 0, 0x0E, 0x11, 0x02, 0});
  settle();
  hid_->unplug(kPath);
  ASSERT_TRUE(waitFor([&] { return notices(WheelLostMessage).size() >= 3; }));
  const auto lost = notices(WheelLostMessage);
  // The notice repeats while the device is gone, and this checks that the reader pauses between
  // repeats instead of spinning.
  for (size_t i = 1; i < 3; ++i) EXPECT_GE(lost[i].at - lost[i - 1].at, std::chrono::milliseconds(90));
  EXPECT_EQ(hid_->liveDevices(), 0);
  int values[2] = {5, 5};
  unsigned char count = 0;
  EXPECT_EQ(driver_.getInput(values, &count), KNURLPAD_NOT_OPEN);
  EXPECT_EQ(driver_.open(1), KNURLPAD_NO_DEVICE);

  // Back again: the running reader reads from the new handle; the old movement is gone.
  plugWheel();
  EXPECT_EQ(driver_.open(1), 0);
  // The reader survived the loss, so reopening must not start another thread.
  EXPECT_EQ(threadCount(), withReader);
  report({1, 0, 0, 0, 0x0F, 0x12, 0x05, 0});
  settle();
  // Counted after settle(): the reader is now waiting on the new handle, so no late notice from
  // the loss can still be on its way.
  const size_t lostBefore = notices(WheelLostMessage).size();
  EXPECT_EQ(poll(), std::make_pair(0x120F0000, 5));
  report({1, 0, 0, 0, 0x0F, 0x12, 0x01, 0});
  settle();
  EXPECT_EQ(poll(), std::make_pair(0x120F0000, 1));
  EXPECT_EQ(notices(WheelLostMessage).size(), lostBefore);
}

TEST_F(WheelDriverTest, CloseIsPromptWhileTheReaderWaits) {
  plugWheel();
  ASSERT_EQ(driver_.open(1), 0);
  settle();  // blocked in a read
  auto start = Clock::now();
  EXPECT_EQ(driver_.close(), 0);
  // The scripted read wakes only for a report, a plug or an unplug, so close() may have to sit out
  // the read's timeout. The limit of two seconds leaves room for that.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  EXPECT_FALSE(driver_.readerRunning());
  EXPECT_EQ(hid_->liveDevices(), 0);
  int values[2];
  unsigned char count;
  EXPECT_EQ(driver_.getInput(values, &count), KNURLPAD_NOT_OPEN);

  // The same while the reader pauses for a lost device, and init with a reader running.
  ASSERT_EQ(driver_.open(1), 0);
  hid_->unplug(kPath);
  // After the first notice the reader is pausing before the next one, which close() must also be
  // able to end.
  ASSERT_TRUE(waitFor([&] { return !notices(WheelLostMessage).empty(); }));
  start = Clock::now();
  driver_.close();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  plugWheel();
  ASSERT_EQ(driver_.open(1), 0);
  driver_.init();
  EXPECT_FALSE(driver_.readerRunning());
  EXPECT_EQ(hid_->liveDevices(), 0);
}

// A poll reads the movement and resets it while the reader thread keeps adding. If a report could
// slip between the two steps, its pulses would be lost and the sums would differ.
TEST_F(WheelDriverTest, PollingWhileReportsStreamLosesNoPulse) {
  plugWheel();
  ASSERT_EQ(driver_.open(1), 0);
  // Without this, 20000 notices would pile up in the global list.
  driver_.setNotify(nullptr);
  std::atomic<bool> done{false};
  long long polled = 0;
  std::thread poller([&] {
    int values[2];
    unsigned char count;
    while (!done) {
      if (driver_.getInput(values, &count) == 0) polled += values[1];
      std::this_thread::yield();
    }
  });
  // The fixed seed gives the same wheel bytes on every run.
  std::mt19937 rng(29);
  long long expected = 0;
  for (int i = 0; i < 20000; ++i) {
    const auto wheel = static_cast<uint8_t>(rng());
    report({1, 0, 1, 0, 0, 0, wheel, 0});
    // Summed as signed bytes, as the decoder does: 0x80 to 0xFF count as -128 to -1.
    expected += static_cast<int8_t>(wheel);
  }
  ASSERT_TRUE(waitFor([&] { return hid_->queuedReports() == 0 && hid_->waitingReaders() == 1; }, 30000));
  done = true;
  poller.join();
  // Collects what arrived after the poller's last call. polled is a plain integer, so it may be
  // read here only after the join.
  polled += poll().second;
  EXPECT_EQ(polled, expected);
}

}  // namespace
