#pragma once
// The handwheel driver's state: the open device (an input handle for the 8-byte input reports, a
// feature handle for the 8-byte feature reports, one node may be both), the key word and wheel
// movement kept for polling, and the reader thread that fills them. The library's exports call
// one process-wide instance; tests make their own over a scripted transport.
//
// The handles are shared by the reader thread and the callers under one lock that is never held
// across a read: the reader takes its own reference, reads with a bounded time-out and checks its
// stop flag between reads, so closing never waits long and no handle is used after close.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "handwheel/HidTransport.h"
#include "handwheel/Knurlpad.h"
#include "handwheel/WheelReports.h"

namespace knurlpad {

class WheelDriver {
 public:
  explicit WheelDriver(std::unique_ptr<IHidTransport> transport);
  ~WheelDriver();
  WheelDriver(const WheelDriver&) = delete;
  WheelDriver& operator=(const WheelDriver&) = delete;

  // The exports, one for one.
  int init();
  int open(int window);
  int close();
  int getInput(int* values, unsigned char* count);
  int sendOutput(const unsigned char* data, unsigned char* length);
  int writeDevice(const unsigned char* data, const unsigned char* length);
  int getDeviceData(unsigned char* buffer, bool enable);
  void setNotify(KnurlpadNotify notify) { notify_ = notify; }

  // Time-out of one read by the reader thread, and its pause while no device is open.
  static constexpr int kReadTimeoutMs = 100;
  // The day of the month put into the start report and the output frames (UTC by default).
  void setDayOfMonth(std::function<int()> day) { dayOfMonth_ = std::move(day); }

  bool readerRunning() const { return readerRunning_; }
  uint8_t deviceKind() const { return kind_; }
  int collections() const;

 private:
  int openLocked(int window);
  void closeHandlesLocked();
  std::shared_ptr<IHidDevice> featureHandle();
  void joinFinishedReader();
  void wheelReaderThread();
  bool readWheelReport(IHidDevice& input);
  void post(unsigned message, unsigned wParam, unsigned lParam);

  std::unique_ptr<IHidTransport> transport_;
  std::function<int()> dayOfMonth_ = utcDayOfMonth;

  std::mutex callMutex_;       // one open, close or device call at a time; owns reader_
  std::thread reader_;
  mutable std::mutex mutex_;   // the handles, shared with the reader thread
  std::shared_ptr<IHidDevice> input_, feature_;
  int collections_ = 0;

  std::atomic<int> window_{0};
  std::atomic<bool> inputOpen_{false};
  std::atomic<bool> stop_{false};
  std::atomic<bool> readerRunning_{false};
  std::atomic<uint8_t> kind_{0};
  std::atomic<uint32_t> keyWord_{0};
  std::atomic<int> delta_{0};
  std::atomic<KnurlpadNotify> notify_{nullptr};

  std::mutex waitMutex_;  // wakes the reader's pause when stopping
  std::condition_variable wake_;
};

}  // namespace knurlpad
