/*
 * Builds the numeric keypad window from a fixed table of sixteen keys and passes each press to a
 * NumKeypadModel, which holds the text and decides what a key does. A click reaches pressKey
 * through onKey; pressKey shows the model's new text and then acts on the result: warn and stay
 * open, carry on, or close. The caller reads the value from the model after the dialog closes with
 * OK.
 */
#include "app/ui/frame/NumTouchKeyboard.h"

#include <cmath>

#include <wx/button.h>
#include <wx/display.h>
#include <wx/stattext.h>

#include "app/core/AppServices.h"
#include "app/core/Prompt.h"
#include "app/params/ParamGrid.h"
#include "app/params/gui/MessageBox.h"
#include "app/ui/frame/Controls.h"

namespace {

struct KeyDef {
  const wchar_t* caption;
  int id;
};

// The position in the table is the position on the pad, four to a row from the top left. The ids
// of the digits, minus and point are their character codes, so "7" is 55.
constexpr KeyDef kKeys[16] = {
    {L"7", 55}, {L"8", 56}, {L"9", 57}, {L"\u2190", keypad::Backspace},
    {L"4", 52}, {L"5", 53}, {L"6", 54}, {L"UI_Btn_Clear", keypad::Clear},
    {L"1", 49}, {L"2", 50}, {L"3", 51}, {L"UI_Btn_OK", keypad::Ok},
    {L"-", 45}, {L"0", 48}, {L".", 46}, {L"UI_Btn_Cancel", keypad::Cancel},
};

}  // namespace

CTouchKeyboard::CTouchKeyboard(wxWindow* parent, const ParaDef& row, const std::wstring& initialText)
    : wxDialog(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxBORDER_SIMPLE | wxSTAY_ON_TOP),
      row_(row) {
  (void)initialText;
  keypadFont_ = ui::uiFont(30, wxFONTWEIGHT_NORMAL, L"UI_Font_Yahei");
}

// The keys start below the top 24 percent, and four rows of 19 percent fill the rest. Index 7 is
// column 3, row 1: its cell runs from (375, 172) to (500, 248), and the 3 pixel margin makes the
// key 119 x 70 at (378, 175).
wxRect CNumTouchKeyboard::keyRect(int index) {
  const int c = index % 4;
  const int r = index / 4;
  const int x1 = static_cast<int>(std::floor(kWidth * c * 0.25));
  const int x2 = static_cast<int>(std::floor(kWidth * (c + 1) * 0.25));
  const int y1 = static_cast<int>(std::floor(kHeight * 0.24 + kHeight * r * 0.19));
  const int y2 = static_cast<int>(std::floor(kHeight * 0.24 + kHeight * (r + 1) * 0.19));
  return wxRect(x1 + 3, y1 + 3, x2 - x1 - 6, y2 - y1 - 6);
}

CNumTouchKeyboard::CNumTouchKeyboard(wxWindow* parent, const ParaDef& row, const std::wstring& initialText)
    : CTouchKeyboard(parent, row, initialText),
      model_(row.type, row.minValue, row.maxValue, initialText) {
  const wxSize screen = wxGetDisplaySize();
  SetSize((screen.x - kWidth) / 2, (screen.y - kHeight) / 2, kWidth, kHeight);
  SetBackgroundColour(wxColour(131, 131, 131));

  // The item name as the property lists show it ("Gas pressure", not "Manual.Gas pressure").
  const std::wstring label = (row.labelKey.empty() ? std::wstring() : captionItemName(tr(row.labelKey))) +
                             keypadRangeHint(row.type, row.minValue, row.maxValue);
  title_ = ui::makeStatic(this, wxString(label), wxRect(0, 0, kWidth, 48), wxALIGN_CENTRE_HORIZONTAL);
  title_->SetBackgroundColour(wxColour(131, 131, 131));
  title_->SetFont(keypadFont_);
  display_ = ui::makeStatic(this, wxString(model_.shownText()), wxRect(3, 48, kWidth - 7, 48),
                            wxALIGN_RIGHT | wxBORDER_SUNKEN, kDisplayId);
  display_->SetBackgroundColour(*wxWHITE);
  display_->SetFont(keypadFont_);
  for (int i = 0; i < 16; ++i) {
    wxButton* b = ui::makeButton(this, kKeys[i].id, wxString(tr(kKeys[i].caption)), keyRect(i));
    b->SetFont(keypadFont_);
    keys_.push_back(b);
  }
  // One handler serves the whole id range, so a key whose id lies outside it would do nothing.
  Bind(wxEVT_BUTTON, &CNumTouchKeyboard::onKey, this, keypad::Minus, keypad::Cancel);
  // Escape acts as a click on the Cancel key and so also passes through pressKey.
  SetEscapeId(keypad::Cancel);
}

void CNumTouchKeyboard::onKey(wxCommandEvent& event) { pressKey(event.GetId()); }

void CNumTouchKeyboard::pressKey(int id) {
  const NumKeypadModel::Result result = model_.press(id);
  display_->SetLabel(wxString(model_.shownText()));
  if (result == NumKeypadModel::Result::Refused) {
    // Over the keypad, which stays on top of every other window.
    CMessageBox box(this, wxString(model_.refusalText()), wxOK | wxICON_WARNING);
    box.ShowModal();
    return;
  }
  if (result == NumKeypadModel::Result::None) return;
  const int code = result == NumKeypadModel::Result::Ok ? wxID_OK : wxID_CANCEL;
  // EndModal is valid only while a modal loop runs; a keypad shown otherwise is just hidden, with
  // its return code set.
  if (IsModal()) EndModal(code);
  else {
    SetReturnCode(code);
    Hide();
  }
}

// The output value is written only after OK; on false it keeps what the caller had in it.
bool runNumKeypad(wxWindow* parent, const ParaDef& row, const std::wstring& initialText, std::wstring& value) {
  if (modalRefused()) return false;
  CNumTouchKeyboard keypad(parent, row, initialText);
  if (keypad.ShowModal() != wxID_OK) return false;
  value = keypad.valueText();
  return true;
}
