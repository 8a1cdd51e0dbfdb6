// The graph manager's sections of the drawing file: graph section, the drawing's own PLC steps
// and the teach block.
#include "app/model/drawing/DrawingSections.h"

#include <memory>

#include "app/core/SerialEng.h"
#include "app/editing/EditableSpline.h"
#include "app/model/drawing/GlyBendPipe.h"
#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/GraphManager.h"
#include "app/model/drawing/RecordIo.h"

void writeGraphSection(CSerialEng& file, const std::vector<IGraph*>& graphs, int level) {
  file.writeText("<Begin Graphs>");
  file.writeInt(static_cast<int>(graphs.size()));
  int number = 0;
  for (const IGraph* g : graphs) {
    file.writeTextInt("####graph NO:", ++number);
    file.writeInt(g->type);
    g->save(file, level + 1);
  }
  file.writeText("<End Graphs>");
}

void writeDrawingPlcSection(CSerialEng& file, const std::vector<PlcNode>& head, const std::vector<PlcNode>& tail) {
  file.writeText("<Manu PLC Nodes>");
  file.writeText("--Head Plc node");
  recordio::writePlcList(file, head);
  file.writeText("--Tail Plc node");
  recordio::writePlcList(file, tail);
  file.writeText("<End Manu PLC Nodes>");
}

void CGraphManager::save(CSerialEng& file, int level) const {
  writeGraphSection(file, graphs, level);
  writeDrawingPlcSection(file, headPlcNodes, tailPlcNodes);
  teachProgram.write(file);
}

bool CGraphManager::readGraphList(std::vector<IGraph*>& list, CSerialEng& file, int version, bool quick) {
  // The splines of a file sample within one budget, whatever the file holds.
  SplineSampleBudget budget(kDrawingSplineSamples);
  const size_t first = list.size();
  auto fail = [&] {
    for (size_t i = list.size(); i-- > first;) delete list[i];
    list.resize(first);
    return false;
  };
  int n = 0;
  if (!file.readLine() || !file.readInt(n)) return fail();
  if (n < 1) return file.readLine() ? true : fail();
  // A graph takes at least its header, its type and some twenty lines of record.
  if (!file.checkCount(20LL * n)) return fail();
  for (int k = 0; k < n; ++k) {
    int kind = 0;
    if (!file.readLine() || !file.readInt(kind)) return fail();
    std::unique_ptr<IGraph> g;
    if (kind == GlyphType::Contour) {
      g = std::make_unique<CGlyContour>(0.01);
    } else if (kind == GlyphType::Group) {
      g = std::make_unique<CGlyBendPipe>();
    } else {
      file.markBroken();
      return fail();
    }
    if (!g->load(file, version, quick)) return fail();
    const bool empty = kind == GlyphType::Contour ? static_cast<CGlyContour&>(*g).elements.empty()
                                                  : static_cast<CGlyBendPipe&>(*g).getMembers().empty();
    if (!empty) list.push_back(g.release());
  }
  if (!file.readLine()) return fail();
  return true;
}

bool CGraphManager::load(CSerialEng& file, int version, bool quick, bool* teachRead) {
  // The graphs and the taught points share the budget of the file's splines.
  SplineSampleBudget budget(kDrawingSplineSamples);
  clear();
  headPlcNodes.clear();
  tailPlcNodes.clear();
  if (teachRead) *teachRead = true;
  jobContours.clear();
  if (!readGraphList(graphs, file, version, quick)) return false;
  assignGraphIds();
  const bool toIds = version < 12;
  remapNodeRefs(nullptr, VisionNodeRefs, toIds);
  remapNodeRefs(nullptr, HeightNodeRefs, toIds);
  if (version >= 3) {
    if (!file.readLine() || !file.readLine() || !recordio::readPlcList(file, headPlcNodes, version) ||
        !file.readLine() || !recordio::readPlcList(file, tailPlcNodes, version) || !file.readLine()) {
      clear();
      headPlcNodes.clear();
      tailPlcNodes.clear();
      return false;
    }
  }
  if (version >= 4 && !teachProgram.read(file, version)) {
    teachProgram.clear();
    if (teachRead) *teachRead = false;
  }
  refreshBounds();
  return true;
}
