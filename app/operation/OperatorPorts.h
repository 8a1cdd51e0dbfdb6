#pragma once
// The two ports through which code without windows reaches the operator: the on-screen operator
// log and the alarm list. The main window's message and alarm panels implement them; tests pass
// recording ones. Both may be called from any thread.
#include <cstdint>
#include <string>

class IOperatorLog {
 public:
  virtual ~IOperatorLog() = default;
  // Appends one line (colour 0xRRGGBB); with `timeStamp` it starts with the local time
  // "[hh:mm:ss] ".
  virtual void appendLog(const std::wstring& text, uint32_t rgb, bool bold, bool timeStamp) = 0;
};

class IAlarmSink {
 public:
  virtual ~IAlarmSink() = default;
  // Raises (on) or clears one alarm code; a raised code keeps the text it was first raised with.
  virtual void setAlarm(int code, bool on, const std::wstring& text = {}) = 0;
};
