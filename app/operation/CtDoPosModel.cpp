/*
 * Works on a text copy of one contour's switch points and writes back only their ports. setContour
 * fills rows_ under the drawing's lock and notes the drawing revision. syncWithDrawing compares
 * that revision with the present one, then refills the rows or unloads. ok runs the same check
 * first, so port texts edited before a drawing change are replaced by the contour's own ports.
 * What differs after that goes to the command store as a single command.
 */
#include "app/operation/CtDoPosModel.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "app/core/AppServices.h"
#include "app/core/SysParaHost.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/DrawingRevision.h"
#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/GraphManager.h"
#include "app/model/drawing/OperationCmds.h"
#include "app/operation/MachineGate.h"

namespace {

// Caps the card's own output count, and is the count offered when there is no parameter block.
constexpr int kMaxOfferedPort = 20;

// The lists' ports from the rows (never more points than a list holds); true when one changed.
bool readPorts(const std::vector<CtDoPosModel::Row>& rows, std::vector<PositionCraft>& list) {
  bool changed = false;
  for (size_t i = 0; i < rows.size() && i < list.size(); ++i) {
    // Rows and points are paired by index, which holds because fill makes one row per point in
    // list order.
    const int port = CtDoPosModel::portOfText(rows[i].port);
    if (port != list[i].port) changed = true;
    list[i].port = port;
  }
  return changed;
}

}  // namespace

CtDoPosModel::CtDoPosModel(CGraphManager* manager) : manager_(manager ? *manager : getGraphManager()) {}

bool CtDoPosModel::opensOn(const CGlyContour& contour) {
  return !contour.openCrafts().empty() || !contour.closeCrafts().empty();
}

std::wstring CtDoPosModel::portText(int port) {
  if (port == 0) return L"0 - " + tr(L"ph_IO_Close_Desc");
  const std::wstring name = getPortName(port, 0);
  return std::to_wstring(port) + (name.empty() ? std::wstring() : L" - " + name);
}

int CtDoPosModel::portOfText(const std::wstring& text) {
  size_t i = 0;
  while (i < text.size() && text[i] == L' ') ++i;
  int port = 0;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
    // The check comes before the multiplication, so port is at most 100000 * 10 + 9 here.
    // "1234567" stops at 123456, and "5 - name" gives 5 because the blank ends the digits.
    if (port > 100000) break;  // no port is that large; never overflows
    port = port * 10 + (text[i] - L'0');
  }
  return port;
}

std::vector<std::wstring> CtDoPosModel::portOptions() {
  const SysParaBlock* b = getSysParaBlock();
  const int count = std::min<int>(b ? b->portCounts.doPortCount.load() : kMaxOfferedPort, kMaxOfferedPort);
  std::vector<std::wstring> options;
  for (int port = 0; port <= count; ++port) options.push_back(portText(port));
  return options;
}

void CtDoPosModel::fill(const CGlyContour& contour) {
  const std::vector<PositionCraft>* lists[2] = {&contour.openCrafts().get(), &contour.closeCrafts().get()};
  for (int l = 0; l < 2; ++l) {
    rows_[l].clear();
    rows_[l].reserve(lists[l]->size());
    // A fraction of 0.25 on a path of 200 mm shows as 25 percent and 50 mm.
    for (const PositionCraft& p : *lists[l])
      rows_[l].push_back({p.fraction * 100.0, contour.pathLength * p.fraction, portText(p.port)});
  }
}

void CtDoPosModel::setContour(const CGlyContour& contour) {
  std::lock_guard guard(manager_.lock);
  contour_ = &contour;
  contourId_ = contour.graphId;
  revision_ = drawingRevision();
  fill(contour);
  loaded_ = true;
}

void CtDoPosModel::setPortText(List list, size_t row, std::wstring text) {
  if (row < rows_[list].size()) rows_[list][row].port = std::move(text);
}

CGlyContour* CtDoPosModel::findContour() const {
  for (IGraph* g : manager_.graphs) {
    if (!g) continue;
    // A contour without an id (negative) is recognised by its address, which is compared and not
    // dereferenced.
    const bool same = contourId_ >= 0 ? g->graphId == contourId_ : g == contour_;
    if (same) return dynamic_cast<CGlyContour*>(g);
  }
  return nullptr;
}

CtDoPosModel::Sync CtDoPosModel::syncWithDrawing() {
  if (!loaded_) return Sync::same;
  const uint64_t revision = drawingRevision();
  if (revision == revision_) return Sync::same;
  std::lock_guard guard(manager_.lock);
  // Read again under the lock: the drawing may have changed since the look above, and the stored
  // revision has to belong to the rows filled below.
  revision_ = drawingRevision();
  const CGlyContour* c = findContour();
  if (!c) {
    loaded_ = false;
    return Sync::closed;
  }
  contour_ = c;
  fill(*c);
  return Sync::reloaded;
}

CtDoPosModel::OkResult CtDoPosModel::ok() {
  CCmdDeque& store = getCmdDeque();
  const SysParaBlock* block = getSysParaBlock();
  // A refusal comes before anything is touched, so the rows and their edits stay loaded.
  if (store.jobLocked() || (block && drawingHeldKey(*block))) return OkResult::refusedJob;
  // Rows of an older drawing are never written (the rows are the contour's again).
  if (syncWithDrawing() == Sync::closed) return OkResult::contourGone;
  std::lock_guard guard(manager_.lock);
  loaded_ = false;
  // syncWithDrawing has let go of the lock, so the contour is looked up anew before it is used.
  CGlyContour* c = findContour();
  if (!c) return OkResult::contourGone;
  std::vector<PositionCraft> open = c->openCrafts();
  std::vector<PositionCraft> close = c->closeCrafts();
  const bool openChanged = readPorts(rows_[kOpen], open);
  const bool closeChanged = readPorts(rows_[kClose], close);
  if (!openChanged && !closeChanged) return OkResult::unchanged;
  // The edits went into copies, so the contour still supplies the old lists that the command needs
  // for undo.
  auto cmd = std::make_unique<COpCtDOPortCmd>(manager_, c, c->openCrafts(), c->closeCrafts(), open, close);
  cmd->redo();  // the new lists and their cached points
  store.push(std::move(cmd));
  return OkResult::saved;
}
