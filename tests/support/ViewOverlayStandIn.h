#pragma once
// A view for tests of the engine and the machining panel: every operation does nothing, the
// flags read false and the simulation track is at its end. Tests override what they watch.
#include <vector>

#include "app/model/ViewOverlayPort.h"

class ViewOverlayStandIn : public IViewOverlay {
 public:
  bool isLoading() const override { return false; }
  void setMoving(bool) override {}
  bool isMoving() const override { return false; }
  void setSimulating(bool) override {}
  bool isSimulating() const override { return false; }
  void setResumePoint(const Point2d&, bool) override {}
  void showResumeMarks(bool) override {}
  void setBreakPoint(const Point2d&, bool) override {}
  void setBeamPosition(const Point2d&, double, double) override {}
  void appendRunTrace(const Point2d&) override {}
  void clearRunTrace() override {}
  void appendSimTrack(std::vector<Point2d>) override {}
  bool advanceSimTrack(int) override { return false; }
  void clearSimTrack() override {}
  Rect2d workArea() const override { return {-1000, -1000, 1000, 1000}; }
  void requestRedraw() override {}
};
