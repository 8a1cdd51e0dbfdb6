// The language tables hold every text key in both languages: the keys the code translates
// (tr(L"...") and the key literals it hands on), the keys held in data (captions and options of
// the parameter tables, the IO slot names, the file error keys, the unit lists), and every key of
// either table. No table defines a key twice, and the Chinese texts of the drawing reader's codes
// are the reader's own.
#include <gtest/gtest.h>

#include <regex>

#include "app/core/IoNameKeys.h"
#include "app/core/ParaTables.h"
#include "app/core/SerialEng.h"
#include "app/import/ImportErrors.h"
#include "modules/language/LanguageTable.h"
#include "platform/Text.h"
#include "shared/DxfErrorTexts.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

struct Tables {
  LanguageTable english;
  LanguageTable chinese;
  Tables() {
    english.loadFolder(fs::path(K7M_SOURCE_DIR) / "runtime/File/Lang/English");
    chinese.loadFolder(fs::path(K7M_SOURCE_DIR) / "runtime/File/Lang/Chinese");
  }
  // The languages that lack the key ("" when both have it).
  std::string lacking(const std::wstring& key) const {
    std::string out;
    if (!english.find(key)) out += " English";
    if (!chinese.find(key)) out += " Chinese";
    return out;
  }
};

const Tables& tables() {
  static const Tables t;
  return t;
}

// The source files of the program and its modules.
std::vector<fs::path> sources() {
  std::vector<fs::path> out;
  for (const char* dir : {"app", "modules", "shared", "drawing_reader", "handwheel"}) {
    const fs::path root = fs::path(K7M_SOURCE_DIR) / dir;
    if (!fs::exists(root)) continue;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      const auto ext = e.path().extension();
      if (ext == ".cpp" || ext == ".h") out.push_back(e.path());
    }
  }
  return out;
}

TEST(TextKeys, TheTablesAreWellFormedAndDefineEachKeyOnce) {
  for (const LanguageTable* table : {&tables().english, &tables().chinese}) {
    EXPECT_TRUE(table->problems().empty()) << ::testing::PrintToString(table->problems());
    EXPECT_TRUE(table->duplicates().empty()) << ::testing::PrintToString(table->duplicates());
  }
  // A key defined twice is found (the later file wins, which hides the other text).
  LanguageTable twice;
  twice.loadText("UI_Pannel_Graph\tGraphs\n", "frame.txt");
  twice.loadText("UI_Pannel_Graph\tgraph \n", "machining.txt");
  ASSERT_EQ(twice.duplicates().size(), 1u);
  EXPECT_EQ(twice.duplicates()[0], "machining.txt:1 UI_Pannel_Graph");
}

TEST(TextKeys, BothLanguagesHoldTheSameKeys) {
  std::vector<std::string> missing;
  for (const LanguageTable* table : {&tables().english, &tables().chinese}) {
    for (const std::wstring& key : table->keys()) {
      const std::string lack = tables().lacking(key);
      if (!lack.empty()) missing.push_back(platform::toUtf8(key) + lack);
    }
  }
  std::sort(missing.begin(), missing.end());
  EXPECT_TRUE(missing.empty()) << missing.size() << " keys in one language only:\n" << ::testing::PrintToString(missing);
}

TEST(TextKeys, EveryKeyInTheCodeHasItsTexts) {
  // Calls of tr with a literal key, and key literals of the families the tables hold (the first
  // part of a key up to its '_': "Msg", "UI", "Alarm", "Hint", ...), which the code hands on.
  std::set<std::string> families;
  for (const std::wstring& key : tables().english.keys()) {
    const size_t cut = key.find(L'_');
    if (cut != std::wstring::npos && cut >= 2) families.insert(platform::toUtf8(key.substr(0, cut)));
  }
  const std::regex call(R"(\btr\(\s*L"([^"]+)\"\s*\))");
  // (A literal ending in '_' is the front part of keys the code completes.)
  const std::regex literal(R"(L"([A-Za-z][A-Za-z0-9]*)_([A-Za-z0-9_:]*[A-Za-z0-9:])\")");
  std::set<std::string> missing;
  int keys = 0;
  for (const fs::path& file : sources()) {
    const std::string text = k7mtest::readAll(file);
    const std::string where = " (" + fs::relative(file, K7M_SOURCE_DIR).string() + ")";
    for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it) {
      ++keys;
      const std::string key = (*it)[1];
      const std::string lack = tables().lacking(platform::fromUtf8(key));
      if (!lack.empty()) missing.insert(key + lack + where);
    }
    for (std::sregex_iterator it(text.begin(), text.end(), literal), end; it != end; ++it) {
      if (!families.count((*it)[1])) continue;
      ++keys;
      const std::string key = std::string((*it)[1]) + "_" + std::string((*it)[2]);
      const std::string lack = tables().lacking(platform::fromUtf8(key));
      if (!lack.empty()) missing.insert(key + lack + where);
    }
  }
  EXPECT_GT(keys, 800);
  EXPECT_TRUE(missing.empty()) << missing.size() << " keys without texts:\n" << ::testing::PrintToString(missing);
}

// Log lines follow the session's language: a log call takes a translated key or a text of its
// own, never a Chinese literal.
TEST(TextKeys, NoLogCallWritesAChineseLiteral) {
  const std::regex call(R"(\b(appLog|errorLog|cmdLog|log|appendLog|logFile)\s*\(([^;]*))");
  const auto chinese = [](const std::string& args) {
    // A literal holding an ideograph (U+4E00..U+9FFF: UTF-8 lead bytes 0xE4..0xE9) or its escape.
    bool inLiteral = false;
    for (size_t i = 0; i < args.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(args[i]);
      if (c == '"' && (i == 0 || args[i - 1] != '\\')) inLiteral = !inLiteral;
      if (!inLiteral) continue;
      if (c >= 0xE4 && c <= 0xE9) return true;
      if (c == '\\' && i + 2 < args.size() && args[i + 1] == 'u' && args[i + 2] >= '4' && args[i + 2] <= '9') return true;
    }
    return false;
  };
  std::vector<std::string> found;
  for (const fs::path& file : sources()) {
    const std::string text = k7mtest::readAll(file);
    for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it) {
      if (chinese((*it)[2])) found.push_back(fs::relative(file, K7M_SOURCE_DIR).string() + ": " + (*it)[0].str());
    }
  }
  EXPECT_TRUE(found.empty()) << ::testing::PrintToString(found);
}

TEST(TextKeys, EveryKeyHeldInDataHasItsTexts) {
  std::set<std::string> missing;
  int keys = 0;
  auto need = [&](const std::wstring& key, const std::string& where) {
    ++keys;
    const std::string lack = tables().lacking(key);
    if (!lack.empty()) missing.insert(platform::toUtf8(key) + lack + " (" + where + ")");
  };
  struct Table {
    const char* name;
    const ParaDef* rows;
    int count;
  };
  const Table paraTables[] = {
      {"work", getWorkParaTable(), getWorkParaCount()},
      {"layer", getLayerParaTables().front(), getLayerParaCount()},
      {"hardware", getHardParaTable(), getHardParaCount()},
      {"software", getSoftParaTable(), getSoftParaCount()},
      {"graph", getGraphParaTable(), getGraphParaCount()},
      {"zoom", getGraphZoomParaTable(), getGraphZoomParaCount()},
      {"graph property", getGraphPropTable(), getGraphPropCount()},
  };
  for (const Table& t : paraTables) {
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
  for (int code = 1; code <= 6; ++code) need(CSerialEng::errorTextKey(code), "text record file error");
  for (int code = 0; code < dxfErrorCount; ++code) need(dxfErrorTextKey(code), "drawing reader error");
  need(dxfErrorTextKey(DxfErrTooLarge), "drawing reader error");
  for (const wchar_t* key : SpeedUnits) need(key, "speed unit");
  for (const wchar_t* key : AccUnits) need(key, "acceleration unit");
  EXPECT_GT(keys, 400);
  EXPECT_TRUE(missing.empty()) << missing.size() << " keys without texts:\n" << ::testing::PrintToString(missing);
}

TEST(TextKeys, TheReadersCodesReadInChineseAsTheReaderWritesThem) {
  for (int code = 0; code < dxfErrorCount; ++code) {
    const std::wstring* text = tables().chinese.find(dxfErrorTextKey(code));
    ASSERT_NE(text, nullptr) << code;
    EXPECT_EQ(*text, dxfErrorTexts[code]) << code;
  }
  const std::wstring* tooLarge = tables().chinese.find(dxfErrorTextKey(DxfErrTooLarge));
  ASSERT_NE(tooLarge, nullptr);
  EXPECT_EQ(*tooLarge, getDxfErrorText(DxfErrTooLarge));
}

// Texts that show the same thing twice say it alike (the PLC editor's long text of a step and
// its tab's short one), and captions shown in Chinese are Chinese.
TEST(TextKeys, OneThingReadsAlikeAndChineseCaptionsAreChinese) {
  // The first word of the two texts, in each language.
  const std::pair<const wchar_t*, const wchar_t*> alike[] = {
      {L"slpDes_Delay_x", L"slpDes_Simple_Delay_x"},
  };
  const auto firstWord = [](const std::wstring* text) {
    return text ? text->substr(0, text->find(L' ')) : std::wstring(L"(none)");
  };
  for (const auto& [a, b] : alike) {
    for (const LanguageTable* t : {&tables().english, &tables().chinese})
      EXPECT_EQ(firstWord(t->find(a)), firstWord(t->find(b))) << platform::toUtf8(a) << " " << platform::toUtf8(b);
  }
  for (const wchar_t* key : {L"UI_Gauge_Time", L"UI_Gauge_Sum"}) {
    const std::wstring* text = tables().chinese.find(key);
    ASSERT_NE(text, nullptr) << platform::toUtf8(key);
    EXPECT_FALSE(text->empty());
    for (wchar_t c : *text) EXPECT_GE(c, 0x4E00) << platform::toUtf8(key) << ": " << platform::toUtf8(*text);
  }
}

}  // namespace
