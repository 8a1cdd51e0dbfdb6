#pragma once
// A periodic timer on its own thread (steady clock): calls the callback every period until
// stopped. A late tick is not repeated; the next one keeps the period from then on.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

class PeriodicTimer {
 public:
  PeriodicTimer() = default;
  ~PeriodicTimer() { stop(); }
  PeriodicTimer(const PeriodicTimer&) = delete;
  PeriodicTimer& operator=(const PeriodicTimer&) = delete;

  // Starts the timer; false when it already runs or the period is not positive.
  bool start(std::chrono::milliseconds period, std::function<void()> callback);
  // Stops the timer and waits for a running callback to end. Must not be called from the callback.
  void stop();
  bool running() const { return thread_.joinable(); }

 private:
  void run(std::chrono::milliseconds period);

  std::function<void()> callback_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool stopping_ = false;
};

}  // namespace platform
