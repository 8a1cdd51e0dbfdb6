#pragma once
// A PLT (HP-GL) file held in memory and cut into command mnemonics and parameter lists. Every
// reading operation stops at the end of the data: it then sets the end flag and returns false.
#include <cstddef>
#include <filesystem>
#include <vector>

namespace PltParse {

// A failure of the PLT read, by the file error codes (2 cannot be opened, 3 cannot be read,
// 4 empty, 8 too large to hold).
class CPltFileParseException {
 public:
  explicit CPltFileParseException(int code) : code(code) {}
  int code;
};

// Files larger than this are refused as too large to hold.
inline constexpr std::size_t kMaxPltFileBytes = std::size_t{256} << 20;

}  // namespace PltParse

class CPltInputFile {
 public:
  // Reads the whole file, opened read-only (CR and LF become blanks). Throws
  // CPltFileParseException: 2 when it cannot be opened (or is no regular file), 4 when it is
  // empty, 8 when it is larger than kMaxPltFileBytes, 3 when reading fails.
  void open(const std::filesystem::path& path);
  // Sets the data directly (CR and LF become blanks).
  void setData(std::vector<char> bytes);
  // Frees the data; the end flag is set.
  void release();

  // The next mnemonic: a byte "A" to "W" followed by a byte "A" to "Z" (a pair whose second
  // byte is no letter is passed over).
  bool readMnemonic(char out[2]);
  // Digits and "." are copied; a blank or "," ends a number ("," is written after a number
  // only); "+" and "-" also end one and start the next ("-" is kept). Any other byte ends the
  // list and is consumed; it is stored in *terminator when given. With fewer than 20 bytes of
  // room left the list ends at the next separator; a number too long for the buffer ends it too.
  bool readParameters(char* buffer, std::size_t capacity, std::size_t& length, char* terminator = nullptr);
  // Bytes up to the stop byte (consumed, not stored), at most capacity of them: a full buffer
  // ends the read (true) with the stop byte not yet reached.
  bool readUntil(char* buffer, std::size_t capacity, char stop, std::size_t& length);
  // Past the next stop byte, passing over at most `limit` bytes before it (then true, with the
  // read position after those bytes).
  bool skipTo(char stop, std::size_t limit = static_cast<std::size_t>(-1));
  // A quoted text at the read position, up to its closing quote; nothing when no quote follows.
  bool skipQuoted();
  bool skip(std::size_t count);
  // Blanks at the read position.
  bool skipBlanks();

  bool atEnd() const { return end_; }
  std::size_t size() const { return data_.size(); }
  std::size_t position() const { return pos_; }

 private:
  bool finish() {
    end_ = true;
    return false;
  }

  std::vector<char> data_;
  std::size_t pos_ = 0;
  bool end_ = false;
};
