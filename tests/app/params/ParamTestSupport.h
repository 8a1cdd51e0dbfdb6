#pragma once
// Shared set-up of the parameter dialog tests: the program's modules loaded once through the
// module host, a fresh live block, the parameter files and the "Error" log in a temp folder,
// English texts, and scripted answers for the dialogs' questions and file choosers.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "app/core/ModuleManager.h"
#include "app/core/ParaTables.h"
#include "app/core/SysParaHost.h"
#include "app/params/ParamDialogModel.h"
#include "platform/Text.h"
#include "shared/ILanguagePack.h"
#include "shared/ISystemLog.h"
#include "shared/ModuleNames.h"
#include "tests/support/ProgramModules.h"
#include "tests/support/TestEnv.h"

namespace k7mtest {

// Records what a dialog tells and asks; answers from a queue (an empty queue answers Cancel
// and chooses no file).
class ScriptedServices final : public ParamDialogServices {
 public:
  void inform(const std::wstring& text) override { messages.push_back(text); }
  bool confirm(const std::wstring& text, const std::wstring& okLabel,
               const std::wstring& cancelLabel) override {
    questions.push_back(text);
    buttonLabels.push_back(okLabel + L"|" + cancelLabel);
    if (answers.empty()) return false;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
  }
  std::wstring chooseXmlFile(const std::wstring& title, bool open) override {
    fileTitles.push_back(title + (open ? L" (open)" : L" (save)"));
    if (files.empty()) return {};
    std::wstring path = files.front();
    files.pop_front();
    return path;
  }

  std::vector<std::wstring> messages;
  std::vector<std::wstring> questions;
  std::vector<std::wstring> buttonLabels;
  std::vector<std::wstring> fileTitles;
  std::deque<bool> answers;
  std::deque<std::wstring> files;
};

class ParamDialogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { loadProgramModules(); }

  void SetUp() override {
    namespace fs = std::filesystem;
    fs::copy(fs::path(K7M_SOURCE_DIR) / "runtime/File/Lang", dirs_.exeDir() / "File" / "Lang",
             fs::copy_options::recursive);
    language()->setLanguage(1);
    *getSysParaBlock() = SysParaBlock();
    SoftSetting& soft = block().soft;
    fs::create_directories(dirs_.appData() / "K7M");
    soft.hardParaFile = wide(dirs_.appData() / "K7M" / "HardPara.xml");
    soft.manuParaFile = wide(dirs_.appData() / "K7M" / "ManuPara.xml");
    soft.layerParaFile = wide(dirs_.appData() / "K7M" / "LayerPara.xml");
    soft.hardParaBackupFile = wide(dirs_.exeDir() / "File" / "BkHardPara.xml");
    soft.manuParaBackupFile = wide(dirs_.exeDir() / "File" / "BkManuPara.xml");
    soft.layerParaBackupFile = wide(dirs_.exeDir() / "File" / "BkLayerPara.xml");
    systemLog()->openChannel("Error", (dirs_.appData() / "log").string() + "/", "error.log", 1);
  }

  static SysParaBlock& block() { return *getSysParaBlock(); }
  static ILanguagePack* language() { return findModuleAs<ILanguagePack>(kModuleLanguagePack); }
  static ISystemLog* systemLog() { return findModuleAs<ISystemLog>(kModuleSystemLog); }
  static std::wstring wide(const std::filesystem::path& p) { return platform::fromUtf8(p.string()); }
  static std::filesystem::path path(const std::wstring& p) { return platform::toUtf8(p); }

  std::string errorLog() const { return readAll(dirs_.appData() / "log" / "error.log"); }
  std::filesystem::path hardFile() const { return path(block().soft.hardParaFile); }
  std::filesystem::path hardBackup() const { return path(block().soft.hardParaBackupFile); }
  std::filesystem::path manuFile() const { return path(block().soft.manuParaFile); }
  std::filesystem::path manuBackup() const { return path(block().soft.manuParaBackupFile); }
  // The value text of a key in a parameter file ("" when the file or key is missing).
  static std::string fileValue(const std::filesystem::path& file, const std::string& key) {
    const std::string text = readAll(file);
    const std::string tag = "key=\"" + key + "\" value=\"";
    const size_t at = text.find(tag);
    if (at == std::string::npos) return {};
    const size_t start = at + tag.size();
    return text.substr(start, text.find('"', start) - start);
  }

  // The item of a key in a model's grid (fails the test when missing).
  static int itemOf(const ParamDialogModel& model, const std::wstring& key) {
    const int id = model.grid().itemOf(key);
    EXPECT_GE(id, 0) << platform::toUtf8(key);
    return id;
  }
  static bool shown(const ParamDialogModel& model, const std::wstring& key) {
    const int id = model.grid().itemOf(key);
    return id >= 0 && model.grid().item(id).shown;
  }
  // Edits an item as the grid would and runs the dialog's handler.
  static void editNumber(ParamDialogModel& model, const std::wstring& key, double value) {
    const int id = itemOf(model, key);
    if (id < 0) return;
    model.grid().setNumber(id, value);
    model.onPropertyChanged(id);
  }
  static void editFlag(ParamDialogModel& model, const std::wstring& key, bool value) {
    const int id = itemOf(model, key);
    if (id < 0) return;
    model.grid().setFlag(id, value);
    model.onPropertyChanged(id);
  }
  static void editText(ParamDialogModel& model, const std::wstring& key, const std::wstring& text) {
    const int id = itemOf(model, key);
    if (id < 0) return;
    model.grid().setText(id, text);
    model.onPropertyChanged(id);
  }
  static void editOption(ParamDialogModel& model, const std::wstring& key, int option) {
    const int id = itemOf(model, key);
    if (id < 0) return;
    model.grid().selectOption(id, option);
    model.onPropertyChanged(id);
  }

  ScopedAppDirs dirs_;
  ScriptedServices services_;
};

}  // namespace k7mtest
