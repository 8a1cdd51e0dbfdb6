#pragma once
// Snapping of the drawing view's pointer: handles of the graphs, points on their paths, the
// machine position, and horizontal or vertical alignment with up to two recently caught points.
// Also the click selection of graphs. Every catch takes a tolerance in world units.
#include <optional>
#include <vector>

#include "app/model/Geometry.h"

class IGraph;
class GraphPickIndex;

struct TrackedPoint {
  double x = 0.0, y = 0.0;
  bool horizontalLine = false;  // draw a horizontal alignment line through y
  bool verticalLine = false;    // draw a vertical alignment line through x
};

class CPointCatcher {
 public:
  CPointCatcher();

  // At most two, oldest first.
  std::vector<TrackedPoint> trackedPoints;
  Point2d markPoint;
  bool markShown = false;
  // State copied at the start of every catch, for marksChanged.
  std::vector<TrackedPoint> savedTracked;
  Point2d savedMarkPoint;
  bool savedMarkShown = false;
  Point2d lastTracked{-666666.0, -666666.0};
  // The machine's position, written by the machining panel; its x/y is a snap target.
  AxisPosition machinePosition;

  // With a point the mark moves there and is shown; without one the shown flag takes `shown`.
  void setCatchMark(const std::optional<Point2d>& point, bool shown);
  // The catch state differs from the state saved at the start of the last catch.
  bool marksChanged() const;
  // The catch mark, the tracked points and their alignment lines across the view box, in front
  // of the drawing (PointCatcherDraw.cpp).
  void drawMarks(const Rect2d& view, double size) const;
  // Adds a point to the alignment anchors; catching a tracked point again untracks it.
  void trackPoint(const Point2d& p);
  void clearTrackedPoints() { trackedPoints.clear(); }

  // A handle of any graph, the machine position, or alignment with the tracked points. `out`
  // always receives the (possibly aligned) cursor when nothing better is found.
  bool catchPoint(Point2d& out, const std::vector<IGraph*>& graphs, const std::vector<int>& selection,
                  const Point2d& cursor, double tol);
  // The first handle under the cursor, of the selected graphs or of all; `out` unchanged on a miss.
  bool catchKeyPoint(Point2d& out, const std::vector<IGraph*>& graphs, const std::vector<int>& selection,
                     const Point2d& cursor, double tol, bool selectedOnly);
  // As catchKeyPoint with the handle's 6-axis position.
  bool catchKeyPose(AxisPosition& out, const std::vector<IGraph*>& graphs, const std::vector<int>& selection,
                    const Point2d& cursor, double tol, bool selectedOnly);
  // A handle or a path point of a contour near the cursor.
  bool catchOnContour(Point2d& out, const std::vector<IGraph*>& graphs, const Point2d& cursor, double tol);
  // A handle or a path point of a graph whose index is not excluded. Excluded indices outside the
  // list are ignored; the tracked points and the mark stay as they are.
  bool catchExcluding(Point2d& out, const std::vector<IGraph*>& graphs, const std::vector<int>& excluded,
                      const Point2d& cursor, double tol);
  // Click selection; true when the selection changed (see the source for the cases).
  bool selectAtPoint(const std::vector<IGraph*>& graphs, std::vector<int>& selection, const Point2d& cursor,
                     double tol, bool additive);
  // Deselects the listed graphs and empties the list.
  void deselectAll(const std::vector<IGraph*>& graphs, std::vector<int>& selection);

  // Used for the owner's graph list; other lists are scanned.
  void setPickIndex(GraphPickIndex* index) { pickIndex = index; }

 private:
  void saveState();
  // Candidate indices for a point test, ascending; all indices when there is no usable index.
  const std::vector<int>& candidates(const std::vector<IGraph*>& graphs, const Point2d& p, double tol);

  GraphPickIndex* pickIndex = nullptr;
  std::vector<int> scratch;
};

// The first position of `value` in `list`; false when absent.
bool findIntIndex(int& out, const std::vector<int>& list, int value);
