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
  // The program's own bounds: a program that would run beyond them fails before it costs much.
  CGCodeFileParse reader;
  std::vector<std::unique_ptr<IEditableGlyph>> out;
  const bool ok = reader.loadBytes(out, std::string_view(reinterpret_cast<const char*>(data), size));
  if (!ok && !out.empty()) __builtin_trap();
  if (ok != (reader.errorCode() == 0)) __builtin_trap();
  return 0;
}
