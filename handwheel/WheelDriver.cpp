#include "handwheel/WheelDriver.h"

#include <algorithm>
#include <chrono>
#include <system_error>

namespace knurlpad {

WheelDriver::WheelDriver(std::unique_ptr<IHidTransport> transport) : transport_(std::move(transport)) {}

WheelDriver::~WheelDriver() { close(); }

int WheelDriver::init() {
  // A reader or handles left from before are stopped and closed, never just forgotten.
  close();
  std::lock_guard lock(mutex_);
  collections_ = 0;
  window_ = 0;
  kind_ = 0;
  keyWord_ = 0;
  delta_ = 0;
  return 0;
}

int WheelDriver::open(int window) {
  std::lock_guard call(callMutex_);
  return openLocked(window);
}

int WheelDriver::openLocked(int window) {
  std::unique_lock lock(mutex_);
  if (feature_) return KNURLPAD_OK;
  if (window == 0) return KNURLPAD_NO_WINDOW;
  window_ = window;
  closeHandlesLocked();
  lock.unlock();  // listing and opening take time; the reader meanwhile sees no device

  const auto nodes = transport_->listDevices(kWheelVendorId);
  if (!nodes) return KNURLPAD_NO_DEVICE;
  std::shared_ptr<IHidDevice> input, feature;
  int taken = 0;
  int index = 0;
  for (const HidDeviceEntry& node : *nodes) {
    if (index++ >= kMaxNodes || taken == 2) break;
    if (!isWheelDevice(node.vendorId, node.productId)) continue;
    std::shared_ptr<IHidDevice> device = transport_->open(node.path);
    if (!device) continue;
    kind_ = deviceKindFor(node.productId, kind_);
    const HidReportLengths lengths = device->reportLengths();
    // A node with both report kinds serves both; a node that fills no free role is closed.
    if (lengths.feature == kReportSize && !feature) {
      feature = device;
      ++taken;
    }
    if (lengths.input == kReportSize && !input) {
      input = device;
      ++taken;
    }
  }

  lock.lock();
  input_ = input;
  feature_ = feature;
  inputOpen_ = input != nullptr;
  collections_ = taken;
  lock.unlock();
  if (!input || taken == 0) return KNURLPAD_NO_DEVICE;  // what was taken stays open until close

  if (feature) {
    const Report start = startReport(dayOfMonth_());
    feature->sendFeatureReport(start.data(), start.size());  // the device may ignore it
  }

  if (!readerRunning_) {
    joinFinishedReader();
    stop_ = false;
    readerRunning_ = true;
    try {
      reader_ = std::thread(&WheelDriver::wheelReaderThread, this);
    } catch (const std::system_error&) {
      readerRunning_ = false;
      lock.lock();
      closeHandlesLocked();
      return KNURLPAD_NO_DEVICE;
    }
  }
  return KNURLPAD_OK;
}

void WheelDriver::closeHandlesLocked() {
  input_.reset();
  feature_.reset();
  inputOpen_ = false;
}

void WheelDriver::joinFinishedReader() {
  if (reader_.joinable() && reader_.get_id() != std::this_thread::get_id()) reader_.join();
}

int WheelDriver::close() {
  std::lock_guard call(callMutex_);
  {
    std::lock_guard lock(mutex_);
    collections_ = 0;
  }
  {
    std::lock_guard wait(waitMutex_);
    stop_ = true;
  }
  wake_.notify_all();
  // Reads are bounded, so the reader sees the stop flag within one read time-out. Called from a
  // notification (on the reader itself), the thread ends once the notification returns.
  joinFinishedReader();
  std::lock_guard lock(mutex_);
  closeHandlesLocked();
  return KNURLPAD_OK;
}

int WheelDriver::collections() const {
  std::lock_guard lock(mutex_);
  return collections_;
}

int WheelDriver::getInput(int* values, unsigned char* count) {
  if (!values || !count) return KNURLPAD_NOT_OPEN;
  if (!inputOpen_ || stop_) {
    keyWord_ = 0;
    delta_ = 0;
    return KNURLPAD_NOT_OPEN;
  }
  values[0] = static_cast<int>(keyWord_.load());
  values[1] = delta_.exchange(0);  // a pulse added meanwhile stays for the next poll
  *count = 2;
  return KNURLPAD_OK;
}

std::shared_ptr<IHidDevice> WheelDriver::featureHandle() {
  {
    std::lock_guard lock(mutex_);
    if (feature_) return feature_;
  }
  openLocked(window_);
  std::lock_guard lock(mutex_);
  return feature_;
}

int WheelDriver::sendOutput(const unsigned char* data, unsigned char* length) {
  // A frame holds FE FD d and at most 61 payload bytes; more would overrun it.
  if (!data || !length || *length > kMaxOutputPayload) return KNURLPAD_SEND_FAILED;
  std::lock_guard call(callMutex_);
  const std::shared_ptr<IHidDevice> feature = featureHandle();
  if (!feature) return KNURLPAD_NO_DEVICE;
  const std::vector<uint8_t> frame = buildWheelOutputReport(dayOfMonth_(), data, *length);
  *length = static_cast<unsigned char>(frame.size());
  for (const Report& chunk : outputChunks(frame.data(), frame.size())) {
    if (!feature->sendFeatureReport(chunk.data(), chunk.size())) return KNURLPAD_SEND_FAILED;
  }
  return KNURLPAD_OK;
}

int WheelDriver::writeDevice(const unsigned char* data, const unsigned char* length) {
  if (!data || !length) return KNURLPAD_SEND_FAILED;
  std::lock_guard call(callMutex_);
  const std::shared_ptr<IHidDevice> feature = featureHandle();
  if (!feature) return KNURLPAD_NO_DEVICE;
  static constexpr uint8_t kClear[6] = {kFeatureReportId, 0, 0, 0, 0, 0};
  feature->sendFeatureReport(kClear, sizeof kClear);  // the device may refuse it
  for (const Report& chunk : outputChunks(data, *length)) {
    if (!feature->sendFeatureReport(chunk.data(), chunk.size())) return KNURLPAD_SEND_FAILED;
  }
  return KNURLPAD_OK;
}

int WheelDriver::getDeviceData(unsigned char* buffer, bool enable) {
  if (!buffer || !enable) return 0;
  std::lock_guard call(callMutex_);
  std::shared_ptr<IHidDevice> feature;
  {
    std::lock_guard lock(mutex_);
    feature = feature_;
  }
  if (!feature) return 0;
  Report report{};
  report[0] = kFeatureReportId;
  buffer[0] = kFeatureReportId;
  if (feature->getFeatureReport(report.data(), report.size()) < 0) return 0;
  std::copy(report.begin(), report.end(), buffer);
  buffer[7] = kind_;
  return 1;
}

void WheelDriver::post(unsigned message, unsigned wParam, unsigned lParam) {
  if (const KnurlpadNotify notify = notify_) notify(window_, message, wParam, lParam);
}

bool WheelDriver::readWheelReport(IHidDevice& input) {
  Report report{};
  const int n = input.read(report.data(), report.size(), kReadTimeoutMs);
  if (n < 0) return false;
  if (n < static_cast<int>(kReportSize)) return true;  // time-out, or too short to hold the keys
  const WheelInput in = decodeWheelReport(report, kind_);
  keyWord_ = in.keyWord;
  if (in.delta) delta_ += in.delta;
  post(WheelInputMessage, in.wheelByte, in.keyWord);
  return true;
}

void WheelDriver::wheelReaderThread() {
  while (!stop_) {
    std::shared_ptr<IHidDevice> input;
    {
      std::lock_guard lock(mutex_);
      input = input_;
    }
    if (!input) {
      std::unique_lock wait(waitMutex_);
      if (wake_.wait_for(wait, std::chrono::milliseconds(kReadTimeoutMs), [this] { return stop_.load(); }))
        break;
      wait.unlock();
      post(WheelLostMessage, 0, 0);
      continue;
    }
    if (!readWheelReport(*input)) {
      {
        std::lock_guard lock(mutex_);
        if (input_ == input) closeHandlesLocked();  // unless an open replaced it meanwhile
      }
      input.reset();
      post(WheelLostMessage, 0, 0);
    }
  }
  readerRunning_ = false;
}

}  // namespace knurlpad
