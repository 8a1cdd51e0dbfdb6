#pragma once
// Drawings for the main view's tests and benchmarks, built in code into a graph manager.
#include <cmath>
#include <memory>
#include <vector>

#include "app/model/drawing/DrawingRevision.h"
#include "app/model/drawing/GraphManager.h"
#include "tests/app/model/drawing/ContourFixtures.h"

namespace viewfixtures {

using fixtures::xy;

inline CGlyContour* moved(std::unique_ptr<CGlyContour> c, double x, double y) {
  c->translateXY({x, y});
  return c.release();
}

// One contour of every primitive kind, a closed contour with switch points and fixed positions,
// and a contour with a vision node, spread over (0, 0)-(900, 500).
inline std::vector<IGraph*> showcase() {
  std::vector<IGraph*> out;
  out.push_back(moved(fixtures::onePoint(), 30, 450));
  out.push_back(moved(fixtures::chain([] {
                        std::vector<std::unique_ptr<IEditableGlyph>> p;
                        p.push_back(fixtures::seg(xy(0, 0), xy(200, 0)));
                        return p;
                      }()),
                      50, 380));
  out.push_back(moved(fixtures::chain([] {
                        std::vector<std::unique_ptr<IEditableGlyph>> p;
                        p.push_back(fixtures::arc({0, 0}, 80, 0.0, geo::kPi));
                        return p;
                      }()),
                      400, 380));
  out.push_back(moved(fixtures::circle(60), 650, 400));
  out.push_back(moved(fixtures::chain([] {
                        std::vector<std::unique_ptr<IEditableGlyph>> p;
                        p.push_back(std::make_unique<CEditableLwpoly>(
                            LwpolyRecord{{{0, 0, 0}, {0.6, 120, 0}, {0, 120, 80}, {-0.4, 40, 120}}, 0, {}}));
                        return p;
                      }()),
                      760, 300));
  auto spline = fixtures::spline();
  spline->scale({0, 0, 0, 0, 0, 0}, 5);
  out.push_back(moved(std::move(spline), 50, 200));

  auto crafts = fixtures::square(160);
  crafts->translateXY({300, 60});
  crafts->fillCraftsEven(3, 0.5, 1);
  crafts->fillCraftsEven(2, 0.5, 0);
  crafts->setFixedPositionsEven(2, 0.25);
  if (!crafts->openCrafts().empty()) crafts->extras().openCrafts[0].port = 2;
  if (!crafts->closeCrafts().empty()) crafts->extras().closeCrafts[0].port = 4;
  crafts->setOverCut(30);
  out.push_back(crafts.release());

  auto vision = fixtures::square(100);
  vision->translateXY({600, 60});
  vision->vision.nodes.resize(1);
  vision->vision.nodes[0].refs.byNumber.values = {7};
  out.push_back(vision.release());
  return out;
}

// The polyline as a contour of its own.
inline CGlyContour* polylineContour(const LwpolyRecord& r) {
  std::vector<std::unique_ptr<IEditableGlyph>> parts;
  parts.push_back(std::make_unique<CEditableLwpoly>(r));
  return fixtures::chain(std::move(parts)).release();
}

// `contours` open polylines of `segments` segments each: a zigzag filling rows over the work
// area, about segments x contours segments in all.
inline std::vector<IGraph*> zigzags(int contours, int segments) {
  std::vector<IGraph*> out;
  const int columns = 40;
  for (int c = 0; c < contours; ++c) {
    const double x0 = 25.0 * (c % columns), y0 = 30.0 * (c / columns);
    LwpolyRecord r;
    for (int i = 0; i <= segments; ++i)
      r.vertices.push_back({0, x0 + 20.0 * i / segments, y0 + ((i % 2) ? 10.0 : 0.0)});
    out.push_back(polylineContour(r));
  }
  return out;
}

// `contours` closed wavy rings of `segments` segments each (radius about 10), 40 to a row: the
// dense outlines of real parts, most segments far below a pixel in a full view.
inline std::vector<IGraph*> rings(int contours, int segments) {
  std::vector<IGraph*> out;
  const int columns = 40;
  for (int c = 0; c < contours; ++c) {
    const double cx = 25.0 * (c % columns), cy = 25.0 * (c / columns);
    LwpolyRecord r;
    for (int i = 0; i <= segments; ++i) {
      const double a = geo::kTwoPi * (i % segments) / segments;
      const double radius = 10.0 + 0.8 * std::sin(7 * a);
      r.vertices.push_back({0, cx + radius * std::cos(a), cy + radius * std::sin(a)});
    }
    out.push_back(polylineContour(r));
  }
  return out;
}

// Puts the graphs into the manager (which owns them), numbered.
inline void load(CGraphManager& m, const std::vector<IGraph*>& graphs) {
  std::lock_guard<std::mutex> lock(m.lock);
  m.clear();
  for (IGraph* g : graphs) m.graphs.push_back(g);
  m.assignGraphIds();
  m.refreshBounds();
  noteDrawingChanged();
}

}  // namespace viewfixtures
