// The driver library over the scripted HID layer, for tests of its callers: the same exports and
// one more, knurlpadScript, that runs script lines (ScriptedHid::run) separated by newlines.
#include <memory>
#include <sstream>
#include <string>

#include "tests/handwheel/support/ScriptedHid.h"

namespace {

const std::shared_ptr<knurlpad::test::ScriptedHid>& script() {
  static const auto instance = std::make_shared<knurlpad::test::ScriptedHid>();
  return instance;
}

}  // namespace

namespace knurlpad {
std::unique_ptr<IHidTransport> makeDefaultTransport() { return script()->transport(); }
}  // namespace knurlpad

// 0 when every line ran, else the number of the first line not understood.
extern "C" __attribute__((visibility("default"))) int knurlpadScript(const char* lines) {
  if (!lines) return 1;
  std::istringstream in(lines);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    if (!script()->run(line)) return number;
  }
  return 0;
}
