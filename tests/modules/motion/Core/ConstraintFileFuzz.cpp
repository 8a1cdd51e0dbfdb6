// libFuzzer target: any bytes as the motion constraints file. What reads is checked block by
// block against a snapshot of the machine (positions, words and analogue values in steps taken
// from the input's first byte).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "modules/motion/Core/MotionConstraint.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CMotionConstraint set;
  std::wstring message;
  const int result = set.loadText(std::string(reinterpret_cast<const char*>(data), size), &message);
  if (result != kCstOk && result != kCstIncomplete && result != kCstSyntax && result != kCstUndefined) std::abort();

  const int step = size > 0 ? data[0] : 0;
  double positions[8], da[4], ad[4];
  for (int i = 0; i < 8; ++i) positions[i] = (step % 7 - 3) * 5.25 * (i + 1);
  for (int i = 0; i < 4; ++i) da[i] = ad[i] = (step % 11) * 0.5;
  const int doWord = static_cast<int>(static_cast<uint32_t>(step) * 0x01010101u), diWord = ~doWord;
  for (int type : {kBlockAxis, kBlockOpenOutput, kBlockCloseOutput}) {
    for (int index = 0; index <= 33; ++index) {
      const int mask = set.blockMask(type, index);
      if (mask < 0 || mask > 31) std::abort();
      if (!set.check(type, index, positions, &doWord, &diWord, da, ad)) {
        // A refusal latches the alarm: every check fails until it is cleared.
        if (set.check(kBlockAxis, 99, nullptr, nullptr, nullptr, nullptr, nullptr)) std::abort();
        set.clearAlarm();
      }
      int diMask = 0, diStates = 0;
      std::vector<int> channels;
      std::vector<double> limits;
      if (set.getWaitConditions(type, index, &diMask, &diStates, &channels, &limits) &&
          limits.size() != 2 * channels.size())
        std::abort();
    }
  }
  return 0;
}
