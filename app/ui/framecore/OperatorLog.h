#pragma once
// The operator log without its window: lines are stamped and queued on the calling thread (any
// thread) and taken by the message panel on the UI thread, in the order of the calls. The log
// keeps at most `kMaxLines` lines: the panel drops the oldest ones.
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/planning/engine/EnginePorts.h"

// One line as the log shows it.
struct OperatorLogLine {
  std::wstring text;  // with its time stamp and the closing "\n"
  uint32_t rgb = 0x1E1E1E;
  bool bold = false;
};

// The stamp of a local time: "[hh:mm:ss] ".
std::wstring logTimeStamp(const std::tm& local);
// The text of a line: the stamp when asked, the text and "\n".
std::wstring operatorLogText(const std::wstring& text, bool stamp, const std::tm& local);

class OperatorLogQueue final : public IOperatorLog {
 public:
  static constexpr size_t kMaxLines = 5000;

  // `wake` is called (on the appending thread) when the queue turns non-empty.
  explicit OperatorLogQueue(std::function<void()> wake = {});

  void appendLog(const std::wstring& text, uint32_t rgb, bool bold, bool timeStamp) override;
  // The queued lines, oldest first; the queue is empty afterwards.
  std::vector<OperatorLogLine> take();
  void setWake(std::function<void()> wake);
  // Lines dropped because the panel did not take them in time.
  size_t dropped() const;

 private:
  mutable std::mutex mutex_;
  std::deque<OperatorLogLine> pending_;
  std::function<void()> wake_;
  size_t dropped_ = 0;
};

// The lengths of the lines a log control holds, to keep it at a number of lines.
class LogLineLengths {
 public:
  explicit LogLineLengths(size_t maxLines = OperatorLogQueue::kMaxLines) : maxLines_(maxLines) {}
  // Records an appended line; the number of characters to remove from the start of the control
  // so that it keeps at most maxLines lines (0 when it still fits).
  size_t append(size_t length);
  size_t lines() const { return lengths_.size(); }

 private:
  size_t maxLines_;
  std::deque<size_t> lengths_;
};
