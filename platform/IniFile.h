#pragma once
// INI profile functions with the semantics of the Windows private-profile calls: section and key
// lookup ignore ASCII case, values are trimmed, a value in matching quotes loses the quotes,
// a missing file or key gives the default, and a write keeps the rest of the file (a UTF-8 byte
// order mark at its start included).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform {

// Settings files are small: a file above this size is not read (lookups give their defaults,
// IniDocument::load fails) and never rewritten.
inline constexpr std::uintmax_t kMaxIniFileSize = 4u << 20;

std::string getProfileString(const std::filesystem::path& file, std::string_view section,
                             std::string_view key, std::string_view defaultValue);
std::wstring getProfileStringW(const std::filesystem::path& file, std::wstring_view section,
                               std::wstring_view key, std::wstring_view defaultValue);

// The leading integer of the value (one sign, decimal or 0x hexadecimal), clamped to the int
// range; the default when the key is missing or a sign is not followed by a number ("--5",
// "+-5", "-"); 0 when the value does not start with a sign or a number.
int getProfileInt(const std::filesystem::path& file, std::string_view section, std::string_view key,
                  int defaultValue);

// Sets the key; creates the file, the section or the key as needed. Written atomically; a new
// file gets `newFileMode`, an existing one keeps its permissions. False, and the file left as it
// is, when it exists but cannot be read.
bool writeProfileString(const std::filesystem::path& file, std::string_view section,
                        std::string_view key, std::string_view value, unsigned newFileMode = 0644);
bool writeProfileStringW(const std::filesystem::path& file, std::wstring_view section,
                         std::wstring_view key, std::wstring_view value, unsigned newFileMode = 0644);
// Removes one key, or a whole section (true when the file does not hold it; false when the file
// cannot be read).
bool deleteProfileKey(const std::filesystem::path& file, std::string_view section, std::string_view key);
bool deleteProfileSection(const std::filesystem::path& file, std::string_view section);

// A whole INI file read once, looked up and changed in memory and written once, with the rules
// of the functions above: the first section and key of a name count, names ignore ASCII case,
// values are trimmed and unquoted, a new key goes after the last line of its section, a new
// section at the end, and every other line is kept as it was.
class IniDocument {
 public:
  // Replaces the contents by the file's. A missing file gives an empty document; false when the
  // file exists but cannot be read (the document is then empty).
  bool load(const std::filesystem::path& file);
  std::optional<std::string> get(std::string_view section, std::string_view key) const;
  std::string getString(std::string_view section, std::string_view key,
                        std::string_view defaultValue) const;
  // Sets the key, adding the section or the key as needed.
  void set(std::string_view section, std::string_view key, std::string_view value);
  // The whole text, written atomically.
  std::string text() const;
  bool save(const std::filesystem::path& file) const;

 private:
  struct Section {
    std::vector<std::string> lines;  // the header line first, when there is one
    std::unordered_map<std::string, std::size_t> keys;  // lower-case key -> first line
    std::size_t contentEnd = 0;  // one past the last line that is not blank
  };
  void addLine(Section& section, std::string line);

  std::vector<Section> sections_;  // the first holds the lines before any header
  std::unordered_map<std::string, std::size_t> sectionIndex_;  // lower-case name -> first
  std::string eol_ = "\n";
  std::string bom_;  // the byte order mark the file started with
};

}  // namespace platform
