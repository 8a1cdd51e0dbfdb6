#pragma once
// Formatting of the groups the writer produces. Every line ends with CR LF; numbers are written
// in the C locale whatever the program's locale is.
#include <string>
#include <string_view>

namespace DxfParse {

class DxfOutput {
 public:
  // " <code>"
  void code(int code);
  // The bytes of the text. A text with a line break or of the reader's maximum line length or
  // longer cannot be read back as one value: error 6.
  void text(std::string_view value);
  void integer(int value);
  // Ten decimals for 1e-9 < value < 1e-5, six otherwise; a value that is not finite: error 6.
  void real(double value);
  // Upper-case hexadecimal without leading zeros.
  void handle(int value);
  // Template text copied as it is.
  void raw(std::string_view bytes) { buffer_.append(bytes); }

  void groupText(int c, std::string_view value) { code(c); text(value); }
  void groupInt(int c, int value) { code(c); integer(value); }
  void groupReal(int c, double value) { code(c); real(value); }
  void groupHandle(int c, int value) { code(c); handle(value); }

  std::string& buffer() { return buffer_; }

 private:
  std::string buffer_;
};

}  // namespace DxfParse
