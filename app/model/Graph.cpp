/*
 * Exchanges a graph's type, anchor and extents with a property record; an edited record is applied
 * as a move or a per-axis scaling, never both.
 */
#include "app/model/Graph.h"

#include <cmath>

IGraph::~IGraph() = default;

bool IGraph::hitsPoint(double* outFraction, const AxisPosition& point, double tol,
                       AxisPosition* outPoint) const {
  return hitTestPath(outPoint, outFraction, point, tol, false);
}

void IGraph::fillGroupProperties(GraphPropRecord& values, GraphPropMask& mask) const {
  values[GraphProp::GraphTye] = type;
  if (hasArcs()) values[GraphProp::IsLockRatio] = 1.0;
  // Align is an input here: the caller sets it in values beforehand, and it selects the anchor.
  const AxisPosition anchor = getAnchorPoint(roundHalfAway(values[GraphProp::Align]));
  AxisPosition extent;
  getExtentSize(extent);
  for (int i = 0; i < 6; ++i) {
    values[GraphProp::Coord_x + i] = anchor.at(i);
    values[GraphProp::Len_x + i] = extent.at(i);
    mask[GraphProp::Coord_x + i] = 1;
    mask[GraphProp::Len_x + i] = 1;
  }
}

bool IGraph::applyGroupProperties(const GraphPropRecord& values) {
  const AxisPosition anchor = getAnchorPoint(roundHalfAway(values[GraphProp::Align]));
  AxisPosition offset;
  bool move = false;
  for (int i = 0; i < 6; ++i) {
    const double d = values[GraphProp::Coord_x + i] - anchor.at(i);
    // A NaN or infinite difference rejects the record before anything has changed.
    if (!std::isfinite(d)) return false;
    offset.at(i) = d;
    if (std::fabs(d) > 0.005) move = true;
  }
  // A move wins: extents edited in the same record are ignored. Differences of 0.004 on every axis
  // fall through to scaling.
  if (move) {
    translate6d(offset);
    return true;
  }
  AxisPosition factors{0, 0, 0, 0, 0, 0};
  AxisPosition extent;
  getExtentSize(extent);
  if (!computeScaleFactors(factors, extent, values)) return false;
  scaleAxes(anchor, factors);
  return true;
}
