/*
 * Passes log lines from any thread to the one that displays them. Appending stamps a line and
 * queues it under the mutex, then wakes the reader if the queue was empty; the reader empties it
 * with a single take(). A separate length record tells the display how much old text to cut.
 */
#include "app/ui/framecore/OperatorLog.h"

#include <cstdio>

std::wstring logTimeStamp(const std::tm& local) {
  wchar_t buffer[32];
  std::swprintf(buffer, 32, L"[%02d:%02d:%02d] ", local.tm_hour, local.tm_min, local.tm_sec);
  return buffer;
}

std::wstring operatorLogText(const std::wstring& text, bool stamp, const std::tm& local) {
  std::wstring line = stamp ? logTimeStamp(local) : std::wstring();
  line += text;
  line += L'\n';
  return line;
}

OperatorLogQueue::OperatorLogQueue(std::function<void()> wake) : wake_(std::move(wake)) {}

void OperatorLogQueue::appendLog(const std::wstring& text, uint32_t rgb, bool bold, bool timeStamp) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // The reentrant form fills a local struct, as several threads may append at once.
  localtime_r(&now, &local);
  OperatorLogLine line{operatorLogText(text, timeStamp, local), rgb, bold};
  std::function<void()> wake;
  {
    std::lock_guard guard(mutex_);
    // One wake covers every line added until the next take(). The callback is copied under the
    // lock and called after it, so it may itself call take() without deadlocking on the mutex.
    if (pending_.empty()) wake = wake_;
    pending_.push_back(std::move(line));
    while (pending_.size() > kMaxLines) {
      pending_.pop_front();
      ++dropped_;
    }
  }
  if (wake) wake();
}

std::vector<OperatorLogLine> OperatorLogQueue::take() {
  std::lock_guard guard(mutex_);
  std::vector<OperatorLogLine> out(std::make_move_iterator(pending_.begin()), std::make_move_iterator(pending_.end()));
  pending_.clear();
  return out;
}

void OperatorLogQueue::setWake(std::function<void()> wake) {
  std::lock_guard guard(mutex_);
  wake_ = std::move(wake);
}

size_t OperatorLogQueue::dropped() const {
  std::lock_guard guard(mutex_);
  return dropped_;
}

// With a maximum of 2 and lengths 5 and 3 held, appending 4 returns 5.
size_t LogLineLengths::append(size_t length) {
  lengths_.push_back(length);
  size_t remove = 0;
  while (lengths_.size() > maxLines_) {
    remove += lengths_.front();
    lengths_.pop_front();
  }
  return remove;
}
