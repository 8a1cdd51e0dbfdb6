// The open of a large drawing as the program's loader runs it, and its stages alone, for
// scripts/bench-open.sh (which runs two builds of this tool side by side on the same files):
//
//   k7m-open-bench write N FILE [SEED]    writes an honest random crossing DXF of N entities
//                                         (chains of primitives that cross one another)
//   k7m-open-bench scatter N FILE         writes N lines, arcs and polylines strewn at random over
//                                         10 m x 10 m, crossing but seldom meeting end to end (the
//                                         file of the main window's open benchmark)
//   k7m-open-bench mixed N FILE           writes N entities of a parts sheet's mix strewn over
//                                         10.5 m x 10.5 m: half lines, 30 % arcs, 20 % short
//                                         polylines (tests/support/RandomMixDxf.h)
//   k7m-open-bench open FILE [OUT.jwd]    the loader's open into the empty drawing (read, preview
//                                         batches for a DXF, join, nesting tree, ordering, fit)
//                                         with a view that marks the preview's grid as the main
//                                         view does; OUT.jwd: the drawing as the program saves it
//   k7m-open-bench stages FILE            read as k7m-drawing-dump does, then the join, the
//                                         nesting tree and the ordering, each timed alone
//
// FILE is a DXF, PLT or G-code file (by its extension, as the program tells them). The import
// settings are the program's defaults (every clean-up step on, nearest ordering). Each command
// prints one line of "key=value" fields: wall and CPU seconds of each step, the peak resident set
// of the process in MiB (getrusage), the contour count.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "app/core/SysParaHost.h"
#include "app/editing/EditableGlyph.h"
#include "app/import/DxfParse.h"
#include "app/import/PltFileParse.h"
#include "app/import/gcode/GCodeFileParse.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/ContourTopTree.h"
#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/GraphManager.h"
#include "app/model/drawing/PathLinkerPlan.h"
#include "app/ui/framecore/FileKinds.h"
#include "app/ui/framecore/ViewFileLoader.h"
#include "app/ui/viewcore/LoadingPreview.h"
#include "platform/Text.h"
#include "shared/SysParaBlock.h"
#include "tests/support/CrossingDrawing.h"
#include "tests/support/RandomCrossingDxf.h"
#include "tests/support/RandomMixDxf.h"

namespace {

double wallNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double cpuNow() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double peakMb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

struct Clock {
  double wall = wallNow(), cpu = cpuNow();
  void print(const char* name) const {
    std::printf(" %s_s=%.3f %s_cpu_s=%.3f", name, wallNow() - wall, name, cpuNow() - cpu);
  }
};

// The table defaults of the import settings.
void programDefaults() {
  ImportGraphSetting& s = getSysParaBlock()->graph.importGraph;
  s.IsAutoFilterMicoGraph = true;
  s.MicoGraphGate = 0.1;
  s.IsFilteOverlapGraph = true;
  s.OverlapGate = 0.1;
  s.IsLinkNearGraph = true;
  s.NearGarphGate = 0.1;
  s.IsAutoSmoothGraph = false;
  s.SmoothAccuracy = 0.05;
  s.AutoSortType = 5;
}

// The main view's side of a load, without a window: each batch's outlines marked in the loading
// preview's grid and then forgotten, as the main view does.
class PreviewView final : public IFileLoadView {
 public:
  void setLoading(bool) override {}
  void appendLoadingPreview(std::vector<std::vector<Point2d>> outlines) override { preview_.add(outlines); }
  void clearLoadingPreview() override { preview_.clear(); }
  void showBox(const Rect2d&) override {}
  Rect2d workArea() const override { return Rect2d(0, 0, 10000, 10000); }
  void clearSimTrack() override {}
  void appendOperatorLog(const std::wstring&, uint32_t, bool, bool) override {}

 private:
  LoadingPreview preview_;
};

int open(const char* file, const char* save) {
  programDefaults();
  PreviewView view;
  ViewFileLoader loader(view, getGraphManager(), getCmdDeque(), *getSysParaBlock());
  const std::wstring path = platform::fromUtf8(file);
  const Clock clock;
  const bool ok = loader.load(fileKindOf(path), path);
  std::printf("open ok=%d", ok ? 1 : 0);
  clock.print("open");
  std::printf(" peak_MiB=%.0f contours=%zu\n", peakMb(), getGraphManager().graphs.size());
  if (save && !loader.saveDrawing(platform::fromUtf8(save), false)) {
    std::fprintf(stderr, "k7m-open-bench: %s not saved\n", save);
    return 1;
  }
  std::fflush(stdout);
  std::_Exit(ok ? 0 : 1);  // the drawing is not taken apart: the process ends
}

// The primitives of a file as k7m-drawing-dump reads them (DXF in batches of 600).
bool readPrimitives(const char* file, std::vector<std::unique_ptr<IEditableGlyph>>& out) {
  const std::wstring path = platform::fromUtf8(file);
  switch (fileKindOf(path)) {
    case FileKind::Dxf: {
      CDxfParse dxf;
      if (!dxf.read(path, nullptr)) return false;
      GlyphList part;
      for (;;) {
        const int left = dxf.nextGlyphs(part, ViewFileLoader::kDxfBatch);
        for (auto& g : part) out.push_back(std::move(g));
        if (left == 0) break;
      }
      return dxf.errorCode() == 0;
    }
    case FileKind::Plt: {
      CPltFileParse plt;
      int code = 0;
      plt.load(out, path, nullptr, true, &code);
      return code == 0;
    }
    case FileKind::GCode:
      return CGCodeFileParse().load(out, std::filesystem::path(file));
    default:
      return false;
  }
}

// treeRuns: the tree is built that many times (the fastest printed as tree_min_s).
int stages(const char* file, int treeRuns) {
  programDefaults();
  std::vector<std::unique_ptr<IEditableGlyph>> primitives;
  {
    const Clock clock;
    if (!readPrimitives(file, primitives)) {
      std::fprintf(stderr, "k7m-open-bench: %s not read\n", file);
      return 1;
    }
    std::printf("stages primitives=%zu", primitives.size());
    clock.print("read");
  }
  std::vector<CGlyContour*> contours;
  {
    const Clock clock;
    CGraphManager::joinPrimitives(primitives, contours);
    clock.print("join");
  }
  const std::vector<IGraph*> graphs(contours.begin(), contours.end());
  CContourTopTree tree;
  {
    const Clock clock;
    tree.insertAll(graphs);
    tree.setDepths(1, nullptr);
    clock.print("tree");
  }
  if (treeRuns > 1) {
    double fastest = 1e300;
    for (int run = 1; run < treeRuns; ++run) {
      tree.deleteChildren();
      const auto from = std::chrono::steady_clock::now();
      tree.insertAll(graphs);
      tree.setDepths(1, nullptr);
      fastest = std::min(fastest, std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count());
    }
    std::printf(" tree_min_s=%.3f", fastest);
  }
  {
    const Clock clock;
    CPathLinkerPlan plan;
    std::vector<IGraph*> order;
    plan.sortContours(order, nullptr, tree.root(), getSysParaBlock()->graph.importGraph.AutoSortType);
    clock.print("order");
  }
  std::printf(" peak_MiB=%.0f contours=%zu\n", peakMb(), contours.size());
  std::fflush(stdout);
  std::_Exit(0);
}

int usage() {
  std::fprintf(stderr,
               "usage: k7m-open-bench write N FILE [SEED] | scatter N FILE | mixed N FILE | open FILE [OUT.jwd] | stages FILE [TREE_RUNS]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string command = argv[1];
  if (command == "write" && (argc == 4 || argc == 5)) {
    const long long n = std::atoll(argv[2]);
    const std::filesystem::path out(argv[3]);
    k7mtest::writeCrossingDrawing(out.parent_path().empty() ? "." : out.parent_path(), n,
                                  argc == 5 ? std::strtoull(argv[4], nullptr, 10) : 1, out.filename().string());
    return 0;
  }
  if (command == "scatter" && argc == 4) {
    const std::filesystem::path out(argv[3]);
    k7mtest::writeRandomCrossingDxf(out.parent_path().empty() ? "." : out.parent_path(), std::atoi(argv[2]),
                                    out.filename().string());
    return 0;
  }
  if (command == "mixed" && argc == 4) {
    const std::filesystem::path out(argv[3]);
    k7mtest::writeRandomMixDxf(out.parent_path().empty() ? "." : out.parent_path(), std::atoi(argv[2]),
                               k7mtest::RandomMix::PartsSheet, out.filename().string());
    return 0;
  }
  if (command == "open" && (argc == 3 || argc == 4)) return open(argv[2], argc == 4 ? argv[3] : nullptr);
  if (command == "stages" && (argc == 3 || argc == 4)) return stages(argv[2], argc == 4 ? std::atoi(argv[3]) : 1);
  return usage();
}
