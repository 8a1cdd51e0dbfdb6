#pragma once
// Texts of the drawing views without a GL context: the characters the number glyphs draw, a
// printf-style formatter for translated format texts that never fails, and the index of the
// bitmap font's glyph cache.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <unordered_map>

// The characters of a number text that the number glyphs draw, in order: '0'..'9', '-', '.' and
// line feeds, from at most the first 127 characters (longer texts are cut there).
std::wstring numberTextChars(const std::wstring& text);

// Fills a printf-style format with the numbers: conversions f F e E g G with flags "-+ 0#",
// width and precision, and "%%". Empty when the format does not match the numbers (another
// conversion, a '*', too few or too many numbers): the caller shows something else then.
std::optional<std::wstring> formatNumbers(const std::wstring& format, std::initializer_list<double> values);
// The translation of a key used as a format: formatNumbers of the translation, or the key itself
// when the translation does not fit the numbers.
std::wstring formatTranslated(const std::wstring& key, std::initializer_list<double> values);

// The text of the measurement in the main view: dx, dy and the distance with three decimals.
std::wstring measurementText(double dx, double dy, double distance);
// The log line of a finished measurement: dx, dy and the distance.
std::wstring measurementLogText(double dx, double dy, double distance);

// A whole number in decimal digits, with a leading '-' when it is negative ("0" for 0).
std::wstring intToWString(int value);

// Which display list of the bitmap font holds a glyph of a character at a height. The lists are
// numbered 0 .. capacity - 1 in the order the glyphs were built; when every list is taken the
// cache starts over (the caller rebuilds its lists from 0).
class GlyphCacheIndex {
 public:
  explicit GlyphCacheIndex(size_t capacity = 1024) : capacity_(capacity) {}

  struct Slot {
    size_t list = 0;
    bool build = false;    // the glyph must be built into the list
    bool restart = false;  // the cache was full: every list was released before this one
  };
  // The list of the glyph; a new glyph takes the next free list.
  Slot find(int height, wchar_t ch);
  // A glyph whose bitmap could not be built gives its list back (it was the last one taken).
  void forgetLast();
  void clear();
  size_t size() const { return index_.size(); }
  size_t capacity() const { return capacity_; }

 private:
  static uint64_t key(int height, wchar_t ch) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(height)) << 32) | static_cast<uint32_t>(ch);
  }
  size_t capacity_;
  std::unordered_map<uint64_t, size_t> index_;
  uint64_t lastKey_ = 0;
};
