// libFuzzer target: any bytes as a whole drawing file, as a graph section alone (the preview's
// quick reading) and as a layer section of formats 6 and 14. A drawing that reads is written
// and must read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/core/Prompt.h"
#include "app/core/SerialEng.h"
#include "app/model/Graph.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/DrawingFile.h"
#include "app/model/drawing/GraphManager.h"
#include "app/model/drawing/LayerSection.h"
#include "shared/SysParaBlock.h"

namespace {

namespace fs = std::filesystem;

fs::path tempFile(const char* name) {
  return fs::temp_directory_path() / ("k7m-fuzz-drawing-" + std::to_string(::getpid()) + "-" + name);
}

void put(const fs::path& p, const std::string& data) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  static const bool quiet = [] {
    setPromptHandler([](const std::wstring&, PromptButtons) { return PromptAnswer::Yes; });
    return true;
  }();
  (void)quiet;
  const std::string data(reinterpret_cast<const char*>(bytes), size);
  const fs::path file = tempFile("in.jwd"), again = tempFile("out.jwd");
  put(file, data);

  static SysParaBlock block;
  block.soft.IsSaveLayerParaWtihGraphFile = true;
  {
    CGraphManager m;
    if (readDrawingFile(file, m, block, nullptr)) {
      if (!writeDrawingFile(again, m, block, nullptr, DrawingSaveKind::Autosave)) std::abort();
      CGraphManager back;
      if (!readDrawingFile(again, back, block, nullptr)) std::abort();
      if (back.graphs.size() != m.graphs.size()) std::abort();
    }
  }
  {
    std::vector<std::unique_ptr<IGraph>> list;
    readDrawingGraphs(file, list, true);
  }
  // The same bytes as the layer section of a file.
  put(file, "KSevFlie\r\n" + data + "\r\neof\r\n");
  for (int version : {6, 14}) {
    CSerialEng r;
    if (!r.openRead(file)) break;
    LayerSectionData section;
    readLayerSection(r, version, block, section);
    r.closeRead();
  }
  return 0;
}
