/*
 * Moves values between text and the fields that parameter rows point to, with the row's type
 * deciding which C++ type stands behind the untyped target. A numeric write parses, checks the
 * limits and only then stores, so a refused text leaves the field as it was. Numbers travel as
 * double between those steps, which holds every int exactly. Text rows bypass parsing and limits
 * and are copied whole.
 */
#include "shared/ParaDef.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "platform/Text.h"

namespace {

// The ASCII text of a number field; empty when it holds anything else.
std::string asciiOf(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t c : text) {
    // One character outside the range empties the whole result, and the number and bool parsers
    // then refuse the empty text.
    if (c <= 0 || c > 0x7E) return {};
    out.push_back(static_cast<char>(c));
  }
  return out;
}

std::string_view trimmed(const std::string& s) { return platform::trimView(s); }

bool parseWhole(std::string_view s, int* out) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  int v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Requiring the full text to be consumed makes "12.0" or "12mm" fail for an int row; a value too
  // large for int fails through the error code.
  if (ec != std::errc() || end != s.data() + s.size()) return false;
  *out = v;
  return true;
}

bool parseReal(std::string_view s, double* out) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  double v = 0.0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars accepts "inf" and "nan". A NaN must stop here because it compares false with both
  // limits and would pass the range check in writeParaText.
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

bool parseBool(std::string_view s, bool* out) {
  if (s == "1" || platform::equalsNoCase(s, "true")) {
    *out = true;
  } else if (s == "0" || platform::equalsNoCase(s, "false")) {
    *out = false;
  } else {
    return false;
  }
  return true;
}

std::wstring wideOf(const char* first, const char* last) { return std::wstring(first, last); }

std::wstring realText(double v) {
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  if (ec != std::errc()) return L"0";
  return wideOf(buf, end);
}

std::wstring wholeText(int v) {
  char buf[16];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  (void)ec;
  return wideOf(buf, end);
}

// Guards the casts of `target`: a type number without an enumerator, such as 5, is refused before
// any field is touched.
bool hasKnownType(const ParaDef& row) {
  switch (row.type) {
    case kParaDouble:
    case kParaPulse:
    case kParaText:
    case kParaBool:
      return true;
    default:
      return isIntParaType(row.type);
  }
}

}  // namespace

bool isIntParaType(ParaType type) {
  switch (type) {
    case kParaInt:
    case kParaEnum:
    case kParaDo:
    case kParaDi:
    case kParaDa:
    case kParaAd:
    case kParaPwm:
    case kParaAxis:
    case kParaCom:
      return true;
    default:
      return false;
  }
}

bool parseParaNumber(const ParaDef& row, std::wstring_view text, double* number) {
  // The string needs a name because the trimmed view may point into it until parsing ends.
  const std::string ascii = asciiOf(text);
  const std::string_view s = trimmed(ascii);
  if (isIntParaType(row.type)) {
    int v = 0;
    if (!parseWhole(s, &v)) return false;
    *number = v;
    return true;
  }
  switch (row.type) {
    case kParaDouble:
    case kParaPulse:
      return parseReal(s, number);
    case kParaBool: {
      bool b = false;
      if (!parseBool(s, &b)) return false;
      *number = b ? 1.0 : 0.0;
      return true;
    }
    default:
      return false;
  }
}

std::wstring readParaText(const ParaDef& row) {
  if (!row.target || !hasKnownType(row)) return {};
  if (isIntParaType(row.type)) return wholeText(*static_cast<const int*>(row.target));
  switch (row.type) {
    case kParaDouble:
    case kParaPulse:
      return realText(*static_cast<const double*>(row.target));
    case kParaBool:
      return *static_cast<const bool*>(row.target) ? L"1" : L"0";
    case kParaText:
      return *static_cast<const std::wstring*>(row.target);
    default:
      return {};
  }
}

namespace {

// Writes a parsed number through the target (the type is known and numeric).
void storeNumber(const ParaDef& row, double v) {
  // The cast loses nothing, since for these types the number came from parseWhole as an int.
  if (isIntParaType(row.type)) {
    *static_cast<int*>(row.target) = static_cast<int>(v);
  } else if (row.type == kParaBool) {
    *static_cast<bool*>(row.target) = v != 0.0;
  } else {
    *static_cast<double*>(row.target) = v;
  }
}

}  // namespace

ParaWriteResult writeParaText(const ParaDef& row, std::wstring_view text) {
  if (!row.target || !hasKnownType(row)) return ParaWriteResult::noTarget;
  if (row.type == kParaText) {
    *static_cast<std::wstring*>(row.target) = std::wstring(text);
    return ParaWriteResult::ok;
  }
  double v = 0.0;
  if (!parseParaNumber(row, text, &v)) return ParaWriteResult::malformed;
  // Both limits are inclusive. With limits 1..100 and the default "0", the text "0" is accepted
  // through the default, while "-1" is refused. Bools are checked as 0 or 1, so limits 0..0 with
  // default "false" refuse "true".
  if (v < row.minValue || v > row.maxValue) {
    double def = 0.0;
    if (!parseParaNumber(row, row.defaultText, &def) || def != v) return ParaWriteResult::outOfRange;
  }
  storeNumber(row, v);
  return ParaWriteResult::ok;
}

bool applyParaDefault(const ParaDef& row) {
  if (!row.target || !hasKnownType(row)) return false;
  if (row.type == kParaText) {
    *static_cast<std::wstring*>(row.target) = row.defaultText;
    return true;
  }
  double v = 0.0;
  // A numeric row with an empty default fails here and its field keeps its value.
  if (!parseParaNumber(row, row.defaultText, &v)) return false;
  storeNumber(row, v);
  return true;
}

// 100 mm/s shows as 6 m/min, and 10000 mm/s² shows as 1 G. Unit numbers other than 1 leave the
// value in stored units.
double paraDisplayFactor(const ParaDef& row, int speedUnit, int accUnit) {
  if (row.unitKind == kUnitSpeed && speedUnit == 1) return 0.06;
  if (row.unitKind == kUnitAcc && accUnit == 1) return 0.0001;
  return 1.0;
}

double toParaDisplay(const ParaDef& row, double stored, int speedUnit, int accUnit) {
  return stored * paraDisplayFactor(row, speedUnit, accUnit);
}

double fromParaDisplay(const ParaDef& row, double shown, int speedUnit, int accUnit) {
  // The factor is never 0, so the division is defined for every row: 6 m/min gives 100 mm/s again,
  // apart from floating-point rounding.
  return shown / paraDisplayFactor(row, speedUnit, accUnit);
}
