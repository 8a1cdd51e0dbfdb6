// The main view's drawing tool starters: each hands a new tool to the input core, which serves
// it in tool mode 0 (DrawToolSession does the work).
#include "app/core/SysParaHost.h"
#include "app/editing/CreateShapes.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/GraphManager.h"
#include "app/ui/MainView.h"
#include "app/ui/viewcore/DrawToolSession.h"

// Starts a drawing tool for a menu or toolbar command. beginCreateForCommand picks a one-line
// starter by command id, the starter builds its tool, and beginCreateTool takes ownership of it,
// wraps it in a DrawToolSession with the graph manager, the command deque and the parameter block,
// and gives that session to core_. Each start builds a new tool, so no half-drawn input carries
// over from an earlier one.
void CMainView::beginCreateTool(std::unique_ptr<ICreateGlyph> tool) {
  const SysParaBlock* block = getSysParaBlock();
  // Without a parameter block there is no session to build: the tool is destroyed with its
  // unique_ptr and core_ keeps whatever tool it had.
  if (!block) return;
  core_.setTool(std::make_unique<DrawToolSession>(getGraphManager(), getCmdDeque(), *block, std::move(tool)));
}

void CMainView::beginCreatePoint() { beginCreateTool(std::make_unique<CCreatePoint>()); }
void CMainView::beginCreateSegment() { beginCreateTool(std::make_unique<CCreateSegment>()); }
void CMainView::beginCreateArc3Pt() { beginCreateTool(std::make_unique<CCreateArc3Pt>()); }
void CMainView::beginCreateArcORA() { beginCreateTool(std::make_unique<CCreateArcORA>()); }
void CMainView::beginCreateCircleOR() { beginCreateTool(std::make_unique<CCreateCircleOR>()); }
void CMainView::beginCreateCircle3Pt() { beginCreateTool(std::make_unique<CCreateCircle3Pt>()); }
void CMainView::beginCreateEllipse() { beginCreateTool(std::make_unique<CCreateEllipse>()); }
void CMainView::beginCreateRect() { beginCreateTool(std::make_unique<CCreateRect>()); }
void CMainView::beginCreateRoundRect() { beginCreateTool(std::make_unique<CCreateRoundRect>()); }
void CMainView::beginCreatePolygon() { beginCreateTool(std::make_unique<CCreatePolygon>(6)); }
void CMainView::beginCreateStar() { beginCreateTool(std::make_unique<CCreateStar>(6)); }
void CMainView::beginCreateLwploy() { beginCreateTool(std::make_unique<CCreateLwploy>()); }
void CMainView::beginCreateSpline() { beginCreateTool(std::make_unique<CCreateSpline>()); }

// The result tells whether the id belongs to a drawing tool, not whether a session began, since
// the starters return nothing. For example, 10140 starts the point tool and gives true, while
// 10141 has no case here and gives false, leaving the caller to handle it.
bool CMainView::beginCreateForCommand(int id) {
  switch (id) {
    case 10130: beginCreateSegment(); break;
    case 10131: beginCreateCircleOR(); break;
    case 10132: beginCreateCircle3Pt(); break;
    case 10133: beginCreateArc3Pt(); break;
    case 10134: beginCreateArcORA(); break;
    case 10135: beginCreateRect(); break;
    case 10136: beginCreateRoundRect(); break;
    case 10137: beginCreatePolygon(); break;
    case 10138: beginCreateStar(); break;
    case 10139: beginCreateLwploy(); break;
    case 10140: beginCreatePoint(); break;
    case 10142: beginCreateEllipse(); break;
    case 10143: beginCreateSpline(); break;
    default: return false;
  }
  return true;
}
