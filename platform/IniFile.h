#pragma once
// INI profile functions with the semantics of the Windows private-profile calls: section and key
// lookup ignore ASCII case, values are trimmed, a value in matching quotes loses the quotes,
// a missing file or key gives the default, and a write keeps the rest of the file.
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

std::string getProfileString(const std::filesystem::path& file, std::string_view section,
                             std::string_view key, std::string_view defaultValue);
std::wstring getProfileStringW(const std::filesystem::path& file, std::wstring_view section,
                               std::wstring_view key, std::wstring_view defaultValue);

// The leading integer of the value (sign, decimal or 0x hexadecimal); the default when the key
// is missing; 0 when the value does not start with a number.
int getProfileInt(const std::filesystem::path& file, std::string_view section, std::string_view key,
                  int defaultValue);

// Sets the key; creates the file, the section or the key as needed. Written atomically.
bool writeProfileString(const std::filesystem::path& file, std::string_view section,
                        std::string_view key, std::string_view value);
bool writeProfileStringW(const std::filesystem::path& file, std::wstring_view section,
                         std::wstring_view key, std::wstring_view value);
// Removes one key, or a whole section.
bool deleteProfileKey(const std::filesystem::path& file, std::string_view section, std::string_view key);
bool deleteProfileSection(const std::filesystem::path& file, std::string_view section);

}  // namespace platform
