#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "app/core/ModuleManager.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

// A Module folder made of copies of the test libraries under chosen file names (the host
// loads them in name order), a call log and the host's messages.
class HostFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    moduleDir_ = tmp_ / "Module";
    fs::create_directories(moduleDir_);
    logPath_ = tmp_ / "calls.log";
    ::setenv("K7M_TEST_MODULE_LOG", logPath_.c_str(), 1);
    CLeanModuleManager::setMessageSink([this](const std::wstring& m) { messages_.push_back(m); });
  }
  void TearDown() override {
    CLeanModuleManager::setMessageSink(nullptr);
    ::unsetenv("K7M_TEST_MODULE_LOG");
  }

  // A fresh folder: the loader keeps every library it has seen by path, so a path is never reused.
  void freshFolder() {
    moduleDir_ = tmp_ / ("Module" + std::to_string(++folders_));
    fs::create_directories(moduleDir_);
    fs::remove(logPath_);
    messages_.clear();
  }

  void add(const std::string& lib, const std::string& asName) {
    fs::copy_file(fs::path(K7M_TEST_MODULE_DIR) / (lib + ".so"), moduleDir_ / asName);
  }

  std::vector<std::string> calls() const {
    std::vector<std::string> out;
    std::istringstream in(k7mtest::readAll(logPath_));
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("sethost", 0) != 0) out.push_back(line);
    }
    return out;
  }

  std::vector<std::wstring> startOrder(CLeanModuleManager& host) {
    std::vector<std::wstring> names;
    for (IModule* m : *host.GetModules()) names.push_back(m ? m->getModuleInfo()->id.name : L"<null>");
    return names;
  }

  k7mtest::TempDir tmp_;
  fs::path moduleDir_, logPath_;
  std::vector<std::wstring> messages_;
  int folders_ = 0;
};

using Calls = std::vector<std::string>;

TEST_F(HostFixture, HigherVersionWinsWhateverTheOrder) {
  // 1.10.0 beats 1.2.0: versions compare field by field as numbers, not as texts.
  for (bool newerFirst : {true, false}) {
    freshFolder();
    add("tm_a1100", newerFirst ? "1.so" : "2.so");
    add("tm_a120", newerFirst ? "2.so" : "1.so");
    CLeanModuleManager host(moduleDir_);
    ASSERT_TRUE(host.LoadModules());
    IModule* a = host.FindModule(L"A");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->getModuleInfo()->id.minor, 10);
    // An older copy found later gets no call at all; a kept older one is shut down.
    EXPECT_EQ(calls(), newerFirst ? Calls({"start a1100"}) : Calls({"shutdown a120", "start a1100"}));
    host.UnloadModules();
  }
}

TEST_F(HostFixture, EqualVersionsTheLaterCopyStays) {
  add("tm_a1100", "1.so");
  add("tm_a1100b", "2.so");
  CLeanModuleManager host(moduleDir_);
  ASSERT_TRUE(host.LoadModules());
  host.UnloadModules();
  EXPECT_EQ(calls(), Calls({"shutdown a1100", "start a1100b", "shutdown a1100b"}));
}

TEST_F(HostFixture, DependencyFromALaterLibraryStartsFirstAndUnloadReverses) {
  add("tm_c", "10_c.so");  // C depends on Z, found later
  add("tm_z", "20_z.so");
  add("tm_b", "30_b.so");  // B depends on A
  add("tm_a120", "40_a.so");
  CLeanModuleManager host(moduleDir_);
  ASSERT_TRUE(host.LoadModules());
  EXPECT_EQ(startOrder(host), (std::vector<std::wstring>{L"A", L"B", L"Z", L"C"}));
  host.UnloadModules();
  EXPECT_EQ(calls(), Calls({"start a120", "start b", "start z", "start c", "shutdown c", "shutdown z", "shutdown b",
                            "shutdown a120"}));
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(host.FindModule(L"A"), nullptr);  // entries are null after the unload
}

TEST_F(HostFixture, CyclesAreReportedAndNothingStarts) {
  struct Case {
    std::vector<std::string> libs;
    std::wstring reported;
  } cases[] = {
      {{"tm_self"}, L"S"},
      {{"tm_m1", "tm_m2", "tm_a120"}, L"M1"},
  };
  for (const auto& c : cases) {
    freshFolder();
    for (const auto& lib : c.libs) add(lib, lib + ".so");
    CLeanModuleManager host(moduleDir_);
    EXPECT_FALSE(host.LoadModules());
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0], L"APP组件(" + c.reported + L")循环调用错误，无法启动！\n APP component(" + c.reported +
                                L")cycle require,failed run!");
    host.UnloadModules();
    for (const auto& call : calls()) EXPECT_EQ(call.rfind("start", 0), std::string::npos) << call;
  }
}

TEST_F(HostFixture, MissingDependencyNamesTheLastMissingOne) {
  add("tm_d", "d.so");  // depends on A, Nope, Gone: examined from the last
  add("tm_a120", "a.so");
  CLeanModuleManager host(moduleDir_);
  EXPECT_FALSE(host.LoadModules());
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], L"APP组件(Gone)缺失，无法启动！\n APP Component(Gone)lost, failed run!");
  host.UnloadModules();
  // Not started: the unload shuts down every held module in name order.
  EXPECT_EQ(calls(), Calls({"shutdown a120", "shutdown d"}));
}

TEST_F(HostFixture, JunkFilesAreSkipped) {
  k7mtest::writeAll(moduleDir_ / "junk.so", "this is not a library");
  k7mtest::writeAll(moduleDir_ / "readme.txt", "text");
  fs::create_directory(moduleDir_ / "sub.so");
  add("tm_notamodule", "plain.so");
  add("tm_z", "z.so");
  CLeanModuleManager host(moduleDir_);
  ASSERT_TRUE(host.LoadModules());
  EXPECT_EQ(startOrder(host), std::vector<std::wstring>{L"Z"});
}

TEST_F(HostFixture, FindModuleIsExact) {
  add("tm_z", "z.so");
  add("tm_a120", "a.so");
  CLeanModuleManager host(moduleDir_);
  ASSERT_TRUE(host.LoadModules());
  EXPECT_NE(host.FindModule(L"Z"), nullptr);
  EXPECT_EQ(host.FindModule(L"z"), nullptr);
  EXPECT_EQ(host.FindModule(L"Z "), nullptr);
  EXPECT_EQ(host.FindModule(L" Z"), nullptr);
  EXPECT_EQ(host.FindModule(L""), nullptr);
}

TEST_F(HostFixture, EmptyOrMissingFolderLoadsNothing) {
  CLeanModuleManager empty(moduleDir_);
  EXPECT_TRUE(empty.LoadModules());
  EXPECT_TRUE(empty.GetModules()->empty());
  CLeanModuleManager missing(tmp_ / "nowhere");
  EXPECT_TRUE(missing.LoadModules());
}

TEST_F(HostFixture, DestroyingTheHostUnloads) {
  add("tm_z", "z.so");
  {
    CLeanModuleManager host(moduleDir_);
    ASSERT_TRUE(host.LoadModules());
  }
  EXPECT_EQ(calls(), Calls({"start z", "shutdown z"}));
}

}  // namespace
