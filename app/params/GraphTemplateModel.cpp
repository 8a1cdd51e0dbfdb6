/*
 * Lets the user edit the dimensions of one of two shapes and keeps them consistent after each
 * edit. open() builds the rows for the chosen kind, and from then on onPropertyChanged() drives
 * everything: it applies the edit to the shared parameter block, reads the dimensions back from
 * there and tests the shape's rule. When the rule is broken, correct() overwrites one dimension in
 * both the block and the grid.
 */
#include "app/params/GraphTemplateModel.h"

#include "shared/SysParaBlock.h"

namespace {

constexpr const wchar_t* kBig = L"GRP.BigCylinderDiameter";
constexpr const wchar_t* kSmall = L"GRP.SmallCylinderDiameter";
constexpr const wchar_t* kEcc = L"GRP.CylinderAxisEccentricDist";
constexpr const wchar_t* kOverlap = L"GRP.OverlapLen";
constexpr const wchar_t* kLineLast = L"GRP.CenterAxisID";
constexpr const wchar_t* kInner = L"GBPP.InnerD";
constexpr const wchar_t* kRadius = L"GBPP.BendRadius";
constexpr const wchar_t* kThick = L"GBPP.Thickness";
constexpr double kQuarterPi = 0.7853981633974483;

}  // namespace

GraphTemplateModel::GraphTemplateModel(int templateKind, ParamDialogServices* services)
    : ParamDialogModel(services), kind_(templateKind == 1 ? 1 : 0) {}

const wchar_t* GraphTemplateModel::titleKey() const {
  return kind_ == 1 ? L"UI_Title_BendPipeParam" : L"UI_Title_IntersectingLineParam";
}

const wchar_t* GraphTemplateModel::pictureFile() const {
  return kind_ == 1 ? L"File/BendPipe.png" : L"File/IntersectingLine.png";
}

int GraphTemplateModel::pictureHeight() const { return kind_ == 1 ? 450 : 360; }

void GraphTemplateModel::open() {
  ParamGrid& g = grid();
  list_ = g.addList();
  if (kind_ == 1) {
    g.buildRange(list_, getGraphParaTable(), getGraphParaKeyMap(), kInner, kThick, false);
  } else {
    g.buildRange(list_, getGraphParaTable(), getGraphParaKeyMap(), kBig, kLineLast, false);
  }
  g.refreshValues();
}

// The row's target is written as a double, so only keys of double parameters may be passed. A key
// without a row, target or item changes nothing.
void GraphTemplateModel::correct(const wchar_t* key, double value) {
  ParamGrid& g = grid();
  const ParaDef* row = g.requireRow(key);
  const int id = g.requireItem(key);
  if (!row || !row->target || id < 0) return;
  *static_cast<double*>(row->target) = value;
  g.refreshItem(id);
}

void GraphTemplateModel::onPropertyChanged(int item) {
  ParamGrid& g = grid();
  const ParaDef* row = g.rowOfItem(item);
  if (!row) {
    logError(L"graph template: edited item without row");
    return;
  }
  if (!g.applyPropValue(item, *row)) return;
  const std::wstring& key = g.item(item).key;
  const SysParaBlock& b = block();
  if (kind_ == 0) {
    const double big = b.graph.BigCylinderDiameter;
    const double small = b.graph.SmallCylinderDiameter;
    const double ecc = b.graph.CylinderAxisEccentricDist;
    // The small cylinder, shifted by the eccentricity, must fit inside the big one, and the row
    // not being edited gives way. With big 100, small 60 and eccentricity 30, 2 * 30 + 60 = 120 is
    // too much: an edit of big sets small to 40, an edit of small sets big to 120.
    if (2 * ecc + small > big) {
      if (key == kBig) {
        correct(kSmall, big - 2 * ecc);
      } else if (key == kSmall) {
        correct(kBig, 2 * ecc + small);
      }
    }
    if (key == kSmall || key == kOverlap) {
      // The overlap may reach a quarter of the small cylinder's circumference: diameter 40 gives
      // about 31.4, so an overlap of 35 is cut to that.
      const double limit = b.graph.SmallCylinderDiameter * kQuarterPi;
      if (limit < b.graph.OverlapLen) correct(kOverlap, limit);
    }
  } else {
    const double inner = b.graph.InnerD;
    const double thick = b.graph.Thickness;
    const double radius = b.graph.BendRadius;
    // Here the edited row itself is pulled back to the limit. With inner 80, thickness 5 and
    // radius 45, 40 + 5 + 2 = 47 exceeds 45: an edit of inner gives 76, of thickness 3, of radius
    // 47.
    if (inner * 0.5 + thick + 2 > radius) {
      if (key == kInner) {
        correct(kInner, (radius - 2 - thick) * 2);
      } else if (key == kThick) {
        correct(kThick, radius - 2 - inner * 0.5);
      } else if (key == kRadius) {
        correct(kRadius, inner * 0.5 + thick + 2);
      }
    }
  }
}

std::vector<std::wstring> GraphTemplateModel::handlerKeys() const {
  return {kBig, kSmall, kEcc, kOverlap, kLineLast, kInner, kRadius, kThick};
}
