/*
 * Holds a systemd inhibitor lock by keeping one child process alive, whose handle is the only
 * state. A failed start is logged and reported, never fatal.
 */
#include "app/ui/framecore/KeepAwake.h"

#include <unistd.h>

#include "app/core/AppServices.h"

KeepAwake::~KeepAwake() { stop(); }

// `tail --pid` exits once that process is gone, and systemd-inhibit releases its lock when the
// command it wraps ends.
std::vector<std::string> KeepAwake::commandFor(int pid) {
  // The held command ends when the program does, even after a crash.
  return {"systemd-inhibit", "--what=idle:sleep", "--who=K7M", "--why=Machine control", "--mode=block",
          "tail",            "--pid=" + std::to_string(pid), "-f", "/dev/null"};
}

bool KeepAwake::start() {
  // A valid handle counts as started even if its child has since exited; active() tells the two
  // apart.
  if (child_.valid()) return true;
  if (platform::startProcess(commandFor(static_cast<int>(::getpid())), &child_) < 0) {
    appLog("Warning", L"Keep-awake: systemd-inhibit could not be started; the system may sleep while idle");
    return false;
  }
  appLog("Info", L"Keep-awake: idle and sleep inhibitor started");
  return true;
}

bool KeepAwake::active() const { return child_.valid() && child_.isRunning(); }

void KeepAwake::stop() {
  if (child_.valid() && child_.isRunning()) child_.terminate();
  child_.close();
}
