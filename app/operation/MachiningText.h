#pragma once
// Number texts of the machining panel: the fixed-point readout text and the filter of the
// panel's editable number boxes.
#include <string>
#include <string_view>

// A fixed-point text that truncates the number's shortest decimal text to `decimals` places and
// drops trailing zeros: 2.675 with 2 gives "2.67", 0.29 with 2 "0.29", 10.50 gives "10.5", 3.000
// gives "3"; a text of zeros has no sign (-0.001 with 2 gives "0").
std::wstring formatFixed(double value, int decimals);

// Keeps the digits, one leading "-" and (with decimals) the first "."; drops blanks and
// everything else. A result without a digit ("-", ".", "-.") becomes empty: "1a0" gives "10",
// "-.5" gives "-.5".
std::wstring filterNumber(std::wstring_view text, bool allowDecimals);

// A number with a fixed count of decimals in the C locale ("%.*f").
std::wstring fixedText(double value, int decimals);
