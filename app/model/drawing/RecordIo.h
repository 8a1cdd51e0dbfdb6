#pragma once
// Small readers and writers shared by the records of the drawing file. Every reader answers
// false when its line is missing or unusable; a value outside its range marks the file broken.
#include <cmath>
#include <string>
#include <vector>

#include "app/core/SerialEng.h"
#include "app/editing/Records.h"
#include "app/model/Glyph.h"
#include "app/model/drawing/PlcNode.h"
#include "shared/ListText.h"

namespace recordio {

using editing::readPoint;
using editing::readPose;
using editing::writePose;

inline bool readFinite(CSerialEng& file, double& value) {
  double v = 0.0;
  if (!file.readDouble(v)) return false;
  if (!std::isfinite(v)) {
    file.markBroken();
    return false;
  }
  value = v;
  return true;
}

// A count of items of `linesPerItem` lines each, checked against the rest of the file before
// any list grows.
inline bool readCount(CSerialEng& file, int& count, int linesPerItem) {
  int n = 0;
  if (!file.readInt(n)) return false;
  if (!file.checkCount(static_cast<long long>(n) * (linesPerItem > 0 ? linesPerItem : 1))) return false;
  count = n;
  return true;
}

// A layer index 0 to 10.
inline bool readLayer(CSerialEng& file, int& layer) {
  int v = 0;
  if (!file.readInt(v)) return false;
  if (v < 0 || v > 10) {
    file.markBroken();
    return false;
  }
  layer = v;
  return true;
}

inline void writeLengths(CSerialEng& file, const IGlyph& g) {
  for (double v : {g.pathLength, g.xyLength, g.zTravel, g.aTravel, g.bTravel, g.cTravel}) file.writeDouble(v);
}

// The six stored lengths; they are recomputed from the parts, so only their form is checked.
inline bool skipLengths(CSerialEng& file) {
  for (int i = 0; i < 6; ++i) {
    double v = 0.0;
    if (!readFinite(file, v)) return false;
  }
  return true;
}

// A PLC step list: count, then type and port, and from format 14 the two values. A second
// value that cannot be read stays 0 and reading goes on.
inline bool readPlcList(CSerialEng& file, std::vector<PlcNode>& out, int version) {
  int k = 0;
  if (!readCount(file, k, version >= 14 ? 4 : 2)) return false;
  out.clear();
  for (int i = 0; i < k; ++i) {
    PlcNode node;
    if (!file.readInt(node.type) || !file.readInt(node.port)) return false;
    if (version >= 14) {
      if (!readFinite(file, node.value)) return false;
      double v2 = 0.0;
      if (file.readDouble(v2) && std::isfinite(v2)) node.value2 = v2;
    }
    out.push_back(node);
  }
  return true;
}

inline void writePlcList(CSerialEng& file, const std::vector<PlcNode>& list) {
  file.writeInt(static_cast<int>(list.size()));
  for (const PlcNode& n : list) {
    file.writeInt(n.type);
    file.writeInt(n.port);
    file.writeDouble(n.value);
    file.writeDouble(n.value2);
  }
}

// The reference text as a reader of it keeps it: the listed values, ascending, without repeats
// and values below 1, so a drawing written, read and written again gives the same lines.
inline std::wstring normalizedRefText(const IntListText& refs) {
  IntListText copy;
  copy.values = refs.values;
  copy.convert(true);
  copy.convert(false);
  return copy.text;
}

}  // namespace recordio
