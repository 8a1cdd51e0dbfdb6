#pragma once
// Texts the drawing shows beside its graphs: reference labels, switch-point ports and the lines
// of an axis-change mark. Numbers are written in the C locale.
#include <string>
#include <vector>

// The label of graph `number` referred to by the graphs in `referrers` (may be null): "4", then
// with referrers "[2,7]" for bracket kind 0, "(5)" for kind 1, and "2,7," for any other kind.
std::wstring graphLabelText(int number, const std::vector<int>* referrers, int bracketKind);
// The length of that label, without writing it.
size_t graphLabelLength(int number, const std::vector<int>* referrers, int bracketKind);
// The port of a switch point, followed by "-" and its name when the name is shown and not empty.
std::wstring craftPortText(int port, const std::wstring& name, bool showName);
// "(start~end: end - start)" with two decimals.
std::wstring axisChangeText(double start, double end);
