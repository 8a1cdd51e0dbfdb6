/*
 * Builds the number texts of the views and hands out display list numbers for glyphs. A
 * measurement text goes from a translation key through formatTranslated to formatNumbers, which
 * parses the format and lets formatOne write each value. A format that doesn't fit travels back as
 * an empty result and ends as the key itself. The glyph index is separate: it only assigns
 * numbers, and the caller builds the lists.
 */
#include "app/ui/viewcore/ViewTexts.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "app/core/AppServices.h"

std::wstring numberTextChars(const std::wstring& text) {
  std::wstring out;
  // The limit counts input characters, including those dropped below, so the result can be much
  // shorter than 127.
  const size_t n = std::min<size_t>(text.size(), 127);
  for (size_t i = 0; i < n; ++i) {
    const wchar_t c = text[i];
    if ((c >= L'0' && c <= L'9') || c == L'-' || c == L'.' || c == L'\n') out.push_back(c);
  }
  return out;
}

namespace {

// One conversion of a number: flags, width, precision and the conversion letter.
bool formatOne(std::wstring& out, double v, bool left, bool plus, bool space, bool zero, bool alt, int width,
               int precision, wchar_t conv) {
  char buf[400];
  std::chars_format fmt = std::chars_format::fixed;
  const bool upper = conv == L'F' || conv == L'E' || conv == L'G';
  switch (conv) {
    case L'f':
    case L'F': fmt = std::chars_format::fixed; break;
    case L'e':
    case L'E': fmt = std::chars_format::scientific; break;
    default: fmt = std::chars_format::general; break;
  }
  // The defaults are those of printf: six digits when no precision is given, and at least one
  // significant digit for g.
  if (precision < 0) precision = 6;
  if ((conv == L'g' || conv == L'G') && precision == 0) precision = 1;
  std::string digits;
  if (!std::isfinite(v)) {
    digits = std::isnan(v) ? "nan" : (v < 0 ? "-inf" : "inf");
    // Zeros in front of "inf" or "nan" would make no sense, so these are padded with spaces.
    zero = false;
  } else {
    // to_chars ignores the locale, so the decimal point stays a '.'. The buffer can be too small:
    // 1e308 with 100 decimals needs 410 characters, and the format is then refused.
    const auto r = std::to_chars(buf, buf + sizeof buf, v, fmt, precision);
    if (r.ec != std::errc()) return false;
    digits.assign(buf, r.ptr);
    if (alt && precision == 0 && fmt == std::chars_format::fixed) digits.push_back('.');
  }
  if (upper)
    for (char& c : digits) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The sign is split off so that padding zeros go between it and the digits: -1.5 under "%07.2f"
  // becomes "-001.50". The left flag overrides zero padding.
  std::string sign;
  if (!digits.empty() && digits[0] == '-') {
    sign = "-";
    digits.erase(0, 1);
  } else if (plus) {
    sign = "+";
  } else if (space) {
    sign = " ";
  }
  std::string text;
  const int len = static_cast<int>(sign.size() + digits.size());
  if (width > len && !left && zero) text = sign + std::string(static_cast<size_t>(width - len), '0') + digits;
  else text = sign + digits;
  if (width > static_cast<int>(text.size())) {
    const std::string pad(static_cast<size_t>(width) - text.size(), ' ');
    text = left ? text + pad : pad + text;
  }
  out.append(text.begin(), text.end());
  return true;
}

}  // namespace

std::optional<std::wstring> formatNumbers(const std::wstring& format, std::initializer_list<double> values) {
  const std::vector<double> args(values);
  size_t next = 0;
  std::wstring out;
  const size_t n = format.size();
  for (size_t i = 0; i < n; ++i) {
    const wchar_t c = format[i];
    if (c != L'%') {
      out.push_back(c);
      continue;
    }
    if (++i >= n) return std::nullopt;
    if (format[i] == L'%') {
      out.push_back(L'%');
      continue;
    }
    bool left = false, plus = false, space = false, zero = false, alt = false;
    // Flags may come in any order and repeat. Zeros are taken here, so a width starts with 1 to 9:
    // "%08.3f" is the zero flag, width 8 and precision 3, and turns 12.5 into "0012.500".
    for (; i < n; ++i) {
      const wchar_t f = format[i];
      if (f == L'-') left = true;
      else if (f == L'+') plus = true;
      else if (f == L' ') space = true;
      else if (f == L'0') zero = true;
      else if (f == L'#') alt = true;
      else break;
    }
    int width = 0;
    for (; i < n && format[i] >= L'0' && format[i] <= L'9'; ++i) {
      width = width * 10 + (format[i] - L'0');
      // Checking after each digit bounds the padding and keeps a long run of digits from
      // overflowing the int.
      if (width > 200) return std::nullopt;
    }
    int precision = -1;
    if (i < n && format[i] == L'.') {
      precision = 0;
      for (++i; i < n && format[i] >= L'0' && format[i] <= L'9'; ++i) {
        precision = precision * 10 + (format[i] - L'0');
        if (precision > 100) return std::nullopt;
      }
    }
    if (i < n && format[i] == L'l') ++i;  // "%lf" reads as "%f"
    if (i >= n) return std::nullopt;
    const wchar_t conv = format[i];
    if (conv != L'f' && conv != L'F' && conv != L'e' && conv != L'E' && conv != L'g' && conv != L'G')
      return std::nullopt;
    if (next >= args.size()) return std::nullopt;
    if (!formatOne(out, args[next++], left, plus, space, zero, alt, width, precision, conv)) return std::nullopt;
  }
  // Numbers left over mean that the format has too few conversions, which counts as a mismatch
  // just as too many do.
  if (next != args.size()) return std::nullopt;
  return out;
}

std::wstring formatTranslated(const std::wstring& key, std::initializer_list<double> values) {
  if (auto text = formatNumbers(tr(key), values)) return *text;
  return key;
}

// The translation must take exactly three numbers, in this order; otherwise the key is shown.
std::wstring measurementText(double dx, double dy, double distance) {
  return formatTranslated(L"UI_View_MeasureText", {dx, dy, distance});
}

std::wstring measurementLogText(double dx, double dy, double distance) {
  return formatTranslated(L"UI_RightBtnMenu_Labe_MeasureInfoStr", {dx, dy, distance});
}

std::wstring intToWString(int value) { return std::to_wstring(value); }

GlyphCacheIndex::Slot GlyphCacheIndex::find(int height, wchar_t ch) {
  const uint64_t k = key(height, ch);
  if (auto it = index_.find(k); it != index_.end()) return {it->second, false, false};
  Slot slot;
  // A full index is emptied as a whole, not glyph by glyph. With capacity 1024 the 1025th glyph
  // gets list 0 and restart set, and the earlier list numbers no longer hold.
  if (index_.size() >= capacity_) {
    index_.clear();
    slot.restart = true;
  }
  // The entry count doubles as the next free number, which works because single entries are only
  // removed from the end, by forgetLast.
  slot.list = index_.size();
  slot.build = true;
  index_.emplace(k, slot.list);
  lastKey_ = k;
  return slot;
}

// Call this before another glyph is taken, since just the latest key is remembered. The count
// drops by one, so the next new glyph gets the same list number; a second call in a row removes
// nothing.
void GlyphCacheIndex::forgetLast() { index_.erase(lastKey_); }

void GlyphCacheIndex::clear() { index_.clear(); }
