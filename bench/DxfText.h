#pragma once
// DXF text built in memory for generated benchmark drawings: group codes right-aligned in three
// columns, CR LF line ends, reals with six decimals in the C locale.
#include <charconv>
#include <string>
#include <string_view>

namespace k7mbench {

class DxfText {
 public:
  void group(int code, std::string_view value) {
    num(code);
    out_ += value;
    out_ += "\r\n";
  }
  void group(int code, double value) {
    num(code);
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
    out_.append(buf, r.ptr);
    out_ += "\r\n";
  }
  void groupInt(int code, int value) {
    num(code);
    out_ += std::to_string(value);
    out_ += "\r\n";
  }
  std::string& text() { return out_; }

 private:
  void num(int code) {
    out_ += code < 10 ? "  " : code < 100 ? " " : "";
    out_ += std::to_string(code);
    out_ += "\r\n";
  }
  std::string out_;
};

}  // namespace k7mbench
