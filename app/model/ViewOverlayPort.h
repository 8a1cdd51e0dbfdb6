#pragma once
// What the job engine and the machining panel reach of the main view: its flags, the machine
// marks it draws over the drawing, the simulation track, the work area and the redraw. The main
// view implements it; code without windows (the engine, its tests) talks only to this port.
//
// Threads: every operation may be called from any thread. The simulation track and the marks
// are guarded inside the view; requestRedraw hands the repaint to the UI thread.
#include <vector>

#include "app/model/Geometry.h"

class IViewOverlay {
 public:
  virtual ~IViewOverlay() = default;

  // ---- Flags ----
  // A drawing is being read into the view: no job starts, teach and layer commands do nothing.
  virtual bool isLoading() const = 0;
  // The machine moves (drawn as such); set by the machining panel on a motion-state change.
  virtual void setMoving(bool moving) = 0;
  virtual bool isMoving() const = 0;
  // A job is being simulated: editing is locked while set.
  virtual void setSimulating(bool simulating) = 0;
  virtual bool isSimulating() const = 0;

  // ---- Marks ----
  // Where a resumed job starts; `shown` switches the resume marks (and with them the break mark).
  virtual void setResumePoint(const Point2d& point, bool shown) = 0;
  virtual void showResumeMarks(bool shown) = 0;
  // Where the last job broke off.
  virtual void setBreakPoint(const Point2d& point, bool shown) = 0;
  // The beam's x and y and the second head's offset (the machine's a and b).
  virtual void setBeamPosition(const Point2d& xy, double a, double b) = 0;
  // The path welded in the current job.
  virtual void appendRunTrace(const Point2d& point) = 0;
  virtual void clearRunTrace() = 0;

  // ---- Simulation track ----
  // Takes one preview list (the points of one part of the job).
  virtual void appendSimTrack(std::vector<Point2d> points) = 0;
  // Moves the play cursor on by n points (at least one); false when it already stood at the end.
  virtual bool advanceSimTrack(int n) = 0;
  virtual void clearSimTrack() = 0;

  // ---- Work area and redraw ----
  // The machine's travel in x and y.
  virtual Rect2d workArea() const = 0;
  virtual void requestRedraw() = 0;
  // Only the marks or the track changed, not the drawing: a view may redraw just them over the
  // drawing it kept. Frames asked for so are spaced out (a view keeps time for input).
  virtual void requestOverlayRedraw() { requestRedraw(); }
};
