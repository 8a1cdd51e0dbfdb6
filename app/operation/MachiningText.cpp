#include "app/operation/MachiningText.h"

#include <charconv>
#include <cmath>
#include <string_view>

std::wstring formatFixed(double value, int decimals) {
  if (!std::isfinite(value)) return L"0";
  // The digits are those of the shortest text that reads back as the value: 0.29 keeps its
  // digits ("0.29"), where multiplying the binary fraction by ten would give 0.28.
  char text[400];
  const auto result = std::to_chars(text, text + sizeof text, std::fabs(value), std::chars_format::fixed);
  if (result.ec != std::errc()) return L"0";
  const std::string_view digits(text, static_cast<size_t>(result.ptr - text));
  const size_t point = digits.find('.');
  std::wstring out(digits.begin(), point == std::string_view::npos ? digits.end() : digits.begin() + point);
  if (decimals > 0 && point != std::string_view::npos) {
    const std::string_view fraction = digits.substr(point + 1, static_cast<size_t>(decimals));
    size_t kept = fraction.size();
    while (kept > 0 && fraction[kept - 1] == '0') --kept;
    if (kept > 0) {
      out += L'.';
      out.append(fraction.begin(), fraction.begin() + kept);
    }
  }
  // A text of zeros carries no sign.
  const bool zero = out.find_first_not_of(L"0.") == std::wstring::npos;
  if (value < 0 && !zero) out.insert(out.begin(), L'-');
  return out;
}

std::wstring filterNumber(std::wstring_view text, bool allowDecimals) {
  std::wstring out;
  bool dot = false;
  for (wchar_t c : text) {
    if (c == L' ') continue;
    if (c >= L'0' && c <= L'9') {
      out += c;
    } else if (c == L'-') {
      if (out.empty()) out += c;
    } else if (c == L'.' && allowDecimals && !dot) {
      out += c;
      dot = true;
    }
  }
  // Only a sign or a point is no number; "-.5" is -0.5.
  if (out.find_first_of(L"0123456789") == std::wstring::npos) out.clear();
  return out;
}

std::wstring fixedText(double value, int decimals) {
  char text[400];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals < 0 ? 0 : decimals);
  if (result.ec != std::errc()) return L"0";
  return std::wstring(text, result.ptr);
}
