// libFuzzer target: any bytes as an INI file. The profile functions and a whole document read
// the keys the program asks for and the names the file itself holds, and must answer alike;
// then both set one key (taken from the input) and must give the same text, from which a plain
// value reads back as it was set.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

#include "platform/IniFile.h"
#include "platform/Text.h"
#include "tests/support/FuzzSupport.h"

namespace {

namespace fs = std::filesystem;

// Sections and keys the program reads and writes.
constexpr std::pair<const char*, const char*> kKeys[] = {
    {"SoftConfig", "UserPermissionLevel"}, {"SoftConfig", "CoordDecimalNumber"}, {"SoftConfig", "ManuPannelAddWidth"},
    {"SoftConfig", "StateMask"},           {"SoftConfig", "AttrMask"},           {"SoftConfig", "IsEnableNumKeyboard"},
    {"LevelPW", "Operator"},               {"LevelPW", "System"},                {"Login", "MasterPassword"},
    {"IP", "MainCardIP"},                  {"IP", "MainCardPort"},               {"NetParam", "LaserMaxRecvTime"},
    {"ComPorts", "COM1"},                  {"Recent File List", "File1"},        {"Soft", "NormalExit"},
    {"AC", "X"},
};

fs::path gFile;

// The first section header of the text and the first key line after it (names as the reader
// takes them: trimmed), for lookups of names the file holds.
std::pair<std::string, std::string> namesIn(std::string_view text) {
  std::string section, key;
  bool inSection = false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = platform::trimView(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.front() == '[') {
      if (inSection) break;
      const std::size_t close = line.find(']');
      section = std::string(platform::trimView(line.substr(1, close == std::string_view::npos ? line.npos : close - 1)));
      inSection = true;
    } else if (inSection && !line.empty() && line.front() != ';') {
      const std::size_t eq = line.find('=');
      if (eq != std::string_view::npos) {
        key = std::string(platform::trimView(line.substr(0, eq)));
        break;
      }
    }
  }
  return {section, key};
}

// Letters, digits, '_' and '.' only, not empty.
bool plainName(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.')) return false;
  return true;
}

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gFile = k7mfuzz::scratchFile("in.ini");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!k7mfuzz::putFile(gFile, data, size)) return 0;
  platform::IniDocument doc;
  check(doc.load(gFile));

  // Every key of the program from the document; one of them, and the names the file holds,
  // from the profile functions as well.
  for (const auto& [section, key] : kKeys) doc.getString(section, key, "-");
  const auto& [fixedSection, fixedKey] = kKeys[size % std::size(kKeys)];
  const auto [ownSection, ownKey] = namesIn(text);
  check(platform::getProfileString(gFile, fixedSection, fixedKey, "-") == doc.getString(fixedSection, fixedKey, "-"));
  check(platform::getProfileString(gFile, ownSection, ownKey, "-") == doc.getString(ownSection, ownKey, "-"));
  if (ownKey.empty()) platform::getProfileInt(gFile, fixedSection, fixedKey, -7);
  else platform::getProfileInt(gFile, ownSection, ownKey, -7);

  // One change by both ways: the same text. The value is the input's last line.
  const std::size_t lastBreak = text.find_last_of('\n');
  const std::string value(lastBreak == std::string_view::npos ? std::string_view() : text.substr(lastBreak + 1));
  const std::string section = ownSection.empty() ? std::string(fixedSection) : ownSection;
  const std::string key = ownKey.empty() ? std::string(fixedKey) : ownKey;
  doc.set(section, key, value);
  if (!platform::writeProfileString(gFile, section, key, value)) return 0;
  check(readAll(gFile) == doc.text());
  // A plain name keeps a plain value (trimmed, not quoted) as it was written.
  if (plainName(section) && plainName(key) && value.find_first_of("\r\n") == std::string::npos &&
      platform::trimView(value, " \t") == value && (value.empty() || (value.front() != '"' && value.front() != '\''))) {
    check(platform::getProfileString(gFile, section, key, "-") == value);
    check(doc.get(section, key) == value);
  }
  return 0;
}
