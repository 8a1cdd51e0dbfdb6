#pragma once
// A pseudo-terminal standing in for a serial device: the test talks on the master side, the code
// under test opens the slave (mapped to a COM number through File/ComPorts.ini).
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <string>

namespace k7mtest {

class Pty {
 public:
  Pty() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0) {
      if (const char* name = ::ptsname(master_)) slave_ = name;
    }
  }
  ~Pty() {
    if (master_ >= 0) ::close(master_);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  int master() const { return master_; }
  // Hangs up: the slave side sees the line gone.
  void closeMaster() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }
  const std::string& slave() const { return slave_; }
  // Writes every byte on the master side; false when it could not.
  bool send(const std::string& bytes) const {
    return ::write(master_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  // Reads up to `count` bytes from the master side within the time-out.
  std::string receive(std::size_t count, int timeoutMs = 2000) const {
    std::string out(count, '\0');
    std::size_t got = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got < count) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) break;
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      const ssize_t n = ::read(master_, out.data() + got, count - got);
      if (n > 0) got += static_cast<std::size_t>(n);
      else if (n < 0 && errno != EAGAIN && errno != EINTR) break;
    }
    out.resize(got);
    return out;
  }

 private:
  int master_ = -1;
  std::string slave_;
};

}  // namespace k7mtest
