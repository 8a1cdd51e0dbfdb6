#pragma once
// The machine marks the main view draws over the drawing: beam position, resume and break marks,
// the path welded in the current job and the simulation track with its play cursor. Not locked:
// the view guards the simulation track with its own lock.
#include <memory>
#include <vector>

#include "app/model/Geometry.h"

// One point list per part of a simulated job, played back point by point.
class SimTrack {
 public:
  // Takes a list; an empty track's cursor becomes list 1, point 0.
  void append(std::vector<Point2d> points);
  // Moves the cursor on by n points (at least 1); false when it already stood at the end.
  bool advance(int n);
  void clear();

  const std::vector<std::vector<Point2d>>& lists() const { return lists_; }
  // 1-based list of the cursor, 0 when the track is empty.
  int cursorList() const { return cursorList_; }
  // Points of that list played so far.
  int cursorCount() const { return cursorCount_; }
  bool empty() const { return lists_.empty(); }

 private:
  std::vector<std::vector<Point2d>> lists_;
  int cursorList_ = 0;
  int cursorCount_ = 0;
};

struct ViewOverlay {
  Point2d resumePoint;
  Point2d breakPoint;
  bool breakShown = false;
  bool resumeShown = false;
  Point2d beam;
  double headOffsetA = 0.0, headOffsetB = 0.0;  // the machine's a and b
  bool doubleCoord = false;
  std::vector<Point2d> runTrace;
  SimTrack simTrack;

  // Draws the marks through the glyph painter; their size is 0.05 x the view box height.
  void draw(const Rect2d& view) const;
  // The played part of the track: the earlier lists whole, the current one up to the cursor,
  // and the play position (false when nothing is played yet).
  static bool playPosition(const SimTrack& track, Point2d& out);
};
