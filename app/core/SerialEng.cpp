/*
 * Writes and reads a line-based text format: a header line, one record per line and a trailer
 * line. Writing goes through writeLine, either to an atomic file writer or to pieces in memory;
 * failed file writes are remembered and make closeWrite abort instead of commit. Reading slides a
 * window over the file: takeLine cuts lines out of it, fill moves it on, and the typed readers
 * parse the line left in `scratch`. Values carry no names, so they have to be read in the order
 * they were written, between opening and closing.
 */
#include "app/core/SerialEng.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "platform/Text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

#ifndef K7M_SERIALENG_WINDOW
#define K7M_SERIALENG_WINDOW (1 << 20)
#endif
// Bytes of the file held at a time while reading (more only for a longer line).
constexpr long long kReadWindow = K7M_SERIALENG_WINDOW;

// The writers pass the lengths of these two texts as the literals 8 and 3, which must change with
// them.
constexpr const char* kHeader = "KSevFlie";
constexpr const char* kTrailer = "eof";

// Blanks, tabs and NULs are not part of a number.
void compactInto(const std::string& line, std::string& out) {
  out.resize(line.size());
  char* o = out.data();
  for (char c : line) {
    *o = c;
    // Each byte is stored, but the pointer moves on only for a kept one, so the next byte
    // overwrites a dropped one: "1 2" becomes "12".
    o += (c != ' ' && c != '\t' && c != '\0');
  }
  out.resize(static_cast<size_t>(o - out.data()));
}

std::string compactOf(const std::string& line) {
  std::string out;
  compactInto(line, out);
  return out;
}

// atoi without locale: optional '-', then leading digits.
int intOf(const std::string& s) {
  const char* p = s.data();
  const char* end = p + s.size();
  bool negative = false;
  if (p < end && *p == '-') {
    negative = true;
    ++p;
  }
  long long v = 0;
  while (p < end && *p >= '0' && *p <= '9') {
    v = v * 10 + (*p - '0');
    // Held at 2147483648, one above INT_MAX, so that v cannot overflow and "-2147483648" still
    // comes out exact; a positive value is cut to INT_MAX below.
    if (v > 2147483648LL) v = 2147483648LL;
    ++p;
  }
  if (negative) v = -v;
  if (v > INT_MAX) v = INT_MAX;
  return static_cast<int>(v);
}

// atof without locale, on text made of digits, '-' and '.' only. False when the value is not
// finite (too many digits).
bool realOf(std::string_view s, double& out) {
  out = 0.0;
  if (s.empty()) return true;
  double v = 0.0;
  // Parsing stops where the number ends, so "1.5-2" reads as 1.5.
  auto res = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
  if (res.ec == std::errc::result_out_of_range) return false;
  if (res.ec != std::errc()) return true;  // no number at the start reads as 0, as atof does
  if (!std::isfinite(v)) return false;
  out = v;
  return true;
}

// Index of the first CR or LF in data[from, size), or size.
long long lineEndIn(const char* data, long long from, long long size) {
  long long i = from;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
  for (; i + 16 <= size; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    // Bit k of the mask stands for byte k, so the lowest set bit is the first line end. A block
    // whose only line ends are a CR at 2 and an LF at 3 gives 12, and the count of trailing zeros
    // is 2.
    const int m = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
    if (m != 0) return i + __builtin_ctz(static_cast<unsigned>(m));
  }
#endif
  while (i < size && data[i] != '\r' && data[i] != '\n') ++i;
  return i;
}

// Copies [first, last) to `o` without blanks, tabs and NULs; returns the end of the copy. `nul`
// tells whether a NUL was met, `text` whether any other byte was.
char* compactCopy(const char* first, const char* last, char* o, bool& nul, bool& text) {
  const char* p = first;
#if defined(__SSE2__)
  const __m128i blank = _mm_set1_epi8(' '), tab = _mm_set1_epi8('\t'), zero = _mm_setzero_si128();
  for (; p + 16 <= last; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int zeros = _mm_movemask_epi8(_mm_cmpeq_epi8(v, zero));
    const int drop = zeros | _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, blank), _mm_cmpeq_epi8(v, tab)));
    nul |= zeros != 0;
    // 0xFFFF means that all sixteen bytes are NUL; anything else, blanks included, counts as text.
    text |= zeros != 0xFFFF;
    // A block with nothing to drop is copied whole; otherwise it is sorted out byte by byte. `o`
    // advances no further than `p`, so the 16-byte store stays within the room asked for.
    if (drop == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
      o += 16;
      continue;
    }
    for (int k = 0; k < 16; ++k) {
      const char c = p[k];
      *o = c;
      o += (c != ' ' && c != '\t' && c != '\0');
    }
  }
#endif
  for (; p < last; ++p) {
    const char c = *p;
    *o = c;
    nul |= c == '\0';
    text |= c != '\0';
    o += (c != ' ' && c != '\t' && c != '\0');
  }
  return o;
}

std::string fixedText(double v, int decimals) {
  // Large enough for the longest double in fixed form: a sign, 309 digits, the point and the at
  // most 10 decimals asked for here.
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  if (res.ec != std::errc()) return "0";
  return std::string(buf, res.ptr);
}

}  // namespace

CSerialEng::CSerialEng() { lineBuf.reserve(1000); }

CSerialEng::~CSerialEng() {
  // A write that closeWrite has not ended is given up, not committed.
  writer.abort();
  releaseContents();
}

const wchar_t* CSerialEng::errorTextKey(int code) {
  switch (code) {
    case 1: return L"FileError_InvalidPath";
    case 2: return L"FileError_Empty";
    case 3: return L"FileError_Broken";
    case 4: return L"FileError_Incomplete";
    case 5: return L"FileError_NotMatchType";
    case 6: return L"FileError_ExpandsBeyondDrawing";
    default: return L"";
  }
}

// The first cause is kept: when fill reports 3 for a failed read, the 4 that nextValueLine adds
// afterwards changes nothing.
void CSerialEng::setError(int code) {
  if (errorCode == 0) errorCode = code;
}

// ---- writing ----

bool CSerialEng::openWrite(const std::wstring& path, bool win32) {
  return openWrite(std::filesystem::path(platform::toUtf8(path)), win32);
}

bool CSerialEng::openWrite(const std::filesystem::path& path, bool win32) {
  useWin32 = win32;
  writeFailed = false;
  if (!writer.open(path)) {
    // Without `win32` a failed open shows in the return value alone and leaves no error code.
    if (useWin32) setError(1);
    return false;
  }
  writeLine(kHeader, 8);
  return true;
}

// From here to closeWriteBuffer every line goes to memory, even if a file writer is open.
void CSerialEng::openWriteBuffer(bool win32) {
  useWin32 = win32;
  writeFailed = false;
  toBuffer = true;
  buffer.clear();
  writeLine(kHeader, 8);
}

bool CSerialEng::closeWriteBuffer(std::vector<std::string>& pieces) {
  if (!toBuffer) return false;
  writeLine(kTrailer, 3);
  toBuffer = false;
  // Joined in order, the pieces are the complete text, header and trailer included.
  pieces = std::move(buffer);
  buffer.clear();
  return true;
}

void CSerialEng::writeLine(const char* text, size_t len) {
  if (toBuffer) {
    constexpr size_t kPiece = 1 << 20;
    // A line is not split between pieces: if it and its two end bytes do not fit into the current
    // 1 MiB, a new piece starts, made larger for a longer line.
    if (buffer.empty() || buffer.back().size() + len + 2 > kPiece) {
      buffer.emplace_back();
      buffer.back().reserve(std::max(kPiece, len + 2));
    }
    buffer.back().append(text, len);
    buffer.back().append("\r\n", 2);
    return;
  }
  if (!writer.isOpen()) return;
  // The failure is only noted, so the callers need not check each line; closeWrite acts on it.
  if (!writer.write(std::string_view(text, len)) || !writer.write("\r\n")) writeFailed = true;
}

void CSerialEng::writeText(const char* text) {
  std::string line = text ? text : "";
  // A line end inside a text would split the record: it becomes a blank.
  for (char& c : line) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  writeLine(line);
}

void CSerialEng::writeWText(const std::wstring& text) {
  // The text ends at its first NUL; without one find gives npos and substr takes all of it.
  std::wstring cut = text.substr(0, text.find(L'\0'));
  writeText(platform::toUtf8(cut));
}

void CSerialEng::writeTextInt(const char* text, int value) {
  std::string line = text ? text : "";
  for (char& c : line) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  // The number follows the text without a separator: "A" and 12 give "A12".
  writeLine(line + std::to_string(value));
}

void CSerialEng::writeInt(int value) { writeLine(std::to_string(value)); }

void CSerialEng::writeBool(bool value) { writeLine(value ? "1" : "0", 1); }

void CSerialEng::writeDouble(double value) {
  // NaN and infinity would be written as letters, which readDouble refuses, so they are stored as
  // zero.
  if (!std::isfinite(value)) value = 0.0;
  const double mag = std::fabs(value);
  if (mag < 1e-10) {
    writeLine(useWin32 ? std::string("0") : std::string("0.0"));
  } else if (mag < 1e-6) {
    // Six decimals would turn 2.5e-7 into 0.000000; ten keep it as 0.0000002500.
    std::string s = fixedText(value, 10);
    if (s.size() < 12) s.insert(0, 12 - s.size(), ' ');
    writeLine(s);
  } else {
    writeLine(fixedText(value, 6));
  }
}

// The comma is the separator readPoint2 looks for: 1.5 and -2 give "1.500000,-2.000000".
void CSerialEng::writePoint2(double x, double y) { writeLine(fixedText(x, 6) + "," + fixedText(y, 6)); }

void CSerialEng::writePoint3(double x, double y, double z) {
  writeLine(fixedText(x, 6) + "," + fixedText(y, 6) + "," + fixedText(z, 6));
}

// `v` must point to at least six values.
void CSerialEng::writePose6(const double* v) {
  std::string s;
  for (int i = 0; i < 6; ++i) {
    if (i) s += ',';
    s += fixedText(v[i], 6);
  }
  writeLine(s);
}

bool CSerialEng::closeWrite() {
  if (!writer.isOpen()) return true;
  // The trailer goes out before the failure check, because writing it can fail as well.
  writeLine(kTrailer, 3);
  if (writeFailed) {
    writer.abort();
    return false;
  }
  return writer.commit();
}

// ---- reading ----

void CSerialEng::releaseContents() {
  if (file) std::fclose(file);
  file = nullptr;
  data.clear();
  data.shrink_to_fit();
  fileSize = 0;
  dataStart = 0;
  dataSize = 0;
  readPos = 0;
}

bool CSerialEng::openRead(const std::wstring& path) {
  return openRead(std::filesystem::path(platform::toUtf8(path)));
}

// The window: data[0, dataSize) holds the file's bytes from dataStart on, and readPos is the next
// unread one. A call moves the unread bytes to the front and may reallocate `data`, so pointers
// and indexes into it must be worked out again afterwards, even when it returns false.
bool CSerialEng::fill() {
  if (!file) return false;
  if (readPos > 0) {
    std::memmove(data.data(), data.data() + readPos, static_cast<size_t>(dataSize - readPos));
    dataStart += readPos;
    dataSize -= readPos;
    readPos = 0;
  }
  const long long left = fileSize - (dataStart + dataSize);
  if (left <= 0) return false;
  if (dataSize == static_cast<long long>(data.size())) {
    // A line longer than the window: the window grows, never beyond the file.
    data.resize(static_cast<size_t>(std::min(fileSize, 2 * dataSize + kReadWindow)));
  }
  const size_t want = static_cast<size_t>(std::min<long long>(left, static_cast<long long>(data.size()) - dataSize));
  const size_t got = std::fread(data.data() + dataSize, 1, want, file);
  dataSize += static_cast<long long>(got);
  if (got < want) {
    // The file ended early or could not be read: what was read is all there is.
    setError(3);
    // Shortening fileSize lets the end tests in takeLine and checkCount agree with what really
    // arrived.
    fileSize = dataStart + dataSize;
  }
  return got > 0;
}

bool CSerialEng::hasTrailer() {
  // Trailer: skip trailing bytes that are control bytes or, read as signed, negative.
  char block[4096];
  long long end = fileSize;
  long long last = -1;
  while (end > 0 && last < 0) {
    // Blocks are taken from the end backwards: 10000 bytes are read as 5904 to 10000, then 1808 to
    // 5904, then 0 to 1808, stopping at the first one that holds text.
    const long long begin = std::max(0LL, end - static_cast<long long>(sizeof block));
    const size_t n = static_cast<size_t>(end - begin);
    if (fseeko(file, static_cast<off_t>(begin), SEEK_SET) != 0 || std::fread(block, 1, n, file) != n) return false;
    for (long long i = end - 1; i >= begin; --i) {
      if (static_cast<signed char>(block[i - begin]) > 0x0D) {
        last = i;
        break;
      }
    }
    end = begin;
  }
  char tail[3];
  // `last` is the last text byte, so the trailer would fill last - 2 to last. What stands before
  // it is not looked at; closeRead compares the whole line.
  const bool found = last >= 2 && fseeko(file, static_cast<off_t>(last - 2), SEEK_SET) == 0 &&
                     std::fread(tail, 1, 3, file) == 3 && tail[0] == 'e' && tail[1] == 'o' && tail[2] == 'f';
  // Reading goes on behind the window.
  return fseeko(file, static_cast<off_t>(dataStart + dataSize), SEEK_SET) == 0 && found;
}

bool CSerialEng::openRead(const std::filesystem::path& path) {
  releaseContents();
  lineBuf.clear();
  // Only a regular file is read, and opening never waits (a FIFO would wait for a writer).
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st {};
  // The open descriptor is asked, not the path, so the answer concerns the very file that will be
  // read.
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd);
    setError(1);
    return false;
  }
  file = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
  if (!file) {
    // Until fdopen succeeds the descriptor is closed by hand; afterwards the fclose in
    // releaseContents does it.
    if (fd >= 0) ::close(fd);
    setError(1);
    return false;
  }
  const off_t size = fseeko(file, 0, SEEK_END) == 0 ? ftello(file) : -1;
  if (size < 0 || fseeko(file, 0, SEEK_SET) != 0) {
    setError(3);
    releaseContents();
    return false;
  }
  if (size == 0) {
    setError(2);
    releaseContents();
    return false;
  }
  if (size > INT_MAX) {
    setError(3);
    releaseContents();
    return false;
  }
  fileSize = size;
  data.resize(static_cast<size_t>(std::min<long long>(fileSize, kReadWindow)));
  if (!fill()) {
    setError(3);
    releaseContents();
    return false;
  }
  if (!readLine()) {
    setError(2);
    releaseContents();
    return false;
  }
  // Compared without blanks, tabs and NULs, so padding around the header does no harm.
  if (compactOf(lineBuf) != kHeader) {
    setError(5);
    releaseContents();
    return false;
  }
  // Checked before any value is read, so a file cut short is refused at opening and not halfway
  // through.
  if (!hasTrailer()) {
    setError(4);
    releaseContents();
    return false;
  }
  return true;
}

bool CSerialEng::readLine() {
  // Tells closeRead that the last line is in lineBuf and not in `scratch`.
  valueLineLast = false;
  return takeLine(lineBuf, false);
}

bool CSerialEng::takeLine(std::string& out, bool compact) {
  out.clear();
  lineHasNul = false;
  if (dataStart + readPos >= fileSize) return false;
  long long end = readPos;
  for (;;) {
    end = lineEndIn(data.data(), end, dataSize);
    if (end < dataSize) break;
    // The window ends inside the line: move it on and look further.
    const long long scanned = end - readPos;
    const bool more = fill();
    end = readPos + scanned;  // the window may have moved
    if (!more) break;
  }
  const char* first = data.data() + readPos;
  const char* last = data.data() + end;
  if (compact) {
    // Blanks, tabs and NULs dropped in one pass.
    out.resize(static_cast<size_t>(last - first));
    bool nul = false, text = false;
    const char* o = compactCopy(first, last, out.data(), nul, text);
    out.resize(static_cast<size_t>(o - out.data()));
    lineHasNul = nul;
    // Taken from the raw bytes, so a last line made of blanks still counts although its compact
    // form is empty.
    rawText = text;
  } else {
    lineHasNul = std::memchr(first, '\0', static_cast<size_t>(last - first)) != nullptr;
    if (lineHasNul) {
      for (const char* p = first; p < last; ++p) {
        if (*p != '\0') out += *p;
      }
    } else {
      out.assign(first, last);
    }
    rawText = !out.empty();
  }
  readPos = end;
  const bool ended = end < dataSize;
  if (ended) {
    ++readPos;
    // The line end may be the last byte of the window; the next bytes are fetched so that the
    // second half of a CR LF pair is seen and not read as an empty line.
    if (readPos >= dataSize) fill();
    if (readPos < dataSize && (data[static_cast<size_t>(readPos)] == '\r' || data[static_cast<size_t>(readPos)] == '\n')) ++readPos;
  }
  // A last line without a line end still counts as a line.
  return ended || rawText;
}

// Only the characters are checked, not their order: "1-2" and an empty text pass, and intOf reads
// them as 1 and 0.
bool CSerialEng::isIntText(const std::string& s, int* code) {
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || c == '-')) {
      if (code && *code == 0) *code = 3;
      return false;
    }
  }
  return true;
}

bool CSerialEng::isRealText(std::string_view s, int* code) {
  int dots = 0;
  for (char c : s) {
    if (c == '.') {
      ++dots;
    } else if (!((c >= '0' && c <= '9') || c == '-')) {
      if (code && *code == 0) *code = 3;
      return false;
    }
  }
  return dots < 2;
}

bool CSerialEng::textEquals(const char* a, const char* b) {
  // Two null pointers are equal and one alone is not; a string_view is built only when neither is
  // null.
  if (!a || !b) return a == b;
  return std::string_view(a) == std::string_view(b);
}

bool CSerialEng::nextValueLine(std::string& compact) {
  // Set before reading, since the line now goes to `scratch`, where closeRead has to look for the
  // trailer.
  valueLineLast = true;
  if (!takeLine(compact, true)) {
    setError(4);
    return false;
  }
  // A NUL would join the digits around it into another number.
  if (lineHasNul) {
    setError(3);
    return false;
  }
  return true;
}

bool CSerialEng::readInt(int& value) {
  // A reference to the member, not a copy: its memory is reused from value to value, and closeRead
  // still finds the last line in it.
  std::string& s = scratch;
  if (!nextValueLine(s)) return false;
  if (!isIntText(s, &errorCode)) return false;
  value = intOf(s);
  return true;
}

bool CSerialEng::readDouble(double& value) {
  std::string& s = scratch;
  if (!nextValueLine(s)) return false;
  if (!isRealText(s, &errorCode)) return false;
  double v = 0;
  if (!realOf(s, v)) {
    setError(3);
    return false;
  }
  value = v;
  return true;
}

bool CSerialEng::readBool(bool& value) {
  std::string& s = scratch;
  if (!nextValueLine(s)) return false;
  if (!isIntText(s, &errorCode)) return false;
  // Only "1" is true; "0", "01" and an empty line all read as false.
  value = (s == "1");
  return true;
}

bool CSerialEng::readPoint2(double& x, double& y) {
  std::string& s = scratch;
  if (!nextValueLine(s)) return false;
  auto comma = s.find(',');
  if (comma == std::string::npos) return false;
  const std::string_view f1 = std::string_view(s).substr(0, comma), f2 = std::string_view(s).substr(comma + 1);
  // A third field is refused, because its comma stays in `f2` and is no character of a number.
  if (!isRealText(f1, &errorCode) || !isRealText(f2, &errorCode)) return false;
  // Both fields are parsed before either is stored, so x and y keep their values on failure.
  double a = 0, b = 0;
  if (!realOf(f1, a) || !realOf(f2, b)) {
    setError(3);
    return false;
  }
  x = a;
  y = b;
  return true;
}

namespace {
// Lenient fields: of each comma-separated field only digits, '.' and '-' are kept.
void lenientFields(const std::string& line, double* out, int n) {
  auto keep = [](char c) { return (c >= '0' && c <= '9') || c == '.' || c == '-'; };
  std::string kept;
  size_t pos = 0;
  for (int i = 0; i < n; ++i) {
    out[i] = 0.0;
    // `pos` equal to the size is still an empty field, behind a closing comma; beyond it the line
    // is used up.
    if (pos > line.size()) continue;
    size_t end = line.find(',', pos);
    if (end == std::string::npos) end = line.size();
    std::string_view field(line.data() + pos, end - pos);
    if (!std::all_of(field.begin(), field.end(), keep)) {
      kept.clear();
      for (char c : field)
        if (keep(c)) kept += c;
      // The view now points into `kept`, which stays unchanged until the number has been read.
      field = kept;
    }
    double v = 0;
    if (!field.empty() && realOf(field, v)) out[i] = v;
    pos = end + 1;
  }
}
}  // namespace

// More tolerant than readPoint2: it fails only when there is no line or the line holds a NUL.
bool CSerialEng::readPoint3(double& x, double& y, double& z) {
  std::string& s = scratch;
  if (!nextValueLine(s)) return false;
  double v[3];
  lenientFields(s, v, 3);
  x = v[0];
  y = v[1];
  z = v[2];
  return true;
}

// `v6` must have room for six values; fields missing from the line are set to 0.
bool CSerialEng::readPose6(double* v6) {
  std::string& s = scratch;
  if (!nextValueLine(s)) return false;
  lenientFields(s, v6, 6);
  return true;
}

bool CSerialEng::readWText(std::wstring& text) {
  text.clear();
  // Read as it stands, not compacted, because blanks belong to a text.
  if (!readLine()) {
    setError(4);
    return false;
  }
  text = platform::fromUtf8(lineBuf);
  return true;
}

// Guards the lists against a count the file cannot hold: with 50 bytes left, a count of 1000 fails
// at once with 4, before any element is read.
bool CSerialEng::checkCount(long long count) {
  if (count < 0) {
    setError(3);
    return false;
  }
  // Every line takes at least one byte.
  if (count > fileSize - (dataStart + readPos)) {
    setError(4);
    return false;
  }
  return true;
}

// After a failure `values` holds the numbers read up to then, so it is complete only when the
// result is true.
bool CSerialEng::readDoubles(std::vector<double>& values, int count) {
  values.clear();
  if (!checkCount(count)) return false;
  for (int i = 0; i < count; ++i) {
    double v = 0;
    if (!readDouble(v)) return false;
    values.push_back(v);
  }
  return true;
}

bool CSerialEng::readPoint3List(std::vector<std::array<double, 3>>& points, int count) {
  points.clear();
  if (!checkCount(count)) return false;
  for (int i = 0; i < count; ++i) {
    std::array<double, 3> p{};
    if (!readPoint3(p[0], p[1], p[2])) return false;
    points.push_back(p);
  }
  return true;
}

bool CSerialEng::closeRead() {
  bool result;
  // The caller may already have read the trailer as its last line; otherwise the next line must be
  // it. valueLineLast picks the buffer, as the other one can hold an older line.
  if ((valueLineLast ? scratch : compactOf(lineBuf)) == kTrailer) {
    result = true;
  } else {
    // No further line is reported as 4, a line other than the trailer as 3.
    if (!readLine()) setError(4);
    else if (compactOf(lineBuf) != kTrailer) setError(3);
    // On this path an error noted earlier makes the result false too, even if the trailer was
    // found.
    result = errorCode == 0;
  }
  // The file is closed and the window given up whatever the result.
  releaseContents();
  lineBuf.clear();
  valueLineLast = false;
  return result;
}
