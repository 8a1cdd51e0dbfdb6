// The login, password, about, prompt and keypad dialogs in real windows under Xvfb: their
// layout, what their buttons do, and a screenshot of each.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/frame.h>
#include <wx/evtloop.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/core/AppServices.h"
#include "app/core/PasswordHash.h"
#include "app/core/Prompt.h"
#include "app/core/SysParaHost.h"
#include "app/core/TextFormat.h"
#include "app/operation/ManuController.h"
#include "app/params/gui/MessageBox.h"
#include "app/ui/frame/AboutDlg.h"
#include "app/ui/frame/LoginDlg.h"
#include "app/ui/frame/NumTouchKeyboard.h"
#include "app/ui/frame/QKFileDialog.h"
#include "app/ui/frame/SysErrorPanel.h"
#include "app/ui/framecore/DocumentController.h"
#include "app/ui/framecore/Login.h"
#include "platform/IniFile.h"
#include "shared/ILanguagePack.h"
#include "tests/app/params/ParamTestSupport.h"
#include "tests/app/params/gui/ScreenshotSupport.h"
#include "tests/support/TestEnv.h"
#include "tests/support/UiInput.h"

namespace {

class Dialogs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    k7mtest::loadProgramModules();  // texts and controls of the program
    app = new k7mtest::WxTestApp();
    if (!app->ok()) return;
    wxEventLoopBase::SetActive(new wxGUIEventLoop());
    wxSetAssertHandler([](const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
      ADD_FAILURE() << file << ":" << line << " " << func << ": " << cond << " " << msg;
    });
  }
  static void TearDownTestSuite() {
    delete app;
    app = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(app && app->ok());
    std::filesystem::copy(std::filesystem::path(K7M_SOURCE_DIR) / "runtime/File/Lang", dirs.exeDir() / "File" / "Lang",
                          std::filesystem::copy_options::recursive);
    std::filesystem::copy(std::filesystem::path(K7M_SOURCE_DIR) / "runtime/File/Res", dirs.exeDir() / "File" / "Res",
                          std::filesystem::copy_options::recursive);
    if (auto* pack = findModuleAs<ILanguagePack>(kModuleLanguagePack)) pack->setLanguage(1);
    ::unsetenv("K7M_NONINTERACTIVE");
    setPromptHandler([this](const std::wstring& text, PromptButtons buttons) {
      messages.push_back(text);
      return defaultAnswer(buttons);
    });
    SysParaBlock& b = *getSysParaBlock();
    b.soft.uiFontSize = 14;
    b.soft.uiLargeFontSize = 16;
    b.soft.userLevel = 2;
    b.levelPasswords.operatorPassword = hashPassword(L"7351");
    b.levelPasswords.craftDebugPassword = hashPassword(L"8624");
    b.levelPasswords.adminPassword = hashPassword(L"5907");
    k7mtest::writeAll(dirs.exeDir() / "File" / "DefaultSettings.ini", "[Login]\nMasterPassword=vokd\n");
    programLoginGate() = LoginGate();
  }
  void TearDown() override { setPromptHandler(nullptr); }

  k7mtest::ScopedAppDirs dirs;
  std::vector<std::wstring> messages;
  static inline k7mtest::WxTestApp* app = nullptr;
};

TEST_F(Dialogs, LoginAcceptsTheLevelsPasswordOrTheMasterPassword) {
  CLoginDlg dialog(nullptr, L"Login", true);
  dialog.setLevel(7);  // shows Admin
  dialog.layout();
  ASSERT_TRUE(k7mtest::showOnScreen(&dialog));
  EXPECT_EQ(dialog.GetTitle(), "Login");
  EXPECT_EQ(dialog.levelBox()->GetSelection(), 2);
  EXPECT_EQ(dialog.levelBox()->GetCount(), 3u);
  EXPECT_TRUE(dialog.passwordBox()->HasFlag(wxTE_PASSWORD));
  ASSERT_NE(dialog.keypadButton(), nullptr);
  EXPECT_EQ(dialog.keypadButton()->GetLabel(), "...");
  // The keypad button ends at the right margin and the box 3 pixels before it.
  const wxRect button = dialog.keypadButton()->GetRect();
  EXPECT_EQ(button.GetRight() + 1, dialog.GetClientSize().x - 10);
  EXPECT_EQ(dialog.passwordBox()->GetRect().GetRight() + 1, button.x - 3);
  EXPECT_TRUE(k7mtest::saveScreenshot(&dialog, "login_dialog"));

  // Above the Operator level an empty password is no answer.
  dialog.passwordBox()->SetValue("");
  dialog.onOk();
  EXPECT_TRUE(dialog.IsShown());
  EXPECT_TRUE(messages.empty());
  // A wrong password: the message, and the box emptied.
  dialog.passwordBox()->SetValue("8624");
  dialog.onOk();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], tr(L"Msg_PasswardError_TryAgain"));
  EXPECT_TRUE(dialog.passwordBox()->IsEmpty());
  EXPECT_TRUE(dialog.IsShown());
  // The master password opens the level chosen in the list.
  dialog.levelBox()->SetSelection(1);
  dialog.passwordBox()->SetValue("vokd");
  dialog.onOk();
  EXPECT_EQ(dialog.GetReturnCode(), wxID_OK);
  EXPECT_EQ(dialog.selectedLevel, 1);
  dialog.Hide();

  // The Operator logs in with an empty password; a dialog without the flag has no keypad button.
  CLoginDlg operatorLogin(nullptr, L"Login", false);
  operatorLogin.setLevel(-2);
  operatorLogin.layout();
  EXPECT_EQ(operatorLogin.keypadButton(), nullptr);
  EXPECT_EQ(operatorLogin.levelBox()->GetSelection(), 0);
  operatorLogin.onOk();
  EXPECT_EQ(operatorLogin.GetReturnCode(), wxID_OK);
  EXPECT_EQ(operatorLogin.selectedLevel, 0);
}

TEST_F(Dialogs, PasswordChange) {
  const auto file = dirs.appData() / "K7M" / "LevelPassword.txt";
  CPwdResetDlg dialog(nullptr, L"Change password", true);
  dialog.layout();
  ASSERT_TRUE(k7mtest::showOnScreen(&dialog));
  EXPECT_EQ(dialog.levelBox()->GetSelection(), 0);  // Operator, whatever the current level
  EXPECT_TRUE(k7mtest::saveScreenshot(&dialog, "password_dialog"));
  dialog.levelBox()->SetSelection(1);
  const auto enter = [&](const char* old, const char* fresh, const char* again) {
    dialog.passwordBox(0)->SetValue(old);
    dialog.passwordBox(1)->SetValue(fresh);
    dialog.passwordBox(2)->SetValue(again);
    messages.clear();
    dialog.onOk();
    return messages.empty() ? std::wstring() : messages.back();
  };
  EXPECT_EQ(enter("vokd", "abcd", "abcd"), tr(L"Level_OldPwError"));
  EXPECT_EQ(enter("8624", "abcd", "abce"), tr(L"Level_NewPwNotEqual"));
  EXPECT_EQ(enter("8624", "ab_d", "ab_d"), tr(L"Level_NewPwFormat"));
  EXPECT_TRUE(dialog.IsShown());
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(enter("8624", "Craft9", "Craft9"), tr(L"Level_pwChangeSuccess"));
  EXPECT_EQ(dialog.GetReturnCode(), wxID_OK);
  EXPECT_TRUE(verifyPassword(getSysParaBlock()->levelPasswords.craftDebugPassword, L"Craft9"));
  EXPECT_TRUE(isPasswordHash(platform::getProfileStringW(file, L"LevelPW", L"CraftDebug", L"")));
  dialog.Hide();
}

TEST_F(Dialogs, AboutBoxButtonsFollowTheLevel) {
  getSysParaBlock()->soft.title = L"K7M Laser Welding System v1.0.3.148";
  struct Case {
    int level;
    bool switchShown, changeShown;
  };
  for (const Case& c : {Case{3, false, false}, Case{0, true, false}, Case{1, true, true}, Case{2, true, true}}) {
    getSysParaBlock()->soft.userLevel = c.level;
    CAboutDlg about(nullptr);
    EXPECT_TRUE(about.okButton()->IsShown());
    EXPECT_EQ(about.switchButton()->IsShown(), c.switchShown) << c.level;
    EXPECT_EQ(about.changePasswordButton()->IsShown(), c.changeShown) << c.level;
    // Buttons 100 x 30 in a row from the bottom right, 12 apart.
    const wxSize client = about.GetClientSize();
    EXPECT_EQ(about.okButton()->GetRect(), wxRect(client.x - 112, client.y - 42, 100, 30));
    EXPECT_EQ(about.switchButton()->GetRect().x, client.x - 224);
    if (c.level == 2) {
      EXPECT_TRUE(k7mtest::showOnScreen(&about));
      EXPECT_TRUE(k7mtest::saveScreenshot(&about, "about_box"));
    }
    // No card link: the title alone.
    EXPECT_EQ(about.titleLine()->GetLabel().ToStdWstring(), L"K7M Laser Welding System v1.0.3.148");
  }
  EXPECT_EQ(CAboutDlg::titleText(L"T", true, 305), L"T [305]");
  EXPECT_EQ(CAboutDlg::titleText(L"T", false, 305), L"T");
}

// The text the platform shows on a button (a stock button shows its stock name here, and the
// platform's own caption on the screen).
wxString shownLabel(wxWindow* button) {
  using GetLabel = const char* (*)(void*);
  const auto get = reinterpret_cast<GetLabel>(dlsym(RTLD_DEFAULT, "gtk_button_get_label"));
  const char* text = get ? get(button->GetHandle()) : nullptr;
  return text ? wxString::FromUTF8(text) : wxString();
}

// In Chinese the toolkit's own buttons (message boxes, the open dialog) show Chinese too; in
// English they are English again.
TEST_F(Dialogs, TheToolkitsButtonsSpeakTheProgramsLanguage) {
  const auto chinese = [](const wxString& label) {
    for (wxUniChar c : label)
      if (c.GetValue() >= 0x4E00 && c.GetValue() <= 0x9FFF) return true;
    return false;
  };
  // The labels of a message box's OK and Cancel, read while it is shown.
  const auto boxLabels = [](const char* screenshot) {
    std::vector<wxString> labels;
    k7mtest::ModalWatch read([&](wxDialog* dialog) {
      EXPECT_TRUE(k7mtest::waitFor("the message box on the screen", [&] { return k7mtest::shownOnScreen(dialog); }));
      for (int id : {wxID_OK, wxID_CANCEL})
        if (wxWindow* b = dialog->FindWindow(id)) labels.push_back(shownLabel(b));
      if (screenshot) {
        EXPECT_TRUE(k7mtest::saveScreenshot(dialog, screenshot));
      }
      dialog->EndModal(wxID_OK);
    });
    CMessageBox box(nullptr, wxS("K7M"), wxOK | wxCANCEL);
    box.ShowModal();
    return labels;
  };
  const auto fileDialogLabels = [] {
    CQKFileDialog dialog(nullptr, wxS("K7M"), wxS("DXF|*.dxf"), wxS("dxf"), false);
    std::vector<wxString> labels;
    for (int id : {wxID_OK, wxID_CANCEL})
      if (wxWindow* b = dialog.FindWindow(id)) labels.push_back(shownLabel(b));
    return labels;
  };
  ASSERT_TRUE(useToolkitLanguage(0)) << "the toolkit's Chinese catalogue is not installed";
  for (const auto& labels : {boxLabels("message_box_chinese"), fileDialogLabels()}) {
    ASSERT_EQ(labels.size(), 2u);
    for (const wxString& label : labels) EXPECT_TRUE(chinese(label)) << label;
  }
  ASSERT_TRUE(useToolkitLanguage(1));
  for (const auto& labels : {boxLabels(nullptr), fileDialogLabels()}) {
    ASSERT_EQ(labels.size(), 2u);
    for (const wxString& label : labels) EXPECT_FALSE(chinese(label)) << label;
  }
}

// The file dialogs' filters name their kinds in the program's language.
TEST_F(Dialogs, FileDialogFiltersSpeakTheProgramsLanguage) {
  auto* pack = findModuleAs<ILanguagePack>(kModuleLanguagePack);
  ASSERT_NE(pack, nullptr);
  using D = IDocumentUi::Dialog;
  pack->setLanguage(0);
  EXPECT_EQ(fileDialogFilter(D::Save), L"\u56fe\u5f62\u6587\u4ef6(*.jwd)|*.jwd");  // 图形文件
  EXPECT_EQ(fileDialogFilter(D::SaveAs), L"\u56fe\u5f62\u6587\u4ef6(*.jwd)|*.jwd|DXF \u6587\u4ef6(*.dxf)|*.dxf");
  EXPECT_EQ(fileDialogFilter(D::OpenTeach), L"\u793a\u6559\u6587\u4ef6(*.jtd)|*.jtd;*.JTD");  // 示教文件
  EXPECT_EQ(teachFileFilter(), L"\u793a\u6559\u6587\u4ef6(*.jtd)|*.jtd");
  for (D d : {D::Open, D::OpenDrawing, D::OpenTeach, D::Save, D::SaveAs})
    EXPECT_EQ(fileDialogFilter(d).find(L" File("), std::wstring::npos) << static_cast<int>(d);
  pack->setLanguage(1);
  EXPECT_EQ(fileDialogFilter(D::SaveAs), L"Drawing files(*.jwd)|*.jwd|DXF files(*.dxf)|*.dxf");
  EXPECT_EQ(teachFileFilter(), L"Teach files(*.jtd)|*.jtd");
}

TEST_F(Dialogs, PromptInModeTwoTakesSignedWholeNumbers) {
  // The main view's question for a graph number has its text.
  EXPECT_NE(tr(L"UI_RightBtnMenu_select_one_Hint"), L"UI_RightBtnMenu_select_one_Hint");
  CCodeInputDlg prompt(nullptr, tr(L"UI_RightBtnMenu_select_one_Hint"), 2);
  prompt.layout();
  ASSERT_TRUE(k7mtest::showOnScreen(&prompt));
  EXPECT_TRUE(k7mtest::saveScreenshot(&prompt, "prompt_dialog"));
  for (const char* bad : {"1-2", "+5", "1.5"}) {
    prompt.editBox()->SetValue(bad);
    messages.clear();
    prompt.onOk();
    EXPECT_EQ(messages.size(), 1u) << bad;
    EXPECT_TRUE(prompt.IsShown()) << bad;
    EXPECT_EQ(prompt.editBox()->GetValue(), bad);  // the text stays for correction
    EXPECT_EQ(prompt.resultText(), L"");
  }
  prompt.editBox()->SetValue("-12");
  prompt.onOk();
  EXPECT_EQ(prompt.GetReturnCode(), wxID_OK);
  EXPECT_EQ(prompt.resultText(), L"-12");
  prompt.Hide();

  CCodeInputDlg free(nullptr, L"Text", 1);
  free.layout();
  free.onOk();
  EXPECT_EQ(free.GetReturnCode(), wxID_OK);
  EXPECT_EQ(free.resultText(), L"");
}

TEST_F(Dialogs, KeypadLayoutAndKeys) {
  ParaDef row;
  row.type = kParaDouble;
  row.labelKey = L"pr_Maun_Para_EmptyMoveSpeed";
  row.minValue = 0;
  row.maxValue = 100;
  CNumTouchKeyboard keypad(nullptr, row, L"12.50");
  ASSERT_TRUE(k7mtest::showOnScreen(&keypad));
  EXPECT_EQ(keypad.GetSize(), wxSize(500, 400));
  // The item name alone, as the property lists show it ("Motion." is its group).
  EXPECT_EQ(tr(L"pr_Maun_Para_EmptyMoveSpeed"), L"Motion.Idle move speed");
  EXPECT_EQ(keypad.title()->GetLabel().ToStdWstring(), L"Idle move speed (0.00 - 100.00)");
  EXPECT_EQ(keypad.display()->GetLabel(), "12.50");
  EXPECT_EQ(CNumTouchKeyboard::keyRect(0), wxRect(3, 99, 119, 70));
  EXPECT_EQ(CNumTouchKeyboard::keyRect(15), wxRect(378, 327, 119, 70));
  EXPECT_EQ(keypad.key(3)->GetId(), 1002);
  EXPECT_EQ(keypad.key(13)->GetLabel(), "0");
  EXPECT_TRUE(k7mtest::saveScreenshot(&keypad, "keypad"));
  keypad.pressKey('7');
  EXPECT_EQ(keypad.display()->GetLabel(), "7");
  keypad.pressKey(keypad::Point);
  keypad.pressKey('5');
  keypad.pressKey(keypad::Ok);
  EXPECT_EQ(keypad.GetReturnCode(), wxID_OK);
  EXPECT_EQ(keypad.valueText(), L"7.5");
}

// OK on a value outside the row's range, or a digit that would take the value over its maximum,
// says the range over the keypad, which stays open with the value for a correction; a value
// inside is then accepted. Real clicks on the keys.
TEST_F(Dialogs, TheKeypadSaysTheRangeOfAValueItRefuses) {
  ParaDef row;
  row.type = kParaInt;
  row.labelKey = L"pr_Maun_Para_EmptyMoveSpeed";
  row.minValue = 0;
  row.maxValue = 100;
  int accepted = -1;
  std::wstring value;
  const auto keypad = [] { return k7mtest::shownWindow<CNumTouchKeyboard>(); };
  const auto box = [] { return k7mtest::shownWindow<CMessageBox>(); };
  // Shown, placed and activated by the window manager: a click before that lands elsewhere.
  const auto ready = [](wxDialog* d) { return d && d->IsModal() && d->IsShownOnScreen() && d->IsActive(); };
  const auto shows = [&](const char* text) { return keypad() && keypad()->display()->GetLabel() == text; };
  k7mtest::UiInput input;
  k7mtest::UiScript script;
  // Keys: 4 "4", 5 "5", 7 Clear, 9 "2", 11 OK, 12 "-".
  script.then("keypad", [&] { wxTheApp->CallAfter([&] { accepted = runNumKeypad(nullptr, row, L"50", value) ? 1 : 0; }); })
      .then("keypad shown", [&] { return ready(keypad()); }, [&] { input.click(keypad()->key(12)); })
      .then("- shown", [&] { return shows("-"); }, [&] { input.click(keypad()->key(5)); })
      .then("-5 shown", [&] { return shows("-5"); }, [&] { input.click(keypad()->key(11)); })
      .then("refusal shown", [&] { return ready(box()); },
            [&] {
              EXPECT_EQ(box()->GetMessage().ToStdWstring(),
                        fillTextFormat(tr(L"Msg_Keypad_OutOfRange"), {L"0", L"100"}));
              EXPECT_TRUE(k7mtest::saveScreenshot(box(), "keypad_out_of_range"));
              input.click(box()->FindWindow(wxID_OK));
            })
      .then("keypad still open", [&] { return !box() && ready(keypad()); },
            [&] {
              EXPECT_EQ(keypad()->display()->GetLabel(), "-5");
              input.click(keypad()->key(7));
            })
      .then("cleared", [&] { return shows(""); }, [&] { input.click(keypad()->key(4)); })
      .then("4 shown", [&] { return shows("4"); }, [&] { input.click(keypad()->key(9)); })
      .then("42 shown", [&] { return shows("42"); }, [&] { input.click(keypad()->key(9)); })
      // A digit that would take the value over the maximum: dropped, and the range said.
      .then("range said", [&] { return ready(box()); },
            [&] {
              EXPECT_EQ(box()->GetMessage().ToStdWstring(),
                        fillTextFormat(tr(L"Msg_Keypad_OutOfRange"), {L"0", L"100"}));
              input.click(box()->FindWindow(wxID_OK));
            })
      .then("42 kept", [&] { return !box() && ready(keypad()) && shows("42"); },
            [&] { input.click(keypad()->key(11)); })
      .then("keypad closed", [&] { return accepted != -1; }, nullptr);
  ASSERT_TRUE(script.run());
  EXPECT_EQ(accepted, 1);
  EXPECT_EQ(value, L"42");
}

// A vision failure while the job stands paused: the alarm's repair asks whether to skip the
// path in a box without a modal loop (the panel's Stop keeps working meanwhile), and Yes skips
// only while the job is still paused. Real clicks.
TEST_F(Dialogs, TheVisionFailureQuestionInAPauseIsModelessAndSkipsOnlyWhilePaused) {
  SysParaBlock& b = *getSysParaBlock();
  const int savedFail = b.vision.VisionDoWhatFindFeatureFail;
  b.vision.VisionDoWhatFindFeatureFail = 1;  // ask whether to skip the path
  setNoticeRoute([&b] { return b.work.JobState != kJobIdle; }, [](const std::wstring&, PromptButtons) {});
  const auto box = [] { return k7mtest::shownWindow<CMessageBox>(); };
  k7mtest::UiInput input;
  struct Case {
    int stateAtAnswer;  // the job's state when Yes is clicked
    int skips;
  };
  for (const Case& c : {Case{kJobPaused, 1}, Case{kJobStopWhilePaused, 0}}) {
    SCOPED_TRACE(c.stateAtAnswer);
    b.work.JobState = kJobPaused;
    auto* frame = new wxFrame(nullptr, wxID_ANY, "alarms", wxDefaultPosition, wxSize(900, 120));
    auto* panel = new CSysErrorPanel(frame, 10000);
    int skips = 0;
    panel->skipVisionPath = [&skips] { ++skips; };
    ASSERT_TRUE(k7mtest::showOnScreen(frame));
    panel->setAlarm(803, true);
    panel->refresh();
    panel->selectRow(0);
    ASSERT_TRUE(panel->repairButton()->IsShown());
    ASSERT_TRUE(k7mtest::waitFor("the alarm panel laid out with its repair button", [&] { return k7mtest::laidOut(frame); }));
    input.clickAt(panel->repairButton(), wxPoint(10, 10));
    // The click returned: no modal loop holds the program.
    ASSERT_TRUE(k7mtest::pumpUntil([&] { return box() && box()->IsShownOnScreen(); }));
    EXPECT_FALSE(box()->IsModal());
    EXPECT_EQ(box()->GetMessage().ToStdWstring(), tr(L"vhint_IsJumpOverPathAndContiue"));
    if (c.skips) {
      EXPECT_TRUE(k7mtest::saveScreenshot(box(), "vision_skip_question_in_pause"));
    }
    b.work.JobState = c.stateAtAnswer;
    ASSERT_TRUE(k7mtest::pumpUntil([&] { return box()->IsActive(); }));
    input.clickAt(box()->FindWindow(wxID_YES), wxPoint(5, 5));
    EXPECT_TRUE(k7mtest::pumpUntil([&] { return box() == nullptr; }));
    EXPECT_EQ(skips, c.skips);
    EXPECT_TRUE(k7mtest::destroyTopLevel(frame));
  }
  setNoticeRoute(nullptr, nullptr);
  b.work.JobState = kJobIdle;
  b.vision.VisionDoWhatFindFeatureFail = savedFail;
}

TEST_F(Dialogs, TheAlarmPanelOffersOnlyTheRepairsTheWindowWired) {
  struct Case {
    int code;
    std::function<void()> CSysErrorPanel::*hook;
    const wchar_t* caption;
  };
  for (const Case& c : {Case{3, &CSysErrorPanel::reconnect, L"Alarm_RepairBtn_Reconnect"},
                        Case{801, &CSysErrorPanel::systemConfig, L"Alarm_RepairBtn_Setting"},
                        Case{806, &CSysErrorPanel::findHome, L"Alarm_RepairBtn_FindHome"}}) {
    SCOPED_TRACE(c.code);
    auto* frame = new wxFrame(nullptr, wxID_ANY, "alarms", wxDefaultPosition, wxSize(900, 120));
    auto* panel = new CSysErrorPanel(frame, 10000);
    ASSERT_TRUE(k7mtest::showOnScreen(frame));
    panel->setAlarm(c.code, true);
    panel->refresh();
    // Without its action the alarm offers no button.
    panel->selectRow(0);
    EXPECT_FALSE(panel->repairButton()->IsShown());
    // Wired, the button shows and a click runs the action.
    int runs = 0;
    panel->*c.hook = [&runs] { ++runs; };
    panel->selectRow(0);
    ASSERT_TRUE(panel->repairButton()->IsShown());
    EXPECT_EQ(panel->repairButton()->GetLabel().ToStdWstring(), tr(c.caption));
    ASSERT_TRUE(k7mtest::waitFor("the alarm panel laid out with its repair button", [&] { return k7mtest::laidOut(frame); }));
    ASSERT_TRUE(k7mtest::clickAt(panel->repairButton(), wxPoint(10, 10)));
    EXPECT_TRUE(k7mtest::pumpUntil([&] { return runs == 1; }));
    EXPECT_TRUE(k7mtest::destroyTopLevel(frame));
  }
}

}  // namespace
