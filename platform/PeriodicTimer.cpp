/*
 * Runs a callback on a worker thread at a steady pace. The starting thread and the worker share
 * stopping_, guarded by mutex_, and cv_ cuts the wait short on a stop. After stop() has joined the
 * worker, start() may be called again.
 */
#include "platform/PeriodicTimer.h"

#include "platform/ThreadSetup.h"

namespace platform {

bool PeriodicTimer::start(std::chrono::milliseconds period, std::function<void()> callback) {
  if (thread_.joinable() || period.count() <= 0 || !callback) return false;
  callback_ = std::move(callback);
  // A previous stop() leaves the flag true, which would end the new thread at once.
  stopping_ = false;
  thread_ = std::thread([this, period] { run(period); });
  return true;
}

void PeriodicTimer::stop() {
  if (!thread_.joinable()) return;
  {
    // Setting the flag under the mutex keeps the wake-up from slipping between the worker's check
    // and its wait.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void PeriodicTimer::run(std::chrono::milliseconds period) {
  ensureAltSignalStack();
  using clock = std::chrono::steady_clock;
  auto next = clock::now() + period;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (cv_.wait_until(lock, next, [this] { return stopping_; })) return;
    // The callback runs unlocked, so stop() can set the flag meanwhile; the next wait sees it
    // before any further tick.
    lock.unlock();
    callback_();
    lock.lock();
    next += period;
    const auto now = clock::now();
    // With a 100 ms period, a tick due at 100 that ends at 130 is followed by one at 200; if it
    // ends at 350, the next is at 450.
    if (next <= now) next = now + period;
  }
}

}  // namespace platform
