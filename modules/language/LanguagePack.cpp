// The language pack module "语言包": tables in File/Lang/<language>/ beside the executable.
// A key the current language lacks falls back to English, then to the key itself.
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "modules/language/LanguageTable.h"
#include "platform/Paths.h"
#include "shared/ILanguagePack.h"
#include "shared/ModuleNames.h"

namespace {

// Holds the English table and the current one behind shared pointers. A language change builds new
// tables and swaps them in, so a table that translate may be reading is not edited.
class CLanguagePack final : public ILanguagePack {
 public:
  CLanguagePack() {
    info_.id = {kModuleLanguagePack, 1, 0, 0};
    info_.secondId = info_.id;
    info_.date = L"2026.12.14";
    info_.author = L"K7M";
    info_.description = L"Text tables in Simplified Chinese and English";
  }

  const ModuleInfo* getModuleInfo() override { return &info_; }
  bool start() override {
    // Until this first load both pointers are null and translate returns the key itself.
    setLanguage(1);
    return true;
  }
  void shutdown() override {}

  std::wstring translate(const std::wstring& key) override {
    // The text is copied out while the shared lock is held, since a language change can free the
    // table right afterwards.
    std::shared_lock lock(mutex_);
    if (current_) {
      if (const std::wstring* t = current_->find(key)) return *t;
    }
    if (english_) {
      if (const std::wstring* t = english_->find(key)) return *t;
    }
    return key;
  }

  void setLanguage(int language) override {
    const auto base = platform::exeDirPath() / "File" / "Lang";
    auto english = std::make_shared<LanguageTable>();
    english->loadFolder(base / languageFolderName(1));
    std::shared_ptr<LanguageTable> current = english;
    // Any index but 0 keeps English as the current language, and both pointers then share one
    // table.
    if (language == 0) {
      current = std::make_shared<LanguageTable>();
      current->loadFolder(base / languageFolderName(0));
    }
    // Taken only after the files are read, so translations are not held up by disk access.
    std::unique_lock lock(mutex_);
    english_ = std::move(english);
    current_ = std::move(current);
  }

 private:
  ModuleInfo info_;
  std::shared_mutex mutex_;
  std::shared_ptr<LanguageTable> english_;
  std::shared_ptr<LanguageTable> current_;
};

}  // namespace

K7M_MODULE_EXPORT IModuleProvider* newModuleProvider() {
  return new CSimpleModuleProvider({newKeptModule<CLanguagePack>()});
}
