/*
 * Reads a wireless handwheel through a driver library resolved at run time. poll() is the working
 * entry: its first call goes through load(), later ones reopen the device if needed and then read
 * the key word and delta. A failed read only marks the device closed, which makes the next poll
 * reopen it.
 */
#include "modules/motion/Core/WirelessWheel.h"

#include "platform/DynamicLibrary.h"
#include "platform/Paths.h"

CWirelessWheel::~CWirelessWheel() {
  // The library stays loaded; the device is closed.
  if (library_ && xClose_ && !entriesMissing_) xClose_();
}

int CWirelessWheel::load() {
  if (!firstLoad_) return kAlreadyTried;
  // Cleared before anything can fail, so a missing library is searched for once and later polls
  // return kAlreadyTried. A custom path must therefore be set before the first poll.
  firstLoad_ = false;
  if (!library_) {
    const std::string path =
        libraryPath_.empty() ? (platform::exeDirPath() / "libKnurlpad.so").string() : libraryPath_;
    library_ = platform::DynamicLibrary::open(path);
    if (!library_) return kNoLibrary;
  }
  xInit_ = reinterpret_cast<InitFn>(platform::DynamicLibrary::symbol(library_, "Xinit"));
  xOpen_ = reinterpret_cast<OpenFn>(platform::DynamicLibrary::symbol(library_, "XOpen"));
  xGetInput_ = reinterpret_cast<GetInputFn>(platform::DynamicLibrary::symbol(library_, "XGetInput"));
  xSendOutput_ = platform::DynamicLibrary::symbol(library_, "XSendOutput");
  xClose_ = reinterpret_cast<CloseFn>(platform::DynamicLibrary::symbol(library_, "XClose"));
  if (!xInit_ || !xOpen_ || !xGetInput_ || !xSendOutput_ || !xClose_) {
    entriesMissing_ = true;  // the driver is never called
    return kNoEntry;
  }
  xInit_();
  const int result = xOpen_(1);
  opened_ = result == 0;
  return result;
}

int CWirelessWheel::poll(int* keys, int* delta) {
  if (!library_ || entriesMissing_) {
    const int result = load();
    if (result != kOk) return result;
  }
  // Reached after a failed open or read. A successful reopen goes straight on to the read below.
  if (!opened_) {
    xClose_();
    const int result = xOpen_(1);
    opened_ = result == 0;
    if (!opened_) return kAlreadyTried;
  }
  int values[2] = {0, 0};
  unsigned char count = 2;
  const int result = xGetInput_(values, &count);
  if (result != 0) {
    opened_ = false;
    return result;
  }
  if (keys) *keys = values[0];
  if (delta) *delta = values[1];
  return kOk;
}
