#pragma once
// The machining panel's controls as a plain model: every button, check box, radio button, combo
// box and label with its id, rectangle, caption key, bitmap and group, laid out top to bottom for
// the pane's layout width and the UI font height: output buttons, jog settings, jog pad, loop
// settings, run buttons; the teach group in the place of the loop settings and run buttons; the
// logo at the bottom. The window only creates what this model lists.
#include <string>
#include <vector>

struct SysParaBlock;

namespace manupanel {

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  int right() const { return x + width; }
  int bottom() const { return y + height; }
  bool operator==(const Rect&) const = default;
};

enum class Kind { Button, Check, Radio, Combo, Label, Logo, FocusSink };

// Which set a control belongs to: the normal set (loop settings and run buttons) and the teach
// set replace each other; the rest is always shown.
enum class Group { Outputs, JogSettings, JogPad, Loop, Run, Teach, Logo };

// What a control does (the panel's member it stands for).
enum class Role {
  FocusSink, Output, JogButton, Align, SubCoordDebug,
  StepCheck, StepCombo, AngleCombo, FastCheck, FastSpeedCombo, SlowSpeedCombo, AutoMode,
  OnlySelectedCheck, FootLaserJogCheck,
  LoopRoundsLabel, LoopRoundsCombo, LoopIntervalLabel, LoopIntervalCombo,
  Start, Pause, Stop, IdleRun, Frame, Sim, BreakPt, Backward, Forward,
  GoStartPt, UserAxisHome, FindHome, GoZeroMain, GoZeroSub, FindFocus,
  TeachKind, TeachSpeedLabel, TeachSpeedCombo, TeachCommand, Logo,
};

// The ten teach buttons, by their place in the group (row by row, left then right).
enum class TeachCommand {
  Line, Arc, Circle, Spline, Forward, Backward, Modify, Delete, Reset, Done, Count
};

struct Control {
  int id = 0;
  Kind kind = Kind::Button;
  Group group = Group::Outputs;
  Role role = Role::Output;
  // Output button index 0..11, jog pad index (axis x 2 + direction, 1 plus), teach motion kind
  // 0..2 or TeachCommand; -1 otherwise.
  int index = -1;
  Rect rect;
  const wchar_t* caption = L"";  // a text key
  int bitmap = 0;                // resource id of the button's picture, 0 none
  bool visible = true;           // shown at creation (the teach group and the slow speed box start hidden)
  bool enabled = true;
  bool leftText = false;         // check box text aligned left
  std::vector<const wchar_t*> items;  // combo box items (text keys, translated when added)
  int selected = -1;
};

struct Input {
  int width = 256;           // layout width of the pane
  int fontHeight = 14;       // uiFontHeight
  int comboHeight = 0;       // the toolkit's least combo box height (rows holding one grow to it)
  bool doubleCoord = false;  // SP.DoubleCoord
  bool autoHeight = false;   // AHP.Enable
  bool auxLaser = false;     // IO.EnableAuxLaser
  int wireFeedPort = 0;      // the wire feed output port (IO.EnableWireFeed)
  int cardType = 0;
  int autoModeSwitchType = 0;  // SP.AutoModeSwitchType
  int userLevel = 0;

  static Input fromBlock(const SysParaBlock& block, int width, int comboHeight = 0);
};

inline constexpr int kMargin = 4;
inline constexpr int kLogoHeight = 130;
inline constexpr int kFirstControlId = 11000;
inline constexpr int kAutoModeId = 11199;
inline constexpr int kFocusSinkId = 20101;
inline constexpr int kAlignId = 23000;
inline constexpr int kStaticId = 65535;
inline constexpr int kFirstTeachKindId = 22000;
// Option check boxes 12001..12005 and combo boxes 12101..12106, 12111.
inline constexpr int kStepCheckId = 12001, kFastCheckId = 12002, kOnlySelectedId = 12003, kFootLaserJogId = 12004,
                     kSubCoordDebugId = 12005;
inline constexpr int kStepComboId = 12101, kAngleComboId = 12102, kSlowSpeedComboId = 12103,
                     kFastSpeedComboId = 12104, kLoopRoundsComboId = 12105, kLoopIntervalComboId = 12106,
                     kTeachSpeedComboId = 12111;

struct Layout {
  std::vector<Control> controls;
  int width = 0;         // the layout width
  int normalBottom = 0;  // lowest pixel of the normal layout plus the margin
  int teachBottom = 0;   // of the teach layout
  int runRows = 0;       // 4 or 5
  int jogIdFirst = 0, jogIdEnd = 0;
  int nextControlId = kFirstControlId;

  // The first control of that id (null when none).
  const Control* find(int id) const;
  // The control of a role (and index), null when the layout has none.
  const Control* find(Role role, int index = -1) const;
};

Layout buildLayout(const Input& input);

// Where the logo goes for a client height: hidden when the panel is shorter than the layout (the
// teach layout in teach mode) plus the margin and the logo's height.
struct LogoPlace {
  bool shown = false;
  Rect rect;
};
LogoPlace placeLogo(const Layout& layout, int clientHeight, bool teachMode);

// The items of the teach power factor box ("0.1" .. "1.0").
const std::vector<const wchar_t*>& teachSpeedItems();

}  // namespace manupanel
