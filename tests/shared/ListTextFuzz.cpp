// libFuzzer target: any text fed to the list text readers of the parameter block, then written
// back and read again (the second reading must give the same lists).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/Text.h"
#include "shared/IoPorts.h"
#include "shared/ListText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::wstring text = platform::fromUtf8(std::string(reinterpret_cast<const char*>(data), size));

  SysParaBlock block;
  block.doGroup.CustomDOStr = text;
  block.diGroup.AlarmDIStr = text;
  block.diGroup.UserDIStr = text;
  block.diGroup.UserDIProcessStr = text;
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
