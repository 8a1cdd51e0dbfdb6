// The software table (drawing import and program behaviour), the graph table (view switches
// and the parameters of the drawing operations) and the zoom table.
#include "app/core/ParaTableRows.h"

namespace paratables {

namespace {

// Eight text keys for the range 0 to 7 of IGP.AutoSortType. Counted from 0, its default 5 is
// sortType_Nearest. An entry inserted anywhere but at the end would give numbers already stored
// another meaning.
const wchar_t* const kSortTypes[] = {L"sortType_None", L"sortType_L2R",     L"sortType_R2L",
                                     L"sortType_B2T",  L"sortType_U2B",     L"sortType_Nearest",
                                     L"sortType_In2Out", L"sortType_Out2In"};
// These are captions and not text keys, each language written in its own name. Position 0, the
// default of SP.Lang, is Chinese and position 1 is English.
const wchar_t* const kLanguages[] = {L"\u7b80\u4f53\u4e2d\u6587", L"English"};  // 简体中文

// Position 0 stands for no guide line, so the default 1 of GRP.GuideLineType starts with the plain
// line.
const wchar_t* const kGuideLineTypes[] = {L"pg_GuideLineType_None", L"pg_GuideLineType_Line",
                                          L"pg_GuideLineType_Arc", L"pg_GuideLineType_LineArc"};
const wchar_t* const kLeadPosTypes[] = {
    L"pg_GuideLineStartPtType_Auto_LongEdge", L"pg_GuideLineStartPtType_Auto_Vertex",
    L"pg_GuideLineStartPtType_UnifiedPos", L"pg_GuideLineStartPtType_NotChange"};
const wchar_t* const kArrayTypes[] = {L"pg_Array_Type_Matrix", L"pg_Array_Type_Loop"};
const wchar_t* const kArrayOffsetTypes[] = {L"pg_Array_OffsetType_Offset",
                                            L"pg_Array_OffsetType_Space"};
// Position 1 is the default of both direction rows, so an array with default settings runs up and
// to the right.
const wchar_t* const kRowDirs[] = {L"pg_Array_RowOffsetDir_Down", L"pg_Array_RowOffsetDir_Up"};
const wchar_t* const kColDirs[] = {L"pg_Array_ColOffsetDir_Left", L"pg_Array_ColOffsetDir_Right"};
const wchar_t* const kLoopLayouts[] = {L"pg_Array_LoopType_Num", L"pg_Array_LoopType_Space"};
const wchar_t* const kContourOffsetTypes[] = {
    L"pd_OffsetType_ISOE_OutShrink", L"pd_OffsetType_ISOE_OutExpand", L"pd_OffsetType_AllShrink",
    L"pd_OffsetType_AllExpand"};
// Options that are captions themselves; they pass through the language pack like the others.
const wchar_t* const kStartAngles[] = {L"0 \u00b0", L"90 \u00b0", L"180 \u00b0", L"270 \u00b0"};
// The order A, B, C, Z is particular to this list: a stored 3 means Z, and the default 0 means A.
const wchar_t* const kRotateAxes[] = {L"A", L"B", L"C", L"Z"};
const wchar_t* const kCenterAxes[] = {L"X", L"Y"};
const wchar_t* const kCalibTypes[] = {L"pd_Calib_Type_Auto", L"pd_Calib_Type_Manual"};

}  // namespace

// Builds the software table in a fixed order: nine import rows, then nine program rows, at
// positions 0 to 17. A section call takes no position. The import settings lie in
// b.graph.importGraph and not in b.soft, although this table shows them. Defaults are given as
// texts, the limits as numbers in the unit of the row.
std::vector<ParaDef> buildSoftParaRows(SysParaBlock& b) {
  ImportGraphSetting& g = b.graph.importGraph;
  SoftSetting& s = b.soft;
  RowList t;
  // 0-8
  t.section(L"ImportGraphParam");
  // Rows 0 to 7 are four pairs of a switch and its tolerance in mm. Each has a field of its own,
  // so switching one off does not alter its tolerance. The first three pairs start switched on
  // with 0.1 mm, smoothing starts off with 0.05 mm.
  t.boolRow(L"IGP.IsAutoFilterMicoGraph", L"ps_IGP_MicoGraph_Filter", g.IsAutoFilterMicoGraph, L"1");
  t.realRow(L"IGP.MicoGraphGate", L"ps_IGP_MicoGraph_Gate", g.MicoGraphGate, L"0.1", 0, 100, kUnitMm, L"mm");
  t.boolRow(L"IGP.IsFilteOverlapGraph", L"ps_IGP_DuplicateLines_IsRemove", g.IsFilteOverlapGraph, L"1");
  t.realRow(L"IGP.OverlapGate", L"ps_IGP_DuplicateLines_Accuracy", g.OverlapGate, L"0.1", 0, 100, kUnitMm, L"mm");
  t.boolRow(L"IGP.IsLinkNearGraph", L"ps_IGP_IsLinkNearLine", g.IsLinkNearGraph, L"1");
  t.realRow(L"IGP.NearGarphGate", L"ps_IGP_NearGate", g.NearGarphGate, L"0.1", 0, 100, kUnitMm, L"mm");
  t.boolRow(L"IGP.IsAutoSmoothGraph", L"ps_IGP_IsAutoSmooth", g.IsAutoSmoothGraph, L"0");
  t.realRow(L"IGP.SmoothAccuracy", L"ps_IGP_SmoothAccuracy", g.SmoothAccuracy, L"0.05", 0, 100, kUnitMm, L"mm");
  // The upper limit belongs to the length of the list: eight entries, so 7 is the last number that
  // has a text. A new sort type needs both changed together.
  t.enumRow(L"IGP.AutoSortType", L"ps_IGP_IsAutoSort", g.AutoSortType, L"5", 0, 7, opts(kSortTypes));
  // 9-17
  t.section(L"SoftParam");
  t.enumRow(L"SP.Lang", L"ps_Soft_Lang", s.Lang, L"0", 0, 1, opts(kLanguages));
  // A cycle of 30 ms is about 33 refreshes a second. The limits of 10 and 100 ms allow from 100
  // down to 10 a second.
  t.intRow(L"SP.UIRefreshCycle", L"ps_Soft_UIRefreshPeriod", s.UIRefreshCycle, L"30", 10, 100, kUnitMs);
  t.boolRow(L"SP.EnableRuler", L"ps_Soft_EnableRuler", s.EnableRuler, L"1");
  t.boolRow(L"SP.ShowManufacturerName", L"ps_Soft_ShowManufacturerName", s.ShowManufacturerName, L"1");
  t.boolRow(L"SP.AutoCalcKeyboardMoveStepLength", L"ps_Soft_UI_AutoCalcKeyMoveGraphLen", s.AutoCalcKeyboardMoveStepLength, L"1");
  t.realRow(L"SP.KeyboardMoveStepLength", L"ps_Soft_UI_KeyMoveGraphStep", s.KeyboardMoveStepLength, L"1.0", 0, 1000, kUnitMm);
  t.boolRow(L"SP.EnableGeneralLog", L"ps_Soft_log_EnableGeneral", s.EnableGeneralLog, L"1");
  t.boolRow(L"SP.EnableDebugLog", L"ps_Soft_log_EnableDebug", s.EnableDebugLog, L"0");
  t.intRow(L"SP.SysParaVer", L"SysParaVer_Save", s.SysParaVer, L"0", 0, 99);
  return t.take();
}

std::vector<ParaDef> buildGraphParaRows(SysParaBlock& b) {
  GraphSetting& g = b.graph;
  GraphToolSetting& tool = b.graphTool;
  RowList t;
  t.section(L"GraphParam");
  // 0-5: view switches (addressed as offsets from GRP.IsShowEnvelopBox)
  t.boolRow(L"GRP.IsShowEnvelopBox", L"pg_View_ShowBox", g.IsShowEnvelopBox, L"0");
  // The six switches must stay together and in this order. GRP.IsShowStartPt, for example, is
  // offset 3 from the first switch, and a row put in between would make that offset reach another
  // setting.
  t.boolRow(L"GRP.IsShowEncolseWithRed", L"pg_View_UncloseRed", g.IsShowEncolseWithRed, L"0");
  t.boolRow(L"GRP.IsShowNO", L"pg_View_ShowNO", g.IsShowNO, L"0");
  t.boolRow(L"GRP.IsShowStartPt", L"pg_View_ShowStartPt", g.IsShowStartPt, L"1");
  t.boolRow(L"GRP.IsShowDirArrow", L"pg_View_ShowDir", g.IsShowDirArrow, L"1");
  t.boolRow(L"GRP.IsShowLinkerLine", L"pg_View_ShowJumpPath", g.IsShowLinkerLine, L"0");
  // 6-14: lead-in guide lines
  t.enumRow(L"GRP.GuideLineType", L"pg_GuideLine_Type", tool.GuideLineType, L"1", 0, 3, opts(kGuideLineTypes));
  t.realRow(L"GRP.GuideLineAngle", L"pg_GuideLine_Angle", tool.GuideLineAngle, L"90", 0, 90, kUnitDegree);
  t.realRow(L"GRP.GuideLineLength", L"pg_GuideLine_Len", tool.GuideLineLength, L"3", 0, 1000, kUnitMm, L"mm");
  t.realRow(L"GRP.GuideArcRadius", L"pg_GuideLine_Radius", tool.GuideArcRadius, L"2", 0, 30, kUnitMm, L"mm");
  t.enumRow(L"GRP.LeadPosType", L"pg_GuideLine_StartPtType", tool.LeadPosType, L"0", 0, 3, opts(kLeadPosTypes));
  // A whole percentage: 50 here corresponds to 0.5 in GRP.CtPosFirsPosOffsetRatio, which runs from
  // 0 to 1.
  t.intRow(L"GRP.LeadPosPrecent", L"pg_GuideLine_StartPtPos", tool.LeadPosPrecent, L"0", 0, 100);
  t.boolRow(L"GRP.IsOnlyForEncolseContour", L"pg_GuideLine_OnlyForCloseGraph", tool.IsOnlyForEncolseContour, L"1");
  t.boolRow(L"GRP.IsOnlyForSelectContour", L"pg_GuideLine_OnlyForSelectGraph", tool.IsOnlyForSelectContour, L"0");
  t.boolRow(L"GRP.OutsideIsNegativeSide", L"pg_GuideLine_OutestGuideformInside", tool.OutsideIsNegativeSide, L"0");
  // 15-16: one value shown under two captions
  t.realRow(L"GRP.LoopGapLength", L"pg_OverWeld_GapSealLen", tool.LoopGapLength, L"2", 0, 1000, kUnitMm, L"mm");
  // This row has no field of its own, because it is given tool.LoopGapLength like the row above.
  // Default and limits must stay equal in both rows, otherwise a length allowed under one caption
  // could be out of range under the other.
  t.realRow(L"GRP.OverCutLength", L"pg_OverWeld_OverWeldLen", tool.LoopGapLength, L"2", 0, 1000, kUnitMm, L"mm");
  // 17-28: arrays
  t.enumRow(L"GRP.ArrayType", L"pg_Array_Type", g.ArrayType, L"0", 0, 1, opts(kArrayTypes));
  // Rows and columns start at 1, so neither count can be 0 within its limits. The defaults make 3
  // x 3 = 9 places. At the upper limits the product is 100000000, which still fits a 32-bit int.
  t.intRow(L"GRP.ArrayRowNum", L"pg_Array_RowNum", g.ArrayRowNum, L"3", 1, 10000);
  t.intRow(L"GRP.ArrayColNum", L"pg_Array_ColNum", g.ArrayColNum, L"3", 1, 10000);
  t.enumRow(L"GRP.OffsetType", L"pg_Array_OffsetType", g.OffsetType, L"1", 0, 1, opts(kArrayOffsetTypes));
  // The gaps have no negative range, because the direction is held apart from them, in GRP.RowDir
  // and GRP.ColDir.
  t.realRow(L"GRP.RowGapVct", L"pg_Array_RowOffsetGap", g.RowGapVct, L"10", 0, 10000, kUnitMm);
  t.realRow(L"GRP.ColGapVct", L"pg_Array_ColOffsetGap", g.ColGapVct, L"10", 0, 10000, kUnitMm);
  t.enumRow(L"GRP.RowDir", L"pg_Array_RowOffsetDir", g.RowDir, L"1", 0, 1, opts(kRowDirs));
  t.enumRow(L"GRP.ColDir", L"pg_Array_ColOffsetDir", g.ColDir, L"1", 0, 1, opts(kColDirs));
  t.enumRow(L"GRP.LoopArrayLoyoutType", L"pg_Array_Loop_LayoutType", g.LoopArrayLoyoutType, L"1", 0, 1, opts(kLoopLayouts));
  // The defaults of the loop rows agree with each other: 4 places at 90 degrees fill the 360
  // degrees of the sector below. Changing one of the three defaults alone would break that.
  t.intRow(L"GRP.LoopArrayNum", L"pg_Array_Loop_Num", g.LoopArrayNum, L"4", 2, 100);
  t.realRow(L"GRP.LoopArraySpaceAngle", L"pg_Array_Loop_SpaceAngle", g.LoopArraySpaceAngle, L"90", 1, 360, kUnitDegree);
  // The only row of the array group that admits negative numbers, down to a full turn the other
  // way; 0 also lies within its limits.
  t.realRow(L"GRP.LoopArraySectorCentralAngle", L"pg_Array_Loop_SectorCentralAngle", g.LoopArraySectorCentralAngle, L"360", -360, 360, kUnitDegree);
  // 29: rotation
  t.intRow(L"GRP.RotateAngle_deg", L"pg_RotateAnle", g.RotateAngle_deg, L"30", -180, 180, kUnitDegree);
  // 30-31: contour offset
  t.enumRow(L"GRP.ContourOffsetType", L"pd_Offset_Type", g.contourOffsetType, L"0", 0, 3, opts(kContourOffsetTypes));
  // The lower limit keeps the distance above zero. No sign is needed, as the offset type chosen in
  // the row above already says whether the contour shrinks or expands.
  t.realRow(L"GRP.OffsetDist", L"pd_Offset_Dist", g.OffsetDist, L"0.1", 0.01, 1, kUnitMm, L"mm");
  // 32-34: arc rounding of corners
  t.realRow(L"GRP.ArcRoundRadius", L"pd_ArcRound_R", g.ArcRoundRadius, L"1.0", 0.1, 10, kUnitMm, L"mm");
  // The defaults of this row and the next span 0 to 90 degrees, half of the 0 to 180 that both
  // rows allow.
  t.realRow(L"GRP.ArcRoundMinAngle_deg", L"pd_ArcRound_MinAngle", g.ArcRoundMinAngle_deg, L"0.0", 0, 180, kUnitDegree, L"\u00b0");
  t.realRow(L"GRP.ArcRoundMaxAngle_deg", L"pd_ArcRound_MaxAngle", g.ArcRoundMaxAngle_deg, L"90.0", 0, 180, kUnitDegree, L"\u00b0");
  // 35-42: intersecting-line template
  t.realRow(L"GRP.BigCylinderDiameter", L"pd_IntersectLine_BigD", g.BigCylinderDiameter, L"40", 0.01, 9999, kUnitMm);
  // Both diameters have a lower limit above 0, so neither cylinder can shrink to a line. The
  // defaults describe a second cylinder of half the diameter, 20 to 40 mm, with no eccentricity
  // and the axes at 90 degrees.
  t.realRow(L"GRP.SmallCylinderDiameter", L"pd_IntersectLine_SmallD", g.SmallCylinderDiameter, L"20", 0.01, 9999, kUnitMm);
  t.realRow(L"GRP.CylinderAxisEccentricDist", L"pd_IntersectLine_Eccentric", g.CylinderAxisEccentricDist, L"0", 0, 9999, kUnitMm);
  // The lower limit of 10 degrees keeps the axes from being parallel, which would be an angle of
  // 0.
  t.realRow(L"GRP.CylinderAxisAngleSpan", L"pd_IntersectLine_AxisAngle", g.CylinderAxisAngleSpan, L"90", 10, 90, kUnitDegree);
  t.realRow(L"GRP.OverlapLen", L"pd_IntersectLine_OverlapLen", g.OverlapLen, L"0", 0, 9999, kUnitMm);
  t.enumRow(L"GRP.StartPositionAngle", L"pd_IntersectLine_StartPosAngle", g.StartPositionAngle, L"0", 0, 4, opts(kStartAngles));
  t.enumRow(L"GRP.RotateAixsID", L"pd_IntersectLine_RotateAixsID", g.RotateAixsID, L"0", 0, 3, opts(kRotateAxes));
  t.enumRow(L"GRP.CenterAxisID", L"pd_IntersectLine_CenterAxisID", g.CenterAxisID, L"0", 0, 1, opts(kCenterAxes));
  // 43-44: contour positions
  t.intRow(L"GRP.CtPosPointNum", L"pd_CtPos_PosNum", tool.CtPosPointNum, L"2", 1, 999);
  t.realRow(L"GRP.CtPosFirsPosOffsetRatio", L"pd_CtPos_FirsPosOffsetRatio", tool.CtPosFirsPosOffsetRatio, L"0.0", 0, 1);
  // 45-53: hole template
  t.realRow(L"GRP.TopDiameter", L"pd_Hole_TopDiameter", g.TopDiameter, L"40", 0, 9999, kUnitMm);
  t.realRow(L"GRP.BottomDiameter", L"pd_Hole_BottomDiameter", g.BottomDiameter, L"40", 0, 9999, kUnitMm);
  // Ends at 85 degrees, short of 90, where the tangent has no finite value.
  t.realRow(L"GRP.HoleTiltAnlge_deg", L"pd_Hole_TiltAnlge", g.HoleTiltAnlge_deg, L"0", 0, 85, kUnitDegree);
  t.realRow(L"GRP.HoleHeight", L"pd_Hole_HoleHeight", g.HoleHeight, L"5", 0.1, 500, kUnitMm);
  t.realRow(L"GRP.BilletHeight", L"pd_Hole_BilletHeight", g.BilletHeight, L"5", 0.1, 500, kUnitMm);
  // With the defaults, a hole height of 5 mm holds ten layer heights of 0.5 mm. At the limits the
  // quotient is 500 / 0.01 = 50000, and it stays finite because the layer height cannot be 0.
  t.realRow(L"GRP.LayerHeight", L"pd_Hole_LayerHeight", g.LayerHeight, L"0.5", 0.01, 5, kUnitMm);
  t.realRow(L"GRP.RadialDirMaxSpeed", L"pd_Hole_RadialDirMaxSpeed", g.RadialDirMaxSpeed, L"200.0", 0.01, 1500, kUnitMmPerS);
  // kUnitOwn goes with a unit text supplied by the row itself, whereas rows in mm or degrees can
  // leave the text out.
  t.realRow(L"GRP.TopMainAxisRpm", L"pd_Hole_TopLayerMainAxisRPM", g.TopMainAxisRpm, L"3000", 10, 20000, kUnitOwn, L"C/min");
  t.realRow(L"GRP.BottomMainAxisRpm", L"pd_Hole_BottomLayerMainAxisRPM", g.BottomMainAxisRpm, L"3000", 10, 20000, kUnitOwn, L"C/min");
  // 54-59: bend-pipe template
  t.realRow(L"GBPP.InnerD", L"pd_BendPipe_InnerD", g.InnerD, L"200", 20, 9999, kUnitMm);
  t.realRow(L"GBPP.BendAngle_deg", L"pd_BendPipe_BendAngle", g.BendAngle_deg, L"90", 1, 9999, kUnitDegree);
  t.realRow(L"GBPP.BendRadius", L"pd_BendPipe_BendRadius", g.BendRadius, L"300", 0, 9999, kUnitMm);
  t.realRow(L"GBPP.EndExtraLen", L"pd_BendPipe_EndExtraLen", g.EndExtraLen, L"30", 0, 999, kUnitMm);
  t.intRow(L"GBPP.BendSectionNum", L"pd_BendPipe_BendSectionNum", g.BendSectionNum, L"4", 2, 20);
  t.realRow(L"GBPP.Thickness", L"pd_BendPipe_Thickness", g.Thickness, L"1", 0.1, 5, kUnitMm);
  // 60-61: vision calibration pattern
  t.realRow(L"GBPP.VisionCalibVctX", L"pd_Calib_VisionVctX", tool.VisionCalibVctX, L"5", 0.2, 100, kUnitMm);
  t.realRow(L"GBPP.VisionCalibVctY", L"pd_Calib_VisionVctY", tool.VisionCalibVctY, L"5", 0.2, 100, kUnitMm);
  // 62-64: height calibration
  t.enumRow(L"GBPP.HeightCalibType", L"pd_Calib_HeightType", tool.HeightCalibType, L"0", 0, 1, opts(kCalibTypes));
  t.realRow(L"GBPP.HeightCalibH", L"pd_Calib_HeightH", tool.HeightCalibH, L"10", 1, 500, kUnitMm);
  // Read by its unit, the factor gives mm for one volt, and it may be negative: with -2, a change
  // of 3 V corresponds to -6 mm.
  t.realRow(L"GBPP.HeightCalibK", L"pd_Calib_HeightK", tool.HeightCalibK, L"1", -9999, 9999, kUnitOwn, L"mm/V");
  return t.take();
}

// Builds the seven zoom rows as a table of their own, but under the same section name and key
// prefix as the graph table. A key added here must therefore differ from the keys there, or two
// rows would share section and key.
std::vector<ParaDef> buildGraphZoomParaRows(SysParaBlock& b) {
  GraphSetting& g = b.graph;
  RowList t;
  t.section(L"GraphParam");
  t.boolRow(L"GRP.ZoomRatioIsLock", L"pd_Zoom_LockRatio", g.ZoomRatioIsLock, L"1");
  // This row and the five after it share the default 0, the limits 0 to 99999 and the unit mm, the
  // A, B and C lengths included. Code that divides by one of these lengths has to expect 0.
  t.realRow(L"GRP.ZoomWidth", L"pd_Zoom_Width", g.ZoomWidth, L"0", 0, 99999, kUnitMm);
  t.realRow(L"GRP.ZoomHeight", L"pd_Zoom_Height", g.ZoomHeight, L"0", 0, 99999, kUnitMm);
  t.realRow(L"GRP.ZoomZLength", L"pd_Zoom_ZLen", g.ZoomZLength, L"0", 0, 99999, kUnitMm);
  t.realRow(L"GRP.ZoomALength", L"pd_Zoom_ALen", g.ZoomALength, L"0", 0, 99999, kUnitMm);
  t.realRow(L"GRP.ZoomBLength", L"pd_Zoom_BLen", g.ZoomBLength, L"0", 0, 99999, kUnitMm);
  t.realRow(L"GRP.ZoomCLength", L"pd_Zoom_CLen", g.ZoomCLength, L"0", 0, 99999, kUnitMm);
  return t.take();
}

}  // namespace paratables
