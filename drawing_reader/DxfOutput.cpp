/*
 * Builds the text of DXF groups in one growing string, a code line first and then the line of its
 * value. The calls keep no record of which of the two is due, so a caller must follow each code
 * with exactly one value, as the group helpers do.
 */
#include "drawing_reader/DxfOutput.h"

#include <charconv>
#include <cmath>

#include "drawing_reader/DxfGroupReader.h"
#include "shared/DxfErrorTexts.h"

namespace DxfParse {

namespace {
constexpr std::string_view kLineEnd = "\r\n";
}

void DxfOutput::code(int code) {
  char buf[16];
  buf[0] = ' ';
  auto r = std::to_chars(buf + 1, buf + sizeof buf, code);
  buffer_.append(buf, r.ptr);
  buffer_.append(kLineEnd);
}

void DxfOutput::text(std::string_view value) {
  if (value.size() >= DxfGroupReader::kMaxLine || value.find_first_of("\r\n") != std::string_view::npos)
    raiseDxfError(DxfErrIllegalData);
  buffer_.append(value);
  buffer_.append(kLineEnd);
}

void DxfOutput::integer(int value) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  buffer_.append(buf, r.ptr);
  buffer_.append(kLineEnd);
}

void DxfOutput::real(double value) {
  if (!std::isfinite(value)) raiseDxfError(DxfErrIllegalData);
  // The largest double has 309 digits before the point; with sign, point and six decimals that
  // makes 317 characters, so to_chars has room.
  char buf[400];
  // Six decimals would cut 0.0000012 down to 0.000001; ten keep it as 0.0000012000.
  if (value > 1e-9 && value < 0.00001) {
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 10);
    const std::size_t len = static_cast<std::size_t>(r.ptr - buf);
    if (len < 12) buffer_.append(12 - len, ' ');  // width 12, as "%12.10f"
    buffer_.append(buf, len);
  } else {
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
    buffer_.append(buf, r.ptr);
  }
  buffer_.append(kLineEnd);
}

void DxfOutput::handle(int value) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, static_cast<unsigned>(value), 16);
  for (char* p = buf; p < r.ptr; ++p)
    if (*p >= 'a' && *p <= 'f') *p = static_cast<char>(*p - 'a' + 'A');
  buffer_.append(buf, r.ptr);
  buffer_.append(kLineEnd);
}

}  // namespace DxfParse
