/*
 * Turns clicks and menu commands into new contours of the drawing. A click is snapped by the
 * manager's point catcher and fed to the current tool; once the tool is complete, or a command
 * ends it, its glyph goes through commit, which adds it to the manager and records the undo step.
 * The tool pointer is the session's state: when it is null, input changes nothing.
 */
#include "app/ui/viewcore/DrawToolSession.h"

#include "app/editing/CreateShapes.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/GraphManager.h"
#include "app/model/drawing/OperationCmds.h"
#include "shared/SysParaBlock.h"

namespace {

// The catch tolerance is 8 pixels (of at most 1000 pixels of height).
constexpr double kPixelsPerTolerance = 8.0;

}  // namespace

DrawToolSession::DrawToolSession(CGraphManager& manager, CCmdDeque& store, const SysParaBlock& block,
                                 std::unique_ptr<ICreateGlyph> tool)
    : manager_(manager), store_(store), block_(block), tool_(std::move(tool)) {}

DrawToolSession::~DrawToolSession() = default;

int DrawToolSession::menuKind() const {
  if (!tool_) return 0;
  const int type = tool_->glyphType();
  // A polyline glyph can also come from a tool that completes by clicks alone; that one reports 0,
  // as if no tool were active.
  return type == GlyphType::Lwpoly && !tool_->endsByCommand() ? 0 : type;
}

ViewToolState DrawToolSession::state() const {
  ViewToolState s;
  s.active = tool_ != nullptr;
  s.kind = menuKind();
  s.pointCount = pointCount();
  s.arcFlag = arcMode();
  return s;
}

bool DrawToolSession::arcMode() const {
  const auto* poly = dynamic_cast<const CCreateLwploy*>(tool_.get());
  return poly && poly->arcMode();
}

IViewTool::Result DrawToolSession::buttonDown(Point2d& world, double tol) {
  if (!tool_) return {};
  CPointCatcher& catcher = manager_.pointCatcher;
  // The tolerance spans 8 pixels, so a tolerance of 0.4 gives the tool a pixel size of 0.05.
  tool_->setPixelSize(tol / kPixelsPerTolerance);
  // The catcher overwrites world with the caught point, so the raw cursor is kept apart. The
  // caller sees the snapped point in world afterwards.
  const Point2d cursor = world;
  catcher.catchPoint(world, manager_.graphs, manager_.selection, cursor, tol);
  tool_->addPoint(world);
  catcher.trackPoint(world);
  catcher.setCatchMark(std::nullopt, false);
  if (!tool_->isComplete()) return {catcher.marksChanged(), false};
  catcher.clearTrackedPoints();
  Result result;
  result.redraw = true;
  result.drawingChanged = commit(tool_->createGlyph());
  // Comes after createGlyph, because the assignment destroys the finished tool. A null successor
  // ends the session's drawing.
  tool_ = tool_->nextTool();
  // The clearing above dropped this click as well; the next tool starts with it tracked again.
  if (tool_) catcher.trackPoint(world);
  return result;
}

IViewTool::Result DrawToolSession::mouseMove(Point2d& world, double tol) {
  if (!tool_) return {};
  CPointCatcher& catcher = manager_.pointCatcher;
  tool_->setPixelSize(tol / kPixelsPerTolerance);
  const Point2d cursor = world;
  if (catcher.catchPoint(world, manager_.graphs, manager_.selection, cursor, tol)) {
    catcher.setCatchMark(world, true);
  } else {
    catcher.setCatchMark(std::nullopt, false);
  }
  // Before the first click there is no shape to stretch, and a redraw is asked for only if the
  // catch marks changed.
  if (tool_->clickCount() >= 1) {
    tool_->movePoint(world);
    return {true, false};
  }
  return {catcher.marksChanged(), false};
}

IViewTool::Result DrawToolSession::command(int id) {
  if (!tool_ || !tool_->endsByCommand()) return {};
  auto* poly = dynamic_cast<CCreateLwploy*>(tool_.get());
  switch (id) {
    case viewcmd::Line:
    case viewcmd::Arc:
      if (poly) poly->setArcMode(id == viewcmd::Arc);
      return {};
    case viewcmd::Enclose:
      if (poly) poly->close();
      if (auto* spline = dynamic_cast<CCreateSpline*>(tool_.get())) spline->close();
      // Closing also finishes: the closed shape is committed at once.
      [[fallthrough]];
    case viewcmd::FinishDraw: {
      Result result;
      result.redraw = true;
      manager_.pointCatcher.clearTrackedPoints();
      result.drawingChanged = commit(tool_->createGlyph());
      // The tool goes even when nothing was committed, and unlike a click-completed one it gets no
      // successor.
      tool_.reset();
      return result;
    }
    default:
      return {};
  }
}

void DrawToolSession::drawPreview(const Rect2d& view, double tol) const {
  if (tool_) tool_->drawPreview(view, tol);
}

bool DrawToolSession::commit(std::unique_ptr<IEditableGlyph> glyph) {
  if (!glyph) return false;
  AxisPosition offset = manager_.pointCatcher.machinePosition;
  // The clicked points already carry x and y, so only the machine's other axes shift the glyph; a
  // machine standing at x 120 leaves its x unchanged.
  offset.x = 0.0;
  offset.y = 0.0;
  glyph->translate6d(offset);
  glyph->layer = block_.soft.currentLayer;
  CGlyContour* contour = manager_.addPrimitiveContour(std::move(glyph));
  if (!contour) return false;
  // The contour must already be in the list, as its last entry: with five graphs after the add,
  // the step records index 4.
  store_.push(std::make_unique<COpCreateCmd>(manager_, contour, static_cast<int>(manager_.graphs.size()) - 1));
  return true;
}
