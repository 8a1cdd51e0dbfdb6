/*
 * Loads a whole file into one byte buffer and scans it forward with a single read position that
 * the scanning calls share. Mnemonics, parameter lists, labels and skips each consume bytes from
 * where the last call stopped, so the order of calls decides what is read. Running out of data
 * goes through finish(), which sets the end flag until setData clears it; only open throws.
 */
#include "app/import/PltInputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

using PltParse::CPltFileParseException;

namespace {

// Closes the descriptor on every way out of open, the throws included.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// The old data goes first, so an open that throws leaves an empty reader at its end.
void CPltInputFile::open(const std::filesystem::path& path) {
  release();
  Fd f{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};  // never waits on a FIFO
  if (f.fd < 0) throw CPltFileParseException(2);
  struct stat st {};
  if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) throw CPltFileParseException(2);
  if (st.st_size <= 0) throw CPltFileParseException(4);
  if (static_cast<unsigned long long>(st.st_size) > PltParse::kMaxPltFileBytes) throw CPltFileParseException(8);
  std::vector<char> bytes;
  try {
    bytes.resize(static_cast<std::size_t>(st.st_size));
  } catch (const std::bad_alloc&) {
    throw CPltFileParseException(8);
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(f.fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // Zero here means the file became shorter after fstat, since the loop still wants bytes.
    if (n <= 0) throw CPltFileParseException(3);
    done += static_cast<std::size_t>(n);
  }
  setData(std::move(bytes));
}

void CPltInputFile::setData(std::vector<char> bytes) {
  data_ = std::move(bytes);
  for (char& c : data_)
    if (c == '\r' || c == '\n') c = ' ';
  pos_ = 0;
  end_ = false;
}

void CPltInputFile::release() {
  // The swap gives the memory back; clear() would keep the capacity.
  std::vector<char>().swap(data_);
  pos_ = 0;
  end_ = true;
}

bool CPltInputFile::readMnemonic(char out[2]) {
  const std::size_t n = data_.size();
  while (pos_ < n) {
    const char c = data_[pos_++];
    if (c < 'A' || c > 'W') continue;
    if (pos_ >= n) break;
    const char d = data_[pos_++];
    if (d >= 'A' && d <= 'Z') {
      out[0] = c;
      out[1] = d;
      return true;
    }
  }
  return finish();
}

// "10-5 20;" gives "10,-5,20" with ";" as the terminator. When the data runs out first the result
// is false, yet buffer and length hold what was read.
bool CPltInputFile::readParameters(char* buffer, std::size_t capacity, std::size_t& length, char* terminator) {
  length = 0;
  bool inNumber = false;
  const std::size_t n = data_.size();
  while (pos_ < n) {
    const char c = data_[pos_++];
    if (isDigit(c) || c == '.') {
      // Room is kept for the separator that follows.
      if (length + 2 >= capacity) {
        if (terminator) *terminator = c;
        return true;
      }
      buffer[length++] = c;
      inNumber = true;
      continue;
    }
    if (c == ' ' || c == ',' || c == '+' || c == '-') {
      if (inNumber && length < capacity) buffer[length++] = ',';
      inNumber = false;
      if (capacity - length < 20) {
        if (terminator) *terminator = c;
        return true;
      }
      if (c == '-') buffer[length++] = '-';
      continue;
    }
    if (terminator) *terminator = c;
    return true;
  }
  return finish();
}

bool CPltInputFile::readUntil(char* buffer, std::size_t capacity, char stop, std::size_t& length) {
  length = 0;
  const std::size_t n = data_.size();
  while (pos_ < n) {
    if (length >= capacity) return true;
    const char c = data_[pos_++];
    if (c == stop) return true;
    buffer[length++] = c;
  }
  return finish();
}

// The limit is tested before each byte: with limit 3, "abc;" returns true with ";" still unread.
bool CPltInputFile::skipTo(char stop, std::size_t limit) {
  const std::size_t n = data_.size();
  std::size_t passed = 0;
  while (pos_ < n) {
    if (passed >= limit) return true;
    if (data_[pos_++] == stop) return true;
    ++passed;
  }
  return finish();
}

bool CPltInputFile::skipQuoted() {
  if (pos_ >= data_.size()) return finish();
  if (data_[pos_] != '"') return true;
  // Past the opening quote, or skipTo would stop on it at once.
  ++pos_;
  return skipTo('"');
}

bool CPltInputFile::skip(std::size_t count) {
  // Compared with the bytes left, as pos_ + count could wrap for a huge count.
  if (count > data_.size() - pos_) {
    pos_ = data_.size();
    return finish();
  }
  pos_ += count;
  return true;
}

bool CPltInputFile::skipBlanks() {
  while (pos_ < data_.size() && data_[pos_] == ' ') ++pos_;
  if (pos_ >= data_.size()) return finish();
  return true;
}
