/*
 * Reads and edits INI files as lists of lines, so that comments, blank lines and unknown entries
 * survive a change. The profile functions read the file anew on each call, find the section and
 * key by scanning, and write the whole text back through writeFileAtomic(). IniDocument uses the
 * same line parsers but keeps the lines in memory with hash maps from lower-case names to
 * positions. Its changes reach the disk only through save().
 */
#include "platform/IniFile.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/Text.h"

namespace platform {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// The lines are held without their terminators; saving puts eol after each one.
struct IniText {
  std::vector<std::string> lines;
  std::string eol = "\n";
  std::string bom;  // the UTF-8 byte order mark the file starts with, kept when it is written
};

// Writers need the difference: a missing file may be created, an unreadable one must not be
// overwritten.
enum class ReadResult { ok, missing, failed };

// A missing file reads as empty; a file above kMaxIniFileSize is not read at all.
ReadResult readIniFile(const fs::path& file, IniText& out) {
  std::error_code ec;
  const fs::file_status status = fs::status(file, ec);
  // Tested before ec, because status() may set ec for a missing file too.
  if (status.type() == fs::file_type::not_found) return ReadResult::missing;
  if (ec) return ReadResult::failed;
  // Only a regular file has a size to check up front; for other kinds the limit is applied to the
  // data read.
  if (fs::is_regular_file(status)) {
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec || size > kMaxIniFileSize) return ReadResult::failed;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) return ReadResult::failed;
  std::string data;
  try {
    // In blocks, not byte by byte. A folder opens but fails (or throws) on the first read.
    char block[8192];
    while (in.read(block, sizeof block) || in.gcount() > 0) data.append(block, static_cast<size_t>(in.gcount()));
    if (data.size() > kMaxIniFileSize) return ReadResult::failed;  // a device or pipe without end
  } catch (const std::exception&) {
    return ReadResult::failed;
  }
  if (in.bad()) return ReadResult::failed;
  if (data.compare(0, kBom.size(), kBom) == 0) {
    out.bom = kBom;
    data.erase(0, kBom.size());
  }
  // One CR LF anywhere selects CR LF for the whole file, so mixed line ends become uniform at the
  // next save.
  if (data.find("\r\n") != std::string::npos) out.eol = "\r\n";
  size_t pos = 0;
  while (pos < data.size()) {
    size_t end = data.find('\n', pos);
    std::string line = data.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.lines.push_back(std::move(line));
    // Reached only when the last line has no line end. "a\nb" and "a\nb\n" both give two lines,
    // and both are saved with a final line end.
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return ReadResult::ok;
}

bool readIni(const fs::path& file, IniText& out) { return readIniFile(file, out) == ReadResult::ok; }

// The section name when the line is a section header.
std::optional<std::string_view> sectionOf(std::string_view line) {
  std::string_view t = trimView(line);
  if (t.empty() || t.front() != '[') return std::nullopt;
  auto close = t.find(']');
  // A header without its closing bracket still counts: "[abc" names the section "abc". With the
  // bracket, text after it is ignored.
  if (close == std::string_view::npos) return trimView(t.substr(1));
  return trimView(t.substr(1, close - 1));
}

// Key and raw value when the line is a key line.
bool keyOf(std::string_view line, std::string_view& key, std::string_view& value) {
  std::string_view t = trimView(line);
  // Only ';' starts a comment, so "#a=1" is a key line with the key "#a".
  if (t.empty() || t.front() == ';' || t.front() == '[') return false;
  // The first '=' splits the line, so the value may hold more of them: "a=b=c" gives "b=c".
  auto eq = t.find('=');
  if (eq == std::string_view::npos) return false;
  key = trimView(t.substr(0, eq));
  value = t.substr(eq + 1);
  return true;
}

// Blanks are trimmed outside the quotes only, so quoting keeps them: the value "  x" in quotes
// retains its two leading blanks. A lone quote character is left as it is.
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

// The first section of that name wins, and whatever header follows ends it, even one that repeats
// the name. Without a match, header stays npos.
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

// Empty for an unreadable file, a missing section and a missing key alike, so callers fall back to
// their default. A key with nothing after '=' is found and gives an empty string, not the default.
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

bool save(const fs::path& file, const IniText& ini, unsigned newFileMode = kDefaultFileMode) {
  std::string out = ini.bom;
  for (const auto& line : ini.lines) {
    out += line;
    out += ini.eol;
  }
  return writeFileAtomic(file, out, nullptr, newFileMode);
}

}  // namespace

std::string getProfileString(const fs::path& file, std::string_view section, std::string_view key,
                             std::string_view defaultValue) {
  if (auto v = lookup(file, section, key)) return *v;
  // The default is trimmed of blanks and tabs too, but its quotes stay.
  return std::string(trimView(defaultValue, " \t"));
}

std::wstring getProfileStringW(const fs::path& file, std::wstring_view section, std::wstring_view key,
                               std::wstring_view defaultValue) {
  return fromUtf8(getProfileString(file, toUtf8(section), toUtf8(key), toUtf8(defaultValue)));
}

// Takes the sign, the base and the digits apart in turn: "-0x1F" leaves "1F" in base 16 and gives
// -31, while "12abc" stops at the letter and gives 12.
int getProfileInt(const fs::path& file, std::string_view section, std::string_view key, int defaultValue) {
  auto v = lookup(file, section, key);
  if (!v) return defaultValue;
  std::string_view s = trimView(*v);
  bool negative = false;
  const bool signed_ = !s.empty() && (s.front() == '-' || s.front() == '+');
  if (signed_) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  // from_chars() does not accept the 0x prefix, so it is removed here. A bare "0x" is too short
  // for that and reads as decimal 0.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  // The magnitude unsigned: no second sign, no overflow.
  unsigned long long magnitude = 0;
  auto res = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
  // No digit was found, as in an empty value or "0xZZ".
  if (res.ec == std::errc::invalid_argument) return signed_ ? defaultValue : 0;
  constexpr unsigned long long kMaxMagnitude = 2147483648ULL;
  // The limit is the magnitude of the smallest int, one more than the largest. So -3000000000
  // becomes -2147483648, and 3000000000 is cut to 2147483647 by the min() below.
  if (res.ec == std::errc::result_out_of_range || magnitude > kMaxMagnitude) magnitude = kMaxMagnitude;
  const long long value = negative ? -static_cast<long long>(magnitude)
                                   : std::min(static_cast<long long>(magnitude), 2147483647LL);
  return static_cast<int>(value);
}

bool writeProfileString(const fs::path& file, std::string_view section, std::string_view key,
                        std::string_view value, unsigned newFileMode) {
  IniText ini;
  // A file that exists but cannot be read is never replaced by one holding only this key.
  if (readIniFile(file, ini) == ReadResult::failed) return false;
  std::string line = std::string(key) + "=" + std::string(value);
  SectionRange r = findSection(ini, section);
  if (r.header == std::string::npos) {
    if (!ini.lines.empty() && !trimView(ini.lines.back()).empty()) ini.lines.emplace_back();
    ini.lines.push_back("[" + std::string(section) + "]");
    ini.lines.push_back(line);
    return save(file, ini, newFileMode);
  }
  // Starts at the header, so a section without entries gets the key directly below it. For "[A]",
  // "x=1", "", "[B]" the loop ends with 1 and the new line goes in at index 2, before the blank
  // line that separates the sections.
  size_t lastContent = r.header;
  for (size_t i = r.header + 1; i < r.end; ++i) {
    std::string_view k, v;
    if (keyOf(ini.lines[i], k, v) && equalsNoCase(k, key)) {
      ini.lines[i] = line;
      return save(file, ini, newFileMode);
    }
    if (!trimView(ini.lines[i]).empty()) lastContent = i;
  }
  ini.lines.insert(ini.lines.begin() + static_cast<std::ptrdiff_t>(lastContent + 1), line);
  return save(file, ini, newFileMode);
}

bool writeProfileStringW(const fs::path& file, std::wstring_view section, std::wstring_view key,
                         std::wstring_view value, unsigned newFileMode) {
  return writeProfileString(file, toUtf8(section), toUtf8(key), toUtf8(value), newFileMode);
}

bool deleteProfileKey(const fs::path& file, std::string_view section, std::string_view key) {
  IniText ini;
  const ReadResult read = readIniFile(file, ini);
  // In a missing file the key is already gone, which counts as success; only an unreadable file
  // fails.
  if (read != ReadResult::ok) return read == ReadResult::missing;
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
  const ReadResult read = readIniFile(file, ini);
  if (read != ReadResult::ok) return read == ReadResult::missing;
  SectionRange r = findSection(ini, section);
  if (r.header == std::string::npos) return true;
  // From the header up to the next header or the end of the file, so comments and blank lines in
  // the section go with it.
  ini.lines.erase(ini.lines.begin() + static_cast<std::ptrdiff_t>(r.header),
                  ini.lines.begin() + static_cast<std::ptrdiff_t>(r.end));
  return save(file, ini);
}

// ---- IniDocument ----

void IniDocument::addLine(Section& section, std::string line) {
  const std::size_t index = section.lines.size();
  std::string_view key, value;
  // try_emplace() keeps the first line of a repeated key, which is the one lookup() would find. A
  // header line is stored too but never becomes a key.
  if (keyOf(line, key, value)) section.keys.try_emplace(asciiLower(key), index);
  if (!trimView(line).empty()) section.contentEnd = index + 1;
  section.lines.push_back(std::move(line));
}

bool IniDocument::load(const fs::path& file) {
  // Section 0 is there from the start, so lines before the first header have a place and
  // sections_.back() below is valid.
  sections_.assign(1, Section{});
  sectionIndex_.clear();
  eol_ = "\n";
  bom_.clear();
  std::error_code ec;
  // Without an error code the file is merely missing and the empty document is a success.
  if (!fs::exists(file, ec)) return !ec;
  IniText ini;
  if (!readIni(file, ini)) return false;
  eol_ = ini.eol;
  bom_ = ini.bom;
  for (std::string& line : ini.lines) {
    if (auto name = sectionOf(line)) {
      // The index is taken before the section is added, so it points to the new one. A repeated
      // header gets a section of its own, which text() writes back, while lookups keep going to
      // the first.
      sectionIndex_.try_emplace(asciiLower(*name), sections_.size());
      sections_.emplace_back();
    }
    addLine(sections_.back(), std::move(line));
  }
  return true;
}

std::optional<std::string> IniDocument::get(std::string_view section, std::string_view key) const {
  auto s = sectionIndex_.find(asciiLower(section));
  if (s == sectionIndex_.end()) return std::nullopt;
  const Section& sec = sections_[s->second];
  auto k = sec.keys.find(asciiLower(key));
  if (k == sec.keys.end()) return std::nullopt;
  // The map holds only the line's position; the value is cut from the line at each lookup, so
  // set() can swap a line without updating the map.
  std::string_view name, value;
  keyOf(sec.lines[k->second], name, value);
  return cleanValue(value);
}

std::string IniDocument::getString(std::string_view section, std::string_view key,
                                   std::string_view defaultValue) const {
  if (auto v = get(section, key)) return *v;
  return std::string(trimView(defaultValue, " \t"));
}

void IniDocument::set(std::string_view section, std::string_view key, std::string_view value) {
  // A document that was never loaded has no sections yet; this adds the one for lines before any
  // header.
  if (sections_.empty()) sections_.emplace_back();
  std::string line;
  line.reserve(key.size() + value.size() + 1);
  line.append(key).append("=").append(value);
  const std::string lowerSection = asciiLower(section);
  auto s = sectionIndex_.find(lowerSection);
  if (s == sectionIndex_.end()) {
    // A blank line before the new section unless the file ends with one (or is empty).
    Section& last = sections_.back();
    if (!last.lines.empty() && !trimView(last.lines.back()).empty()) last.lines.emplace_back();
    sectionIndex_.emplace(lowerSection, sections_.size());
    sections_.emplace_back();
    addLine(sections_.back(), "[" + std::string(section) + "]");
    addLine(sections_.back(), std::move(line));
    return;
  }
  Section& sec = sections_[s->second];
  const std::string lowerKey = asciiLower(key);
  auto k = sec.keys.find(lowerKey);
  if (k != sec.keys.end()) {
    // The line keeps its place, so the key map and contentEnd remain valid.
    sec.lines[k->second] = std::move(line);
    return;
  }
  // After the last line that is not blank; only blank lines move down, so no key index changes.
  const std::size_t at = sec.contentEnd;
  sec.lines.insert(sec.lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
  sec.keys.emplace(lowerKey, at);
  sec.contentEnd = at + 1;
}

std::string IniDocument::text() const {
  // The length is added up first so that the output string is allocated once.
  std::size_t size = bom_.size();
  for (const Section& sec : sections_)
    for (const std::string& line : sec.lines) size += line.size() + eol_.size();
  std::string out = bom_;
  out.reserve(size);
  for (const Section& sec : sections_) {
    for (const std::string& line : sec.lines) {
      out += line;
      out += eol_;
    }
  }
  return out;
}

bool IniDocument::save(const fs::path& file) const { return writeFileAtomic(file, text()); }

}  // namespace platform
