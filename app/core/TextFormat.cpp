/*
 * Fills a translated format by copying its text and putting ready-made strings in place of the
 * conversions, without calling printf.
 */
#include "app/core/TextFormat.h"

#include <cwchar>

std::wstring fillTextFormat(const std::wstring& format, const std::vector<std::wstring>& args) {
  static const std::wstring flags = L"-+ #0123456789.*hlLqjzt";
  static const std::wstring conversions = L"diouxXeEfFgGaAcsSpn";
  std::wstring out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != L'%') {
      out.push_back(format[i]);
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == L'%') {
      out.push_back(L'%');
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < format.size() && flags.find(format[j]) != std::wstring::npos) ++j;
    if (j < format.size() && conversions.find(format[j]) != std::wstring::npos) {
      // The star is skipped like a flag, so "%*d" uses one argument, not two.
      if (next < args.size()) out += args[next];
      ++next;
      i = j;
    } else {
      // Since i stays here, the loop copies the characters that follow.
      out.push_back(L'%');  // not a conversion: kept as written
    }
  }
  return out;
}
