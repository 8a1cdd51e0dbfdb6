// Builds the job of a drawing file as a run would and prints its motion items as CSV, one line
// per item: the block's number, whether it is sent as last, its context, then the item's fields.
//
//   k7m-job <drawing.jwd> [--station N] [--from x,y,z,a]
//   k7m-job run <drawing.jwd> --port N [--dir D] [--station N]   (JobToolRun.cpp: streams the
//                                                                  job to a card on 127.0.0.1)
//
// The parameters are read as the program reads them at start-up (modules of the Module folder
// beside this tool, parameter files of the user's K7M folder); the drawing's sub-graphs come from
// the sub-graph files of that folder's list; the drawing's layer section, when it has one,
// replaces the layers' settings. --from is the machine position the job starts at
// (default zero). The job writes nothing (no contour file, no autosave); only the parameter load
// does what it does at start-up (a missing work parameter file is created).
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/AppServices.h"
#include "app/core/MainApp.h"
#include "app/core/ModuleManager.h"
#include "app/core/ParaTables.h"
#include "app/core/SysParaHost.h"
#include "app/model/drawing/DrawingFile.h"
#include "app/model/drawing/GraphManager.h"
#include "app/params/SubGraphPathModel.h"
#include "app/planning/engine/GraphNcDataEng.h"
#include "app/planning/engine/JobCsv.h"
#include "app/tools/JobTool.h"
#include "platform/Text.h"
#include "shared/ILanguagePack.h"
#include "shared/IParamEngine.h"
#include "shared/ModuleNames.h"

namespace {

int usage(const char* why) {
  std::fprintf(stderr, "k7m-job: %s\nusage: k7m-job <drawing.jwd> [--station N] [--from x,y,z,a]\n"
                       "       k7m-job run <drawing.jwd> --port N [--dir D] [--station N]\n", why);
  return 2;
}

bool parseNumber(std::string_view text, double& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && std::isfinite(out);
}

// "x,y,z,a": one to four numbers, the rest zero.
bool parsePosition(std::string_view text, AxisPosition& out) {
  out = {};
  int axis = 0;
  while (true) {
    const size_t comma = text.find(',');
    double v = 0.0;
    if (axis >= 4 || !parseNumber(text.substr(0, comma), v)) return false;
    out.at(axis++) = v;
    if (comma == std::string_view::npos) return true;
    text.remove_prefix(comma + 1);
  }
}

std::string narrow(const std::wstring& text) { return platform::toUtf8(text); }

}  // namespace

bool loadAsAtStartUp(const std::string& drawing) {
  IModuleManager* host = getModuleManager();
  if (!host || !host->LoadModules()) {
    std::fprintf(stderr, "k7m-job: the modules could not be loaded\n");
    return false;
  }
  buildHardParaKeyMap();
  buildLayerParaKeyMap();
  buildGraphParaKeyMap();
  buildSoftParaKeyMap();
  SysParaBlock* block = getSysParaBlock();
  {
    CMainApp app;
    app.paramEngine = static_cast<IParamEngine*>(host->FindModule(kModuleParamEngine));
    if (!app.paramEngine) {
      std::fprintf(stderr, "k7m-job: the parameter engine module is missing\n");
      return false;
    }
    app.loadConfiguration();
  }
  if (auto* pack = findModuleAs<ILanguagePack>(kModuleLanguagePack)) pack->setLanguage(block->soft.Lang);
  block->soft.IsSaveLayerParaWtihGraphFile = true;  // the drawing's layers, without asking
  installSubGraphPathSource();  // the sub-graph files of the user's list, as the program loads them
  try {
    if (!readDrawingFile(drawing, getGraphManager(), *block, nullptr)) {
      std::fprintf(stderr, "k7m-job: %s cannot be read\n", drawing.c_str());
      return false;
    }
  } catch (const std::bad_alloc&) {
    // Memory ran out while the sub-graph copies were made: the drawing is left empty.
    std::fprintf(stderr, "k7m-job: %s cannot be read: %s\n", drawing.c_str(), narrow(tr(L"DxfError_NoMemory")).c_str());
    return false;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "k7m-job: %s cannot be read: %s\n", drawing.c_str(), e.what());
    return false;
  }
  return true;
}

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "run") return runJobCommand(argc - 1, argv + 1);
  std::string drawing;
  int station = 0;
  AxisPosition from;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--station" || arg == "--from") {
      if (i + 1 >= argc) return usage("a value is missing");
      const std::string_view value = argv[++i];
      if (arg == "--station") {
        double v = 0.0;
        if (!parseNumber(value, v) || v < 0 || v > 1e6 || v != static_cast<int>(v)) return usage("bad station");
        station = static_cast<int>(v);
      } else if (!parsePosition(value, from)) {
        return usage("bad position");
      }
    } else if (!arg.empty() && arg[0] == '-') {
      return usage("unknown option");
    } else if (drawing.empty()) {
      drawing = arg;
    } else {
      return usage("one drawing only");
    }
  }
  if (drawing.empty()) return usage("no drawing");

  if (!loadAsAtStartUp(drawing)) return 1;
  CGraphManager& manager = getGraphManager();

  int rc = 0;
  {
    CGraphNcDataEng engine;
    engine.assumedPosition = from;
    engine.loadMotionParams();
    engine.buildJob(station);
    std::cout << CsvBlockSink::header() << '\n';
    if (engine.itemCount > 0) {
      CsvBlockSink sink(std::cout);
      const int result = engine.buildJobBlocks(sink);
      if (result != kEngineOk) {
        const wchar_t* key = result == kEngineOutOfMemory ? L"Msg_PathTooLong" : L"Msg_InterpolationUnknownError";
        std::fprintf(stderr, "k7m-job: %s (%d)\n", narrow(tr(key)).c_str(), result);
        rc = 1;
      }
    } else {
      std::fprintf(stderr, "k7m-job: nothing to machine\n");
    }
    std::cout.flush();
    if (!std::cout) rc = 1;
  }
  manager.clear();
  deleteModuleManager();
  return rc;
}
