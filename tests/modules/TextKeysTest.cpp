// Every text key the code translates with tr(L"...") has an English text.
#include <gtest/gtest.h>

#include <regex>

#include "modules/language/LanguageTable.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;

TEST(TextKeys, EveryKeyInTheCodeHasAnEnglishText) {
  LanguageTable english;
  english.loadFolder(fs::path(K7M_SOURCE_DIR) / "runtime/File/Lang/English");
  EXPECT_TRUE(english.problems().empty());
  LanguageTable chinese;
  chinese.loadFolder(fs::path(K7M_SOURCE_DIR) / "runtime/File/Lang/Chinese");
  EXPECT_TRUE(chinese.problems().empty());

  const std::regex call(R"(\btr\(\s*L"([^"]+)\"\s*\))");
  std::vector<std::string> missing;
  int keys = 0;
  for (const char* dir : {"app", "modules", "shared", "drawing_reader", "handwheel"}) {
    const fs::path root = fs::path(K7M_SOURCE_DIR) / dir;
    if (!fs::exists(root)) continue;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      const auto ext = e.path().extension();
      if (ext != ".cpp" && ext != ".h") continue;
      const std::string text = k7mtest::readAll(e.path());
      for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it) {
        ++keys;
        const std::string key = (*it)[1];
        if (!english.find(std::wstring(key.begin(), key.end())))
          missing.push_back(key + " (" + fs::relative(e.path(), K7M_SOURCE_DIR).string() + ")");
      }
    }
  }
  EXPECT_GT(keys, 0);
  EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);
}
