/*
 * Converts numbers and lists of numbers to separator-joined text and back, using from_chars and
 * to_chars so that the locale has no influence. Readers cut a text with split and parse each part;
 * writers build the whole text in a local string and move it into place at the end. The parts are
 * views into the source text, so that text must stay alive and unchanged while they are in use.
 * The list decoders differ in how they treat a bad part: it can fail the whole list, be dropped,
 * or count as 0.
 */
#include "shared/ListText.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>

namespace listtext {
namespace {

bool isBlank(wchar_t c) { return c == L' '; }

// The ASCII characters of `text`; false when it holds anything else.
bool toAscii(std::wstring_view text, std::string& out) {
  out.clear();
  out.reserve(text.size());
  for (wchar_t c : text) {
    // wchar_t is signed on some platforms, so negative values are excluded before the narrowing
    // cast.
    if (c < 0 || c > 0x7f) return false;
    out.push_back(static_cast<char>(c));
  }
  return true;
}

std::wstring fromAscii(const char* first, const char* last) { return std::wstring(first, last); }

}  // namespace

std::vector<std::wstring_view> split(std::wstring_view text, wchar_t separator) {
  std::vector<std::wstring_view> parts;
  size_t start = 0;
  while (true) {
    // Text without a separator gives one part, so the result is never empty: "" gives one empty
    // part, and "a,,b," gives "a", "", "b", "".
    const size_t at = text.find(separator, start);
    if (at == std::wstring_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

bool parseInt(std::wstring_view field, int& out) {
  // This check guarantees a digit after the blanks and the optional sign, which is why the
  // indexing below needs no bounds test up to that digit.
  if (!isIntegerText(field)) return false;
  size_t i = 0;
  while (isBlank(field[i])) ++i;
  bool negative = false;
  if (field[i] == L'+' || field[i] == L'-') negative = field[i++] == L'-';
  long long value = 0;
  for (; i < field.size() && field[i] >= L'0' && field[i] <= L'9'; ++i) {
    value = value * 10 + (field[i] - L'0');
    // The bound is one above INT_MAX so that "-2147483648" still gets through; the same digits
    // without the minus are refused after the sign is applied. Leaving early also keeps a long
    // digit string from overflowing the long long.
    if (value > static_cast<long long>(INT_MAX) + 1) return false;
  }
  if (negative) value = -value;
  if (value < INT_MIN || value > INT_MAX) return false;
  out = static_cast<int>(value);
  return true;
}

bool parseReal(std::wstring_view field, double& out) {
  while (!field.empty() && isBlank(field.front())) field.remove_prefix(1);
  while (!field.empty() && isBlank(field.back())) field.remove_suffix(1);
  // from_chars accepts no leading plus, so it is removed here. Without the inner test "+-5" would
  // then read as -5.
  if (!field.empty() && field.front() == L'+') {
    field.remove_prefix(1);
    if (!field.empty() && field.front() == L'-') return false;
  }
  std::string ascii;
  if (field.empty() || !toAscii(field, ascii)) return false;
  double value = 0.0;
  const auto [end, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
  // The whole field must be consumed: "1.5x" fails, as does a number outside the range of double,
  // and `out` keeps its old value.
  if (ec != std::errc() || end != ascii.data() + ascii.size()) return false;
  out = value;
  return true;
}

std::wstring formatInt(int value) {
  // The longest int, "-2147483648", takes 11 characters, so the conversion cannot run out of room
  // and its error code is ignored.
  char buf[16];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  (void)ec;
  return fromAscii(buf, end);
}

std::wstring formatReal17(double value) {
  if (std::isnan(value)) return L"nan";
  if (std::isinf(value)) return value < 0 ? L"-infinity" : L"infinity";
  char buf[40];
  // Seventeen significant digits are enough for any finite double to read back unchanged, at the
  // price of longer texts: 0.1 becomes "0.10000000000000001".
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 17);
  (void)ec;
  return fromAscii(buf, end);
}

std::wstring formatFixed3(double value) {
  if (std::isnan(value)) return L"nan";
  if (std::isinf(value)) return value < 0 ? L"-inf" : L"inf";
  char buf[400];  // the largest double in fixed notation has 309 digits
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 3);
  if (ec != std::errc()) return L"0.000";
  return fromAscii(buf, end);
}

}  // namespace listtext

bool isListNameAllowed(std::wstring_view name) {
  return name.find_first_of(L",#$&") == std::wstring_view::npos;
}

bool isIntegerText(std::wstring_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == L' ') ++i;
  bool digitSeen = false;
  bool signSeen = false;
  for (; i < text.size() && text[i] != L' '; ++i) {
    const wchar_t c = text[i];
    if (c >= L'0' && c <= L'9') {
      digitSeen = true;
    } else if ((c == L'+' || c == L'-') && !signSeen && !digitSeen) {
      signSeen = true;
    } else {
      return false;
    }
  }
  // The first blank after the token ends the number, so "12 " passes while "1 2" fails on the
  // second digit.
  for (; i < text.size(); ++i) {
    if (text[i] != L' ') return false;
  }
  return digitSeen;
}

void encodeCurveNodes(std::wstring& text, const std::vector<IntPair>& nodes) {
  std::wstring out;
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (i > 0) out += L',';
    out += listtext::formatInt(nodes[i].x);
    out += L',';
    out += listtext::formatInt(nodes[i].y);
  }
  text = std::move(out);
}

bool decodeCurveNodes(std::vector<IntPair>& nodes, const std::wstring& text) {
  nodes.clear();
  if (text.empty()) return true;
  const std::vector<std::wstring_view> parts = listtext::split(text, L',');
  // A trailing comma also counts as a part: "0,100,50,80," splits into five and therefore gives
  // the default line, not the two nodes.
  if (parts.size() % 2 != 0) {
    nodes = {{0, 100}, {100, 100}};
    return true;
  }
  // Nodes are gathered apart so that a bad part late in the text leaves `nodes` empty, not half
  // filled.
  std::vector<IntPair> read;
  for (size_t i = 0; i < parts.size(); i += 2) {
    // Only a truly empty part skips its pair; a part made of blanks reaches parseInt and fails the
    // whole text.
    if (parts[i].empty() || parts[i + 1].empty()) continue;
    IntPair node;
    if (!listtext::parseInt(parts[i], node.x) || !listtext::parseInt(parts[i + 1], node.y)) {
      return false;
    }
    read.push_back(node);
  }
  nodes = std::move(read);
  return true;
}

bool IntListText::convert(bool toText) {
  if (!toText) {
    std::wstring digits = text;
    // A minus sign is a separator like any other non-digit, so "5;-3, 5" becomes "5,,3,,5" and
    // ends as the values 3 and 5 with the text "3,5".
    for (wchar_t& c : digits) {
      if (c < L'0' || c > L'9') c = L',';
    }
    bool allFit = true;
    values.clear();
    for (std::wstring_view part : listtext::split(digits, L',')) {
      if (part.empty() || !isIntegerText(part)) continue;
      int value = 0;
      if (!listtext::parseInt(part, value)) {
        allFit = false;
        continue;
      }
      if (value < 1) continue;
      values.push_back(value);
    }
    // unique removes only neighbouring repeats, so the sort has to come first.
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    convert(true);
    return allFit;
  }
  std::wstring out;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += L',';
    out += listtext::formatInt(values[i]);
  }
  text = std::move(out);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Calibration curve of an analogue input

namespace {

constexpr size_t kMaxCalibrationNumberChars = 19;

// atof-like: blanks, then the longest number at the start; anything else, and a value that is
// not finite, reads as 0.
double readCalibrationNumber(std::wstring_view piece) {
  while (!piece.empty() && (piece.front() == L' ' || piece.front() == L'\t')) piece.remove_prefix(1);
  // Only the start of the piece matters, so a non-ASCII character ends the copy instead of
  // rejecting the piece.
  std::string ascii;
  for (wchar_t c : piece) {
    if (c < 0 || c > 0x7f) break;
    ascii.push_back(static_cast<char>(c));
  }
  size_t start = 0;
  if (!ascii.empty() && ascii[0] == '+') {
    start = 1;
    if (ascii.size() > 1 && ascii[1] == '-') return 0.0;
  }
  double value = 0.0;
  // The end position is ignored on purpose: "3.5V" reads as 3.5, while "V" has no number at its
  // start and gives 0.
  const auto [end, ec] = std::from_chars(ascii.data() + start, ascii.data() + ascii.size(), value);
  (void)end;
  if (ec != std::errc() || !std::isfinite(value)) return 0.0;
  return value;
}

}  // namespace

// Each number is rounded to three decimals, so 1.23456 is stored as "1.235" and decoding returns
// the rounded value.
void AdPortSetting::encodeCalibration() {
  std::wstring out;
  for (size_t i = 0; i < calibration.size(); ++i) {
    if (i > 0) out += L',';
    out += listtext::formatFixed3(calibration[i].measured);
    out += L',';
    out += listtext::formatFixed3(calibration[i].value);
  }
  ADCaliStr = std::move(out);
}

bool AdPortSetting::decodeCalibration() {
  calibration.clear();
  std::vector<double> numbers;
  bool wellFormed = true;
  if (!ADCaliStr.empty()) {
    std::vector<std::wstring_view> pieces = listtext::split(ADCaliStr, L',');
    if (pieces.back().empty()) pieces.pop_back();  // a trailing "," ends the list
    for (std::wstring_view piece : pieces) {
      // The length is taken before leading blanks are stripped, so they count towards the limit.
      // One overlong piece discards the numbers already read as well.
      if (piece.size() > kMaxCalibrationNumberChars) {
        wellFormed = false;
        break;
      }
      numbers.push_back(readCalibrationNumber(piece));
    }
  }
  if (wellFormed) {
    // An odd count pairs the last number with 0: "1,2,3" gives (1,2) and (3,0).
    for (size_t i = 0; i < numbers.size(); i += 2) {
      calibration.push_back({numbers[i], i + 1 < numbers.size() ? numbers[i + 1] : 0.0});
    }
    // Walking from the back keeps the indexes still to be visited valid after an erase, and each
    // point is compared with its original predecessor. Measured values 1.000, 1.005 and 1.012
    // therefore shrink to 1.000 alone, as both gaps are under 0.01.
    for (size_t i = calibration.size(); i-- > 1;) {
      if (std::fabs(calibration[i].measured - calibration[i - 1].measured) < 0.01) {
        calibration.erase(calibration.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
  }
  // Fewer than two points define no line, so the one-to-one line from 0 to 10 takes their place.
  // An empty text ends here too and still returns true.
  if (!wellFormed || calibration.size() < 2) calibration = {{0.0, 0.0}, {10.0, 10.0}};
  return wellFormed;
}
