// libFuzzer target of the PLT import: the input is a plot, read with the chain merge when its
// first byte is odd, then converted into primitives within the program's own budget of what a
// file may expand to.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/editing/EditableGlyph.h"
#include "app/import/PltFileParse.h"
#include "app/import/PltFileRead.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CPltFileRead reader;
  reader.mergeSegments = size > 0 && (data[0] & 1) != 0;
  PltParse::PltEntityList entities;
  const bool ok = reader.readData(entities, std::vector<char>(data, data + size), nullptr);
  if (ok != (reader.errorCode() == 0)) __builtin_trap();
  GlyphList glyphs;
  import::LeftOutEntities leftOut;
  CPltFileParse::convert(glyphs, entities, leftOut);
  for (const auto& g : glyphs)
    if (!g || g->layer != 0) __builtin_trap();
  return 0;
}
