// Parameter files from the outside: any bytes are refused or read, never a crash; what is read
// writes back to a file that reads the same, and goes through the rows of the parameter tables
// of its kind (a store file) or of a table picked by the input's size (an export file) into the
// parameter block.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/ParaTables.h"
#include "app/core/SysParaHost.h"
#include "modules/paramengine/ParamStore.h"
#include "tests/support/FuzzSupport.h"

namespace {
std::filesystem::path gIn, gOut;
// Every table of every kind, and the block every input starts with.
std::vector<ParaTableRef> gTables;
const SysParaBlock* gStart = nullptr;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gIn = k7mfuzz::scratchFile("in.xml");
  gOut = k7mfuzz::scratchFile("out.xml");
  for (int k = 0; k < ParamEngineCore::kKindCount; ++k)
    for (const ParaTableRef& table : paraTablesOfKind(k)) gTables.push_back(table);
  gStart = new SysParaBlock();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ParamStore store;
  int kind = -1;
  if (!readParamXml(text, -1, &store, nullptr, &kind)) return 0;
  ParamStore again;
  const std::string written = writeParamXml(store, 1);
  if (!readParamXml(written, 1, &again, nullptr)) std::abort();
  if (writeParamXml(again, 1) != written) std::abort();

  if (!k7mfuzz::putFile(gIn, text.data(), text.size())) return 0;
  const std::filesystem::path& file = gIn;
  *getSysParaBlock() = *gStart;
  ParamEngineCore engine;
  if (kind >= 0) {
    if (!engine.loadFile(kind, file.wstring())) std::abort();
    for (const ParaTableRef& table : paraTablesOfKind(kind)) {
      engine.applyToTable(kind, table.rows, table.count);
      if (!engine.collectFromTable(kind, table.rows, table.count)) std::abort();
    }
    if (!engine.saveFile(kind, gOut.wstring())) std::abort();
  } else {
    // An export file into one of the tables (each import reads the whole file again).
    const ParaTableRef& table = gTables[size % gTables.size()];
    engine.importTable(table.rows, table.count, file.wstring());
  }
  return 0;
}
