#include "app/operation/MachiningText.h"

#include <charconv>
#include <cmath>
#include <cstdio>

std::wstring formatFixed(double value, int decimals) {
  std::wstring out;
  if (!std::isfinite(value)) return L"0";
  if (value < 0) out += L'-';
  const double a = std::fabs(value);
  const double whole = std::trunc(a);
  char digits[400];
  std::snprintf(digits, sizeof digits, "%.0f", whole);
  for (const char* p = digits; *p; ++p) out += static_cast<wchar_t>(*p);
  if (decimals > 0) {
    out += L'.';
    double f = a;
    double previous = whole;
    for (int i = 0; i < decimals; ++i) {
      f = (f - previous) * 10.0;
      previous = std::trunc(f);
      const int digit = static_cast<int>(previous);
      out += static_cast<wchar_t>(L'0' + (digit < 0 ? 0 : digit > 9 ? 9 : digit));
    }
  }
  for (int i = 0; i <= decimals && !out.empty(); ++i) {
    const wchar_t last = out.back();
    if (last != L'0' && last != L'.') break;
    if (last == L'0' && (out.size() == 1 || out[out.size() - 2] == L'-')) break;  // a lone 0 stays
    if (last == L'0' && out.find(L'.') == std::wstring::npos) break;  // zeros of the whole part stay
    out.pop_back();
  }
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
  if (!allowDecimals) {
    if (out == L"-") out.clear();
  } else if (out.rfind(L"-.", 0) == 0 || out == L".") {
    out.clear();
  }
  return out;
}

std::wstring fixedText(double value, int decimals) {
  char text[400];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals < 0 ? 0 : decimals);
  if (result.ec != std::errc()) return L"0";
  return std::wstring(text, result.ptr);
}
