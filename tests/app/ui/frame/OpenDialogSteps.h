#pragma once
// Steps of a UI script in the program's open dialog, shared by the frame's GUI tests.
#include <wx/textctrl.h>

#include <memory>
#include <string>

#include "app/ui/frame/QKFileDialog.h"
#include "tests/support/UiInput.h"

namespace frametest {

inline CQKFileDialog* openDialog() { return k7mtest::shownWindow<CQKFileDialog>(); }

// Once the open dialog is up and its name box has the keyboard (a click that lands while the
// window manager still moves the focus is repeated): the path typed into the box, Return, the
// dialog closed.
inline void typePathIntoOpenDialog(k7mtest::UiScript& script, k7mtest::UiInput& input, const std::string& typed) {
  const auto clickBox = [&input] {
    wxTextCtrl* box = openDialog()->nameBox();
    input.clickAt(box, wxPoint(20, box->GetClientSize().y / 2));
  };
  script
      .then("dialog shown",
            [] { return openDialog() && openDialog()->IsModal() && openDialog()->IsActive() && openDialog()->nameBox(); },
            clickBox)
      .then("name box focused",
            [clickBox, tries = std::make_shared<int>(0)] {
              if (wxWindow::FindFocus() == openDialog()->nameBox()) return true;
              if (++*tries % 50 == 0) clickBox();
              return false;
            },
            [&input, typed] {
              input.key('a', wxMOD_CONTROL);
              input.text(typed.c_str());
            })
      .then("path shown", [typed] { return openDialog()->nameBox()->GetValue().ToStdString() == typed; },
            [&input] { input.key(WXK_RETURN); })
      .then("dialog closed", [] { return openDialog() == nullptr; }, nullptr);
}

}  // namespace frametest
