#pragma once
// Text tables of one language: every "*.txt" file of a folder, one "key<TAB>text" per line
// (UTF-8; "\n", "\t" and "\\" escapes in the text; lines starting with "#" are comments).
#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

class LanguageTable {
 public:
  // A table file above kMaxFileSize, or one that would take the folder above kMaxFolderSize, is
  // not read (its keys fall back to English or to the key) and is listed in problems().
  // (The shipped tables of a language hold about 60 kB; 4 MB of keys load in about a second.)
  static constexpr std::uintmax_t kMaxFileSize = 2u << 20;
  static constexpr std::uintmax_t kMaxFolderSize = 4u << 20;

  // Adds the entries of every table file of the folder (files in name order, later entries win).
  // Lines that are not "key<TAB>text" are collected in problems().
  void loadFolder(const std::filesystem::path& folder);
  void loadText(const std::string& text, const std::string& origin);

  const std::wstring* find(const std::wstring& key) const;
  size_t size() const { return texts_.size(); }
  const std::vector<std::string>& problems() const { return problems_; }
  // Keys defined more than once ("file:line key"; the later entry is the one kept).
  const std::vector<std::string>& duplicates() const { return duplicates_; }
  // Every key, in no particular order.
  std::vector<std::wstring> keys() const;

 private:
  std::unordered_map<std::wstring, std::wstring> texts_;
  std::vector<std::string> problems_;
  std::vector<std::string> duplicates_;
};

// Folder names of the languages, by index: 0 Simplified Chinese, 1 English.
const char* languageFolderName(int language);
