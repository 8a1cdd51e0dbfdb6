#pragma once
// The running drawing tool as the main view drives it, without a window: presses and pointer
// moves snapped by the point catcher and fed to the tool, the finish, enclose and line/arc
// commands, and the end of a tool: its primitive moved to the machine's z and rotary position,
// put on the current layer as a new contour of its own and recorded as one undo step. A tool
// that yields no primitive creates nothing. Called under the drawing's lock (the preview in the
// view's GL context).
#include <memory>

#include "app/editing/CreateGlyph.h"
#include "app/model/Geometry.h"
#include "app/ui/viewcore/ViewPorts.h"

class CCmdDeque;
class CGraphManager;
struct SysParaBlock;

class DrawToolSession final : public IViewTool {
 public:
  DrawToolSession(CGraphManager& manager, CCmdDeque& store, const SysParaBlock& block,
                  std::unique_ptr<ICreateGlyph> tool);
  ~DrawToolSession() override;

  // Active, the menu's kind, the click count and the polyline's arc mode.
  ViewToolState state() const override;
  // The press in world units, snapped in place; tol is the view's catch tolerance (8 pixels).
  Result buttonDown(Point2d& world, double tol) override;
  Result mouseMove(Point2d& world, double tol) override;
  // Finish 1001 and enclose 1011 end the free polyline and the spline; line 1012 and arc 1013
  // switch the free polyline's mode. Other tools and ids: nothing.
  Result command(int id) override;
  // The tool completed without a follow-up, or was finished.
  bool finished() const override { return tool_ == nullptr; }
  void drawPreview(const Rect2d& view, double tol) const override;

  // The tool as the context menu sees it: its glyph type, 0 for the polyline family's closed
  // shapes (they complete by their clicks: no finish, enclose or mode for them).
  int menuKind() const;
  int pointCount() const { return tool_ ? tool_->clickCount() : 0; }
  bool arcMode() const;
  ICreateGlyph* tool() const { return tool_.get(); }

 private:
  // The primitive at the machine's z and rotary axes on the current layer, as a new contour
  // with its create command; false (nothing changed) without a primitive.
  bool commit(std::unique_ptr<IEditableGlyph> glyph);

  CGraphManager& manager_;
  CCmdDeque& store_;
  const SysParaBlock& block_;
  std::unique_ptr<ICreateGlyph> tool_;
};
