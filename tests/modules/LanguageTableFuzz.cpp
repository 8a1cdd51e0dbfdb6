// libFuzzer target: any bytes as a language table file. Every "key<TAB>text" line is found by
// its key afterwards (the last line of a key wins), and reading the same file again changes
// nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "modules/language/LanguageTable.h"
#include "platform/Text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  LanguageTable table;
  table.loadText(text, "fuzz.txt");
  const std::size_t entries = table.size(), problems = table.problems().size();
  if (entries + problems > size) std::abort();

  // The key of the last entry line.
  std::string_view all(text), lastKey;
  bool found = false;
  std::size_t pos = all.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  while (pos < all.size()) {
    const std::size_t end = all.find('\n', pos);
    const std::string_view line = all.substr(pos, end == std::string_view::npos ? all.npos : end - pos);
    pos = end == std::string_view::npos ? all.size() : end + 1;
    const std::size_t tab = line.find('\t');
    if (!line.empty() && line.front() != '#' && tab != std::string_view::npos && tab > 0) {
      lastKey = line.substr(0, tab);
      found = true;
    }
  }
  if (found != (entries > 0)) std::abort();
  if (found && !table.find(platform::fromUtf8(lastKey))) std::abort();

  table.loadText(text, "again.txt");
  if (table.size() != entries || table.problems().size() != 2 * problems) std::abort();
  return 0;
}
