/*
 * Shows the PLC step lists of the drawing or of the selected contours as rows of text, and removes
 * or replaces them on command. A command copies what it needs under the drawing's lock, frees the
 * lock while the operator edits or answers, then locks again to apply the result through the edit
 * functions of PlcSteps. The drawing may have changed in between, so contours are gathered, or
 * checked for presence, under that second lock. A refused edit is reported, and the rows are
 * rebuilt after it as after a successful one.
 */
#include "app/operation/PlcPanelModel.h"

#include <algorithm>
#include <mutex>
#include <unordered_set>

#include "app/core/AppServices.h"
#include "app/core/Prompt.h"
#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/GraphManager.h"

namespace {

// The first list of the most steps among the contours' head (or tail) lists.
const std::vector<PlcNode>& longest(const std::vector<CGlyContour*>& contours, bool head) {
  // Gives the function something to refer to when no list has a step. Otherwise the result refers
  // into a contour, so callers copy it while they hold the lock.
  static const std::vector<PlcNode> none;
  const std::vector<PlcNode>* best = &none;
  for (const CGlyContour* c : contours) {
    const std::vector<PlcNode>& list = head ? c->headPlcNodes() : c->tailPlcNodes();
    if (list.size() > best->size()) best = &list;
  }
  return *best;
}

// The contours that are still in the drawing (the editor and the questions run unlocked).
std::vector<CGlyContour*> stillInDrawing(const CGraphManager& manager, const std::vector<CGlyContour*>& contours) {
  // The pointers are looked up and not followed, because a contour may have been deleted since
  // they were gathered. The caller holds the lock.
  const std::unordered_set<const IGraph*> present(manager.graphs.begin(), manager.graphs.end());
  std::vector<CGlyContour*> out;
  out.reserve(contours.size());
  for (CGlyContour* c : contours) {
    if (present.count(c)) out.push_back(c);
  }
  return out;
}

}  // namespace

// Without a manager the application's own one is used. It is kept as a reference and must outlive
// the panel.
PlcPanelModel::PlcPanelModel(bool isGlobal, CGraphManager* manager)
    : isGlobal_(isGlobal), manager_(manager ? *manager : getGraphManager()) {}

bool PlcPanelModel::question(const wchar_t* key) const {
  const std::wstring text = tr(key);
  if (ask) return ask(text);
  return showPrompt(text, PromptButtons::YesNo) == PromptAnswer::Yes;
}

void PlcPanelModel::refused() const {
  const std::wstring text = tr(L"Msg_SystemIsRuning_StopFrist");
  if (tell) {
    tell(text);
  } else {
    showPrompt(text, PromptButtons::Ok);
  }
}

// The caller must hold the lock, as this can change the selection. A single selected graph stays
// selected even if it is no contour; the flags let edit tell that case from an empty result.
std::vector<CGlyContour*> PlcPanelModel::gatherContours(bool& single, bool& singleIsContour) {
  std::vector<CGlyContour*> contours;
  const std::vector<int>& selection = manager_.selection;
  single = selection.size() == 1;
  singleIsContour = false;
  if (single) {
    const int i = selection.front();
    if (i >= 0 && static_cast<size_t>(i) < manager_.graphs.size()) {
      if (auto* c = dynamic_cast<CGlyContour*>(manager_.graphs[i])) {
        contours.push_back(c);
        singleIsContour = true;
      }
    }
    return contours;
  }
  contours.reserve(selection.size());
  std::vector<int> kept;
  kept.reserve(selection.size());
  for (int i : selection) {
    // Indexes outside the drawing and empty places just leave the selection; there is no graph to
    // deselect.
    if (i < 0 || static_cast<size_t>(i) >= manager_.graphs.size() || !manager_.graphs[i]) continue;
    IGraph* g = manager_.graphs[i];
    if (auto* c = dynamic_cast<CGlyContour*>(g)) {
      contours.push_back(c);
      kept.push_back(i);
    } else {
      g->setSelected(false);
    }
  }
  // With five graphs, a selection of 0, 3 and 9, and graph 3 no contour, 0 is kept, 3 is
  // deselected and 9 is dropped.
  if (kept.size() != selection.size()) manager_.selection = std::move(kept);
  return contours;
}

void PlcPanelModel::refresh() {
  std::vector<PlcNode> head;
  std::vector<PlcNode> tail;
  {
    std::lock_guard guard(manager_.lock);
    if (isGlobal_) {
      head = manager_.headPlcNodes;
      tail = manager_.tailPlcNodes;
    } else {
      bool single = false;
      bool singleIsContour = false;
      const std::vector<CGlyContour*> contours = gatherContours(single, singleIsContour);
      head = longest(contours, true);
      tail = longest(contours, false);
    }
  }
  // The longer list sets the number of rows. Three head steps and one tail step give three rows,
  // the last two with an empty tail.
  rows_.assign(std::max(head.size(), tail.size()), Row());
  for (size_t i = 0; i < head.size(); ++i) rows_[i].head = describePlcNodeShort(head[i]);
  for (size_t i = 0; i < tail.size(); ++i) rows_[i].tail = describePlcNodeShort(tail[i]);
}

void PlcPanelModel::removeSteps() {
  if (isGlobal_) {
    {
      std::lock_guard guard(manager_.lock);
      // Nothing to remove, so the operator is not asked.
      if (manager_.headPlcNodes.empty() && manager_.tailPlcNodes.empty()) return;
    }
    if (!question(L"slp_msg_IsDeleteProcess")) return;
    bool applied;
    {
      std::lock_guard guard(manager_.lock);
      applied = applyGlobalPlcEdit(manager_, {}, {});
    }
    if (!applied) refused();
    refresh();
    return;
  }
  if (!question(L"slp_msg_IsDeleteProcess")) return;
  bool applied;
  {
    std::lock_guard guard(manager_.lock);
    bool single = false;
    bool singleIsContour = false;
    // Gathered after the answer, so the selection of this moment counts.
    std::vector<CGlyContour*> contours = gatherContours(single, singleIsContour);
    // Contours without steps are left out, so the undo command names just those that lose some.
    std::erase_if(contours, [](const CGlyContour* c) { return c->headPlcNodes().empty() && c->tailPlcNodes().empty(); });
    // One empty list per contour, used for heads and tails alike; applyContourPlcEdit refuses
    // lists whose number differs from that of the contours.
    const std::vector<std::vector<PlcNode>> empty(contours.size());
    applied = applyContourPlcEdit(contours, empty, empty);
  }
  if (!applied) refused();
  refresh();
}

void PlcPanelModel::edit(bool head) {
  const auto pick = [head](PlcListMode headMode, PlcListMode tailMode) { return head ? headMode : tailMode; };
  if (isGlobal_) {
    std::vector<PlcNode> list;
    {
      std::lock_guard guard(manager_.lock);
      list = head ? manager_.headPlcNodes : manager_.tailPlcNodes;
    }
    // Without an editor the result is the same as a cancelled one.
    const std::optional<std::vector<PlcNode>> edited =
        editor ? editor(pick(PlcListMode::GlobalHead, PlcListMode::GlobalTail), list) : std::nullopt;
    bool applied = true;
    if (edited) {
      std::lock_guard guard(manager_.lock);
      // The other side is read now and not before the editor opened, so a change made to it
      // meanwhile is kept.
      applied = applyGlobalPlcEdit(manager_, head ? *edited : manager_.headPlcNodes,
                                   head ? manager_.tailPlcNodes : *edited);
    }
    if (!applied) refused();
    refresh();
    return;
  }

  std::vector<CGlyContour*> contours;
  std::vector<PlcNode> list;
  bool several = false;
  {
    std::lock_guard guard(manager_.lock);
    manager_.rebuildSelection();
    if (manager_.selection.empty()) {
      appLog("Cmd", L"PLC Process - no selected contour");
      return;
    }
    bool single = false;
    bool singleIsContour = false;
    contours = gatherContours(single, singleIsContour);
    // Goes by the number of selected graphs, not of contours: one contour and one other graph
    // still count as several, with the multi-contour editor and the question.
    several = !single;
    if (several && contours.empty()) {
      appLog("Cmd", L"PLC Process - no contour");
      return;
    }
    if (single && !singleIsContour) {
      appLog("Cmd", L"PLC Process - select graph is not contour");
      return;
    }
    list = longest(contours, head);
  }
  const PlcListMode mode = several ? pick(PlcListMode::MultiContourHead, PlcListMode::MultiContourTail)
                                   : pick(PlcListMode::SingleContourHead, PlcListMode::SingleContourTail);
  const std::optional<std::vector<PlcNode>> edited = editor ? editor(mode, list) : std::nullopt;
  // The question comes after OK in the editor; answering No drops the edited list.
  if (!edited || (several && !question(L"slp_msg_IsChangeAllSelectGraphProcess"))) {
    refresh();
    return;
  }
  bool applied;
  {
    std::lock_guard guard(manager_.lock);
    contours = stillInDrawing(manager_, contours);
    std::vector<std::vector<PlcNode>> heads;
    std::vector<std::vector<PlcNode>> tails;
    heads.reserve(contours.size());
    tails.reserve(contours.size());
    for (const CGlyContour* c : contours) {
      // Each contour gets the edited list on one side and keeps its own list on the other.
      heads.push_back(head ? *edited : c->headPlcNodes().get());
      tails.push_back(head ? c->tailPlcNodes().get() : *edited);
    }
    applied = applyContourPlcEdit(contours, heads, tails);
  }
  if (!applied) refused();
  refresh();
}
