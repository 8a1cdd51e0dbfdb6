// libFuzzer target of the drawing reader. The input is read as a DXF file; when it starts with a
// '#', the rest is used as the writer's template instead (with a fixed set of entities).
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "drawing_reader/DxfFileParse.h"
#include "shared/DxfErrorTexts.h"

using namespace DxfParse;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!text.empty() && text[0] == '#') {
    text.remove_prefix(1);
    CDxfPoint2d point;
    CDxfArc2d arc;
    arc.radius = 1;
    arc.endAngle = 1;
    CDxfLWPloyLine2d poly;
    poly.vertices = {{0.5, 0, 0}, {0, 1, 1}};
    const std::vector<CDxfEntity*> entities = {&point, &arc, &poly};
    const std::vector<DxfLayer> layers = {{"0", 0, 7, "Continuous"}};
    try {
      DxfGroupReader tpl;
      tpl.setData(text);
      DxfOutput out;
      writeDxf(out, tpl, entities, layers, {});
    } catch (const CDxfFileParseException&) {
    }
    return 0;
  }
  CDxfFileParse reader;
  reader.parseText(text);
  const auto entities = reader.getEntities();
  // Every code a read may end with: none, a file error, or a file that expands beyond what a
  // drawing can hold. Writing and cancelling are not part of a read without a stop check.
  const int code = reader.getErrorCode();
  if (code < DxfErrNone || code > DxfErrTooLarge || code == DxfErrWriteFailed || code == DxfErrCancelled)
    __builtin_trap();
  return 0;
}
