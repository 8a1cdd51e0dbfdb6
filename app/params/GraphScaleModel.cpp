/*
 * Edits the zoom lengths in place and, while the ratio lock is on, carries a change of one length
 * over to the others. Values go straight into the rows' targets, so other readers of the block see
 * them before the dialog closes.
 */
#include "app/params/GraphScaleModel.h"

#include <cmath>

#include "shared/SysParaBlock.h"

const wchar_t* const GraphScaleModel::kAlignKeys[9] = {L"Align_TL", L"Align_T",      L"Align_RT",
                                                       L"Align_L",  L"Align_Center", L"Align_R",
                                                       L"Align_LB", L"Align_B",      L"Align_RB"};

namespace {

constexpr const wchar_t* kLock = L"GRP.ZoomRatioIsLock";
// Each of these rows must have a double as its target, because the scaling casts to that type.
constexpr const wchar_t* kLengthKeys[6] = {L"GRP.ZoomWidth",   L"GRP.ZoomHeight", L"GRP.ZoomZLength",
                                           L"GRP.ZoomALength", L"GRP.ZoomBLength", L"GRP.ZoomCLength"};

}  // namespace

GraphScaleModel::GraphScaleModel(ParamDialogServices* services) : ParamDialogModel(services) {}

void GraphScaleModel::open() {
  ParamGrid& g = grid();
  list_ = g.addList();
  g.buildItems(list_, getGraphZoomParaTable(), 0, getGraphZoomParaCount() - 1, false);
  g.refreshValues();
}

int GraphScaleModel::anchor() const { return block().graph.zoomAlign; }

void GraphScaleModel::setAnchor(int anchor) {
  // Any other number is ignored and the current anchor stays.
  if (anchor >= 0 && anchor <= 9) block().graph.zoomAlign = anchor;
}

void GraphScaleModel::onPropertyChanged(int item) {
  ParamGrid& g = grid();
  const ParaDef* row = g.rowOfItem(item);
  if (!row || !row->target) {
    logError(L"graph zoom: edited item without row");
    return;
  }
  const bool isLength = g.item(item).key != kLock;
  // Read before applyPropValue overwrites it. The lock row is not read as a double.
  const double old = isLength ? *static_cast<const double*>(row->target) : 0.0;
  if (!g.applyPropValue(item, *row)) return;
  if (!isLength || !block().graph.ZoomRatioIsLock) return;
  const double now = *static_cast<const double*>(row->target);
  // A length of 0.01 or less in size, before or after the edit, gives no usable ratio, so the
  // others stay.
  if (!(std::fabs(now) > 0.01) || !(std::fabs(old) > 0.01)) return;
  // Changing a width from 50 to 100 gives 2, so a height of 30 becomes 60.
  const double ratio = now / old;
  if (ratio == 1.0) return;
  for (const wchar_t* key : kLengthKeys) {
    const ParaDef* other = g.requireRow(key);
    if (!other || !other->target || other == row) continue;
    *static_cast<double*>(other->target) *= ratio;
  }
  for (const wchar_t* key : kLengthKeys) {
    const int id = g.requireItem(key);
    if (id >= 0) g.refreshItem(id);
  }
}

std::vector<std::wstring> GraphScaleModel::handlerKeys() const {
  std::vector<std::wstring> keys{kLock};
  for (const wchar_t* key : kLengthKeys) keys.push_back(key);
  return keys;
}
