/*
 * Creates each link lock on first call, as a function-local static.
 */
#include "modules/motion/HalAPI/HalAPI.h"

std::recursive_mutex& cardLinkLock() {
  static std::recursive_mutex lock;
  return lock;
}

std::recursive_mutex& laserLinkLock() {
  static std::recursive_mutex lock;
  return lock;
}
