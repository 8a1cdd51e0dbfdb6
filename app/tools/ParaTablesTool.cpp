// Prints every row of the seven parameter tables (the layer table once, as layer 1's table), one
// line per row, tab-separated: table, row index, key, label key, type code, default text, unit
// text, minimum, maximum, unit kind code, option keys joined by "|".
#include <charconv>
#include <cstdio>
#include <string>

#include "app/core/ParaTables.h"
#include "platform/Text.h"

namespace {

// The shortest plain decimal text that reads back to the same number.
std::string number(double v) {
  char buf[512];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return ec == std::errc() ? std::string(buf, end) : std::string("?");
}

void printTable(const char* name, const ParaDef* rows, int count) {
  for (int i = 0; i < count; ++i) {
    const ParaDef& r = rows[i];
    std::string options;
    for (int k = 0; k < r.optionCount; ++k) {
      if (k > 0) options += '|';
      options += platform::toUtf8(r.options[k]);
    }
    std::printf("%s\t%d\t%s\t%s\t%d\t%s\t%s\t%s\t%s\t%d\t%s\n", name, i,
                platform::toUtf8(r.key).c_str(), platform::toUtf8(r.labelKey).c_str(),
                static_cast<int>(r.type), platform::toUtf8(r.defaultText).c_str(),
                platform::toUtf8(r.unitText).c_str(), number(r.minValue).c_str(),
                number(r.maxValue).c_str(), static_cast<int>(r.unitKind), options.c_str());
  }
}

}  // namespace

int main() {
  printTable("WorkParaTable", getWorkParaTable(), getWorkParaCount());
  printTable("LayerParaTable", getLayerParaTables().front(), getLayerParaCount());
  printTable("HardParaTable", getHardParaTable(), getHardParaCount());
  printTable("SoftParaTable", getSoftParaTable(), getSoftParaCount());
  printTable("GraphParaTable", getGraphParaTable(), getGraphParaCount());
  printTable("GraphZoomParaTable", getGraphZoomParaTable(), getGraphZoomParaCount());
  printTable("GraphPropTable", getGraphPropTable(), getGraphPropCount());
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
