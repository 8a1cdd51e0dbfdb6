/*
 * Keeps test jobs as recipes: one callback fills a graph manager, the other sets up a parameter
 * block, and no contour exists until a caller runs the first. The two belong together, since some
 * contours rely on axis or layer settings that only their own configure makes. The callbacks
 * capture nothing, so running one again builds new contours. None of them empties the manager or
 * resets the block first: contours join those already there, and settings left by an earlier
 * recipe stay unless overwritten.
 */
#pragma once
// The drawings of tests/data/jobs/ as they are built in code, with what each needs of the
// parameter block. K7M_REWRITE_GOLDEN=1 writes the files from here.
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/model/drawing/DrawingFile.h"
#include "app/model/drawing/GraphManager.h"
#include "tests/app/model/drawing/ContourFixtures.h"

namespace jobdrawings {

struct Drawing {
  std::string name;
  std::function<void(CGraphManager&)> fill;       // contours and the drawing's own steps
  std::function<void(SysParaBlock&)> configure;   // axis kinds and layer settings of the job
};

// Takes the contour over, shifts it in place and hands the raw pointer on. After release() the
// manager owns it, so all edits through the caller's pointer must come before this call: that
// pointer is null once moved in.
inline void put(CGraphManager& m, std::unique_ptr<CGlyContour> c, double dx, double dy) {
  c->translateXY({dx, dy});
  m.insertGraph(c.release(), -1);
}

// The process settings every job drawing carries in its layer section.
inline void baseLayer(SysParaBlock& b) {
  // Writes layer 0 only and leaves the axes alone. Recipes that need more call this first and add
  // their own fields after it.
  LayerSetting& l = b.layers[0];
  l.MaunSpeed = 20.0;
  l.PeakPower = 60;
  l.PWMDuty = 50;
  l.PWMFreq = 2000;
  l.LaserOnParkingTime = 10;
  l.GasReachDelay = 15;
}

inline std::vector<Drawing> all() {
  using namespace fixtures;
  std::vector<Drawing> list;
  list.push_back({"square", [](CGraphManager& m) { put(m, square(10), 5, 5); }, baseLayer});
  list.push_back({"circle", [](CGraphManager& m) { put(m, circle(5), 10, 10); }, baseLayer});
  // Two passes, the second longer than the card's FIFO holds ahead (the crash and resume test).
  list.push_back({"two_squares",
                  [](CGraphManager& m) {
                    put(m, square(10), 5, 5);
                    put(m, square(30), 25, 5);
                  },
                  baseLayer});
  list.push_back({"line_arc_spline",
                  [](CGraphManager& m) {
                    // Filled by push_back because a braced list would have to copy the
                    // unique_ptrs.
                    std::vector<std::unique_ptr<IEditableGlyph>> parts;
                    parts.push_back(seg(xy(0, 0), xy(10, 0)));
                    // A quarter turn about (10, 5) with radius 5: angle -pi/2 gives (10, 0), where
                    // the line ends, and angle 0 gives (15, 5), where the spline begins. A change
                    // to centre, radius or angles must be carried into the end points and the
                    // neighbouring parts.
                    parts.push_back(arc({10, 5}, 5, -geo::kHalfPi, 0.0, xy(10, 0), xy(15, 5)));
                    parts.push_back(splineThrough({{15, 5, 0}, {17, 10, 0}, {13, 14, 0}, {19, 18, 0}}, xy(15, 5), xy(19, 18)));
                    put(m, chain(std::move(parts)), 2, 3);
                  },
                  baseLayer});
  list.push_back({"open_polyline", [](CGraphManager& m) { put(m, bulgePolyline(), 4, -6); }, baseLayer});
  list.push_back({"rotary_a",
                  [](CGraphManager& m) {
                    std::vector<std::unique_ptr<IEditableGlyph>> parts;
                    // The fourth coordinate goes from 0 to 45 while X runs to 8; the next segment
                    // holds it at 45 and moves Y alone.
                    parts.push_back(seg({0, 0, 0, 0, 0, 0}, {8, 0, 0, 45, 0, 0}));
                    parts.push_back(seg({8, 0, 0, 45, 0, 0}, {8, 6, 0, 45, 0, 0}));
                    put(m, chain(std::move(parts)), 3, 3);
                  },
                  [](SysParaBlock& b) {
                    baseLayer(b);
                    b.axes[3].EnableType = 1;
                    b.axes[3].RotateAxisDiameter = 50.0;
                    // Reads pulsesPerUnit, so the block must already hold it. The circumference is
                    // pi * 50 = 157.08, which makes the factor 360 / 157.08, about 2.29. The 50.0
                    // here has to match the diameter set above.
                    b.axes[3].pulsesPerMm = b.axes[3].pulsesPerUnit * 360.0 / (geo::kPi * 50.0);
                  }});
  list.push_back({"plc_steps",
                  [](CGraphManager& m) {
                    auto c = square(8);
                    c->headPlcNodes = {{CPlcNodeEditType::OpenIO, 3, 0, 0}, {CPlcNodeEditType::Delay, 0, 20, 0}};
                    c->tailPlcNodes = {{CPlcNodeEditType::CloseIO, 3, 0, 0}};
                    c->extras().openCrafts = {{0.3, {}, 11}};
                    c->extras().closeCrafts = {{0.7, {}, 11}};
                    c->updateCraftPoints(0);
                    c->extras().laserPower = {{0.5, 1.0}, {1.0, 0.6}};
                    put(m, std::move(c), 2, 2);
                    // These steps sit on the manager, not the contour, so they can be set after
                    // put.
                    m.headPlcNodes = {{CPlcNodeEditType::OpenIO, 8, 0, 0}};
                    m.tailPlcNodes = {{CPlcNodeEditType::CloseIO, 8, 0, 0}};
                  },
                  [](SysParaBlock& b) {
                    baseLayer(b);
                    b.layers[0].LaserOnLagTime = 4;
                    b.layers[0].LaserOffInAdvanceTime = 3;
                  }});
  return list;
}

// Two tiny jobs kept as golden item lists.
inline std::vector<Drawing> tiny() {
  using namespace fixtures;
  std::vector<Drawing> list;
  list.push_back({"tiny_line",
                  [](CGraphManager& m) {
                    std::vector<std::unique_ptr<IEditableGlyph>> parts;
                    parts.push_back(seg(xy(0, 0), xy(1, 0)));
                    put(m, chain(std::move(parts)), 1, 1);
                  },
                  [](SysParaBlock& b) {
                    baseLayer(b);
                    b.layers[0].LaserOnLagTime = 2;
                    b.layers[0].LaserOffInAdvanceTime = 2;
                  }});
  list.push_back({"tiny_plc",
                  [](CGraphManager& m) {
                    std::vector<std::unique_ptr<IEditableGlyph>> parts;
                    parts.push_back(seg(xy(0, 0), xy(0.6, 0)));
                    parts.push_back(seg(xy(0.6, 0), xy(0.6, 0.6)));
                    auto c = chain(std::move(parts));
                    c->headPlcNodes = {{CPlcNodeEditType::OpenIO, 3, 0, 0}, {CPlcNodeEditType::SetDA, 2, 55.6, 0}};
                    // List order matters here: the delay stands before the output is closed.
                    c->tailPlcNodes = {{CPlcNodeEditType::Delay, 0, 5, 0}, {CPlcNodeEditType::CloseIO, 3, 0, 0}};
                    c->extras().openCrafts = {{0.5, {}, 12}};
                    c->updateCraftPoints(0);
                    put(m, std::move(c), 1, 1);
                    m.tailPlcNodes = {{CPlcNodeEditType::CloseIO, 8, 0, 0}};
                  },
                  [](SysParaBlock& b) {
                    baseLayer(b);
                    // Differs from slowEnd only in the third value, 0 here and 2 there.
                    b.layers[0].slowStart = {1, 20, 0, 0, 0, 10, 5};
                    b.layers[0].slowEnd = {1, 20, 2, 0, 0, 10, 5};
                  }});
  return list;
}

}  // namespace jobdrawings
