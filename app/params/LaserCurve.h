#pragma once
// The laser power curve editor without its window: a curve of points in percent (x the path
// speed in percent of the layer's work speed, y the PWM duty or frequency in percent) edited
// with the mouse in world units, which are the pixels of the view's client area. The plot area
// runs from (0, 0) to (xMax, yMax); the view box leaves 10 % of the width left of it and 15 %
// of the height below it.
#include <vector>

#include "app/model/Geometry.h"
#include "shared/SysParaBlock.h"

class LaserCurveModel {
 public:
  // A model created for a client area of 400 x 300 pixels.
  LaserCurveModel();

  // Plot area, view box and pick tolerance for a client area of width x height pixels; the
  // flat curve (0, 100), (100, 100) is loaded. Later size changes keep the plot area.
  void create(int width, int height);

  // Loads a curve: the first x becomes 0, the last 100, every value is held to 0..100, and
  // walking back from the next-to-last point every point whose x is not below the next one's is
  // dropped. Fewer than two points load the flat curve.
  void setCurve(const std::vector<IntPair>& input, bool powerMode);
  // The edited curve in percent (rounded half away from zero; with two or more points the ends
  // pinned to x 0 and 100). True when it differs from the curve last loaded.
  bool getCurve(std::vector<IntPair>& out) const;

  // Mouse input in world units. Each answers whether the view needs a redraw.
  // A move: drags the hot point while the button is down (a point dragged past a neighbour is
  // deleted), otherwise picks the first point within the tolerance as the hot point.
  bool mouseMove(const Point2d& p, bool buttonDown);
  // A press without a hot point inserts a point into the gap it falls in (away from both ends
  // of the gap by half the tolerance); with a hot point it only starts the drag.
  bool buttonDown(const Point2d& p);
  // The release after a press: the ends are pinned to x 0 and xMax and every y is held to the
  // plot area.
  bool buttonUp();

  double xMax() const { return plotArea.maxX; }
  double yMax() const { return plotArea.maxY; }
  // A point in percent (rounded half away from zero).
  IntPair toPercent(const Point2d& p) const;

  Rect2d plotArea;
  Rect2d viewBox;
  double pickTolerance = 0.0;
  int hotPoint = -1;
  bool powerMode = true;
  std::vector<IntPair> loadedPoints;
  std::vector<Point2d> points;

 private:
  void rebuildPoints();
  bool pressed_ = false;
};
