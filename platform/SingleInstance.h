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

  // True when this process now holds the lock; false when another process holds it
  // (or the lock file cannot be created).
  bool acquire(const std::string& name);
  bool held() const { return fd_ >= 0; }
  void release();

 private:
  int fd_ = -1;
};

}  // namespace platform
