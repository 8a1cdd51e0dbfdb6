#pragma once
// Starting external programs with an argument vector (never through a shell), and handles on
// running processes that stay bound to one process even when its id is reused.
#include <filesystem>
#include <string>
#include <vector>

namespace platform {

class ProcessHandle;

// Starts argv[0] (searched on PATH when it holds no "/") with the given arguments; does not
// wait. Returns the child's pid, or -1 on failure. With `handle`, it gets a handle on the child.
int startProcess(const std::vector<std::string>& argv, ProcessHandle* handle = nullptr);

// The executable file of a running process (empty when it cannot be read).
std::filesystem::path processExePath(int pid);
// Pids of the running processes of this user whose executable is `exe`, in ascending order.
std::vector<int> findProcessesByExe(const std::filesystem::path& exe);

// A handle on one process (a pidfd): signals reach that process only, never a later one with
// the same id. Move-only.
class ProcessHandle {
 public:
  ProcessHandle() = default;
  ~ProcessHandle() { close(); }
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;
  ProcessHandle(ProcessHandle&& other) noexcept;
  ProcessHandle& operator=(ProcessHandle&& other) noexcept;

  // Opens a handle on the process `pid`; false when it does not exist or cannot be reached.
  bool open(int pid);
  void close();
  bool valid() const { return fd_ >= 0; }
  int pid() const { return pid_; }
  // True while the process has not ended.
  bool isRunning() const;
  // Sends the signal (SIGTERM by default); false when the process has ended or the handle is empty.
  bool terminate(int signal = 15);

 private:
  int fd_ = -1;
  int pid_ = -1;
};

}  // namespace platform
