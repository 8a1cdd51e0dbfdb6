/*
 * Names glyph type codes for display and does the arithmetic behind anchoring and resizing a
 * glyph. One switch yields a text key and the other the translation of the same key, so a new type
 * code needs a case in both. The two geometric functions work from stored bounds and start
 * position or from the values passed in, and change no glyph.
 */
#include "app/model/Glyph.h"

#include <cmath>

#include "app/core/AppServices.h"

const wchar_t* glyphTypeTextKey(int type) {
  switch (type) {
    case GlyphType::Point: return L"graphPara_gt_Point";
    case GlyphType::Segment: return L"graphPara_gt_Segment";
    case GlyphType::Arc: return L"graphPara_gt_Arc";
    case GlyphType::Circle: return L"graphPara_gt_Circle";
    case GlyphType::EllipseArc: return L"graphPara_gt_EllipseArc";
    case GlyphType::Lwpoly: return L"graphPara_gt_Lwplygon";
    case GlyphType::Spline: return L"graphPara_gt_Spline";
    case GlyphType::Contour: return L"graphPara_gt_CtPath";
    case GlyphType::Group: return L"graphPara_gt_Group";
    case GlyphType::Graphs: return L"graphPara_gt_Graphs";
    case GlyphType::Vision: return L"graphPara_gt_Vision";
    case GlyphType::Height: return L"graphPara_gt_Height";
    default: return L"graphPara_gt_Other";
  }
}

std::wstring glyphTypeName(int type) {
  switch (type) {
    case GlyphType::Point: return tr(L"graphPara_gt_Point");
    case GlyphType::Segment: return tr(L"graphPara_gt_Segment");
    case GlyphType::Arc: return tr(L"graphPara_gt_Arc");
    case GlyphType::Circle: return tr(L"graphPara_gt_Circle");
    case GlyphType::EllipseArc: return tr(L"graphPara_gt_EllipseArc");
    case GlyphType::Lwpoly: return tr(L"graphPara_gt_Lwplygon");
    case GlyphType::Spline: return tr(L"graphPara_gt_Spline");
    case GlyphType::Contour: return tr(L"graphPara_gt_CtPath");
    case GlyphType::Group: return tr(L"graphPara_gt_Group");
    case GlyphType::Graphs: return tr(L"graphPara_gt_Graphs");
    case GlyphType::Vision: return tr(L"graphPara_gt_Vision");
    case GlyphType::Height: return tr(L"graphPara_gt_Height");
    default: return tr(L"graphPara_gt_Other");
  }
}

IGlyph::~IGlyph() = default;

AxisPosition IGlyph::getAnchorPoint(int anchor) const {
  AxisPosition p = startPos;
  if (anchor < 1 || anchor > 9) return p;
  // Rows count down from maxY because y points upwards. Anchor 6 gives column 5 % 3 = 2 and row 5
  // / 3 = 1, so x is maxX and y the middle; the other axes stay those of startPos.
  const int column = (anchor - 1) % 3;
  const int row = (anchor - 1) / 3;
  const Point2d mid = bounds.centre();
  p.x = column == 0 ? bounds.minX : (column == 1 ? mid.x : bounds.maxX);
  p.y = row == 0 ? bounds.maxY : (row == 1 ? mid.y : bounds.minY);
  return p;
}

bool IGlyph::computeScaleFactors(AxisPosition& factors, const AxisPosition& extent,
                                 const GraphPropRecord& values) {
  for (int i = 0; i < 6; ++i) {
    const double current = extent.at(i);
    const double target = values[GraphProp::Len_x + i];
    // An axis that fails this test keeps the factor passed in. Extent 100 with target 150 gives
    // 1.5, while target 100.004 lies within the 0.005 band and is skipped.
    if (current > 0.00001 && std::fabs(target - current) > 0.005) factors.at(i) = target / current;
  }
  // Zero, negative and non-finite factors become 1, so a target of 0 leaves the axis unscaled
  // instead of collapsing it.
  for (int i = 0; i < 6; ++i) {
    const double f = factors.at(i);
    if (!(std::isfinite(f) && f >= 0.00001)) factors.at(i) = 1.0;
  }
  // The record holds doubles, so the flag is rounded; NaN rounds to 0 and counts as unlocked.
  if (roundHalfAway(values[GraphProp::IsLockRatio]) == 1) {
    double first = 1.0;
    for (int i = 0; i < 6; ++i) {
      if (std::fabs(factors.at(i) - 1.0) > 0.00001) {
        first = factors.at(i);
        break;
      }
    }
    // Factors 1, 2, 3 all become 2 here, and axes without extent take the shared factor too.
    for (int i = 0; i < 6; ++i) factors.at(i) = first;
  }
  for (int i = 0; i < 6; ++i) {
    const double f = factors.at(i);
    if (std::fabs(f - 1.0) > 0.00001 && f > 0.00001) return true;
  }
  return false;
}
