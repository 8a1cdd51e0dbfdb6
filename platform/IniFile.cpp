#include "platform/IniFile.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/Text.h"

namespace platform {
namespace fs = std::filesystem;

namespace {

struct IniText {
  std::vector<std::string> lines;
  std::string eol = "\n";
};

bool readIni(const fs::path& file, IniText& out) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (data.size() >= 3 && data.compare(0, 3, "\xEF\xBB\xBF") == 0) data.erase(0, 3);
  if (data.find("\r\n") != std::string::npos) out.eol = "\r\n";
  size_t pos = 0;
  while (pos < data.size()) {
    size_t end = data.find('\n', pos);
    std::string line = data.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.lines.push_back(std::move(line));
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return true;
}

// The section name when the line is a section header.
std::optional<std::string_view> sectionOf(std::string_view line) {
  std::string_view t = trimView(line);
  if (t.empty() || t.front() != '[') return std::nullopt;
  auto close = t.find(']');
  if (close == std::string_view::npos) return trimView(t.substr(1));
  return trimView(t.substr(1, close - 1));
}

// Key and raw value when the line is a key line.
bool keyOf(std::string_view line, std::string_view& key, std::string_view& value) {
  std::string_view t = trimView(line);
  if (t.empty() || t.front() == ';' || t.front() == '[') return false;
  auto eq = t.find('=');
  if (eq == std::string_view::npos) return false;
  key = trimView(t.substr(0, eq));
  value = t.substr(eq + 1);
  return true;
}

std::string cleanValue(std::string_view raw) {
  std::string_view v = trimView(raw);
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    v = v.substr(1, v.size() - 2);
  return std::string(v);
}

// Index range [begin, end) of the section's lines (header excluded), or begin = npos.
struct SectionRange {
  size_t header = std::string::npos;
  size_t end = 0;
};

SectionRange findSection(const IniText& ini, std::string_view section) {
  SectionRange r;
  for (size_t i = 0; i < ini.lines.size(); ++i) {
    auto s = sectionOf(ini.lines[i]);
    if (!s) continue;
    if (r.header != std::string::npos) {
      r.end = i;
      return r;
    }
    if (equalsNoCase(*s, section)) r.header = i;
  }
  if (r.header != std::string::npos) r.end = ini.lines.size();
  return r;
}

std::optional<std::string> lookup(const fs::path& file, std::string_view section, std::string_view key) {
  IniText ini;
  if (!readIni(file, ini)) return std::nullopt;
  SectionRange r = findSection(ini, section);
  if (r.header == std::string::npos) return std::nullopt;
  for (size_t i = r.header + 1; i < r.end; ++i) {
    std::string_view k, v;
    if (keyOf(ini.lines[i], k, v) && equalsNoCase(k, key)) return cleanValue(v);
  }
  return std::nullopt;
}

bool save(const fs::path& file, const IniText& ini) {
  std::string out;
  for (const auto& line : ini.lines) {
    out += line;
    out += ini.eol;
  }
  return writeFileAtomic(file, out);
}

}  // namespace

std::string getProfileString(const fs::path& file, std::string_view section, std::string_view key,
                             std::string_view defaultValue) {
  if (auto v = lookup(file, section, key)) return *v;
  return std::string(trimView(defaultValue, " \t"));
}

std::wstring getProfileStringW(const fs::path& file, std::wstring_view section, std::wstring_view key,
                               std::wstring_view defaultValue) {
  return fromUtf8(getProfileString(file, toUtf8(section), toUtf8(key), toUtf8(defaultValue)));
}

int getProfileInt(const fs::path& file, std::string_view section, std::string_view key, int defaultValue) {
  auto v = lookup(file, section, key);
  if (!v) return defaultValue;
  std::string_view s = trimView(*v);
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  long long value = 0;
  auto res = std::from_chars(s.data(), s.data() + s.size(), value, base);
  if (res.ec == std::errc::result_out_of_range) value = negative ? -2147483648LL : 2147483647LL;
  else if (res.ec != std::errc()) return 0;
  if (negative) value = -value;
  if (value > 2147483647LL) value = 2147483647LL;
  if (value < -2147483648LL) value = -2147483648LL;
  return static_cast<int>(value);
}

bool writeProfileString(const fs::path& file, std::string_view section, std::string_view key,
                        std::string_view value) {
  IniText ini;
  readIni(file, ini);
  std::string line = std::string(key) + "=" + std::string(value);
  SectionRange r = findSection(ini, section);
  if (r.header == std::string::npos) {
    if (!ini.lines.empty() && !trimView(ini.lines.back()).empty()) ini.lines.emplace_back();
    ini.lines.push_back("[" + std::string(section) + "]");
    ini.lines.push_back(line);
    return save(file, ini);
  }
  size_t lastContent = r.header;
  for (size_t i = r.header + 1; i < r.end; ++i) {
    std::string_view k, v;
    if (keyOf(ini.lines[i], k, v) && equalsNoCase(k, key)) {
      ini.lines[i] = line;
      return save(file, ini);
    }
    if (!trimView(ini.lines[i]).empty()) lastContent = i;
  }
  ini.lines.insert(ini.lines.begin() + static_cast<std::ptrdiff_t>(lastContent + 1), line);
  return save(file, ini);
}

bool writeProfileStringW(const fs::path& file, std::wstring_view section, std::wstring_view key,
                         std::wstring_view value) {
  return writeProfileString(file, toUtf8(section), toUtf8(key), toUtf8(value));
}

bool deleteProfileKey(const fs::path& file, std::string_view section, std::string_view key) {
  IniText ini;
  if (!readIni(file, ini)) return true;
  SectionRange r = findSection(ini, section);
  if (r.header == std::string::npos) return true;
  for (size_t i = r.header + 1; i < r.end; ++i) {
    std::string_view k, v;
    if (keyOf(ini.lines[i], k, v) && equalsNoCase(k, key)) {
      ini.lines.erase(ini.lines.begin() + static_cast<std::ptrdiff_t>(i));
      return save(file, ini);
    }
  }
  return true;
}

bool deleteProfileSection(const fs::path& file, std::string_view section) {
  IniText ini;
  if (!readIni(file, ini)) return true;
  SectionRange r = findSection(ini, section);
  if (r.header == std::string::npos) return true;
  ini.lines.erase(ini.lines.begin() + static_cast<std::ptrdiff_t>(r.header),
                  ini.lines.begin() + static_cast<std::ptrdiff_t>(r.end));
  return save(file, ini);
}

}  // namespace platform
