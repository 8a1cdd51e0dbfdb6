/*
 * Turns a drawing into plain text, one record per line, and checks two such texts against each
 * other. dumpDrawing walks the graphs of a manager, passes contours on to dumpContour and their
 * elements to dumpPrimitive, then adds the program, teach and layer records. Records with several
 * fields are put together word by word in a Line. Many words carry no name, so their order is part
 * of the format, and changing it breaks the match with dumps stored earlier. expectSameDump works
 * on the finished text alone and knows nothing of the fields.
 */
#pragma once
// The content of a drawing in the dump form of tests/data/drawing/*.dump (see the README there),
// and a comparison of two dumps that reads numbers within a tolerance.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "app/editing/EditableArc.h"
#include "app/editing/EditableLwpoly.h"
#include "app/editing/EditablePoint.h"
#include "app/editing/EditableSegment.h"
#include "app/editing/EditableSpline.h"
#include "app/model/drawing/GlyBendPipe.h"
#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/GraphManager.h"
#include "platform/Text.h"
#include "shared/SysParaBlock.h"

namespace drawdump {

// Builds one record as words separated by single spaces. Each method returns the object itself so
// that calls can be chained, and the caller takes the result from text.
class Line {
 public:
  explicit Line(const std::string& head) : text(head) {}
  Line& s(const std::string& t) {
    text += ' ';
    text += t;
    return *this;
  }
  Line& i(long long v) { return s(std::to_string(v)); }
  // Six decimals fix the resolution at 0.000001, so two nearly equal values can print one step
  // apart. A tiny negative value prints as -0.000000, which differs as text from 0.000000 but
  // compares equal as a number.
  Line& d(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f", v);
    return s(buf);
  }
  Line& pose(const AxisPosition& p) { return d(p.x).d(p.y).d(p.z).d(p.a).d(p.b).d(p.c); }
  std::string text;
};

inline std::string narrow(const std::wstring& w) { return platform::toUtf8(w); }

// Direction and type come first for every element, then the fields of the class the primitive
// turns out to be. A primitive of none of these classes still gets its line, with just those two
// numbers.
inline void dumpPrimitive(std::vector<std::string>& out, const ContourElement& e) {
  Line l("elem");
  l.i(e.direction).i(e.primitive->type);
  const IEditableGlyph* g = e.primitive.get();
  if (const auto* p = dynamic_cast<const CEditablePoint*>(g)) {
    l.pose(p->position());
  } else if (const auto* sg = dynamic_cast<const CEditableSegment*>(g)) {
    l.pose(sg->start()).pose(sg->end());
  } else if (const auto* a = dynamic_cast<const CEditableArc*>(g)) {
    const ArcGeom& arc = a->arc();
    l.d(arc.centre.x).d(arc.centre.y).d(arc.radius).d(arc.startAngle).d(arc.endAngle);
    l.pose(a->arcSpec().startPos).pose(a->arcSpec().endPos);
  } else if (const auto* c = dynamic_cast<const CEditableCircle*>(g)) {
    l.d(c->centre().x).d(c->centre().y).d(c->radius()).pose(c->start());
  } else if (const auto* pl = dynamic_cast<const CEditableLwpoly*>(g)) {
    // The vertex count goes before the vertices, so a list that is longer or shorter shows up in
    // the count as well as in the number of words.
    l.i(pl->closedFlags()).i(static_cast<long long>(pl->polyVertices().size()));
    for (const LwpolyVertex& v : pl->polyVertices()) l.d(v.x).d(v.y).d(v.bulge);
    l.pose(pl->start());
  } else if (const auto* sp = dynamic_cast<const CEditableSpline*>(g)) {
    const SplinePiece& def = sp->definition();
    l.i(def.flags).i(def.degree).i(static_cast<long long>(def.controlPoints.size()));
    for (const Point3d& p : def.controlPoints) l.d(p.x).d(p.y).d(p.z);
    l.i(static_cast<long long>(def.knots.size()));
    for (double k : def.knots) l.d(k);
    l.pose(sp->splineStart()).pose(sp->splineEnd());
  }
  out.push_back(l.text);
}

// Writes the count, then four words per node. An empty list still gives a line, such as "tail 0",
// which keeps the number of lines the same for every contour.
inline std::string plcLine(const std::string& name, const std::vector<PlcNode>& list) {
  Line l(name);
  l.i(static_cast<long long>(list.size()));
  for (const PlcNode& n : list) l.i(n.type).i(n.port).d(n.value).d(n.value2);
  return l.text;
}

// The first line carries no element count: the elem lines simply run until the "fixed" line. One
// element too many therefore shows up as an elem line facing a "fixed" line.
inline void dumpContour(std::vector<std::string>& out, const CGlyContour& c) {
  Line head("contour");
  head.s("id").i(c.graphId).s("layer").i(c.layer).s("flag").i(c.graphFlag).s("closed").i(c.closed);
  head.s("tol").d(c.joinTolerance).s("start").d(c.startFraction).s("overcut").d(c.overCut);
  head.s("subgraph").i(c.subGraphId).s("station").i(c.doubleStationPort).s("upz").i(c.upZ ? 1 : 0);
  out.push_back(head.text);
  for (const ContourElement& e : c.elements) dumpPrimitive(out, e);
  Line fixed("fixed");
  fixed.i(static_cast<long long>(c.fixedPositions().size()));
  for (double f : c.fixedPositions()) fixed.d(f);
  out.push_back(fixed.text);
  // Pointers are paired with the names so that neither list is copied. The point held in a craft
  // is left out; fraction and port are what gets compared.
  for (const auto& [name, list] : {std::pair{"open", &c.openCrafts()}, std::pair{"close", &c.closeCrafts()}}) {
    Line l(name);
    l.i(static_cast<long long>(list->size()));
    for (const PositionCraft& p : *list) l.d(p.fraction).i(p.port);
    out.push_back(l.text);
  }
  out.push_back(plcLine("head", c.headPlcNodes));
  out.push_back(plcLine("tail", c.tailPlcNodes));
  out.push_back(Line("vision").i(c.vision.subGraph).i(c.vision.nodeType).i(static_cast<long long>(c.vision.nodes.size())).text);
  for (const VisionNode& n : c.vision.nodes) {
    Line l("node");
    l.d(n.point.x).d(n.point.y).d(n.point2.x).d(n.point2.y);
    // The prefix keeps an empty text visible as the word "num=". A text with spaces becomes
    // several words, which are then compared one by one.
    l.s("num=" + narrow(n.refs.byNumber.text)).s("id=" + narrow(n.refs.byId.text));
    out.push_back(l.text);
  }
  Line h("height");
  h.i(c.height.heightId).d(c.height.destValue);
  h.s("num=" + narrow(c.height.refs->byNumber.text)).s("id=" + narrow(c.height.refs->byId.text));
  out.push_back(h.text);
  Line p("power");
  p.i(static_cast<long long>(c.laserPower().size()));
  for (const LaserPowerPoint& q : c.laserPower()) p.d(q.first).d(q.second);
  out.push_back(p.text);
}

// The layer fields a file of that format holds, in file order.
inline std::string layerLine(int number, const LayerSetting& l, int version) {
  Line o("layer");
  o.i(number);
  // Formats below 11 lack the pulse, auxiliary laser and swing fields, so a line for them must
  // leave these out rather than print defaults.
  const bool full = version >= 11;
  auto curve = [&o](const std::vector<IntPair>& nodes) {
    o.i(static_cast<long long>(nodes.size()));
    for (const IntPair& p : nodes) o.i(p.x).i(p.y);
  };
  o.d(l.MaunSpeed).i(l.NoManu).i(l.NoCloseGasInManu);
  if (full) o.i(l.IsPulseMode).i(l.PulseWidth).d(l.PulseIntervalLenght).i(l.IsEnableLaser);
  o.i(l.PeakPower).i(l.PWMDuty).i(l.PWMFreq).i(l.LaserOnParkingTime).i(l.LaserOnLagTime).i(l.LaserOffInAdvanceTime);
  if (full) o.i(l.IsEnableAuxLaser).i(l.AuxPeakPower).i(l.AuxPWMDuty).i(l.AuxPWMFreq);
  o.i(l.IsPowerAdjustWithSpeed);
  curve(l.pwmCurve);
  o.i(l.IsFreqAdjustWithSpeed);
  curve(l.freqCurve);
  o.d(l.ManuProtectGasPressure).d(l.HeadProtectGasPressure);
  // The two branches differ in order as well as content: older formats put the wire feed speed
  // before the gas delays and have no advance stop time.
  if (full) {
    o.i(l.GasReachDelay).i(l.GasKeepDelay).d(l.WireFeedSpeed).i(l.WireFeedDelay).i(l.WireFeedAdvanceStopTime);
    o.d(l.SwingHeadWorkVel);
  } else {
    o.d(l.WireFeedSpeed).i(l.GasReachDelay).i(l.GasKeepDelay).i(l.WireFeedDelay);
  }
  for (const LaserRamp* r : {&l.slowStart, &l.slowEnd}) {
    o.i(r->type).i(r->time).i(r->timeDelay).i(r->minPowerPercent).i(r->minDaPercent).d(r->length).d(r->lengthDelay);
  }
  o.i(l.IsPreHeatMaun).i(l.PreHeatWeldPower).i(l.LaserMarkPointTime);
  // The note is free text and stands last, so spaces in it add words at the end without shifting
  // the numeric fields.
  o.s("note=" + narrow(l.Note));
  return o.text;
}

// The drawing held by a manager (and the layers of a block, for files from format 6).
inline std::string dumpDrawing(const CGraphManager& m, int version, const SysParaBlock* block) {
  std::vector<std::string> out;
  out.push_back("format " + std::to_string(version));
  out.push_back("graphs " + std::to_string(m.graphs.size()));
  // Graphs are numbered from 1. A graph that is neither a contour nor a bend pipe writes nothing,
  // yet it counts in the "graphs" line and uses up its number: if it is the second of three, the
  // records are numbered 1 and 3.
  for (size_t k = 0; k < m.graphs.size(); ++k) {
    const IGraph* g = m.graphs[k];
    if (const auto* c = dynamic_cast<const CGlyContour*>(g)) {
      out.push_back(Line("graph").i(static_cast<long long>(k + 1)).s("type").i(8).text);
      dumpContour(out, *c);
    } else if (const auto* b = dynamic_cast<const CGlyBendPipe*>(g)) {
      Line l("graph");
      l.i(static_cast<long long>(k + 1)).s("type").i(10).s("id").i(b->graphId).s("layer").i(b->layer);
      l.s("flag").i(b->graphFlag).s("members").i(static_cast<long long>(b->getMembers().size()));
      out.push_back(l.text);
      // Members get no graph line of their own; the members count above tells how many contour
      // records belong to the pipe.
      for (const auto& member : b->getMembers()) dumpContour(out, *member);
    }
  }
  out.push_back(plcLine("drawing_head", m.headPlcNodes));
  out.push_back(plcLine("drawing_tail", m.tailPlcNodes));
  out.push_back("teach " + std::to_string(m.teachProgram.points.size()));
  for (const TeachPoint& p : m.teachProgram.points) {
    out.push_back(Line("tpoint").pose(p.pose).i(p.shape).i(p.motionKind).i(p.layer).d(p.speed).text);
  }
  // Without a block, or below format 6, the dump says "layers 0" and ends there, so a null block
  // is a valid argument.
  const bool layers = block && version >= 6;
  out.push_back(std::string("layers ") + (layers ? "1" : "0"));
  if (layers) {
    for (int k = 0; k < kLayerCount; ++k) out.push_back(layerLine(k + 1, block->layers[k], version));
  }
  std::string text;
  for (const std::string& line : out) text += line + "\n";
  return text;
}

inline std::vector<std::string> tokens(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string t; in >> t;) out.push_back(t);
  return out;
}

// Line by line, word by word; words that are numbers match within 2e-6.
inline void expectSameDump(const std::string& expected, const std::string& actual, const std::string& what) {
  std::istringstream a(expected), b(actual);
  std::string la, lb;
  int line = 0;
  while (true) {
    // Both streams are read before either result is tested, which keeps them on the same line
    // number.
    const bool ha = static_cast<bool>(std::getline(a, la));
    const bool hb = static_cast<bool>(std::getline(b, lb));
    ++line;
    // When both dumps end together the values are equal, the check passes and the comparison is
    // done. When one ends early, the message shows the first line the other still has.
    if (!ha || !hb) {
      EXPECT_EQ(ha, hb) << what << ": line " << line << " present in one dump only: " << (ha ? la : lb);
      return;
    }
    const auto ta = tokens(la), tb = tokens(lb);
    bool same = ta.size() == tb.size();
    for (size_t i = 0; same && i < ta.size(); ++i) {
      // Equal words need no parsing, and this is how names and texts match, since they do not
      // parse as numbers.
      if (ta[i] == tb[i]) continue;
      char* ea = nullptr;
      char* eb = nullptr;
      const double va = std::strtod(ta[i].c_str(), &ea), vb = std::strtod(tb[i].c_str(), &eb);
      // Both words must be numbers to their last character. "1" matches "1.000000", and 0.500000
      // matches 0.500001 but not 0.500003, while "num=5" and "num=5.0" differ.
      same = *ea == '\0' && *eb == '\0' && std::fabs(va - vb) <= 2e-6;
    }
    // Comparison stops at the first differing line, because after a missing or extra line all
    // later pairs would be out of step and hide the real difference.
    if (!same) {
      ADD_FAILURE() << what << ": line " << line << "\n expected: " << la << "\n actual:   " << lb;
      return;
    }
  }
}

}  // namespace drawdump
