#pragma once
// The language pack "语言包": translates text keys into the current language.
#include <string>

#include "shared/ModuleProtocol.h"

class ILanguagePack : public IModule {
 public:
  // Kept for the slot order of the interface; never called by the program.
  virtual void reserved() {}
  // The text of the key in the current language; the key itself when no table knows it.
  virtual std::wstring translate(const std::wstring& key) = 0;
  // 0 Simplified Chinese, 1 English.
  virtual void setLanguage(int language) = 0;
};
