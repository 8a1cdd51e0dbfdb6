#pragma once
// The wireless handwheel: its HID driver library (libKnurlpad.so beside the executable) is
// loaded on the first read. Key word from the driver: bits 24..31 select the axis (17 X .. 20 A),
// bits 16..23 the step multiplier (15: x100, 14: x10, others x1); the delta is the signed count
// of handwheel pulses since the previous read.
//
// One caller at a time (the program's handwheel timer).
#include <string>

class CWirelessWheel {
 public:
  enum Result : int { kOk = 0, kNoLibrary = 1, kNoEntry = 2, kAlreadyTried = -1 };

  CWirelessWheel() = default;
  virtual ~CWirelessWheel();
  CWirelessWheel(const CWirelessWheel&) = delete;
  CWirelessWheel& operator=(const CWirelessWheel&) = delete;

  // Loads the driver once: 0 device open, 1 library missing, 2 an entry missing, -1 a load was
  // tried before, any other value the driver's open result.
  int load();
  // 0 with the key word and the delta, or an error code.
  int poll(int* keys, int* delta);
  // The library's path (default: libKnurlpad.so in the executable's folder).
  void setLibraryPath(std::string path) { libraryPath_ = std::move(path); }

 private:
  using InitFn = int (*)();
  using OpenFn = int (*)(int);
  using GetInputFn = int (*)(int*, unsigned char*);
  using CloseFn = int (*)();

  void* library_ = nullptr;
  bool firstLoad_ = true;
  bool opened_ = false;
  bool entriesMissing_ = false;
  InitFn xInit_ = nullptr;
  OpenFn xOpen_ = nullptr;
  GetInputFn xGetInput_ = nullptr;
  void* xSendOutput_ = nullptr;
  CloseFn xClose_ = nullptr;
  std::string libraryPath_;
};
