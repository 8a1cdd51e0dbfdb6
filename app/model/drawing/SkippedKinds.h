#pragma once
// The skipped-kinds mask: one bit per kind of graph an operation passed over, named by the
// drawing's own graph types.
#include <string>

enum SkippedKindBit : int {
  SkippedContour = 1,  // "Conout"
  SkippedGroup = 2,    // "Group" (bend-pipe group)
  SkippedText = 4,     // "Text"
  SkippedScan = 8,     // "Scan"
};

// The bit of a graph type code (contour 8, group 10); 0 for any other code.
int skippedKindBit(int graphType);
// "(" + the kinds, highest bit first, separated by " - " + ")" + "do not deal", translated;
// empty for a mask outside 1..15.
std::wstring skippedKindsText(int bits);
