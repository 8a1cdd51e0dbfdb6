// The library's exports: one driver per process over the transport the library is linked with.
#include "handwheel/Knurlpad.h"

#include "handwheel/WheelDriver.h"

namespace {

// The driver is built by the first export that is called, not when the library is loaded. C++
// guarantees that this happens once even if threads race, and all exports then share its state.
knurlpad::WheelDriver& driver() {
  static knurlpad::WheelDriver instance(knurlpad::makeDefaultTransport());
  return instance;
}

}  // namespace

// C linkage keeps the names unmangled so that dlsym finds them; default visibility exports them
// even in a build that hides symbols.
#define KNURLPAD_EXPORT extern "C" __attribute__((visibility("default")))

KNURLPAD_EXPORT int Xinit() { return driver().init(); }
KNURLPAD_EXPORT int XOpen(int window) { return driver().open(window); }
KNURLPAD_EXPORT int XClose() { return driver().close(); }
KNURLPAD_EXPORT int XGetInput(int* values, unsigned char* count) { return driver().getInput(values, count); }
KNURLPAD_EXPORT int XSendOutput(const unsigned char* data, unsigned char* length) {
  return driver().sendOutput(data, length);
}
KNURLPAD_EXPORT int XWritDev(const unsigned char* data, const unsigned char* length) {
  return driver().writeDevice(data, length);
}
KNURLPAD_EXPORT int GetDeviceData(unsigned char* buffer, bool enable) {
  return driver().getDeviceData(buffer, enable);
}
KNURLPAD_EXPORT int XSetNotify(KnurlpadNotify notify) {
  driver().setNotify(notify);
  return 0;
}
