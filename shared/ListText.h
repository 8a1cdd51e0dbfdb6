#pragma once
// Texts of the lists kept in the parameter block: curve nodes, id lists and the helpers that the
// user IO list codecs (shared/IoPorts.h) and the calibration codec (AdPortSetting) share.
// Numbers are written and read in the C locale.
#include <string>
#include <string_view>
#include <vector>

#include "shared/SysParaBlock.h"

// False when `name` holds one of the list separators "," "#" "$" "&": such a name would split
// its item when the list text is read back.
bool isListNameAllowed(std::wstring_view name);

// False for no text; leading blanks are skipped; then, up to the next blank or the end, only
// digits and at most one "+" or "-" before the first digit; then only blanks. True when at least
// one digit was seen.
bool isIntegerText(std::wstring_view text);

// The nodes as "x,y,x,y,..."; no nodes give the empty text.
void encodeCurveNodes(std::wstring& text, const std::vector<IntPair>& nodes);
// Reads "x,y,x,y,...": an empty text gives no nodes; an odd number of parts gives the nodes
// (0,100) and (100,100); a pair with an empty part is skipped. A part that is not an integer
// makes the result false and leaves `nodes` empty.
bool decodeCurveNodes(std::vector<IntPair>& nodes, const std::wstring& text);

// A text and the positive ints it lists, kept together (graph references of vision and height
// nodes).
struct IntListText {
  std::wstring text;
  std::vector<int> values;

  // toText: text from values, joined by ",". Otherwise values from text: every non-digit
  // separates, values below 1 are dropped, the rest sorted ascending without repeats, and the
  // text rewritten from them; false when a part did not fit an int (the part is dropped).
  bool convert(bool toText);
};

namespace listtext {

// Splits at every `separator`; empty parts are kept.
std::vector<std::wstring_view> split(std::wstring_view text, wchar_t separator);
// An integer field as isIntegerText accepts it, fitting an int.
bool parseInt(std::wstring_view field, int& out);
// A real field (blanks around it allowed; "nan", "inf" and "infinity" accepted).
bool parseReal(std::wstring_view field, double& out);
std::wstring formatInt(int value);
// "%.17g" in the C locale; "nan", "infinity", "-infinity" for those values.
std::wstring formatReal17(double value);
// "%.3f" in the C locale.
std::wstring formatFixed3(double value);

}  // namespace listtext
