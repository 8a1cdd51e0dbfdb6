#pragma once
// Contour smoothing: a contour's motion path becomes a chain of contour segments the machine can
// follow at speed (planar paths get corner transitions and fitted runs, six-axis paths keep their
// segments), reported to the velocity planner as speed-limit points, and the planned distances
// are mapped back to machine positions. Nothing here throws.
#include <memory>
#include <vector>

#include "app/model/PathSegment.h"
#include "app/planning/CornerTransitions.h"
#include "app/planning/NurbsContour.h"

class IContourSmooth {
 public:
  virtual ~IContourSmooth() = default;
  // Replaces any earlier contours by those of the path (tolerance in mm, at least 0.001 is
  // used). False, with no contours, for a path with a non-finite value, an unknown kind, a
  // missing pose or an arc without a positive radius.
  virtual bool setPath(const std::vector<PathSegment>& path, double tolerance) = 0;
  // The speed-limit points of the whole path; their distances add up to the path length.
  // Acceleration time in s, minimum machining speed and feed speed in mm/s.
  virtual void buildSegments(std::vector<SpeedLimitPoint>& out, double accelerationTime,
                             double minSpeed, double feedSpeed) const = 0;
  // The outline polylines of all contours, one after the other.
  virtual void smoothPoints(std::vector<Point2d>& out) const = 0;
  // One position per distance from the path start. The distances are first scaled so that the
  // last one is the path length (when they differ by more than 0.00001). Fewer than two
  // distances give the start position.
  virtual void samplePath(std::vector<AxisPosition>& out, std::vector<double>& distances) const = 0;
  // The same without scaling; nothing for no distances.
  virtual void samplePoints(std::vector<AxisPosition>& out, const std::vector<double>& distances) const = 0;
};

std::unique_ptr<IContourSmooth> newContourSmooth();

class CContoutSmooth final : public IContourSmooth {
 public:
  bool setPath(const std::vector<PathSegment>& path, double tolerance) override;
  void buildSegments(std::vector<SpeedLimitPoint>& out, double accelerationTime, double minSpeed,
                     double feedSpeed) const override;
  void smoothPoints(std::vector<Point2d>& out) const override;
  void samplePath(std::vector<AxisPosition>& out, std::vector<double>& distances) const override;
  void samplePoints(std::vector<AxisPosition>& out, const std::vector<double>& distances) const override;

  bool isPlanar() const { return planar; }
  const AxisPosition& reference() const { return referencePose; }
  const ContourList& planarContours() const { return contours; }
  const std::vector<std::unique_ptr<CNurbsContour6d>>& sixAxisContours() const { return contours6d; }
  // Sum of the contour lengths (the dominant travels on a six-axis path).
  double pathLength() const;

 private:
  void clear();
  void buildPlanarLimits(std::vector<SpeedLimitPoint>& out, double k, double feed) const;
  void buildSixAxisLimits(std::vector<SpeedLimitPoint>& out, double k, double minSpeed, double feed) const;
  AxisPosition startPose() const;
  void mapDistances(std::vector<AxisPosition>& out, const std::vector<double>& distances) const;

  std::vector<std::unique_ptr<CNurbsContour6d>> contours6d;
  ContourList contours;
  bool planar = true;
  AxisPosition referencePose;
};
