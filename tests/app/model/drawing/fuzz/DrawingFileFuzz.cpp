// libFuzzer target: any bytes as a whole drawing file, as a graph section alone (the preview's
// quick reading) and as a layer section (of format 6 for inputs of odd size, else 14). A drawing
// that reads is written and must read back. The reader keeps to the program's own budget of
// what a file may expand to.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/core/Prompt.h"
#include "app/core/SerialEng.h"
#include "app/model/Graph.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/DrawingFile.h"
#include "app/model/drawing/GraphManager.h"
#include "app/model/drawing/LayerSection.h"
#include "shared/SysParaBlock.h"
#include "tests/support/FuzzSupport.h"

namespace {

namespace fs = std::filesystem;

fs::path gIn, gOut, gLayers;
// The block as every input starts with (a layer section read changes it), and the one it uses.
const SysParaBlock* gStart = nullptr;
SysParaBlock* gBlock = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setPromptHandler([](const std::wstring&, PromptButtons) { return PromptAnswer::Yes; });
  gIn = k7mfuzz::scratchFile("in.jwd");
  gOut = k7mfuzz::scratchFile("out.jwd");
  gLayers = k7mfuzz::scratchFile("layers.jwd");
  auto* start = new SysParaBlock();
  start->soft.IsSaveLayerParaWtihGraphFile = true;
  gStart = start;
  gBlock = new SysParaBlock(*start);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string data(reinterpret_cast<const char*>(bytes), size);
  if (!k7mfuzz::putFile(gIn, data)) return 0;
  *gBlock = *gStart;
  {
    CGraphManager m;
    if (readDrawingFile(gIn, m, *gBlock, nullptr)) {
      if (!writeDrawingFile(gOut, m, *gBlock, nullptr, DrawingSaveKind::Autosave)) std::abort();
      CGraphManager back;
      if (!readDrawingFile(gOut, back, *gBlock, nullptr)) std::abort();
      if (back.graphs.size() != m.graphs.size()) std::abort();
    }
  }
  {
    std::vector<std::unique_ptr<IGraph>> list;
    readDrawingGraphs(gIn, list, true);
  }
  // The same bytes as the layer section of a file.
  if (!k7mfuzz::putFile(gLayers, "KSevFlie\r\n" + data + "\r\neof\r\n")) return 0;
  CSerialEng r;
  if (!r.openRead(gLayers)) return 0;
  LayerSectionData section;
  readLayerSection(r, size % 2 != 0 ? 6 : 14, *gBlock, section);
  r.closeRead();
  return 0;
}
