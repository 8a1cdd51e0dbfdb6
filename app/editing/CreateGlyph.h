#pragma once
// The interactive drawing tools. The main view feeds the running tool snapped clicks and cursor
// moves, lets it draw its rubber-band preview (through the glyph painter), asks whether it has all
// its points and then takes the finished primitive from it. A tool never touches the drawing.
//
// A click or move inside the click square of a reference point (x and y both within the minimum
// click distance) is ignored; so is anything a tool cannot use in its present state. Previews are
// tessellated with at most about one point per pixel (setPixelSize), never more than 100k.
#include <memory>
#include <optional>
#include <vector>

#include "app/editing/EditableGlyph.h"
#include "app/model/Geometry.h"

class ICreateGlyph {
 public:
  virtual ~ICreateGlyph();

  // The tool that follows this one once it completed; none by default.
  virtual std::unique_ptr<ICreateGlyph> nextTool();
  // The new primitive at height 0 (the caller owns it); none when the points make no primitive.
  virtual std::unique_ptr<IEditableGlyph> createGlyph() = 0;
  // The preview in the current colour: the visible box and the view's catch size (world units).
  virtual void drawPreview(const Rect2d& view, double catchSize) = 0;
  // The dotted guide from the anchor: the line to the cursor, the reference line along +x and
  // the angle arc between them.
  virtual void drawGuide(const Point2d& cursor);
  virtual void addPoint(const Point2d& p) = 0;
  virtual void movePoint(const Point2d& p) = 0;
  virtual bool isComplete() const = 0;
  // Two typed values, taken as a click at (x, y) unless the tool says otherwise.
  virtual void addTypedPoint(double x, double y);
  // The free polyline and the spline: they never complete and end by the finish or enclose
  // command instead.
  virtual bool endsByCommand() const { return false; }

  // Chord tolerance from the box: 0.003 x its larger side, 0.0006 x it below 40.
  void updateTolerance(const Rect2d& box);
  // A green '+' of the given size.
  void drawCentreCross(const Point2d& p, double size) const;
  struct Guide {
    Segment2d reference;  // anchor to anchor + (r, 0)
    ArcGeom arc;          // about the anchor from angle 0 to the cursor's
  };
  // None when the cursor lies on the anchor.
  std::optional<Guide> guideGeometry(const Point2d& cursor) const;

  // World size of one pixel, which caps the preview tessellation; 0 (the default) caps at 100k.
  void setPixelSize(double size) { pixelSize_ = size; }
  void setMinClickDistance(double d) { minClickDistance_ = d; }

  int glyphType() const { return glyphType_; }
  int clickCount() const { return clickCount_; }
  bool previewReady() const { return previewReady_; }
  const std::vector<Point2d>& previewPoints() const { return previewPoints_; }
  double tolerance() const { return tolerance_; }
  const Point2d& anchor() const { return anchor_; }
  double minClickDistance() const { return minClickDistance_; }

  static constexpr int kMaxPreviewPoints = 100000;

 protected:
  explicit ICreateGlyph(int glyphType) : glyphType_(glyphType) {}
  ICreateGlyph(const ICreateGlyph&) = default;
  ICreateGlyph& operator=(const ICreateGlyph&) = default;

  // p lies in the click square of ref.
  bool inClickSquare(const Point2d& p, const Point2d& ref) const;
  // Segments allowed for a preview of that length: one per pixel, at least 16, at most 100k.
  int previewCap(double length) const;
  // The preview points as one line strip, when ready.
  void drawPreviewPoints() const;
  // A grey line with the drawing attributes saved and restored.
  static void drawGreyLine(const Point2d& a, const Point2d& b);

  bool previewReady_ = false;
  int clickCount_ = 0;
  std::vector<Point2d> previewPoints_;
  double tolerance_ = 0.002;
  Point2d anchor_;
  double minClickDistance_ = 0.1;
  int glyphType_ = 0;
  double pixelSize_ = 0.0;
};

class CCreatePoint : public ICreateGlyph {
 public:
  CCreatePoint() : ICreateGlyph(GlyphType::Point) {}
  std::unique_ptr<IEditableGlyph> createGlyph() override;
  void drawPreview(const Rect2d& view, double catchSize) override;
  void addPoint(const Point2d& p) override;
  void movePoint(const Point2d&) override {}
  bool isComplete() const override { return clickCount_ == 1; }
  void addTypedPoint(double x, double y) override;

  const Point2d& point() const { return point_; }

 private:
  Point2d point_;
};

class CCreateSegment : public ICreateGlyph {
 public:
  CCreateSegment() : ICreateGlyph(GlyphType::Segment) {}
  // Next segment of a chain: starts at `start` and waits for its end.
  static std::unique_ptr<CCreateSegment> continuingFrom(const Point2d& start);

  std::unique_ptr<ICreateGlyph> nextTool() override;
  std::unique_ptr<IEditableGlyph> createGlyph() override;
  void drawPreview(const Rect2d& view, double catchSize) override;
  void addPoint(const Point2d& p) override;
  void movePoint(const Point2d& p) override;
  bool isComplete() const override { return clickCount_ == 2; }

  const Point2d& start() const { return start_; }
  const Point2d& end() const { return end_; }

 private:
  Point2d start_, end_;
};

class CCreateArc : public ICreateGlyph {
 public:
  // The arc with its start angle in (-pi, pi], end points from the angles, zero positions.
  std::unique_ptr<IEditableGlyph> createGlyph() override;
  const ArcGeom& arc() const { return arc_; }

 protected:
  CCreateArc() : ICreateGlyph(GlyphType::Arc) {}
  void tessellateArcPreview();

  ArcGeom arc_;
};

// Start point, a point on the arc, end point.
class CCreateArc3Pt : public CCreateArc {
 public:
  void drawPreview(const Rect2d& view, double catchSize) override;
  void addPoint(const Point2d& p) override;
  void movePoint(const Point2d& p) override;
  bool isComplete() const override { return clickCount_ == 3; }
  void addTypedPoint(double x, double y) override;

 private:
  // The arc through first, second and `third`; false (nothing changed) when there is none.
  bool fit(const Point2d& third);
  template <class Tool>
  friend void threePointAdd(Tool& tool, const Point2d& p, bool typed);
  template <class Tool>
  friend void threePointMove(Tool& tool, const Point2d& p);
  template <class Tool>
  friend void threePointDraw(Tool& tool, const Rect2d& view, double catchSize, const Point2d* centre);

  Point2d cursor_, first_, second_, third_;
};

// Centre, radius and start angle, end angle; always counter-clockwise.
class CCreateArcORA : public CCreateArc {
 public:
  void drawPreview(const Rect2d& view, double catchSize) override;
  void addPoint(const Point2d& p) override;
  void movePoint(const Point2d& p) override;
  bool isComplete() const override { return clickCount_ == 3; }
  // Count 2 takes (x, y) as (a flag of at least 0.05, the end angle in degrees).
  void addTypedPoint(double x, double y) override;

 private:
  // The end angle at the point, at or above the start angle.
  double endAngleAt(const Point2d& p) const;
  void acceptRadiusPoint(const Point2d& p);
  void accepted();

  Point2d cursor_;
};

class CCreateCircle : public ICreateGlyph {
 public:
  std::unique_ptr<IEditableGlyph> createGlyph() override;
  const Point2d& centre() const { return centre_; }
  double radius() const { return radius_; }

 protected:
  CCreateCircle() : ICreateGlyph(GlyphType::Circle) {}
  void tessellateCirclePreview(double maxStep);

  Point2d centre_;
  double radius_ = 0.0;
};

// Centre, then a point of the circle.
class CCreateCircleOR : public CCreateCircle {
 public:
  void drawPreview(const Rect2d& view, double catchSize) override;
  void addPoint(const Point2d& p) override;
  void movePoint(const Point2d& p) override;
  bool isComplete() const override { return clickCount_ == 2; }
  void addTypedPoint(double x, double y) override;

 private:
  Point2d cursor_;
};

// Three points of the circle.
class CCreateCircle3Pt : public CCreateCircle {
 public:
  void drawPreview(const Rect2d& view, double catchSize) override;
  void addPoint(const Point2d& p) override;
  void movePoint(const Point2d& p) override;
  bool isComplete() const override { return clickCount_ == 3; }
  void addTypedPoint(double x, double y) override;

  // Centre and radius of the circle through the three points; false for points that are
  // (nearly) coincident or collinear.
  static bool circleFrom3Points(Point2d& centre, double& radius, const Point2d& first, const Point2d& second,
                                const Point2d& third);

 private:
  bool fit(const Point2d& third);
  template <class Tool>
  friend void threePointAdd(Tool& tool, const Point2d& p, bool typed);
  template <class Tool>
  friend void threePointMove(Tool& tool, const Point2d& p);
  template <class Tool>
  friend void threePointDraw(Tool& tool, const Rect2d& view, double catchSize, const Point2d* centre);

  Point2d cursor_, first_, second_, third_;
};
