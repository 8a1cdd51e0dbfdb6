// The start-up's password prompt in a real window.
#include "app/core/gui/LoginPrompt.h"

#include <gtest/gtest.h>

#include <wx/textctrl.h>

#include "app/core/PasswordHash.h"
#include "tests/support/WxTestApp.h"

namespace {

TEST(LoginPrompt, AcceptsOnlyThePasswordOfItsLevel) {
  ::setenv("K7M_NONINTERACTIVE", "1", 1);  // the wrong-password message goes to stderr
  k7mtest::WxTestApp app;
  ASSERT_TRUE(app.ok());
  LevelPasswords passwords;
  passwords.craftDebugPassword = hashPassword(L"8624");
  passwords.adminPassword = hashPassword(L"5907");

  auto* prompt = new CLoginPrompt(nullptr, L"Login", passwords, 7);
  EXPECT_EQ(prompt->GetTitle(), "Login");
  EXPECT_EQ(prompt->level(), 2);  // brought into 0..2
  EXPECT_TRUE(prompt->passwordBox()->HasFlag(wxTE_PASSWORD));
  prompt->Show();
  k7mtest::WxTestApp::pump();

  prompt->passwordBox()->SetValue("");
  EXPECT_FALSE(prompt->tryAccept());  // an empty password is not an answer
  for (const char* wrong : {"8624", "5907 ", "vokd"}) {
    prompt->passwordBox()->SetValue(wrong);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(prompt->tryAccept()) << wrong;
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("Msg_PasswardError_TryAgain"), std::string::npos);
    EXPECT_TRUE(prompt->passwordBox()->IsEmpty()) << wrong;  // emptied for the next try
  }
  prompt->passwordBox()->SetValue("5907");
  EXPECT_TRUE(prompt->tryAccept());
  EXPECT_EQ(prompt->GetReturnCode(), wxID_OK);
  prompt->Destroy();

  auto* operatorPrompt = new CLoginPrompt(nullptr, L"Login", passwords, -3);
  EXPECT_EQ(operatorPrompt->level(), 0);
  EXPECT_TRUE(operatorPrompt->tryAccept());  // the Operator needs no password
  operatorPrompt->Destroy();
  k7mtest::WxTestApp::pump();
  ::unsetenv("K7M_NONINTERACTIVE");
}

}  // namespace
