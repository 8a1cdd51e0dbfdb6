#include "platform/Process.h"

#include <spawn.h>
#include <sys/wait.h>

#include <thread>

#include "platform/ThreadSetup.h"

extern char** environ;

namespace platform {

int startProcess(const std::vector<std::string>& argv) {
  if (argv.empty()) return -1;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  // Reap the child in the background so it never lingers as a zombie.
  std::thread([pid] {
    ensureAltSignalStack();
    int status = 0;
    ::waitpid(pid, &status, 0);
  }).detach();
  return pid;
}

}  // namespace platform
