// The built libKnurlpad.so through its exports: without a device, and against a virtual uhid
// device where the kernel offers /dev/uhid.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/input.h>
#include <linux/uhid.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "handwheel/Knurlpad.h"
#include "handwheel/WheelReports.h"

namespace {

using Clock = std::chrono::steady_clock;

// The condition is checked before the clock, so it runs at least once even with a timeout of 0.
// The result is false only when a check has failed and the deadline has passed.
bool waitFor(const std::function<bool()>& condition, int timeoutMs = 60000) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Each pointer takes its type from the declaration in Knurlpad.h through decltype, so the calls
// below are checked against the header. The cast of the dlsym result itself is not checked, so the
// header must match the built library.
struct Library {
  Library() {
    // RTLD_NOW resolves the library's function references at load time, so a missing dependency
    // fails here and not in the middle of a test.
    handle = dlopen(K7M_BIN_DIR "/libKnurlpad.so", RTLD_NOW);
    // A failed load leaves resolved at 0. The tests assert a count of 8 before they call through
    // the pointers, so no null pointer is called.
    if (!handle) return;
    resolve(Xinit, "Xinit");
    resolve(XOpen, "XOpen");
    resolve(XClose, "XClose");
    resolve(XGetInput, "XGetInput");
    resolve(XSendOutput, "XSendOutput");
    resolve(XWritDev, "XWritDev");
    resolve(GetDeviceData, "GetDeviceData");
    resolve(XSetNotify, "XSetNotify");
  }
  template <typename Fn>
  void resolve(Fn& fn, const char* name) {
    fn = reinterpret_cast<Fn>(dlsym(handle, name));
    // The comparison adds 1 for a symbol that was found and 0 for a missing one.
    resolved += fn != nullptr;
  }
  void* handle = nullptr;
  int resolved = 0;
  // The leading :: is needed because the member has the same name as the exported function and
  // would hide it.
  decltype(&::Xinit) Xinit = nullptr;
  decltype(&::XOpen) XOpen = nullptr;
  decltype(&::XClose) XClose = nullptr;
  decltype(&::XGetInput) XGetInput = nullptr;
  decltype(&::XSendOutput) XSendOutput = nullptr;
  decltype(&::XWritDev) XWritDev = nullptr;
  decltype(&::GetDeviceData) GetDeviceData = nullptr;
  decltype(&::XSetNotify) XSetNotify = nullptr;
};

Library& library() {
  // Built on the first call and shared by the tests of this process, so state kept inside the
  // library carries over from one test to the next.
  static Library lib;  // stays loaded, like the motion module keeps it
  return lib;
}

// The /dev node of a hidraw device whose HID id matches, or empty.
std::string hidrawNode(const std::string& hidId, const std::string& name = {}) {
  // With the error_code overload, a missing /sys/class/hidraw gives an empty loop instead of an
  // exception.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/sys/class/hidraw", ec)) {
    std::ifstream in(entry.path() / "device" / "uevent");
    std::stringstream text;
    text << in.rdbuf();
    const std::string uevent = text.str();
    // This is a substring match, so an id may stop early: "0003:000010CE" matches every product of
    // that vendor, while "0003:000010CE:0000EB89" matches one product.
    if (uevent.find("HID_ID=" + hidId) == std::string::npos) continue;
    if (!name.empty() && uevent.find("HID_NAME=" + name) == std::string::npos) continue;
    const auto node = std::filesystem::path("/dev") / entry.path().filename();
    // The sysfs entry can exist before its /dev node does, or without one. Such an entry is passed
    // over, and a caller that polls finds the node once it appears.
    if (std::filesystem::exists(node)) return node.string();
  }
  return {};
}

TEST(KnurlpadLibrary, ExportsWithoutADevice) {
  Library& lib = library();
  ASSERT_NE(lib.handle, nullptr) << dlerror();
  ASSERT_EQ(lib.resolved, 8);
  EXPECT_EQ(dlsym(lib.handle, "knurlpadScript"), nullptr);  // the test build's export only
  // With a real receiver the calls below would open it, and the expected error codes would not
  // hold.
  if (!hidrawNode("0003:000010CE").empty()) GTEST_SKIP() << "a handwheel receiver is plugged in";
  EXPECT_EQ(lib.Xinit(), 0);
  // Window and device are both missing here, and the window is what gets reported.
  EXPECT_EQ(lib.XOpen(0), KNURLPAD_NO_WINDOW);
  EXPECT_EQ(lib.XOpen(1), KNURLPAD_NO_DEVICE);
  int values[2];
  unsigned char count = 0;
  EXPECT_EQ(lib.XGetInput(values, &count), KNURLPAD_NOT_OPEN);
  unsigned char data[64] = {};
  // A length of 62 is refused even though no device is there, so the length is judged before the
  // device is looked for. With 4 the call gets further and reports the missing device.
  unsigned char length = 62;
  EXPECT_EQ(lib.XSendOutput(data, &length), KNURLPAD_SEND_FAILED);
  length = 4;
  EXPECT_EQ(lib.XSendOutput(data, &length), KNURLPAD_NO_DEVICE);
  EXPECT_EQ(lib.GetDeviceData(data, true), 0);
  EXPECT_EQ(lib.XClose(), 0);
}

// A virtual handwheel: input report 1 and feature report 6, seven data bytes each.
class UhidWheel {
 public:
  static constexpr const char* kName = "K7M test handwheel";

  // Empty when the device was created, else why it cannot be.
  std::string create() {
    fd_ = ::open("/dev/uhid", O_RDWR | O_CLOEXEC);
    if (fd_ < 0) {
      const int error = errno;
      return std::string("/dev/uhid cannot be opened: ") + std::strerror(error) +
             (error == ENOENT ? " (a kernel without uhid, or no device node for it)" : "");
    }
    static const uint8_t descriptor[] = {
        0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x01, 0x09, 0x02, 0x15, 0x00, 0x26, 0xFF,
        0x00, 0x75, 0x08, 0x95, 0x07, 0x81, 0x02, 0x85, 0x06, 0x09, 0x03, 0x95, 0x07, 0xB1, 0x02,
        0xC0};
    uhid_event ev{};
    ev.type = UHID_CREATE2;
    // The event is zeroed and the copy stops one byte short of the field, so the name stays
    // terminated.
    std::strncpy(reinterpret_cast<char*>(ev.u.create2.name), kName, sizeof ev.u.create2.name - 1);
    ev.u.create2.rd_size = sizeof descriptor;
    ev.u.create2.bus = BUS_USB;
    ev.u.create2.vendor = 0x10CE;
    ev.u.create2.product = 0xEB89;
    std::memcpy(ev.u.create2.rd_data, descriptor, sizeof descriptor);
    if (!send(ev)) return std::string("uhid refused the device: ") + std::strerror(errno);
    created_ = true;
    // The thread has to run before the driver opens the device: XOpen sends a feature report, and
    // the kernel holds that request until user space replies to it.
    server_ = std::thread([this] { serve(); });
    return {};
  }

  // The order matters. The server thread uses fd_, so it is joined before the descriptor is
  // closed, and the destroy event needs the descriptor still open. A device that was never created
  // has no thread and sends no destroy event.
  ~UhidWheel() {
    stop_ = true;
    if (server_.joinable()) server_.join();
    if (created_) {
      uhid_event ev{};
      ev.type = UHID_DESTROY;
      send(ev);
    }
    if (fd_ >= 0) ::close(fd_);
  }

  bool input(const knurlpad::Report& report) {
    uhid_event ev{};
    ev.type = UHID_INPUT2;
    ev.u.input2.size = report.size();
    std::memcpy(ev.u.input2.data, report.data(), report.size());
    return send(ev);
  }

  struct FeatureWrite {
    uint8_t reportNumber;
    std::vector<uint8_t> data;
  };
  // Returns a copy taken under the lock, because the server thread may append while the test looks
  // at the list.
  std::vector<FeatureWrite> featureWrites() {
    std::lock_guard lock(mutex_);
    return writes_;
  }

 private:
  // uhid takes one whole event per write, so a short write counts as a failure.
  bool send(const uhid_event& ev) { return ::write(fd_, &ev, sizeof ev) == static_cast<ssize_t>(sizeof ev); }

  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // The 50 ms limit lets the loop see stop_ without any event arriving, which bounds the join
      // in the destructor.
      if (::poll(&p, 1, 50) <= 0) continue;
      uhid_event ev{};
      if (::read(fd_, &ev, sizeof ev) <= 0) continue;
      if (ev.type == UHID_SET_REPORT) {
        {
          std::lock_guard lock(mutex_);
          const auto& r = ev.u.set_report;
          // The size comes from the event, so it is capped at the length of the data array before
          // the bytes are copied.
          writes_.push_back({r.rnum, std::vector<uint8_t>(r.data, r.data + std::min<size_t>(r.size, UHID_DATA_MAX))});
        }
        uhid_event reply{};
        reply.type = UHID_SET_REPORT_REPLY;
        // The kernel matches a reply to its request by this id. The zeroed error field reports
        // success.
        reply.u.set_report_reply.id = ev.u.set_report.id;
        send(reply);
      } else if (ev.type == UHID_GET_REPORT) {
        uhid_event reply{};
        reply.type = UHID_GET_REPORT_REPLY;
        reply.u.get_report_reply.id = ev.u.get_report.id;
        // The answer is the requested report number followed by seven zero bytes.
        reply.u.get_report_reply.size = 8;
        reply.u.get_report_reply.data[0] = ev.u.get_report.rnum;
        send(reply);
      }
    }
  }

  int fd_ = -1;
  bool created_ = false;
  std::atomic<bool> stop_{false};
  std::thread server_;
  std::mutex mutex_;
  std::vector<FeatureWrite> writes_;
};

TEST(KnurlpadLibrary, VirtualDeviceThroughUhid) {
  Library& lib = library();
  ASSERT_EQ(lib.resolved, 8) << dlerror();
  UhidWheel device;
  const std::string reason = device.create();
  if (!reason.empty()) GTEST_SKIP() << reason;
  // The node appears some time after the create event, hence the wait.
  if (!waitFor([] { return !hidrawNode("0003:000010CE:0000EB89", UhidWheel::kName).empty(); }))
    GTEST_SKIP() << "the kernel made no /dev/hidraw node for the virtual device";

  // The day is taken on both sides of XOpen, so a run across midnight UTC accepts either one.
  const int dayBefore = knurlpad::utcDayOfMonth();
  lib.Xinit();
  ASSERT_EQ(lib.XOpen(1), 0);
  const int dayAfter = knurlpad::utcDayOfMonth();
  // The start report reached the device.
  ASSERT_TRUE(waitFor([&] { return !device.featureWrites().empty(); }));
  const auto write = device.featureWrites().front();
  EXPECT_EQ(write.reportNumber, 6);
  ASSERT_GE(write.data.size(), 7u);
  // Only the last seven bytes are compared, so it does not matter whether the data starts with the
  // report number.
  std::vector<uint8_t> tail(write.data.end() - 7, write.data.end());
  const int day = tail[2];
  EXPECT_TRUE(day == dayBefore || day == dayAfter) << day;
  EXPECT_EQ(tail, (std::vector<uint8_t>{0xFE, 0xFD, static_cast<uint8_t>(day), 0x20, 0x20, 0x20, 0x20}));

  // Input reports reach XGetInput.
  ASSERT_TRUE(device.input({1, 0, 0, 0, 0x0F, 0x12, 0x03, 0}));
  ASSERT_TRUE(device.input({1, 0, 0, 0, 0x0F, 0x12, 0xFF, 0}));
  int keys = 0, pulses = 0;
  // A poll may fall between the two reports, so the movement is summed: 3, then 0xFF as -1, makes
  // 2. A passing sum of 3 just keeps the wait going.
  EXPECT_TRUE(waitFor([&] {
    int values[2];
    unsigned char count;
    if (lib.XGetInput(values, &count) != 0) return false;
    keys = values[0];
    pulses += values[1];
    return pulses == 2;
  }));
  EXPECT_EQ(keys, 0x120F0000);
  EXPECT_EQ(lib.XClose(), 0);
}

}  // namespace
