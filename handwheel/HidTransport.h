#pragma once
// The small HID layer the handwheel driver stands on: list a vendor's devices, open one by path,
// read input reports with a time-out, send and get feature reports. The hidapi backend
// (HidapiTransport.h) talks to real devices; tests script a fake one.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace knurlpad {

struct HidDeviceEntry {
  std::string path;
  uint16_t vendorId = 0;
  uint16_t productId = 0;
};

// Largest report of each kind in bytes, counting the report id byte in front (as the device's
// reports are delivered: byte 0 is the report id, 0 where the device numbers none).
struct HidReportLengths {
  size_t input = 0;
  size_t feature = 0;
};

// An open device node. read() may run on one thread while another sends or gets feature reports;
// the object is destroyed (closed) only once nobody uses it.
class IHidDevice {
 public:
  virtual ~IHidDevice() = default;
  virtual HidReportLengths reportLengths() const = 0;
  // One input report, report id first: its length, 0 when none came within timeoutMs, -1 when
  // the device failed or is gone.
  virtual int read(uint8_t* buffer, size_t size, int timeoutMs) = 0;
  // `report` starts with the report id.
  virtual bool sendFeatureReport(const uint8_t* report, size_t size) = 0;
  // buffer[0] holds the report id on entry; the length read (id included) or -1.
  virtual int getFeatureReport(uint8_t* buffer, size_t size) = 0;
};

class IHidTransport {
 public:
  virtual ~IHidTransport() = default;
  // The device nodes of one vendor; nullopt when the list cannot be had.
  virtual std::optional<std::vector<HidDeviceEntry>> listDevices(uint16_t vendorId) = 0;
  // Null when the node cannot be opened.
  virtual std::shared_ptr<IHidDevice> open(const std::string& path) = 0;
};

// The transport of the shipped library (defined by the backend it is linked with).
std::unique_ptr<IHidTransport> makeDefaultTransport();

}  // namespace knurlpad
