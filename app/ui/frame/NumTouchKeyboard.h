#pragma once
// The on-screen numeric keypad: a 500 x 400 pixel pop-up that edits the value of one parameter
// row with sixteen large keys (the rules are NumKeypadModel's). Modal: wxID_OK when OK accepted
// the value, wxID_CANCEL after Cancel.
#include <memory>
#include <string>
#include <vector>

#include <wx/dialog.h>

#include "app/ui/framecore/Keypad.h"
#include "shared/ParaDef.h"

class wxButton;
class wxStaticText;

// The base: the row, the texts, the font and the colours.
class CTouchKeyboard : public wxDialog {
 public:
  CTouchKeyboard(wxWindow* parent, const ParaDef& row, const std::wstring& initialText);

  const ParaDef& row() const { return row_; }

 protected:
  ParaDef row_;
  wxFont keypadFont_;
};

class CNumTouchKeyboard : public CTouchKeyboard {
 public:
  static constexpr int kWidth = 500;
  static constexpr int kHeight = 400;
  static constexpr int kDisplayId = 1001;

  CNumTouchKeyboard(wxWindow* parent, const ParaDef& row, const std::wstring& initialText);

  // The value: the shown text, "0" when it is empty.
  std::wstring valueText() const { return model_.valueText(); }
  const NumKeypadModel& model() const { return model_; }
  // One key as a click would press it.
  void pressKey(int id);
  wxButton* key(int index) const { return keys_[static_cast<size_t>(index)]; }
  wxStaticText* display() const { return display_; }
  wxStaticText* title() const { return title_; }
  // The rectangle of key 0..15 in the window.
  static wxRect keyRect(int index);

 private:
  void onKey(wxCommandEvent& event);

  NumKeypadModel model_;
  std::vector<wxButton*> keys_;
  wxStaticText* title_ = nullptr;
  wxStaticText* display_ = nullptr;
};

// Opens the keypad over the row with an initial text; the accepted value, or nothing on Cancel.
bool runNumKeypad(wxWindow* parent, const ParaDef& row, const std::wstring& initialText, std::wstring& value);
