#pragma once
// Translated texts used as formats: each printf-style conversion ("%s", "%d", "%ls", "%.2f", ...)
// takes the next argument as it is, "%%" gives "%". A conversion without an argument left gives
// nothing, so a translation can never make the program read arguments that are not there.
#include <string>
#include <vector>

std::wstring fillTextFormat(const std::wstring& format, const std::vector<std::wstring>& args);
