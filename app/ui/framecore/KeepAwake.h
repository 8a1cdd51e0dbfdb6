#pragma once
// Keeps the machine from idling into sleep while the program runs: a best-effort inhibitor lock
// held through `systemd-inhibit` for a child that ends with this process. Where it cannot be
// taken (no systemd-inhibit, no login manager) the program runs on; the outcome is logged.
#include <memory>
#include <string>
#include <vector>

#include "platform/Process.h"

class KeepAwake {
 public:
  KeepAwake() = default;
  ~KeepAwake();
  KeepAwake(const KeepAwake&) = delete;
  KeepAwake& operator=(const KeepAwake&) = delete;

  // Starts the inhibitor; false (logged) when it could not be started.
  bool start();
  // True while the inhibitor runs (it ends at once where no login manager answers).
  bool active() const;
  void stop();

  // The command line it runs for a process id.
  static std::vector<std::string> commandFor(int pid);

 private:
  platform::ProcessHandle child_;
};
