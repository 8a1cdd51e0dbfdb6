/*
 * Builds the texts and measures that the side panels show: gauge rows, teach point rows and graph
 * list rows. Each function derives its result from its arguments and the translated words, and
 * none keeps state between calls. Graph rows take their words from a table that can be prepared
 * once and reused for a whole list.
 */
#include "app/ui/framecore/PanelTexts.h"

#include <algorithm>
#include <cmath>
#include <charconv>

#include "app/core/AppServices.h"
#include "app/model/Glyph.h"
#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/TeachProgram.h"
#include "shared/SysParaBlock.h"

// Mask bits choose the rows: 0 to 3 the axes, 11 V, 12 to 15 the PWM pairs, 16 to 19 the DA rows,
// 20 TIME and 21 SUM. The order of the pushes is the order of the result. `pwm` and `da` limit
// their groups further, to at most four.
std::vector<GaugeItem> buildGaugeItems(unsigned int mask, int da, int pwm, const SysParaBlock* block) {
  std::vector<GaugeItem> items;
  const auto has = [mask](int bit) { return (mask >> bit & 1u) != 0; };
  static constexpr const wchar_t* axes[4] = {L"X", L"Y", L"Z", L"A"};
  for (int i = 0; i < 4; ++i) {
    if (!has(i)) continue;
    // Without a parameter block an axis counts as linear and gets millimetres; an EnableType above
    // 0 gives degrees.
    const bool linear = !block || block->axes[i].EnableType <= 0;
    items.push_back({axes[i], L"", false, false, L"0.00", 0xFAFAFA, 0, linear ? L"(mm)" : L"(\u00b0)"});
  }
  if (has(11)) items.push_back({L"V", L"", false, false, L"0.0", 0xFAFAFA, 0, L""});
  // The flag marks the first PWM row actually added, not channel 1: if bit 12 is off, PWM2 carries
  // it and keeps its number.
  bool firstPwm = true;
  for (int i = 0; i < pwm && i < 4; ++i) {
    if (!has(12 + i)) continue;
    const std::wstring n(1, static_cast<wchar_t>(L'1' + i));
    items.push_back({L"PWM" + n, L"", firstPwm, false, L"0", 0xFAFAFA, 0, L""});
    items.push_back({L"FREQ" + n, L"", false, false, L"0", 0xFAFAFA, 0, L""});
    firstPwm = false;
  }
  bool firstDa = true;
  for (int i = 0; i < da && i < 4; ++i) {
    if (!has(16 + i)) continue;
    const std::wstring n(1, static_cast<wchar_t>(L'1' + i));
    items.push_back({L"DA" + n, L"", firstDa, false, L"0.00", 0xFAFAFA, 0, L"(%)"});
    firstDa = false;
  }
  if (has(20)) items.push_back({L"TIME", tr(L"UI_Gauge_Time"), true, true, L"0:00:00", 0xFAFAFA, 20000, L""});
  // SUM carries the third value only when TIME is absent, so just one of the two has it set.
  if (has(21)) items.push_back({L"SUM", tr(L"UI_Gauge_Sum"), !has(20), true, L"0", 0xFAFAFA, 20001, L""});
  return items;
}

GaugeMetrics gaugeMetrics(int smallFontHeight) {
  GaugeMetrics m;
  m.fontHeight = smallFontHeight + 6;
  // Adding 0.5 before the floor rounds to the nearest pixel. A small font of 12 gives font height
  // 18, pitch 24 (from 23.6) and label width 59.
  m.rowPitch = static_cast<int>(std::floor(1.2 * m.fontHeight + 2 + 0.5));
  m.labelWidth = 3 * m.fontHeight + 5;
  return m;
}

std::wstring teachCoordinateText(double value) {
  // Written as a negated comparison so that NaN, which fails every comparison, also reads as 0.
  if (!(std::fabs(value) >= 0.005)) return L"0";
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
  if (ec != std::errc()) return L"0";
  std::wstring text(buffer, end);
  // A value that rounds to zero (-0.006) reads as a plain zero.
  if (text == L"0.0" || text == L"-0.0") return L"0";
  return text;
}

std::wstring teachNodeRowText(int index, const TeachPoint& p) {
  static constexpr const wchar_t* kinds[3] = {L"UI_Pannel_TeachNodeList_Process", L"UI_Pannel_TeachNodeList_IdelMove",
                                              L"UI_Pannel_TeachNodeList_PointWeld"};
  // A motion kind outside 0 to 2 is shown as the first kind, which also keeps the array index in
  // range.
  const int kind = p.motionKind >= 0 && p.motionKind <= 2 ? p.motionKind : 0;
  // Index and layer are stored from 0 and shown from 1, so the first point on layer 0 starts with
  // "1[" and ends with "[L1]".
  return std::to_wstring(index + 1) + L"[" + tr(kinds[kind]) + L"](" + teachCoordinateText(p.pose.x) + L"," +
         teachCoordinateText(p.pose.y) + L"," + teachCoordinateText(p.pose.z) + L"," + teachCoordinateText(p.pose.a) +
         L")[L" + std::to_wstring(p.layer + 1) + L"]";
}

std::wstring graphListTypeName(int type) {
  // Type 9 lies inside the range but gets no name, like the types outside it.
  if (type < GlyphType::Point || type > GlyphType::Height || type == 9) return {};
  return glyphTypeName(type);
}

GraphListWords GraphListWords::translated() {
  GraphListWords w;
  // The slot number is the type itself, and graphListRowText checks against the same 14 before
  // indexing; change both together.
  for (int type = 0; type < 14; ++type) w.types[type] = graphListTypeName(type);
  w.vision = tr(L"UI_Pannel_Graph_Vision");
  w.height = tr(L"UI_Pannel_Graph_Height");
  w.headSteps = tr(L"UI_Pannel_Graph_HeadCraft");
  w.tailSteps = tr(L"UI_Pannel_Graph_TailCraft");
  return w;
}

std::wstring graphListRowText(int index, const IGraph& graph) {
  // Translates the whole table for a single row; for many rows, build the words once and call the
  // other overload.
  return graphListRowText(index, graph, GraphListWords::translated());
}

std::wstring graphListRowText(int index, const IGraph& graph, const GraphListWords& words) {
  const auto typeName = [&](int type) { return type >= 0 && type < 14 ? words.types[type] : std::wstring(); };
  std::wstring row = std::to_wstring(index + 1) + L"[";
  const auto* contour = dynamic_cast<const CGlyContour*>(&graph);
  if (!contour) {
    // A bend-pipe group: its type and layer.
    row += typeName(graph.type) + L"] [L" + std::to_wstring(graph.layer + 1) + L"]";
    return row;
  }
  // A contour of exactly one element that has a primitive is listed under that primitive's type;
  // any other keeps its own.
  const int type = contour->elements.size() == 1 && contour->elements.front().primitive
                       ? contour->elements.front().primitive->type
                       : contour->type;
  row += typeName(type) + L"]";
  if (!contour->vision().nodes.empty()) row += L"[" + words.vision + L"]";
  // The references sit in two collections, and an entry in either one is enough for the height
  // tag.
  const size_t heights = std::max(contour->height().refs->byNumber.values.size(), contour->height().refs->byId.values.size());
  if (heights >= 1) row += L"[" + words.height + L"]";
  if (!contour->headPlcNodes().empty()) row += L"[" + words.headSteps + L"]";
  if (!contour->tailPlcNodes().empty()) row += L"[" + words.tailSteps + L"]";
  // The layer comes last, after whichever tags apply: index 2 on layer 0 starts with "3[" and ends
  // with " [L1]".
  row += L" [L" + std::to_wstring(contour->layer + 1) + L"]";
  return row;
}
