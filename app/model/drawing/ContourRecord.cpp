// The contour record of the drawing file: every line in order, and the reader of every format
// number from 1 to 14 (older formats lack the later sections).
#include <cmath>

#include "app/core/SerialEng.h"
#include "app/editing/ExpansionBudget.h"
#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/RecordIo.h"

using namespace recordio;

namespace {

void writeRefs(CSerialEng& file, const GraphRefList& refs) { file.writeWText(normalizedRefText(refs)); }

// The points of the crafts are not stored; load has updateCraftPoints derive them from the
// fractions.
void writeCrafts(CSerialEng& file, const std::vector<PositionCraft>& list) {
  file.writeInt(static_cast<int>(list.size()));
  for (const PositionCraft& c : list) {
    file.writeDouble(c.fraction);
    file.writeInt(c.port);
  }
}

bool readCrafts(CSerialEng& file, std::vector<PositionCraft>& out) {
  int k = 0;
  if (!readCount(file, k, 2)) return false;
  out.clear();
  for (int i = 0; i < k; ++i) {
    PositionCraft c;
    if (!readFinite(file, c.fraction) || !file.readInt(c.port)) return false;
    out.push_back(c);
  }
  return true;
}

// A reference text: by id from format 12, by number before.
bool readRefs(CSerialEng& file, GraphRefBlock& refs, int version) {
  GraphRefList& list = version >= 12 ? refs.byId : refs.byNumber;
  if (!file.readWText(list.text)) return false;
  list.convert(false);
  return true;
}

}  // namespace

// The order of the lines is the format. load passes over the label lines without comparing their
// text, so a label may be reworded, but adding, dropping or moving a line shifts every value after
// it. New values need a new format number and a matching condition in load.
void CGlyContour::save(CSerialEng& file, int level) const {
  file.writeDouble(joinTolerance);
  file.writeText("<Glyphs>");
  writeLengths(file, *this);
  file.writePoint2(bounds.minX, bounds.minY);
  file.writePoint2(bounds.maxX, bounds.maxY);
  writePose(file, startPos);
  writePose(file, endPos);
  file.writeInt(static_cast<int>(elements.size()));
  int number = 0;
  for (const ContourElement& e : elements) {
    file.writeTextInt("####Gly: ", ++number);
    file.writeInt(e.direction);
    // The type goes ahead of the element's own data because load must create the primitive before
    // that can read the rest.
    file.writeInt(e.primitive->type);
    e.primitive->save(file, level + 2);
  }
  file.writeText("<End Glyphs>");
  file.writeInt(layer);
  file.writeInt(graphFlag);

  file.writeText("<Crafts>");
  file.writeDouble(startFraction);
  file.writeDouble(overCut);
  file.writeText("FixedPos");
  file.writeInt(static_cast<int>(fixedPositions().size()));
  for (double f : fixedPositions()) file.writeDouble(f);
  file.writeText("CtOutDo_open");
  writeCrafts(file, openCrafts());
  file.writeText("CtOutDo_close");
  writeCrafts(file, closeCrafts());
  file.writeText("<End Crafts>");

  file.writeText("<PLC Nodes>");
  file.writeText("--Head Plc node");
  writePlcList(file, headPlcNodes);
  file.writeText("--Tail Plc node");
  writePlcList(file, tailPlcNodes);
  file.writeText("<End PLC Nodes>");
  file.writeInt(subGraphId);

  file.writeText("<Vision Nodes>");
  file.writeInt(vision.subGraph);
  // Stored as a yes or no, so any nonzero node type comes back as 1.
  file.writeBool(vision.nodeType != 0);
  file.writeInt(static_cast<int>(vision.nodes.size()));
  for (const VisionNode& n : vision.nodes) {
    file.writePoint2(n.point.x, n.point.y);
    file.writePoint2(n.point2.x, n.point2.y);
    // The byId list is written, the one readRefs fills from format 12 on.
    writeRefs(file, n.refs.byId);
  }
  file.writeText("<End Vision Nodes>");

  file.writeText("<Height Adjust Nodes>");
  file.writeInt(height.heightId);
  file.writeDouble(height.destValue);
  writeRefs(file, height.refs->byId);
  file.writeText("<End Height Adjust Nodes>");

  file.writeText("<Mult Station work>");
  file.writeInt(doubleStationPort);
  file.writeBool(upZ);
  file.writeText("<End MultStation>");

  file.writeText("<LaserPower>");
  file.writeInt(static_cast<int>(laserPower().size()));
  for (const LaserPowerPoint& p : laserPower()) {
    file.writeDouble(p.first);
    file.writeDouble(p.second);
  }
  file.writeText("<End LaserPower>");
  file.writeInt(graphId);
}

// Reads by position, with f as the format number deciding which sections are present. Fields are
// assigned as they are read, so a false return leaves the contour partly filled and the caller
// must not go on using it as loaded.
bool CGlyContour::load(CSerialEng& file, int f, bool quick) {
  // Header: tolerance, lengths, bounds and ends. The derived values are recomputed from the
  // elements below; the stored ones only have to be readable.
  double tol = 0.0;
  if (!readFinite(file, tol) || !file.readLine() || !skipLengths(file)) return false;
  Point2d corner;
  AxisPosition pose;
  if (!readPoint(file, corner) || !readPoint(file, corner) || !readPose(file, pose) ||
      !readPose(file, pose)) {
    return false;
  }
  // A stored tolerance of zero or less leaves the current one in place; endsClosed uses it below.
  if (tol > 0.0) joinTolerance = tol;

  int n = 0;
  if (!readCount(file, n, 3)) return false;
  elements.clear();
  for (int i = 0; i < n; ++i) {
    int direction = 0, kind = 0;
    if (!file.readLine() || !file.readInt(direction) || !file.readInt(kind)) return false;
    std::unique_ptr<IEditableGlyph> p = createPrimitive(kind);
    // A type that createPrimitive does not make ends the load, since the length of its data is
    // unknown and the following lines could not be found.
    if (!p) return false;
    if (!p->load(file, f, quick)) return false;
    // The direction is reduced to 1 or -1, with 0 counting as forward.
    elements.push_back({std::move(p), direction < 0 ? -1 : 1});
    // Beyond the budget of the file being read the file is refused: nothing more is read or built.
    if (const ExpansionBudget* budget = ExpansionBudget::current(); budget && budget->spent()) return false;
  }
  // The stored lengths were skipped, so the totals must be rebuilt before anything that places
  // points by fraction of the path.
  recomputeTotals();
  if (elements.empty()) {
    resetToEmpty();
  } else {
    startPos = elements.front().pathStart();
    endPos = elements.back().pathEnd();
    // Decided from the loaded geometry, not from the file. It has to precede the start fraction,
    // which depends on it.
    closed = endsClosed(joinTolerance) ? 1 : 0;
    if (closed) computeOrientation();
    rebuildVertexBuffer();
  }

  int layerRead = 0;
  if (!file.readLine() || !readLayer(file, layerRead) || !file.readInt(graphFlag)) return false;
  setLayer(layerRead);

  double start = 0.0, over = 0.0;
  if (!file.readLine() || !readFinite(file, start) || !readFinite(file, over)) return false;
  // Wrapped into 0 up to but not including 1: 1.25 becomes 0.25 and -0.1 becomes 0.9. An open
  // contour starts at its first point.
  startFraction = closed ? start - std::floor(start) : 0.0;
  overCut = over;
  // A quick load leaves out the start point and the over-cut track, so a caller needing them has
  // to build them itself.
  if (!quick && !elements.empty()) {
    refreshStartPoint();
    rebuildOverCutTrack();
  }

  if (f >= 8) {
    int m = 0;
    if (!file.readLine() || !readCount(file, m, 1)) return false;
    // Read into lists of their own: most contours have none, and their record stays unmade.
    std::vector<double> fixed;
    for (int i = 0; i < m; ++i) {
      double v = 0.0;
      if (!readFinite(file, v)) return false;
      fixed.push_back(v);
    }
    // An existing record is overwritten even by an empty list, so that no earlier positions
    // survive a reload.
    if (hasExtras() || !fixed.empty()) extras().fixedPositions = std::move(fixed);
    std::vector<PositionCraft> crafts;
    if (!file.readLine() || !readCrafts(file, crafts)) return false;
    if (hasExtras() || !crafts.empty()) extras().openCrafts = std::move(crafts);
    // The list may have been moved from, which leaves its content unspecified; clearing makes it
    // usable again.
    crafts.clear();
    if (!file.readLine() || !readCrafts(file, crafts)) return false;
    if (hasExtras() || !crafts.empty()) extras().closeCrafts = std::move(crafts);
    // The points come from the elements, so this waits until both the elements and the fractions
    // are in place.
    if (!elements.empty()) {
      updateFixedPositionPoints();
      updateCraftPoints(0);
    }
  }
  if (!file.readLine()) return false;

  if (f >= 3) {
    std::vector<PlcNode> nodes;
    if (!file.readLine() || !file.readLine() || !readPlcList(file, nodes, f)) return false;
    headPlcNodes = std::move(nodes);
    nodes.clear();
    if (!file.readLine() || !readPlcList(file, nodes, f)) return false;
    tailPlcNodes = std::move(nodes);
    if (!file.readLine()) return false;
  }
  if (f >= 13) {
    if (!file.readInt(subGraphId)) return false;
    // This replaces the layer read earlier, as do the vision nodes and a positive height id
    // further down; the order of these steps therefore matters.
    if (subGraphId > 0) setLayer(10);
  }
  if (f >= 7) {
    if (!file.readLine()) return false;
    // Format 13 put this number ahead of the node type, so files of formats 7 to 12 go straight on
    // to the flag.
    if (f >= 13 && !file.readInt(vision.subGraph)) return false;
    bool nodeType = false;
    int k = 0;
    if (!file.readBool(nodeType) || !readCount(file, k, 3)) return false;
    vision.nodeType = nodeType ? 1 : 0;
    vision.nodes.clear();
    for (int i = 0; i < k; ++i) {
      VisionNode node;
      if (!readPoint(file, node.point) || !readPoint(file, node.point2) || !readRefs(file, node.refs, f)) {
        return false;
      }
      vision.nodes.push_back(std::move(node));
      setLayer(10);
    }
    if (!file.readLine()) return false;
  }
  if (f >= 9) {
    GraphRefBlock refs;
    if (!file.readLine() || !file.readInt(height.heightId) || !readFinite(file, height.destValue) ||
        !readRefs(file, refs, f)) {
      return false;
    }
    // Most contours refer to none: their references stay unmade.
    if (height.heightId != 0 || !refs.byId.text.empty() || !refs.byId.values.empty() ||
        !refs.byNumber.text.empty() || !refs.byNumber.values.empty())
      height.refs.own() = std::move(refs);
    // Only a positive id changes the layer, whereas any nonzero id is enough to keep the
    // references above.
    if (height.heightId > 0) setLayer(10);
    if (!file.readLine()) return false;
  }
  if (f >= 10) {
    if (!file.readLine() || !file.readInt(doubleStationPort)) return false;
    if (f >= 14 && !file.readBool(upZ)) return false;
  }
  // Read for every format, outside the conditions: from format 10 on it takes the label closing
  // the station section.
  if (!file.readLine()) return false;
  // Formats before 12 end here; graphId and the laser power keep the values they had.
  if (f < 12) return true;

  int k = 0;
  if (!file.readLine() || !readCount(file, k, 2)) return false;
  std::vector<LaserPowerPoint> power;
  for (int i = 0; i < k; ++i) {
    LaserPowerPoint p;
    if (!readFinite(file, p.first) || !readFinite(file, p.second)) return false;
    power.push_back(p);
  }
  // Assigned only once the whole list has been read, so a failure midway leaves the earlier power
  // points untouched.
  if (hasExtras() || !power.empty()) extras().laserPower = std::move(power);
  return file.readLine() && file.readInt(graphId);
}
