/*
 * Spawns a program in the constructor, polls for its end in wait, and kills and reaps it in the
 * destructor if wait has not seen it end. A failed spawn leaves pid_ at -1, so check started
 * before signal or wait. A time-out leaves the child running, and wait can be called again.
 */
#pragma once
// Starting a program of the build for a test: environment additions, stdout and stderr into a
// file, optionally another working folder, waiting with a time-out.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace k7mtest {

class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
               const std::string& outputFile, const std::string& workingFolder = {}) {
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
      std::string kv = *e;
      // Inherited variables that env also names are left out, so the child gets env's value and no
      // duplicate.
      if (!env.count(kv.substr(0, kv.find('=')))) envText.push_back(kv);
    }
    for (const auto& [k, v] : env) envText.push_back(k + "=" + v);
    std::vector<char*> envp, args;
    // Pointers are taken only once envText is complete, since a later push_back could move the
    // strings.
    for (auto& s : envText) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argCopy = argv;
    for (auto& s : argCopy) args.push_back(s.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // Must follow the open: stderr becomes a copy of the descriptor stdout has by then.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (!workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~ChildProcess() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      int st;
      ::waitpid(pid_, &st, 0);
    }
  }
  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  void signal(int sig) { ::kill(pid_, sig); }

  // Exit code, or -1000 - signal, or nullopt-like -9999 on time-out.
  int wait(std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
      int st = 0;
      pid_t r = ::waitpid(pid_, &st, WNOHANG);
      if (r == pid_) {
        // The child is now reaped and its pid may be reused, so the destructor must not kill it.
        exited_ = true;
        if (WIFEXITED(st)) return WEXITSTATUS(st);
        // An end by SIGKILL (9) gives -1009.
        if (WIFSIGNALED(st)) return -1000 - WTERMSIG(st);
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -9999;
  }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
};

}  // namespace k7mtest
