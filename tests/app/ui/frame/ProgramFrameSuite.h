#pragma once
// A suite of GUI tests in one program frame: its own program folder (at the administrator's level:
// no login), the toolkit, the program and its frame started before the suite's first test and
// stopped after its last; each test starts with no load under way, the drawing empty, questions
// answered No and the frame raised.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/core/MainApp.h"
#include "app/core/Prompt.h"
#include "app/ui/frame/MainFrame.h"
#include "tests/app/model/drawing/MainDrawing.h"
#include "tests/app/ui/frame/ProgramFrame.h"
#include "tests/support/TestEnv.h"
#include "tests/support/UiInput.h"

namespace frametest {

class ProgramFrameSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder = new k7mtest::TempDir();
    makeProgramFolder(folder->path(), 3);
    app = startToolkit();
    if (!app->ok()) return;
    program = new CMainApp();
    frame = startProgramFrame(*program);
    started = frame != nullptr;
    if (!started) return;
    ::unsetenv("K7M_NONINTERACTIVE");
  }

  static void TearDownTestSuite() {
    setPromptHandler(nullptr);
    stopProgramFrame(frame, program);
    delete program;
    delete app;
    delete folder;
  }

  void SetUp() override {
    ASSERT_TRUE(app && app->ok());
    ASSERT_TRUE(started);
    setPromptHandler([](const std::wstring&, PromptButtons) { return PromptAnswer::No; });
    frame->document().waitForLoad();
    fixtures::clearMainDrawing();
    frame->document().renewParaBlockCopy();
    frame->Raise();
    k7mtest::runPendingEvents();  // what clearing the drawing queued
  }
  void TearDown() override { setPromptHandler(nullptr); }

  static inline k7mtest::TempDir* folder = nullptr;
  static inline k7mtest::WxTestApp* app = nullptr;
  static inline CMainApp* program = nullptr;
  static inline CMainFrame* frame = nullptr;
  static inline bool started = false;
  k7mtest::UiInput input;
};

}  // namespace frametest
