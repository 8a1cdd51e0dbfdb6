// The graph property table: the properties of the selected graphs that the graph property panel
// edits. The row index names the property; no row has a target.
#include <cstdio>

#include "app/core/ParaTableRows.h"

namespace paratables {

namespace {

// The option index is the graph type code; index 10 is an empty text.
const wchar_t* const kGraphTypes[] = {
    L"graphPara_gt_Other",   L"graphPara_gt_Point",  L"graphPara_gt_Segment",
    L"graphPara_gt_Arc",     L"graphPara_gt_Circle", L"graphPara_gt_EllipseArc",
    L"graphPara_gt_Lwplygon", L"graphPara_gt_Spline", L"graphPara_gt_CtPath",
    L"graphPara_gt_Group",   L"",                    L"graphPara_gt_Graphs",
    L"graphPara_gt_Vision",  L"graphPara_gt_Height"};
// The position in the array is the number the row holds: Align has the range 0 to 9 for these ten
// texts, and its default 0 is Align_StartPt. A text inserted in the middle would change the
// meaning of the numbers after it.
const wchar_t* const kAligns[] = {L"Align_StartPt", L"Align_TL", L"Align_T",  L"Align_RT",
                                  L"Align_L",       L"Align_Center", L"Align_R", L"Align_LB",
                                  L"Align_B",       L"Align_RB"};
const wchar_t* const kVisionNodeTypes[] = {L"visionNodeType_main", L"visionNodeType_sub"};

// "graphPara_" followed by the two-digit row index.
std::wstring label(int row) {
  // The prefix has ten characters, so with two digits and the terminator 13 of the 16 places are
  // used. Row 3 gives "graphPara_03".
  wchar_t buf[16];
  std::swprintf(buf, 16, L"graphPara_%02d", row);
  return buf;
}

}  // namespace

// Adds rows 0 to 47 in the order of their index. Nothing ties the number given to label to the
// real position, so a row inserted in the middle means renumbering the labels after it.
std::vector<ParaDef> buildGraphPropRows() {
  RowList t;
  t.section(L"GP");
  t.plainRow(L"GraphTye", label(0), kParaEnum, L"0", 0, 10, kUnitOwn, {}, opts(kGraphTypes));
  t.plainRow(L"IsLockRatio", label(1), kParaBool, L"0", 0, 1, kUnitOwn, L"1");
  t.plainRow(L"Align", label(2), kParaEnum, L"0", 0, 9, kUnitOwn, {}, opts(kAligns));
  t.plainRow(L"GraphNO", label(3), kParaInt, L"0", 0, 99999);
  t.plainRow(L"SubGraphId", label(4), kParaInt, L"0", 1, 99999);
  t.plainRow(L"SubGraph", label(5), kParaInt, L"0", -99999, 99999);
  t.plainRow(L"LinkGraph", label(6), kParaText, L"0", 0, 99999);
  t.plainRow(L"VisionNodeType", label(7), kParaEnum, L"0", 0, 2, kUnitOwn, {}, opts(kVisionNodeTypes));
  t.plainRow(L"HeightId", label(8), kParaInt, L"1", 1, 2);
  t.plainRow(L"HeightDestVal", label(9), kParaDouble, L"0", -99999, 99999);
  // 10-19 anchor coordinates, 20-29 extents, one row per axis
  static const wchar_t* const kAxes[] = {L"x", L"y", L"z", L"a", L"b", L"c", L"7", L"8", L"9", L"10"};
  // The axis name goes into the key while the label only gets the row number: i = 3 gives
  // "Coord_a" with "graphPara_13". The second loop reuses the same axis order ten rows further on,
  // "Len_a" with "graphPara_23".
  for (int i = 0; i < 10; ++i) {
    t.plainRow(std::wstring(L"Coord_") + kAxes[i], label(10 + i), kParaDouble, L"0", -99999, 99999, kUnitMm);
  }
  for (int i = 0; i < 10; ++i) {
    t.plainRow(std::wstring(L"Len_") + kAxes[i], label(20 + i), kParaDouble, L"0", -99999, 99999, kUnitMm);
  }
  t.plainRow(L"Tilt_angle", label(30), kParaDouble, L"0", -180, 180, kUnitDegree);
  t.plainRow(L"Radius", label(31), kParaDouble, L"0", 0, 99999, kUnitMm);
  t.plainRow(L"Chenter", label(32), kParaDouble, L"0", -360, 360, kUnitDegree);
  t.plainRow(L"MainAxisLen", label(33), kParaDouble, L"0", 0, 99999, kUnitMm);
  t.plainRow(L"SubAxisLen", label(34), kParaDouble, L"0", 0, 99999, kUnitMm);
  t.plainRow(L"RoundR", label(35), kParaDouble, L"0", 0, 6000, kUnitMm);
  t.plainRow(L"VertexNum", label(36), kParaInt, L"0", 0, 10000);
  t.plainRow(L"OutR", label(37), kParaDouble, L"0", 0, 99999, kUnitMm);
  t.plainRow(L"InR", label(38), kParaDouble, L"0", 0, 99999, kUnitMm);
  // Has a label of its own instead of a numbered one, yet still takes index 39; without it UpZ and
  // the rows after it would no longer match their labels.
  t.plainRow(L"D_WorkS", L"graphPara_DoubleStation", kParaDi, L"0", 0, 99999);
  t.plainRow(L"UpZ", label(40), kParaBool, L"0", 0, 1);
  t.plainRow(L"MinR", label(41), kParaDouble, L"0", 0, 99999, kUnitMm);
  t.plainRow(L"HoleH", label(42), kParaDouble, L"0", 0, 99999, kUnitMm);
  t.plainRow(L"BillerH", label(43), kParaDouble, L"0", 0, 99999, kUnitMm);
  t.plainRow(L"LayerH", label(44), kParaDouble, L"0", 0, 99999, kUnitMm);
  t.plainRow(L"RDMaxV", label(45), kParaDouble, L"0", 0, 99999, kUnitMmPerS);
  // No unit constant is used for this rate: kUnitOwn goes with a unit text given in the row
  // itself.
  t.plainRow(L"TopRV", label(46), kParaDouble, L"0", 0, 99999, kUnitOwn, L"C/min");
  t.plainRow(L"BottonRV", label(47), kParaDouble, L"0", 0, 99999, kUnitOwn, L"C/min");
  return t.take();
}

}  // namespace paratables
