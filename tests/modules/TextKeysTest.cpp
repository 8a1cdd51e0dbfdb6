// Every text key the code translates with tr(L"...") has an English text, and so has every key
// held in data: captions and options of the parameter tables, the IO slot names, the text record
// file's error keys and the unit lists.
#include <gtest/gtest.h>

#include <regex>

#include "app/core/IoNameKeys.h"
#include "app/core/ParaTables.h"
#include "app/core/SerialEng.h"
#include "modules/language/LanguageTable.h"
#include "platform/Text.h"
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

TEST(TextKeys, EveryKeyHeldInDataHasAnEnglishText) {
  LanguageTable english;
  english.loadFolder(fs::path(K7M_SOURCE_DIR) / "runtime/File/Lang/English");
  std::set<std::string> missing;
  int keys = 0;
  auto need = [&](const std::wstring& key, const std::string& where) {
    ++keys;
    if (!english.find(key)) missing.insert(platform::toUtf8(key) + " (" + where + ")");
  };
  struct Table {
    const char* name;
    const ParaDef* rows;
    int count;
  };
  const Table tables[] = {
      {"work", getWorkParaTable(), getWorkParaCount()},
      {"layer", getLayerParaTables().front(), getLayerParaCount()},
      {"hardware", getHardParaTable(), getHardParaCount()},
      {"software", getSoftParaTable(), getSoftParaCount()},
      {"graph", getGraphParaTable(), getGraphParaCount()},
      {"zoom", getGraphZoomParaTable(), getGraphZoomParaCount()},
      {"graph property", getGraphPropTable(), getGraphPropCount()},
  };
  for (const Table& t : tables) {
    for (int i = 0; i < t.count; ++i) {
      const ParaDef& row = t.rows[i];
      const std::string where = std::string(t.name) + " " + platform::toUtf8(row.key);
      need(row.labelKey, where);
      // An option list may hold empty texts to fill its count; they show nothing.
      for (int k = 0; k < row.optionCount; ++k) {
        if (row.options[k] && *row.options[k]) need(row.options[k], where + " option");
      }
    }
  }
  for (const wchar_t* key : DoNameKeys) need(key, "DO slot");
  for (const wchar_t* key : DiNameKeys) need(key, "DI slot");
  for (const wchar_t* key : AdNameKeys) need(key, "AD slot");
  for (int code = 1; code <= 5; ++code) need(CSerialEng::errorTextKey(code), "text record file error");
  for (const wchar_t* key : SpeedUnits) need(key, "speed unit");
  for (const wchar_t* key : AccUnits) need(key, "acceleration unit");
  EXPECT_GT(keys, 400);
  EXPECT_TRUE(missing.empty()) << missing.size() << " keys without English text:\n"
                               << ::testing::PrintToString(missing);
}
