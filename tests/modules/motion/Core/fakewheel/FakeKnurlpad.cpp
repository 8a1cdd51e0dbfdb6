// A stand-in for the handwheel driver library: the five driver entries, scripted by the test
// through fakeWheelSet.
#include <atomic>

namespace {
std::atomic<int> openResult{0};
std::atomic<int> inputResult{0};
std::atomic<int> keyWord{0};
std::atomic<int> pendingDelta{0};
std::atomic<int> opens{0};
std::atomic<int> closes{0};
}  // namespace

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

FAKE_EXPORT int Xinit() { return 0; }
FAKE_EXPORT int XOpen(int window) {
  ++opens;
  return window == 0 ? 103 : openResult.load();
}
FAKE_EXPORT int XGetInput(int* values, unsigned char* count) {
  if (inputResult != 0) return inputResult;
  values[0] = keyWord;
  values[1] = pendingDelta.exchange(0);
  *count = 2;
  return 0;
}
FAKE_EXPORT int XSendOutput() { return 0; }
FAKE_EXPORT int XClose() {
  ++closes;
  return 0;
}

// Test control: the next results, the key word and pulses to report.
FAKE_EXPORT void fakeWheelSet(int open, int input, int keys, int delta) {
  openResult = open;
  inputResult = input;
  keyWord = keys;
  pendingDelta += delta;
}
FAKE_EXPORT int fakeWheelOpens() { return opens; }
FAKE_EXPORT int fakeWheelCloses() { return closes; }
