#pragma once
// A clock whose waits last while its gate is closed: a job run waiting for room in the job buffer
// does not come back, its feeding stands, until the test opens the gate. Open, a wait takes a
// millisecond. The waits of the thread that made the clock (the test's own) are never held.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/planning/engine/EnginePorts.h"

namespace enginetest {

class GatedClock final : public IClock {
 public:
  void sleepMs(int) override {
    if (std::this_thread::get_id() != owner_) {
      std::unique_lock lock(mutex_);
      ++waiting_;
      wake_.wait(lock, [&] { return open_; });
      --waiting_;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void close() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    wake_.notify_all();
  }
  // A wait is held at the closed gate.
  bool waiting() {
    std::lock_guard lock(mutex_);
    return waiting_ > 0;
  }

 private:
  const std::thread::id owner_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::condition_variable wake_;
  bool open_ = true;
  int waiting_ = 0;
};

}  // namespace enginetest
