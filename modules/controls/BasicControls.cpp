// The basic controls module "基础控件": plain wxWidgets controls, created by the caller.
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "shared/IBasicControls.h"
#include "shared/ModuleNames.h"

namespace {

// Hands out controls in the two-step way of wxWidgets: the default constructors make objects
// without a native window, and the caller must call Create with a parent before using them. The
// int arguments are ignored, and no pointer is kept here.
class CBasicControls final : public IBasicControls {
 public:
  CBasicControls() {
    info_.id = {kModuleBasicControls, 1, 0, 0};
    // The second id repeats the first, so id must be filled before this line.
    info_.secondId = info_.id;
    info_.date = L"2026.12.14";
    info_.author = L"K7M";
    info_.description = L"Button, static text, edit box and combo box controls";
  }

  const ModuleInfo* getModuleInfo() override { return &info_; }
  bool start() override { return true; }
  void shutdown() override {}

  wxButton* newButton(int) override { return new wxButton(); }
  wxStaticText* newStatic(int) override { return new wxStaticText(); }
  wxTextCtrl* newEdit(int) override { return new wxTextCtrl(); }
  wxComboBox* newCombo(int) override { return new wxComboBox(); }

 private:
  ModuleInfo info_;
};

}  // namespace

K7M_MODULE_EXPORT IModuleProvider* newModuleProvider() {
  return new CSimpleModuleProvider({newKeptModule<CBasicControls>()});
}
