// The basic controls module makes real wxWidgets controls that the caller creates as children.
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/frame.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/core/ModuleManager.h"
#include "shared/IBasicControls.h"
#include "shared/ModuleNames.h"
#include "tests/support/WxTestApp.h"

// Each control starts as an object without a window. Create then gives it its parent, id and text,
// and the checks at the end read those back.
TEST(BasicControls, ControlsAreCreatedByTheCallerAsChildren) {
  k7mtest::WxTestApp app;
  ASSERT_TRUE(app.ok());
  // The host stays in scope for the whole test because the controls interface comes from a module
  // it loaded.
  CLeanModuleManager host(std::filesystem::path(K7M_BIN_DIR) / "Module");
  ASSERT_TRUE(host.LoadModules());
  auto* controls = static_cast<IBasicControls*>(host.FindModule(kModuleBasicControls));
  ASSERT_NE(controls, nullptr);

  auto* frame = new wxFrame(nullptr, wxID_ANY, "controls");
  wxButton* button = controls->newButton(0);
  ASSERT_TRUE(button->Create(frame, 9000, "OK", wxPoint(10, 10), wxSize(80, 30)));
  wxStaticText* label = controls->newStatic(1);
  ASSERT_TRUE(label->Create(frame, wxID_STATIC, "caption"));  // the static id 65535 of dialogs
  wxTextCtrl* edit = controls->newEdit(0);
  ASSERT_TRUE(edit->Create(frame, 9001, "12.5"));
  wxComboBox* combo = controls->newCombo(0);
  wxString choices[] = {"a", "b"};
  // With wxCB_READONLY the user can only pick from the list, so the start value "a" is one of the
  // two choices.
  ASSERT_TRUE(combo->Create(frame, 9002, "a", wxDefaultPosition, wxDefaultSize, 2, choices, wxCB_READONLY));

  EXPECT_EQ(button->GetParent(), frame);
  EXPECT_EQ(button->GetId(), 9000);
  EXPECT_EQ(button->GetLabel(), "OK");
  EXPECT_EQ(label->GetLabel(), "caption");
  EXPECT_EQ(edit->GetValue(), "12.5");
  EXPECT_EQ(combo->GetCount(), 2u);
  // Destroying the frame also disposes of its child controls, so none is deleted by hand.
  frame->Destroy();
}
