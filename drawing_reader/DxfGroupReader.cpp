#include "drawing_reader/DxfGroupReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>

#include "shared/DxfErrorTexts.h"

namespace DxfParse {

void raiseDxfError(int code) { throw CDxfFileParseException(code); }

namespace {

constexpr int valueTypeOfMainCode(int c) {
  if (c <= 9) return DxfValueString;
  if (c <= 59) return DxfValueReal;
  if (c <= 79) return DxfValueInt;
  if (c <= 89) return DxfValueNone;
  if (c <= 99) return DxfValueInt;
  if (c == 100 || c == 102) return DxfValueString;
  if (c == 105) return DxfValueHandle;
  if (c <= 109) return DxfValueNone;
  if (c <= 149) return DxfValueReal;
  if (c <= 169) return DxfValueNone;
  if (c <= 179) return DxfValueInt;
  if (c <= 209) return DxfValueNone;
  if (c <= 239) return DxfValueReal;
  if (c <= 269) return DxfValueNone;
  if (c <= 289) return DxfValueInt;
  if (c <= 299) return DxfValueBool;
  if (c <= 309) return DxfValueString;
  if (c <= 369) return DxfValueHandle;
  if (c <= 389) return DxfValueInt;
  if (c <= 399) return DxfValueHandle;
  if (c <= 409) return DxfValueInt;
  if (c <= 419) return DxfValueString;
  if (c <= 429) return DxfValueInt;
  if (c <= 439) return DxfValueString;
  if (c <= 459) return DxfValueInt;
  if (c <= 469) return DxfValueReal;
  return DxfValueString;  // 470-479
}

constexpr int valueTypeOfExtendedCode(int c) {
  if (c <= 1009) return DxfValueString;
  if (c <= 1059) return DxfValueReal;
  return DxfValueInt;  // 1060-1071
}

constexpr std::array<std::uint8_t, 1072> makeValueTypes() {
  std::array<std::uint8_t, 1072> t{};
  for (int c = 0; c < 1072; ++c) {
    int v = DxfValueNone;
    if (c == 999) v = DxfValueComment;
    else if (c >= 1000) v = valueTypeOfExtendedCode(c);
    else if (c <= 479) v = valueTypeOfMainCode(c);
    t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(v);
  }
  return t;
}

constexpr auto kValueTypes = makeValueTypes();

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n'; }

// Group code of a code line: digits with blanks allowed around them; empty means 0.
int parseCodeLine(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  int code = 0;
  for (std::size_t i = b; i < e; ++i) {
    const char c = s[i];
    if (c < '0' || c > '9') raiseDxfError(DxfErrFormat);
    if (code > (INT_MAX - 9) / 10) raiseDxfError(DxfErrFormat);
    code = code * 10 + (c - '0');
  }
  return code;
}

}  // namespace

int dxfValueTypeOf(int code) {
  if (code < 0 || code >= static_cast<int>(kValueTypes.size())) return DxfValueNone;
  return kValueTypes[static_cast<std::size_t>(code)];
}

int dxfTextToInt(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && isSpace(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  long long v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    if (v <= static_cast<long long>(INT_MAX) + 1) v = v * 10 + (s[i] - '0');
  }
  if (negative) v = -v;
  return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

double dxfTextToReal(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && isSpace(s[i])) ++i;
  if (i < s.size() && s[i] == '+') ++i;
  const char* first = s.data() + i;
  const char* last = s.data() + s.size();
  double v = 0;
  auto [ptr, ec] = std::from_chars(first, last, v, std::chars_format::general);
  if (ec == std::errc::invalid_argument) return 0.0;
  if (ec == std::errc::result_out_of_range) {
    // Tell an underflow (a value that rounds to zero) from an overflow.
    std::string_view text(first, static_cast<std::size_t>(ptr - first));
    const std::size_t exp = text.find_first_of("eE");
    bool underflow;
    if (exp != std::string_view::npos) {
      underflow = exp + 1 < text.size() && text[exp + 1] == '-';
    } else {
      std::string_view mant = text;
      if (!mant.empty() && mant[0] == '-') mant.remove_prefix(1);
      underflow = mant.empty() || mant[0] == '.' || (mant[0] == '0' && (mant.size() == 1 || mant[1] == '.'));
    }
    if (!underflow) raiseDxfError(DxfErrIllegalData);
    return (!text.empty() && text[0] == '-') ? -0.0 : 0.0;
  }
  if (!std::isfinite(v)) raiseDxfError(DxfErrIllegalData);
  return v;
}

void DxfGroupReader::load(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) raiseDxfError(DxfErrOpen);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    raiseDxfError(DxfErrOpen);
  }
  if (st.st_size == 0) {
    ::close(fd);
    raiseDxfError(DxfErrEmpty);
  }
  std::string data;
  try {
    data.resize(static_cast<std::size_t>(st.st_size));
  } catch (...) {
    ::close(fd);
    throw;
  }
  std::size_t got = 0;
  while (got < data.size()) {
    const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      raiseDxfError(DxfErrDamaged);
    }
    if (n == 0) break;  // the file shrank meanwhile
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  data.resize(got);
  if (data.empty()) raiseDxfError(DxfErrEmpty);
  data_ = std::move(data);
  pos_ = 0;
  atEnd_ = false;
  code_ = 0;
  value_ = {};
  rawValue_ = {};
  line_ = {};
}

void DxfGroupReader::setData(std::string data) {
  if (data.empty()) raiseDxfError(DxfErrEmpty);
  data_ = std::move(data);
  pos_ = 0;
  atEnd_ = false;
  code_ = 0;
  value_ = {};
  rawValue_ = {};
  line_ = {};
}

bool DxfGroupReader::readLine() {
  const std::size_t n = data_.size();
  const char* d = data_.data();
  std::size_t p = pos_;
  lineStart_ = p;
  while (p < n && d[p] == ' ') ++p;  // leading blanks
  if (p >= n) {
    pos_ = n;
    atEnd_ = true;
    lineFail_ = LineFail::End;
    line_ = {};
    return false;
  }
  const std::size_t limit = std::min(n, p + kMaxLine);
  std::size_t e = p;
  while (e < limit && d[e] != '\n' && d[e] != '\r') ++e;
  if (e == limit) {
    if (limit - p >= kMaxLine) {
      pos_ = p + kMaxLine;
      lineFail_ = LineFail::TooLong;
      line_ = {};
      return false;
    }
    // The last line of the data has no line end: it still counts.
    line_ = std::string_view(d + p, e - p);
    pos_ = n;
    lineFail_ = LineFail::None;
    return true;
  }
  line_ = std::string_view(d + p, e - p);
  const char end = d[e++];
  // CR LF and LF CR are one line end; CR CR and LF LF are two.
  if (e < n && (d[e] == '\r' || d[e] == '\n') && d[e] != end) ++e;
  pos_ = e;
  lineFail_ = LineFail::None;
  return true;
}

bool DxfGroupReader::readCodeLine() {
  if (!readLine()) {
    if (lineFail_ == LineFail::TooLong) raiseDxfError(DxfErrDamaged);
    return false;
  }
  code_ = parseCodeLine(line_);
  valueType_ = dxfValueTypeOf(code_);
  return true;
}

void DxfGroupReader::takeValueLine() {
  value_ = line_;
  rawValue_ = std::string_view(data_.data() + lineStart_, static_cast<std::size_t>(line_.data() + line_.size() -
                                                                                    (data_.data() + lineStart_)));
}

bool DxfGroupReader::readGroup() {
  if (!readCodeLine()) return false;
  if (!readLine()) raiseDxfError(DxfErrFormat);
  takeValueLine();
  return true;
}

bool DxfGroupReader::readGroupOrEnd() {
  if (!readCodeLine()) {
    code_ = 0;
    valueType_ = DxfValueString;
    value_ = rawValue_ = "ENDSEC";
    return true;
  }
  if (!readLine()) raiseDxfError(DxfErrDamaged);
  takeValueLine();
  return true;
}

bool DxfGroupReader::seekGroup(int code, std::string_view value, std::string_view stop) {
  while (readGroup()) {
    if (code_ == code && value_ == value) return true;
    if (code_ == 0 && value_ == stop) return false;
  }
  return false;
}

bool DxfGroupReader::findString(int code, std::string* out) {
  while (readGroup()) {
    if (code_ == code) {
      out->assign(value_);
      return true;
    }
    if (code_ == 0) return false;
  }
  return false;
}

bool DxfGroupReader::findInt(int code, int* out) {
  while (readGroup()) {
    if (code_ == code) {
      *out = intValue();
      return true;
    }
    if (code_ == 0) return false;
  }
  return false;
}

bool DxfGroupReader::findDouble(int code, double* out) {
  while (readGroup()) {
    if (code_ == code) {
      *out = realValue();
      return true;
    }
    if (code_ == 0) return false;
  }
  return false;
}

bool DxfGroupReader::findSectionName() {
  while (readGroup()) {
    if (code_ == 2) return true;
    if (code_ == 0 && value_ == "ENDSEC") return false;
  }
  return false;
}

void DxfGroupReader::skipToNextEntity() {
  while (code_ != 0) readGroupOrEnd();
}

}  // namespace DxfParse
