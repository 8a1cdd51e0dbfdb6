#pragma once
// Named single-instance lock: an exclusive flock on "<name>.lock" in the local application data
// folder. The lock lives as long as the object (normally the whole process).
#include <string>

namespace platform {

class SingleInstanceLock {
 public:
  SingleInstanceLock() = default;
  ~SingleInstanceLock();
  SingleInstanceLock(const SingleInstanceLock&) = delete;
  SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

  enum class Result {
    acquired,  // this process now holds the lock
    held,      // another process holds it
    failed,    // the lock file cannot be created or opened (see error())
  };
  Result tryAcquire(const std::string& name);
  // True when this process now holds the lock.
  bool acquire(const std::string& name) { return tryAcquire(name) == Result::acquired; }
  // After a failed attempt: the lock file's path and why it could not be used.
  const std::string& path() const { return path_; }
  const std::string& error() const { return error_; }
  bool held() const { return fd_ >= 0; }
  void release();

 private:
  int fd_ = -1;
  std::string path_;
  std::string error_;
};

}  // namespace platform
