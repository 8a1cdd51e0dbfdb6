// k7m-virtual-card runs the card alone on 127.0.0.1 until interrupted.
#include <gtest/gtest.h>

#include <filesystem>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/modules/motion/support/CardClient.h"

extern char** environ;

namespace {

// Owns one child process and the read end of its stdout pipe; pid and out are -1 while there is
// nothing to reap or close.
struct Tool {
  pid_t pid = -1;
  int out = -1;

  bool start(const std::vector<std::string>& args) {
    int fds[2];
    // O_CLOEXEC keeps both original pipe ends out of the child; the copy that dup2 makes on
    // descriptor 1 stays open across exec.
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    std::vector<std::string> all;
    all.push_back((std::filesystem::path(K7M_BIN_DIR) / "k7m-virtual-card").string());
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers refer to the strings inside all, so all must not change or go away before
    // posix_spawn returns.
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int r = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out = fds[0];
    return r == 0;
  }
  // One line of its output, waiting at most timeoutMs.
  std::string readLine(int timeoutMs) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char c;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{out, POLLIN, 0};
      // Slices of 50 ms let the loop recheck the deadline; a quiet or interrupted poll just tries
      // again.
      if (::poll(&p, 1, 50) != 1) continue;
      // Reading single bytes leaves whatever follows the newline in the pipe for the next
      // readLine.
      if (::read(out, &c, 1) != 1) break;
      if (c == '\n') return line;
      line += c;
    }
    // On time-out or end of output this is the partial line, possibly empty.
    return line;
  }
  // The exit status, or -1 when it did not end in time (then it is killed).
  int wait(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        // The child is reaped here, so the destructor must not signal a number the system may
        // reuse.
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // pid stays set, which leaves the kill and the reaping to the destructor.
    return -1;
  }
  ~Tool() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (out >= 0) ::close(out);
  }
};

TEST(VirtualCardTool, ServesUntilInterrupted) {
  Tool tool;
  ASSERT_TRUE(tool.start({"--port", "0", "--card-type", "3"}));
  const std::string line = tool.readLine(5000);
  // The port is taken from after the last colon, since the test passed 0 and cannot know it
  // beforehand.
  const auto colon = line.rfind(':');
  ASSERT_NE(colon, std::string::npos) << line;
  EXPECT_NE(line.find("127.0.0.1"), std::string::npos);
  const int port = std::stoi(line.substr(colon + 1));
  EXPECT_EQ(tool.readLine(5000).rfind("server thread scheduling: ", 0), 0u);

  cardtest::CardClient client;
  ASSERT_TRUE(client.connect(static_cast<uint16_t>(port)));
  EXPECT_EQ(client.ask(cardtest::cmd(0x00)), (CardWords{0, 9999, 1, 0, 0}));
  EXPECT_EQ(client.ask(cardtest::cmd(0x80)).at(2), 6u) << "card type 3 has six axes";

  kill(tool.pid, SIGINT);
  EXPECT_EQ(tool.wait(5000), 0);
}

TEST(VirtualCardTool, RefusesBadArguments) {
  // 70000 is above 65535, the highest TCP port; the second case lacks its value.
  for (const auto& args : std::vector<std::vector<std::string>>{{"--port", "70000"}, {"--card-type"}, {"--what"}}) {
    Tool tool;
    ASSERT_TRUE(tool.start(args));
    EXPECT_EQ(tool.wait(5000), 2) << args[0];
  }
}

}  // namespace
