#pragma once
// Undo record of the contour fields the graph property panel edits outside the graphs' own
// property exchange: the double-station input and the sub-graph id.
#include <climits>
#include <cmath>
#include <vector>

#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/GlyContour.h"

class CContourStationCmd final : public ICmd {
 public:
  CContourStationCmd() { kind = 2; }

  // The contour's current values are the old ones.
  void add(CGlyContour& c, int port, int subGraphId) {
    entries.push_back({&c, c.doubleStationPort, port, c.subGraphId, subGraphId});
  }
  void addSubGraph(CGlyContour& c, int subGraphId) { add(c, c.doubleStationPort, subGraphId); }
  bool empty() const { return entries.empty(); }

  void redo() override {
    for (const Entry& e : entries) {
      e.contour->doubleStationPort = e.newPort;
      e.contour->subGraphId = e.newSubGraph;
    }
  }
  void undo() override {
    for (size_t i = entries.size(); i-- > 0;) {
      entries[i].contour->doubleStationPort = entries[i].oldPort;
      entries[i].contour->subGraphId = entries[i].oldSubGraph;
    }
  }

 private:
  struct Entry {
    CGlyContour* contour;  // not owned
    int oldPort, newPort, oldSubGraph, newSubGraph;
  };
  std::vector<Entry> entries;
};

// A record value as an int: truncated, saturated, 0 when not finite.
inline int truncatedInt(double v) {
  if (!std::isfinite(v)) return 0;
  if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(v);
}
