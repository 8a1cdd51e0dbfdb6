#pragma once
#include <string>

// The software version shown in the title and the start-up log.
inline constexpr const wchar_t* kSoftwareVersion = L"1.0.3.148";
inline std::wstring getSoftwareVersion() { return kSoftwareVersion; }
