#pragma once
// Group-by-group reading of DXF text held in memory: one group is a group-code line and a value
// line. Values stay text until a reader asks for a number.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace DxfParse {

// The library's own failure: carries one of the file error codes (shared/DxfErrorTexts.h).
// Thrown only inside the library and caught by parse and save.
class CDxfFileParseException {
 public:
  explicit CDxfFileParseException(int code) : code(code) {}
  int code;
};

[[noreturn]] void raiseDxfError(int code);

// Value type of a group, chosen by its group code.
enum DxfValueType : int {
  DxfValueNone = 0,
  DxfValueInt = 1,
  DxfValueReal = 2,
  DxfValueString = 3,
  DxfValueHandle = 4,
  DxfValueBool = 5,
  DxfValueComment = 6,
};

int dxfValueTypeOf(int code);

// Number conversions of value texts, in the C locale. Integers read like atoi (leading blanks,
// sign, digits; anything else ends the number; no digits give 0) but saturate instead of
// overflowing. Reals read the longest number at the start (none gives 0); a value that is not
// finite (nan, inf, out of range) raises error 6.
int dxfTextToInt(std::string_view text);
double dxfTextToReal(std::string_view text);

class DxfGroupReader {
 public:
  // Lines of this length or longer are refused.
  static constexpr std::size_t kMaxLine = 2048;
  // Larger files are refused with error 8.
  static constexpr long long kMaxFileSize = 0x7FFFFFFF;

  DxfGroupReader() = default;
  DxfGroupReader(DxfGroupReader&& other) noexcept;
  DxfGroupReader& operator=(DxfGroupReader&& other) noexcept;
  ~DxfGroupReader();

  // What load keeps of the file: all of it (slice works anywhere), or a window of about
  // kWindow bytes around the scan (slice must not be used).
  enum class Keep { Whole, Window };
  static constexpr std::size_t kWindow = (std::size_t{1} << 20) + 2 * kMaxLine;

  // Takes the file in. Cannot open: 2; zero length: 4; read failure: 3; larger than
  // kMaxFileSize: 8. The file is read in pieces just ahead of the scan (so the bytes are still in
  // the cache when they are scanned); it stays open until its last byte is in. With
  // Keep::Window, bytes before the current line are dropped as the scan moves on (a line longer
  // than the window widens it).
  void load(const std::filesystem::path& path, Keep keep = Keep::Whole);
  // Uses a copy of text already in memory (empty text: 4).
  void setData(std::string_view text);
  // Asked every kLinesPerStopCheck lines; once it returns true, reading raises error 10.
  static constexpr int kLinesPerStopCheck = 4096;
  void setStopCheck(bool (*stop)(void*), void* context) {
    stop_ = stop;
    stopContext_ = context;
  }

  // The next line into line(); false at the end of the data or when the line is too long.
  // A line of the data's end that has no line end sets cutLine().
  bool readLine();
  bool cutLine() const { return lineCut_; }
  // The next group; false when there is no further code line. Errors: 3 (over-long code line),
  // 5 (code line not a number, no value line).
  bool readGroup();
  // As readGroup, but at the end of the data a group 0 "ENDSEC" is made up and true returned.
  // Errors: 3 (over-long line, no value line), 5 (code line not a number).
  bool readGroupOrEnd();
  // True when the current group is the "ENDSEC" that readGroupOrEnd made up at the end.
  bool madeUpEnd() const { return madeUpEnd_; }
  // True once a group 0 "EOF" was read (blanks after the value allowed), by any read of groups.
  bool endOfFileMet() const { return endOfFileMet_; }
  // Reads the rest of the data line by line for a group 0 "EOF" (blanks around the two lines
  // allowed); true when there is one. Over-long lines are passed over, never an error.
  bool findEndOfFile();

  // Reads groups until one has `code` and `value` (true), a group 0 has the value `stop`, or the
  // data ends (both false). Starts with the group after the current one.
  bool seekGroup(int code, std::string_view value, std::string_view stop);
  // Read groups until `code` (true: value stored) or a group 0 or the end (false; a group 0 stays
  // current).
  bool findString(int code, std::string* out);
  bool findInt(int code, int* out);
  bool findDouble(int code, double* out);
  // Reads groups until a group 2 (true; its value is the section name) or a group 0 "ENDSEC" or
  // the end of the data (false).
  bool findSectionName();
  // Reads (readGroupOrEnd) until the current group has code 0.
  void skipToNextEntity();

  int code() const { return code_; }
  int valueType() const { return valueType_; }
  // The value line without leading blanks.
  std::string_view valueText() const { return value_; }
  // The value line as it stands, leading blanks included (for texts, whose blanks are content).
  std::string_view rawValueText() const { return rawValue_; }
  std::string_view line() const { return line_; }
  bool is(int code, std::string_view value) const { return code_ == code && value_ == value; }
  int intValue() const { return dxfTextToInt(value_); }
  double realValue() const { return dxfTextToReal(value_); }
  bool boolValue() const { return dxfTextToInt(value_) != 0; }

  // Set once a line was asked for and no data was left.
  bool atEnd() const { return atEnd_; }
  std::size_t position() const { return pos_; }
  std::size_t size() const { return size_; }
  std::size_t remaining() const { return size_ - pos_; }
  // Keep::Whole only.
  std::string_view slice(std::size_t from, std::size_t to) const {
    return std::string_view(data_.get() + from, to - from);
  }

 private:
  enum class LineFail { None, End, TooLong };
  bool readCodeLine();
  void takeValueLine();
  void reset(std::unique_ptr<char[]> data, std::size_t size, std::size_t capacity, std::size_t loaded);
  // Reads the file on until `upTo` bytes (at most the file) are in; a window first drops what
  // lies before the current line when the bytes would not fit.
  void fill(std::size_t upTo);
  void slide(std::size_t upTo);
  void closeFile();

  std::unique_ptr<char[]> data_;  // file bytes from base_ on (not zero-filled first)
  std::size_t base_ = 0;          // file position of data_[0]: 0 unless a window
  std::size_t capacity_ = 0;      // bytes data_ holds: the file, or the window
  bool window_ = false;
  std::size_t size_ = 0;          // bytes of the file
  std::size_t loaded_ = 0;        // bytes read in so far (file position)
  int fd_ = -1;                   // open while bytes are left to read
  std::size_t pos_ = 0;
  std::string_view line_;
  LineFail lineFail_ = LineFail::None;
  bool lineCut_ = false;          // the last line read had no line end (the data ended)
  bool madeUpEnd_ = false;        // the current group was made up at the end of the data
  bool endOfFileMet_ = false;     // a group 0 "EOF" was read
  int code_ = 0;
  int valueType_ = DxfValueNone;
  std::string_view value_;
  std::string_view rawValue_;
  std::size_t lineStart_ = 0;  // where the current line begins, blanks included
  bool atEnd_ = false;
  bool (*stop_)(void*) = nullptr;
  void* stopContext_ = nullptr;
  int linesToStopCheck_ = kLinesPerStopCheck;
};

}  // namespace DxfParse
