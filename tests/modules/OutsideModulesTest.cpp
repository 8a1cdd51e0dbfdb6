// The outside modules as the program loads them: from build/bin/Module through the module host.
#include <gtest/gtest.h>

#include <cstdlib>

#include <elf.h>

#include "app/core/ModuleManager.h"
#include "shared/ILanguagePack.h"
#include "shared/IParamEngine.h"
#include "shared/ISystemLog.h"
#include "shared/ModuleNames.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

// The dynamic symbols a shared library defines (read from its ELF dynamic symbol table).
std::vector<std::string> definedDynamicSymbols(const fs::path& lib) {
  const std::string data = k7mtest::readAll(lib);
  std::vector<std::string> out;
  // An empty result makes the caller's comparison fail, so an unreadable library does not pass
  // unnoticed.
  if (data.size() < sizeof(Elf64_Ehdr)) return out;
  const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(data.data());
  if (eh->e_shoff == 0 || eh->e_shoff + eh->e_shnum * sizeof(Elf64_Shdr) > data.size()) return out;
  const auto* sh = reinterpret_cast<const Elf64_Shdr*>(data.data() + eh->e_shoff);
  for (int i = 0; i < eh->e_shnum; ++i) {
    if (sh[i].sh_type != SHT_DYNSYM) continue;
    // The sh_link field of a symbol table is the index of the section with its names, and st_name
    // is an offset into that section.
    const Elf64_Shdr& strtab = sh[sh[i].sh_link];
    const auto* syms = reinterpret_cast<const Elf64_Sym*>(data.data() + sh[i].sh_offset);
    const size_t n = sh[i].sh_size / sizeof(Elf64_Sym);
    for (size_t k = 0; k < n; ++k) {
      // Undefined entries are symbols the library imports from elsewhere, not ones it offers.
      if (syms[k].st_shndx == SHN_UNDEF || syms[k].st_name == 0) continue;
      const int bind = ELF64_ST_BIND(syms[k].st_info);
      // Weak symbols count too, since inline functions and template instances would leak out of a
      // library as weak ones.
      if (bind != STB_GLOBAL && bind != STB_WEAK) continue;
      out.emplace_back(data.data() + strtab.sh_offset + syms[k].st_name);
    }
  }
  return out;
}

class OutsideModules : public ::testing::Test {
 protected:
  void SetUp() override {
    // The program's folder: the real modules and default files, user files in a temp folder.
    ::setenv("K7M_EXE_DIR", K7M_BIN_DIR, 1);
    ::setenv("K7M_LOCAL_APPDATA", tmp_.path().c_str(), 1);
    // The host is built here and not as a plain member, so that both variables are set before any
    // module loads.
    host_ = std::make_unique<CLeanModuleManager>(fs::path(K7M_BIN_DIR) / "Module");
    ASSERT_TRUE(host_->LoadModules());
  }
  void TearDown() override {
    // The modules go first, while the variables and the temp folder they point to still exist.
    host_.reset();
    ::unsetenv("K7M_EXE_DIR");
    ::unsetenv("K7M_LOCAL_APPDATA");
  }
  k7mtest::TempDir tmp_;
  std::unique_ptr<CLeanModuleManager> host_;
};

TEST_F(OutsideModules, AllPresentAndExportOnlyTheProviderFactory) {
  for (const wchar_t* name : {kModuleLanguagePack, kModuleSystemLog, kModuleParamEngine}) {
    EXPECT_NE(host_->FindModule(name), nullptr);
  }
  int libs = 0;
  for (const auto& e : fs::directory_iterator(fs::path(K7M_BIN_DIR) / "Module")) {
    if (e.path().extension() != ".so") continue;
    ++libs;
    // The whole list is compared, so an extra export fails the test just as a missing factory
    // does.
    EXPECT_EQ(definedDynamicSymbols(e.path()), std::vector<std::string>{"newModuleProvider"}) << e.path();
  }
  // Without this count, a folder with no libraries would pass the loop unchecked.
  EXPECT_GE(libs, 3);
}

TEST_F(OutsideModules, LanguagePackTranslatesAndFallsBack) {
  auto* pack = static_cast<ILanguagePack*>(host_->FindModule(kModuleLanguagePack));
  ASSERT_NE(pack, nullptr);
  // Language 1 is English and 0 is Chinese. In both, an unknown key comes back as its own text.
  pack->setLanguage(1);
  EXPECT_EQ(pack->translate(L"FileError_Broken"), L"The file is damaged.");
  EXPECT_EQ(pack->translate(L"No_Such_Key"), L"No_Such_Key");
  pack->setLanguage(0);
  EXPECT_EQ(pack->translate(L"FileError_Broken"), L"文件已损坏。");
  EXPECT_EQ(pack->translate(L"No_Such_Key"), L"No_Such_Key");
  pack->setLanguage(1);
}

TEST_F(OutsideModules, SystemLogHonoursTheSwitch) {
  auto* log = static_cast<ISystemLog*>(host_->FindModule(kModuleSystemLog));
  ASSERT_NE(log, nullptr);
  const std::string folder = (tmp_ / "K7M/Log/").string();
  ASSERT_TRUE(log->openChannel("Info", folder, "day.log", 1));
  // The last argument is the switch: 1 writes the entry and 0 drops it, although the channel is
  // open both times.
  log->write("Info", L"shown", 1);
  log->write("Info", L"hidden", 0);
  const std::string text = k7mtest::readAll(tmp_ / "K7M/Log/day.log");
  EXPECT_NE(text.find("shown"), std::string::npos);
  EXPECT_EQ(text.find("hidden"), std::string::npos);

  // Without a viewer on the search path the log file is not shown, and that is answered.
  const char* path = std::getenv("PATH");
  // The value is copied because the pointer from getenv may no longer be valid once setenv changes
  // PATH.
  const std::string kept = path ? path : "";
  ::setenv("PATH", (tmp_ / "no-programs").c_str(), 1);
  // The log file exists by now, and PATH names a folder that was never created, so the lookup of a
  // viewer finds nothing.
  EXPECT_FALSE(log->openLogFile(folder + "day.log"));
  ::setenv("PATH", kept.c_str(), 1);
}

TEST_F(OutsideModules, ParamEngineFailsOnAMissingFile) {
  auto* engine = static_cast<IParamEngine*>(host_->FindModule(kModuleParamEngine));
  ASSERT_NE(engine, nullptr);
  // Each test has its own temp folder and nothing here writes HardPara.xml, so the load must
  // report failure.
  EXPECT_FALSE(engine->loadFile(0, (tmp_ / "HardPara.xml").wstring()));
}

}  // namespace
