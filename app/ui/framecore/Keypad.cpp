/*
 * Edits a number as text, one key at a time, and decides whether each key may stand. A key builds
 * a candidate text, which replaces the shown one only after it matches the row type's pattern,
 * parses as a number and stays within the maximum. The minimum waits for OK, because a number
 * being typed passes through smaller values: 50 starts as 5. The range hint, the refusal text and
 * the prompt dialog's check stand beside this and change nothing.
 */
#include "app/ui/framecore/Keypad.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <regex>

#include "app/core/AppServices.h"
#include "app/core/TextFormat.h"
#include "shared/ParaDef.h"

std::wstring keypadRangeHint(int type, double minimum, double maximum) {
  wchar_t buffer[128];
  if (type == kParaInt || type == kParaPulse) {
    // Casting a double outside the range of long long is undefined, so the value is clamped to
    // 9.0e18 either way first; infinities and NaN print as 0.
    const auto whole = [](double v) {
      if (!std::isfinite(v)) return 0LL;
      return static_cast<long long>(std::fmax(std::fmin(v, 9.0e18), -9.0e18));
    };
    std::swprintf(buffer, 128, L" (%lld - %lld)", whole(minimum), whole(maximum));
    return buffer;
  }
  if (type == kParaDouble) {
    std::swprintf(buffer, 128, L" (%0.2f - %0.2f)", minimum, maximum);
    return buffer;
  }
  return {};
}

NumKeypadModel::NumKeypadModel(int type, double minimum, double maximum, std::wstring initialText)
    : type_(type), minimum_(minimum), maximum_(maximum), shown_(std::move(initialText)) {}

const wchar_t* NumKeypadModel::patternOf(int type) {
  switch (type) {
    case kParaInt: return L"[-+]?\\d+";
    // The decimals may be missing after the point, so that "12." is accepted on the way to "12.5";
    // a fourth decimal no longer matches.
    case kParaDouble: return L"[-+]?\\d+\\.\\d{0,3}|[-+]?\\d+";
    default: return L"[0-9]+";
  }
}

// from_chars ignores the locale but takes no leading "+", hence the skip. It also stops quietly at
// the first foreign character, so the end is compared too: "12x" is no number.
bool NumKeypadModel::numberOf(const std::wstring& text, double& value) {
  std::string narrow;
  for (wchar_t c : text) {
    if (c > 0x7f) return false;
    narrow += static_cast<char>(c);
  }
  const char* first = narrow.data();
  const char* last = first + narrow.size();
  if (first != last && *first == '+') ++first;
  if (first == last) return false;
  const auto [end, ec] = std::from_chars(first, last, value);
  return ec == std::errc() && end == last;
}

std::wstring NumKeypadModel::valueText() const { return shown_.empty() ? L"0" : shown_; }

std::wstring NumKeypadModel::refusalText() const {
  // Whole numbers for rows that take no decimals; a real limit as it stands (0.001, not 0.00).
  const auto number = [this](double v) -> std::wstring {
    if (!std::isfinite(v)) return L"0";
    char buffer[64];
    const double shown = type_ == kParaDouble ? v : std::trunc(std::fmax(std::fmin(v, 9.0e18), -9.0e18));
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, shown);
    return std::wstring(buffer, r.ec == std::errc() ? r.ptr : buffer);
  };
  return fillTextFormat(tr(L"Msg_Keypad_OutOfRange"), {number(minimum_), number(maximum_)});
}

NumKeypadModel::Result NumKeypadModel::press(int id) {
  const bool firstKey = firstKey_;
  // The first character key starts from an empty text and so replaces the initial value, while
  // Backspace goes back to the shown text and shortens it.
  std::wstring work = firstKey ? std::wstring() : shown_;
  firstKey_ = false;

  if ((id >= keypad::Minus && id <= keypad::Digit9)) {
    work += static_cast<wchar_t>(id);
    // A lone "-" matches no pattern, so it is shown here before the check; otherwise no negative
    // number could be begun.
    if (work == L"-") {
      shown_ = work;
      return Result::None;
    }
  } else if (id == keypad::Backspace) {
    work = shown_;
    if (!work.empty()) work.pop_back();
  } else if (id == keypad::Clear) {
    work.clear();
  } else if (id == keypad::Ok) {
    // The value returned is the shown one: it must be a number within the limits (an empty text
    // counts as 0; a lone "-" is no number and is not accepted).
    double value = 0.0;
    if (!shown_.empty() && !numberOf(shown_, value)) return Result::Refused;
    // An empty text is tested as 0.0, so with a minimum of 1 it is refused.
    return value >= minimum_ && value <= maximum_ ? Result::Ok : Result::Refused;
  } else if (id == keypad::Cancel) {
    return Result::Cancel;
  }

  if (work.empty()) {
    shown_.clear();
    return Result::None;
  }
  // Static, so each pattern is compiled once and not at every key press.
  static const std::wregex intPattern(patternOf(kParaInt));
  static const std::wregex realPattern(patternOf(kParaDouble));
  static const std::wregex digitsPattern(patternOf(kParaText));
  const std::wregex& pattern = type_ == kParaInt ? intPattern : type_ == kParaDouble ? realPattern : digitsPattern;
  double value = 0.0;
  if (!std::regex_match(work, pattern) || !numberOf(work, value)) return Result::None;
  // A key that would take the value over the maximum is refused with the range.
  if (!(value <= maximum_)) {
    // With a maximum of 5 and 3 shown at first, key 8 is refused and 3 stays; key 4 then gives 4,
    // not 34.
    firstKey_ = firstKey;  // the value shown at first is still replaced by the next key
    return Result::Refused;
  }
  shown_ = work;
  return Result::None;
}

bool codeInputAccepts(int mode, const std::wstring& text) {
  if (mode != 2) return true;
  for (size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    if (i == 0 && c == L'-') continue;
    if (c < L'0' || c > L'9') return false;
  }
  return true;
}
