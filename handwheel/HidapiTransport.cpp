#include "handwheel/HidapiTransport.h"

#include <hidapi/hidapi.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "handwheel/ReportDescriptor.h"

namespace knurlpad {
namespace {

constexpr size_t kMaxDescriptor = 4096;

// hidapi's library-wide state (its init and its global error text) is not thread-safe.
std::mutex gHidapiMutex;

// The report descriptor of /dev/hidrawN from /sys/class/hidraw/hidrawN/device/report_descriptor.
std::optional<ReportDescriptorInfo> descriptorOf(const std::string& devicePath) {
  const std::string node = std::filesystem::path(devicePath).filename().string();
  if (node.rfind("hidraw", 0) != 0 || node.size() == 6 ||
      !std::all_of(node.begin() + 6, node.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::ifstream in("/sys/class/hidraw/" + node + "/device/report_descriptor", std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<uint8_t> bytes(kMaxDescriptor);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return parseReportDescriptor(bytes.data(), bytes.size());
}

// Two hidapi handles on one node: the reader thread reads through one while the callers send and
// get feature reports through the other (a hidapi handle is not shared between threads).
class HidapiDevice final : public IHidDevice {
 public:
  HidapiDevice(hid_device* reader, hid_device* control, const ReportDescriptorInfo& info)
      : reader_(reader), control_(control), info_(info) {}
  ~HidapiDevice() override {
    std::lock_guard lock(gHidapiMutex);
    hid_close(reader_);
    hid_close(control_);
  }

  HidReportLengths reportLengths() const override { return {info_.inputLength, info_.featureLength}; }

  int read(uint8_t* buffer, size_t size, int timeoutMs) override {
    if (size == 0) return 0;
    if (info_.numberedReports) return hid_read_timeout(reader_, buffer, size, timeoutMs);
    buffer[0] = 0;
    const int n = hid_read_timeout(reader_, buffer + 1, size - 1, timeoutMs);
    return n > 0 ? n + 1 : n;
  }

  bool sendFeatureReport(const uint8_t* report, size_t size) override {
    return hid_send_feature_report(control_, report, size) >= 0;
  }

  int getFeatureReport(uint8_t* buffer, size_t size) override {
    return hid_get_feature_report(control_, buffer, size);
  }

 private:
  hid_device* reader_;
  hid_device* control_;
  ReportDescriptorInfo info_;
};

class HidapiTransport final : public IHidTransport {
 public:
  std::optional<std::vector<HidDeviceEntry>> listDevices(uint16_t vendorId) override {
    std::lock_guard lock(gHidapiMutex);
    if (hid_init() != 0) return std::nullopt;
    hid_device_info* all = hid_enumerate(vendorId, 0);
    std::vector<HidDeviceEntry> nodes;
    for (const hid_device_info* d = all; d; d = d->next) {
      // hidapi lists a node once per top-level usage.
      if (!d->path || std::any_of(nodes.begin(), nodes.end(),
                                  [&](const HidDeviceEntry& e) { return e.path == d->path; }))
        continue;
      nodes.push_back({d->path, d->vendor_id, d->product_id});
    }
    hid_free_enumeration(all);
    return nodes;
  }

  std::shared_ptr<IHidDevice> open(const std::string& path) override {
    std::lock_guard lock(gHidapiMutex);
    const std::optional<ReportDescriptorInfo> info = descriptorOf(path);
    hid_device* reader = hid_open_path(path.c_str());
    if (!reader) return nullptr;
    hid_device* control = hid_open_path(path.c_str());
    if (!control) {
      hid_close(reader);
      return nullptr;
    }
    // A node whose descriptor cannot be read serves nothing (report lengths 0).
    return std::make_shared<HidapiDevice>(reader, control, info.value_or(ReportDescriptorInfo{}));
  }
};

}  // namespace

std::unique_ptr<IHidTransport> makeHidapiTransport() { return std::make_unique<HidapiTransport>(); }

std::unique_ptr<IHidTransport> makeDefaultTransport() { return makeHidapiTransport(); }

}  // namespace knurlpad
