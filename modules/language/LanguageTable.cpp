/*
 * Fills a text table from the .txt files of a folder and looks texts up by key. loadFolder picks
 * and reads the files within the size limits, and loadText splits each into lines, decodes them
 * and stores the entries. Rejected files and lines go to a problem list and loading carries on.
 * Further calls add to the same table, so starting over needs a fresh object.
 */
#include "modules/language/LanguageTable.h"

#include <algorithm>
#include <fstream>

#include "platform/Text.h"

namespace fs = std::filesystem;

const char* languageFolderName(int language) { return language == 0 ? "Chinese" : "English"; }

void LanguageTable::loadFolder(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  // With the error code overloads a missing folder does not throw; it yields no files and no
  // problem entry.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() == ".txt") files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  std::uintmax_t total = 0;
  for (const auto& f : files) {
    const std::string name = f.filename().string();
    std::error_code sizeEc;
    const std::uintmax_t size = fs::file_size(f, sizeEc);
    if (sizeEc) {
      problems_.push_back(name + ": cannot be read");
      continue;
    }
    // A skipped file does not count toward the total, so a smaller one later in name order may
    // still fit.
    if (size > kMaxFileSize || total + size > kMaxFolderSize) {
      problems_.push_back(name + ": not read (larger than the tables may be)");
      continue;
    }
    total += size;
    std::ifstream in(f, std::ios::binary);
    std::string text(static_cast<size_t>(size), '\0');
    if (!in.read(text.data(), static_cast<std::streamsize>(size))) {
      problems_.push_back(name + ": cannot be read");
      continue;
    }
    loadText(text, name);
  }
}

namespace {
// Each escape is consumed as a pair, so an escaped backslash followed by n stays a backslash and
// an n. An unknown escape or a trailing backslash is kept as written.
std::string unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      char n = s[i + 1];
      if (n == 'n') { out += '\n'; ++i; continue; }
      if (n == 't') { out += '\t'; ++i; continue; }
      if (n == '\\') { out += '\\'; ++i; continue; }
    }
    out += s[i];
  }
  return out;
}
}  // namespace

void LanguageTable::loadText(const std::string& text, const std::string& origin) {
  size_t pos = 0;
  int lineNo = 0;
  std::string_view all(text);
  if (all.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;
  while (pos < all.size()) {
    size_t end = all.find('\n', pos);
    std::string_view line = all.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    // A last line without a newline moves pos to the end, which stops the loop.
    pos = end == std::string_view::npos ? all.size() : end + 1;
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    auto tab = line.find('\t');
    if (tab == std::string_view::npos || tab == 0) {
      problems_.push_back(origin + ":" + std::to_string(lineNo));
      continue;
    }
    const std::wstring key = platform::fromUtf8(line.substr(0, tab));
    // Keys from files loaded earlier count too, since texts_ lives across calls.
    if (texts_.count(key)) duplicates_.push_back(origin + ":" + std::to_string(lineNo) + " " + std::string(line.substr(0, tab)));
    texts_[key] = platform::fromUtf8(unescape(line.substr(tab + 1)));
  }
}

std::vector<std::wstring> LanguageTable::keys() const {
  std::vector<std::wstring> out;
  out.reserve(texts_.size());
  for (const auto& entry : texts_) out.push_back(entry.first);
  return out;
}

// The pointer refers into the table: it must not outlive it, and loading the same key again
// changes the text behind it.
const std::wstring* LanguageTable::find(const std::wstring& key) const {
  auto it = texts_.find(key);
  return it == texts_.end() ? nullptr : &it->second;
}
