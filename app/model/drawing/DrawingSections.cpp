// The graph manager's sections of the drawing file: graph section, the drawing's own PLC steps
// and the teach block.
#include "app/model/drawing/DrawingSections.h"

#include <cstdint>
#include <memory>

#include "app/core/LoadProgress.h"
#include "app/core/SerialEng.h"
#include "app/editing/ExpansionBudget.h"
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

namespace {

// The primitives a graph read from a file holds.
std::size_t primitiveCount(const IGraph& g) {
  if (g.type == GlyphType::Contour) return static_cast<const CGlyContour&>(g).elements.size();
  std::size_t n = 0;
  if (g.type == GlyphType::Group)
    for (const auto& m : static_cast<const CGlyBendPipe&>(g).getMembers()) n += m ? m->elements.size() : 0;
  return n;
}

}  // namespace

bool CGraphManager::readGraphList(std::vector<IGraph*>& list, CSerialEng& file, int version, bool quick) {
  // The graphs of a file expand within one budget, whatever the file holds (shared with the
  // teach data when the whole drawing is read).
  ExpansionBudget::Shared budget;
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
  // The load's progress counts the graphs of the file it reads (a sub-graph file's are not
  // shown); a cancelled load ends the read as a failed one.
  LoadProgress* progress = LoadProgress::current();
  const bool counted = progress && progress->figures().stage == LoadProgress::Stage::Reading;
  if (counted) progress->enter(LoadProgress::Stage::Reading, LoadProgress::Unit::Contours, static_cast<std::uint64_t>(n));
  for (int k = 0; k < n; ++k) {
    if (progress && k % 256 == 0) {
      if (progress->cancelled()) return fail();
      if (counted) progress->setDone(static_cast<std::uint64_t>(k));
    }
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
    const bool loaded = g->load(file, version, quick);
    if (loaded) budget.budget().takeEntities(primitiveCount(*g));
    if (budget.spent()) {
      file.markTooLarge();
      return fail();
    }
    if (!loaded) return fail();
    const bool empty = kind == GlyphType::Contour ? static_cast<CGlyContour&>(*g).elements.empty()
                                                  : static_cast<CGlyBendPipe&>(*g).getMembers().empty();
    if (!empty) list.push_back(g.release());
  }
  if (!file.readLine()) return fail();
  return true;
}

bool CGraphManager::load(CSerialEng& file, int version, bool quick, bool* teachRead) {
  // The graphs and the taught points expand within one budget.
  ExpansionBudget::Shared budget;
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
  budget.budget().takeEntities(teachProgram.primitives.size());
  if (budget.spent()) {
    file.markTooLarge();
    clear();
    teachProgram.clear();
    return false;
  }
  refreshBounds();
  return true;
}
