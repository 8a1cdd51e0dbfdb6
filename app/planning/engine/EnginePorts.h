#pragma once
// What the job engine reaches of the program's windows and of time, as small ports: the operator
// log, the alarm list, the main view (app/model/ViewOverlayPort.h), a clock, and the request to
// autosave the drawing. The main window implements them; tests pass recording ones. Every port
// may be absent (null): the engine then skips what it would have shown.
#include <cstdint>
#include <functional>
#include <string>

class IViewOverlay;

// Colours of operator log lines, 0xRRGGBB.
inline constexpr uint32_t kLogGrey = 0x1E1E1E;
inline constexpr uint32_t kLogGreen = 0x009600;
inline constexpr uint32_t kLogDarkRed = 0x960000;
inline constexpr uint32_t kLogRed = 0xFF0000;
inline constexpr uint32_t kLogBlue = 0x0000C8;

class IOperatorLog {
 public:
  virtual ~IOperatorLog() = default;
  // Appends one line; may be called from any thread (the window hands it to the UI thread).
  virtual void appendLog(const std::wstring& text, uint32_t rgb, bool bold, bool timeStamp) = 0;
};

class IAlarmSink {
 public:
  virtual ~IAlarmSink() = default;
  // Raises (on) or clears one alarm code; may be called from any thread.
  virtual void setAlarm(int code, bool on, const std::wstring& text = {}) = 0;
};

class IClock {
 public:
  virtual ~IClock() = default;
  virtual void sleepMs(int ms) = 0;
};

// The real clock: std::this_thread::sleep_for.
IClock& systemClock();

// What a job run tells the job's state machine (the machining controller owns the job state; the
// run never writes it): the run failed (its error was shown, or the drawing changed), or a
// measuring step asks for a pause. Reported on the worker thread once the run has stopped the
// card and ended itself.
enum class RunEvent { Failed, MeasureFailed };

struct EngineServices {
  IOperatorLog* log = nullptr;
  IAlarmSink* alarms = nullptr;
  IViewOverlay* view = nullptr;
  IClock* clock = nullptr;  // null: systemClock()
  // Wakes the main window's saver, which writes the drawing to its autosave file.
  std::function<void()> requestAutosave;
  // The job's state machine (absent: the run only stops the card and ends itself).
  std::function<void(RunEvent)> runEvent;
};
