// Parameter files from the outside: any bytes are refused or read, never a crash; what is read
// writes back to a file that reads the same, and goes through the rows of the parameter tables
// of its kind (a store file) or of every table (an export file) into the parameter block.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "app/core/ParaTables.h"
#include "app/core/SysParaHost.h"
#include "modules/paramengine/ParamStore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ParamStore store;
  int kind = -1;
  if (!readParamXml(text, -1, &store, nullptr, &kind)) return 0;
  ParamStore again;
  const std::string written = writeParamXml(store, 1);
  if (!readParamXml(written, 1, &again, nullptr)) std::abort();
  if (writeParamXml(again, 1) != written) std::abort();

  static const std::filesystem::path dir = [] {
    const auto d = std::filesystem::temp_directory_path() / ("k7m-fuzz-paramxml-" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  const std::filesystem::path file = dir / "in.xml";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  *getSysParaBlock() = SysParaBlock();
  ParamEngineCore engine;
  if (kind >= 0) {
    if (!engine.loadFile(kind, file.wstring())) std::abort();
    for (const ParaTableRef& table : paraTablesOfKind(kind)) {
      engine.applyToTable(kind, table.rows, table.count);
      if (!engine.collectFromTable(kind, table.rows, table.count)) std::abort();
    }
    if (!engine.saveFile(kind, (dir / "out.xml").wstring())) std::abort();
  } else {
    for (int k = 0; k < ParamEngineCore::kKindCount; ++k) {
      for (const ParaTableRef& table : paraTablesOfKind(k)) engine.importTable(table.rows, table.count, file.wstring());
    }
  }
  return 0;
}
