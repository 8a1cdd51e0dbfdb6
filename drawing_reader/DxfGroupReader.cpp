/*
 * Turns DXF bytes into lines, lines into groups, and value text into numbers only on request. Data
 * arrives through load or setData; readLine then calls fill to keep enough bytes ahead of the
 * scan, and readGroup and readGroupOrEnd pair a code line with a value line for the search
 * helpers. The current line and value are views into the shared buffer, which a windowed read may
 * shift or replace, so a caller must copy what it needs before reading on. Failures leave as
 * CDxfFileParseException.
 */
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
#include <cstring>

#include "shared/DxfErrorTexts.h"

namespace DxfParse {

void raiseDxfError(int code) { throw CDxfFileParseException(code); }

namespace {

// The tests run in ascending order, so each one covers only what the earlier ones let through: 62
// fails c <= 59 and passes c <= 79, giving an integer. Reordering the lines changes the result.
constexpr int valueTypeOfMainCode(int c) {
  if (c <= 9) return DxfValueString;
  if (c <= 59) return DxfValueReal;
  if (c <= 79) return DxfValueInt;
  if (c <= 89) return DxfValueNone;
  if (c <= 99) return DxfValueInt;
  // These single codes must be tested before the c <= 109 line, which gives the rest of 101-109 no
  // type.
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

// Builds the table at compile time, so a lookup costs one index. Codes 480-998 match no branch and
// stay DxfValueNone.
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
    // Checked before multiplying, because signed overflow is undefined. The bound is 214748363,
    // and 214748363 * 10 + 9 = 2147483639 still fits an int.
    if (code > (INT_MAX - 9) / 10) raiseDxfError(DxfErrFormat);
    code = code * 10 + (c - '0');
  }
  return code;
}

}  // namespace

int dxfValueTypeOf(int code) {
  // Codes beyond 1071 lie outside the table, yet parseCodeLine accepts them, so they need this
  // range check.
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
    // Once v passes 2147483648, further digits are consumed but no longer added. v therefore stays
    // below 21474836490, which long long holds, and is still large enough for the clamp to
    // saturate. The extra 1 lets "-2147483648" come out exactly.
    if (v <= static_cast<long long>(INT_MAX) + 1) v = v * 10 + (s[i] - '0');
  }
  if (negative) v = -v;
  return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

double dxfTextToReal(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && isSpace(s[i])) ++i;
  // from_chars accepts a leading minus but not a plus, so the plus is stepped over here.
  if (i < s.size() && s[i] == '+') ++i;
  const char* first = s.data() + i;
  const char* last = s.data() + s.size();
  double v = 0;
  // Independent of the locale, and stops at the first character that cannot continue the number:
  // "2.5abc" gives 2.5.
  auto [ptr, ec] = std::from_chars(first, last, v, std::chars_format::general);
  if (ec == std::errc::invalid_argument) return 0.0;
  // from_chars leaves v unchanged here but sets ptr past the number, so the text itself has to
  // show which way it went out of range.
  if (ec == std::errc::result_out_of_range) {
    // Tell an underflow (a value that rounds to zero) from an overflow.
    std::string_view text(first, static_cast<std::size_t>(ptr - first));
    const std::size_t exp = text.find_first_of("eE");
    bool underflow;
    if (exp != std::string_view::npos) {
      // The sign of the exponent decides: "1e-400" becomes zero, "1e400" raises the error.
      underflow = exp + 1 < text.size() && text[exp + 1] == '-';
    } else {
      std::string_view mant = text;
      if (!mant.empty() && mant[0] == '-') mant.remove_prefix(1);
      // Without an exponent, a number starting with "0." or "." can only be too small, while a
      // long run of integer digits can only be too large.
      underflow = mant.empty() || mant[0] == '.' || (mant[0] == '0' && (mant.size() == 1 || mant[1] == '.'));
    }
    if (!underflow) raiseDxfError(DxfErrIllegalData);
    return (!text.empty() && text[0] == '-') ? -0.0 : 0.0;
  }
  // from_chars also accepts "inf" and "nan" as successful results, so they have to be refused
  // separately.
  if (!std::isfinite(v)) raiseDxfError(DxfErrIllegalData);
  return v;
}

namespace {

constexpr std::size_t kChunk = std::size_t{512} << 10;

// Bit 7 of every byte of w that equals b (exact for the lowest such byte).
inline std::uint64_t bytesEqual(std::uint64_t w, unsigned char b) {
  const std::uint64_t x = w ^ (0x0101010101010101ULL * b);
  // Matching bytes become zero in x, and subtracting 1 from a zero byte sets its top bit. The
  // borrow can falsely mark bytes above a real match, never below the first one.
  return (x - 0x0101010101010101ULL) & ~x & 0x8080808080808080ULL;
}

// Index of the first CR or LF in d[from, limit), or limit; eight bytes at a time.
inline std::size_t findLineEnd(const char* d, std::size_t from, std::size_t limit) {
  std::size_t e = from;
  while (e + 8 <= limit) {
    std::uint64_t w;
    std::memcpy(&w, d + e, 8);
    const std::uint64_t m = bytesEqual(w, '\n') | bytesEqual(w, '\r');
    // The lowest set bit is a true match for either character, since false marks lie only above
    // one. Dividing its bit number by 8 gives the byte index: bit 23 means byte 2. This relies on
    // the first byte in memory being the lowest of w, as on little-endian machines.
    if (m) return e + static_cast<std::size_t>(__builtin_ctzll(m) / 8);
    e += 8;
  }
  while (e < limit && d[e] != '\n' && d[e] != '\r') ++e;
  return e;
}

}  // namespace

DxfGroupReader::DxfGroupReader(DxfGroupReader&& other) noexcept { *this = std::move(other); }

DxfGroupReader& DxfGroupReader::operator=(DxfGroupReader&& other) noexcept {
  if (this == &other) return *this;
  closeFile();
  data_ = std::move(other.data_);
  base_ = other.base_;
  capacity_ = other.capacity_;
  window_ = other.window_;
  size_ = other.size_;
  loaded_ = other.loaded_;
  fd_ = other.fd_;
  // Ownership of the descriptor moves, so the other reader's destructor does not close it.
  other.fd_ = -1;
  pos_ = other.pos_;
  line_ = other.line_;
  lineFail_ = other.lineFail_;
  lineCut_ = other.lineCut_;
  madeUpEnd_ = other.madeUpEnd_;
  endOfFileMet_ = other.endOfFileMet_;
  code_ = other.code_;
  valueType_ = other.valueType_;
  // The views can be copied as they are, because moving the unique_ptr leaves the heap buffer at
  // the same address.
  value_ = other.value_;
  rawValue_ = other.rawValue_;
  lineStart_ = other.lineStart_;
  atEnd_ = other.atEnd_;
  stop_ = other.stop_;
  stopContext_ = other.stopContext_;
  linesToStopCheck_ = other.linesToStopCheck_;
  return *this;
}

DxfGroupReader::~DxfGroupReader() { closeFile(); }

void DxfGroupReader::closeFile() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void DxfGroupReader::load(const std::filesystem::path& path, Keep keep) {
  closeFile();
  // Never waits on a FIFO: only a regular file is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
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
  if (st.st_size > kMaxFileSize) {  // the file is held in memory whole
    ::close(fd);
    raiseDxfError(DxfErrNoMemory);
  }
  const std::size_t size = static_cast<std::size_t>(st.st_size);
  const std::size_t capacity = keep == Keep::Window ? std::min(size, kWindow) : size;
  std::unique_ptr<char[]> data;
  // Until fd_ takes the descriptor over, no destructor would close it, so a failed allocation must
  // close it here.
  try {
    data.reset(new char[capacity]);
  } catch (...) {
    ::close(fd);
    throw;
  }
  reset(std::move(data), size, capacity, 0);
  // Must follow reset, which clears window_.
  window_ = keep == Keep::Window;
  fd_ = fd;
  // kChunk is smaller than the window, so this first fill never slides. That matters because reset
  // leaves lineStart_ alone, and it has no meaning for the new data until readLine sets it.
  fill(kChunk);
  // The size was not zero above, but the file may have been emptied before the first read; fill
  // then sets size_ to 0.
  if (size_ == 0) raiseDxfError(DxfErrEmpty);
}

void DxfGroupReader::slide(std::size_t upTo) {
  // Everything still looked at lies from the current line's start on.
  const std::size_t keep = lineStart_;
  const std::size_t kept = loaded_ - keep;
  const std::size_t need = upTo - keep;
  if (need > capacity_) {
    // At least doubles the buffer, so a growing line does not cause a copy for every piece read,
    // but never exceeds what is left of the file. Since fill caps upTo at size_, the result still
    // covers need.
    const std::size_t capacity = std::min(size_ - keep, std::max(need, 2 * capacity_));
    std::unique_ptr<char[]> wider(new char[capacity]);
    std::memcpy(wider.get(), data_.get() + (keep - base_), kept);
    data_ = std::move(wider);
    capacity_ = capacity;
  } else if (kept > 0 && keep > base_) {
    // Source and target may overlap, which memcpy does not allow.
    std::memmove(data_.get(), data_.get() + (keep - base_), kept);
  }
  base_ = keep;
}

void DxfGroupReader::fill(std::size_t upTo) {
  upTo = std::min(upTo, size_);
  if (window_ && upTo > base_ + capacity_ && loaded_ < upTo) slide(upTo);
  while (loaded_ < upTo && fd_ >= 0) {
    const std::size_t room = base_ + capacity_ - loaded_;
    // A window takes whatever fits in its free room. A whole-file read takes at least kChunk, so
    // that small requests do not become many small reads.
    const std::size_t want =
        window_ ? std::min(size_ - loaded_, room) : std::min(size_ - loaded_, std::max(kChunk, upTo - loaded_));
    const ssize_t n = ::read(fd_, data_.get() + (loaded_ - base_), want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      closeFile();
      raiseDxfError(DxfErrDamaged);
    }
    if (n == 0) {  // the file shrank meanwhile: it ends here
      // Lowering size_ makes later calls treat this point as the end of the data instead of
      // waiting for bytes that will not come.
      size_ = loaded_;
      break;
    }
    loaded_ += static_cast<std::size_t>(n);
  }
  if (loaded_ >= size_) closeFile();
}

void DxfGroupReader::setData(std::string_view text) {
  closeFile();
  if (text.empty()) raiseDxfError(DxfErrEmpty);
  std::unique_ptr<char[]> data(new char[text.size()]);
  std::copy(text.begin(), text.end(), data.get());
  reset(std::move(data), text.size(), text.size(), text.size());
}

// Replacing data_ frees the old buffer, so the views into it are cleared too. The stop check and
// its countdown survive, and so does fd_, which callers close beforehand.
void DxfGroupReader::reset(std::unique_ptr<char[]> data, std::size_t size, std::size_t capacity,
                           std::size_t loaded) {
  data_ = std::move(data);
  base_ = 0;
  capacity_ = capacity;
  window_ = false;
  size_ = size;
  loaded_ = loaded;
  pos_ = 0;
  atEnd_ = false;
  lineCut_ = false;
  madeUpEnd_ = false;
  endOfFileMet_ = false;
  code_ = 0;
  value_ = {};
  rawValue_ = {};
  line_ = {};
}

bool DxfGroupReader::readLine() {
  if (stop_ && --linesToStopCheck_ <= 0) {
    linesToStopCheck_ = kLinesPerStopCheck;
    if (stop_(stopContext_)) raiseDxfError(DxfErrCancelled);
  }
  std::size_t p = pos_;
  lineStart_ = p;
  for (;;) {  // leading blanks
    // Fetched anew on each pass, because fill may have replaced the buffer.
    const char* d = data_.get();
    while (p < loaded_ && d[p - base_] == ' ') ++p;
    if (p < loaded_ || loaded_ >= size_) break;
    fill(p + kChunk);
  }
  // The 2 extra bytes let the line-end test below look past the longest accepted line for the
  // second half of a CR LF pair.
  if (loaded_ < size_ && p + kMaxLine + 2 > loaded_) fill(p + kMaxLine + 2 + kChunk);
  // Here either the whole file is in, or at least kMaxLine + 2 bytes from p.
  const std::size_t n = loaded_;
  if (p >= n) {
    pos_ = n;
    atEnd_ = true;
    lineFail_ = LineFail::End;
    line_ = {};
    return false;
  }
  // Positions below are relative to the data's start.
  const char* d = data_.get();
  const std::size_t b = base_;
  // The length counts from the first non-blank, so leading spaces do not use up the limit.
  const std::size_t limit = std::min(n, p + kMaxLine);
  std::size_t e = findLineEnd(d, p - b, limit - b) + b;
  if (e == limit) {
    if (limit - p >= kMaxLine) {
      // The next read continues 2048 bytes on, inside the same long line; findEndOfFile depends on
      // this progress to get past it.
      pos_ = p + kMaxLine;
      lineFail_ = LineFail::TooLong;
      line_ = {};
      return false;
    }
    // The last line of the data has no line end: the groups decide whether it counts.
    line_ = std::string_view(d + (p - b), e - p);
    pos_ = n;
    lineFail_ = LineFail::None;
    lineCut_ = true;
    return true;
  }
  line_ = std::string_view(d + (p - b), e - p);
  const char end = d[e++ - b];
  // CR LF and LF CR are one line end; CR CR and LF LF are two.
  if (e < n && (d[e - b] == '\r' || d[e - b] == '\n') && d[e - b] != end) ++e;
  pos_ = e;
  lineFail_ = LineFail::None;
  lineCut_ = false;
  return true;
}

bool DxfGroupReader::readCodeLine() {
  if (!readLine()) {
    if (lineFail_ == LineFail::TooLong) raiseDxfError(DxfErrDamaged);
    return false;
  }
  // The code is converted before the value line is read, since that read may move the buffer under
  // line_.
  code_ = parseCodeLine(line_);
  valueType_ = dxfValueTypeOf(code_);
  return true;
}

void DxfGroupReader::takeValueLine() {
  value_ = line_;
  const char* start = data_.get() + (lineStart_ - base_);
  // Starts at lineStart_ to regain the spaces readLine skipped. slide keeps everything from that
  // position on, so they are still in the buffer.
  rawValue_ = std::string_view(start, static_cast<std::size_t>(line_.data() + line_.size() - start));
  if (code_ == 0 && !endOfFileMet_) {
    std::string_view v = value_;
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    endOfFileMet_ = v == "EOF";
  }
}

// A last value line without a line end may have been cut off anywhere ("2." of "2.5"): it
// counts only as the value of a code-0 group (a final "0" "EOF"); otherwise the group has no
// value line.
bool DxfGroupReader::readGroup() {
  madeUpEnd_ = false;
  if (!readCodeLine()) return false;
  // lineCut_ describes the line just read, so it is tested only after readLine succeeds.
  if (!readLine() || (lineCut_ && code_ != 0)) raiseDxfError(DxfErrFormat);
  takeValueLine();
  return true;
}

bool DxfGroupReader::readGroupOrEnd() {
  madeUpEnd_ = false;
  if (!readCodeLine()) {
    code_ = 0;
    valueType_ = DxfValueString;
    // Points to a literal, not into the buffer. The made-up group has code 0, which lets loops
    // such as skipToNextEntity finish at the end of the data.
    value_ = rawValue_ = "ENDSEC";
    madeUpEnd_ = true;
    return true;
  }
  if (!readLine() || (lineCut_ && code_ != 0)) raiseDxfError(DxfErrDamaged);
  takeValueLine();
  return true;
}

bool DxfGroupReader::seekGroup(int code, std::string_view value, std::string_view stop) {
  while (readGroup()) {
    // The comparison is exact: trailing blanks in the file prevent a match, unlike the "EOF" test
    // in takeValueLine.
    if (code_ == code && value_ == value) return true;
    if (code_ == 0 && value_ == stop) return false;
  }
  return false;
}

bool DxfGroupReader::findString(int code, std::string* out) {
  while (readGroup()) {
    // Tested before the code-0 stop, so a search for code 0 itself can succeed. On failure *out
    // keeps its old value.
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
    // Other code-0 groups are passed over here, unlike in findString and its siblings.
    if (code_ == 0 && value_ == "ENDSEC") return false;
  }
  return false;
}

bool DxfGroupReader::findEndOfFile() {
  auto trimmed = [](std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.substr(b, e - b);
  };
  bool afterZero = false;
  for (;;) {
    if (!readLine()) {
      if (lineFail_ != LineFail::TooLong) return false;
      // A "0" before an over-long line no longer counts, as "EOF" must come directly after it.
      afterZero = false;
      continue;
    }
    const std::string_view text = trimmed(line_);
    if (afterZero && text == "EOF") return true;
    // Works on lines rather than groups, so it still finds the pair when code and value lines have
    // lost step, or when a line is not a valid code.
    afterZero = text == "0";
  }
}

void DxfGroupReader::skipToNextEntity() {
  while (code_ != 0) readGroupOrEnd();
}

}  // namespace DxfParse
