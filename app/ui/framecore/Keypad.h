#pragma once
// The on-screen numeric keypad without its window: the value being typed for one parameter row,
// checked keystroke by keystroke against a pattern of the row's type and against its maximum (a
// key that would take it over is refused with the range), and against both limits when OK is
// pressed (a value outside them is refused with the range).
#include <string>

// Command ids of the sixteen keys: a character key's id is its character code.
namespace keypad {
enum : int { Minus = 45, Point = 46, Digit0 = 48, Digit9 = 57, Backspace = 1002, Clear = 1003, Ok = 1004, Cancel = 1005 };
}

// The range hint behind the row's label: " (min - max)" as whole numbers for int and pulse rows,
// with two decimals for real rows, none for other types.
std::wstring keypadRangeHint(int type, double minimum, double maximum);

class NumKeypadModel {
 public:
  // Refused: a key that would take the value over the maximum (the key is dropped), or OK on a
  // value outside the row's limits (or no number); the keypad stays open and says why
  // (refusalText).
  enum class Result { None, Ok, Cancel, Refused };

  // `type` is the row's ParaType; `initialText` the value shown at first.
  NumKeypadModel(int type, double minimum, double maximum, std::wstring initialText);

  // One key press; Ok and Cancel end the keypad.
  Result press(int id);
  // What the display shows.
  const std::wstring& shownText() const { return shown_; }
  // The value returned: the shown text, "0" when it is empty.
  std::wstring valueText() const;
  // What a refused OK tells the operator: the range the value must lie in.
  std::wstring refusalText() const;

  // The input pattern of a row type (the whole text must match).
  static const wchar_t* patternOf(int type);
  // The number a text stands for (C locale; a leading "+" allowed); false when it is none.
  static bool numberOf(const std::wstring& text, double& value);

 private:
  int type_;
  double minimum_;
  double maximum_;
  std::wstring shown_;
  bool firstKey_ = true;
};

// The prompt dialog's check: mode 1 takes any text; mode 2 an empty text or an optional leading
// "-" followed only by the digits 0 to 9.
bool codeInputAccepts(int mode, const std::wstring& text);
