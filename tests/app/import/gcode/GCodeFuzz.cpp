// libFuzzer target: bytes through the whole G-code import (program build, interpreter with its
// limits, primitives). Run: build-fuzz/bin/fuzz_gcode_import tests/data/gcode/rs274
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "app/editing/EditableGlyph.h"
#include "app/import/gcode/GCodeFileParse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CGCodeFileParse reader;
  // Lower bounds than the defaults keep every input quick and small.
  reader.limits.maxCommands = 200000;
  reader.limits.maxMoves = 20000;
  std::vector<std::unique_ptr<IEditableGlyph>> out;
  const bool ok = reader.loadBytes(out, std::string_view(reinterpret_cast<const char*>(data), size));
  if (!ok && !out.empty()) __builtin_trap();
  if (ok != (reader.errorCode() == 0)) __builtin_trap();
  return 0;
}
