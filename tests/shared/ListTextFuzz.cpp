// libFuzzer target: any text fed to the list text readers of the parameter block (one of the
// four user IO lists, the curve nodes, the calibration and an id list), then written back and
// read again (the second reading must give the same lists).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/Text.h"
#include "shared/IoPorts.h"
#include "shared/ListText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::wstring text = platform::fromUtf8(std::string(reinterpret_cast<const char*>(data), size));

  // One of the four lists, by the input's size.
  SysParaBlock block;
  std::wstring* lists[] = {&block.doGroup.CustomDOStr, &block.diGroup.AlarmDIStr, &block.diGroup.UserDIStr,
                           &block.diGroup.UserDIProcessStr};
  *lists[size % 4] = text;
  decodeUserIoLists(block);
  if (encodeUserIoLists(block)) {
    SysParaBlock again = block;
    decodeUserIoLists(again);
    if (again.doGroup.userDoList.size() != block.doGroup.userDoList.size() ||
        again.diGroup.userDiProcessList.size() != block.diGroup.userDiProcessList.size()) {
      std::abort();
    }
  }

  std::vector<IntPair> nodes;
  if (decodeCurveNodes(nodes, text)) {
    std::wstring written;
    encodeCurveNodes(written, nodes);
    std::vector<IntPair> back;
    if (!decodeCurveNodes(back, written) || back != nodes) std::abort();
  }

  AdPortSetting ad;
  ad.ADCaliStr = text;
  ad.decodeCalibration();
  if (ad.calibration.size() < 2) std::abort();

  IntListText ids{text, {}};
  ids.convert(false);
  IntListText again{ids.text, {}};
  if (!again.convert(false) || again.values != ids.values) std::abort();

  isIntegerText(text);
  return 0;
}
