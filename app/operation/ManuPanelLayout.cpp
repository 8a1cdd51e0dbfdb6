/*
 * Turns a plain set of machine options into a list of positioned controls, without creating any
 * window. An Input, filled from the parameter block or by hand, goes to buildLayout, where one
 * Builder walks down the pane with a running y: each section appends its controls and reports how
 * much height it used. The teach section is placed over the loop and run sections, so the layout
 * carries two bottoms. placeLogo later picks one of them for the current client height. Ids
 * without a fixed constant come from one running counter, so the order of the sections also
 * decides those ids.
 */
#include "app/operation/ManuPanelLayout.h"

#include <algorithm>

#include "app/model/Geometry.h"
#include "shared/SysParaBlock.h"

namespace manupanel {

namespace {

constexpr int m = kMargin;

// Equal columns between the margins, the last one ending at the right margin.
Rect column(const Input& in, int count, int index, int y, int height) {
  // The rounded width can leave the last column a little narrower or wider. Width 256 with 5
  // columns gives 248 / 5 = 49.6, so 50: columns start at 4, 54, 104, 154 and 204, and the last is
  // 48 wide to end at 252.
  const int w = roundHalfAway(static_cast<double>(in.width - 2 * m) / count);
  const int x = m + index * w;
  const int right = index == count - 1 ? in.width - m : x + w;
  return {x, y, right - x, height};
}

class Builder {
 public:
  // Holds the Input by reference, so it must outlive the builder. The font height is raised to at
  // least 1 because heights here are multiples of it and would collapse at zero or below.
  explicit Builder(const Input& in) : in_(in), s_(std::max(1, in.fontHeight)) {}

  Layout build() {
    out_.width = in_.width;
    int y = m;
    // The focus sink: never shown, it takes the keyboard.
    Control sink;
    // Filled in by hand instead of through add(), so it takes no number from the id counter.
    sink.id = kFocusSinkId;
    sink.kind = Kind::FocusSink;
    sink.role = Role::FocusSink;
    sink.rect = {0, 0, 100, 30};
    sink.visible = false;
    out_.controls.push_back(sink);

    // Section methods return a height, not a position. With width 256, font height 14, no combo
    // minimum and no options, outputs start at 4, jog settings at 52, the jog pad at 127 and the
    // loop group at 276.
    y += outputButtons(y) + m;
    y += jogSettings(y) + m;
    y += jogPad(y) + 2 * m;
    // Remembered before the loop group moves y on, because the teach group starts at this same
    // height.
    const int loopTop = y;
    y += loopGroup(y) + m;
    y += runButtons(y);
    out_.normalBottom = y + m;
    // teachGroup returns an absolute bottom, so y is not added here. In the example above the
    // normal bottom is 498 and the teach bottom 546.
    out_.teachBottom = teachGroup(loopTop) + m;

    Control logo;
    logo.id = kStaticId;
    logo.kind = Kind::Logo;
    logo.group = Group::Logo;
    logo.role = Role::Logo;
    // A placeholder size; the real rectangle depends on the client height and comes from
    // placeLogo.
    logo.rect = {0, 0, 100, 100};
    out_.controls.push_back(logo);
    // The result is a member, which a plain return would copy. The move leaves the builder spent,
    // so build() is meant for one call.
    return std::move(out_);
  }

 private:
  // An id of 0 means "take the next running id". The returned reference points into the vector and
  // may dangle after the next add(), so finish setting a control's fields before adding another.
  Control& add(Kind kind, Group group, Role role, const Rect& rect, const wchar_t* caption = L"", int id = 0) {
    Control c;
    c.kind = kind;
    c.group = group;
    c.role = role;
    c.rect = rect;
    c.caption = caption;
    c.id = id ? id : out_.nextControlId++;
    out_.controls.push_back(c);
    return out_.controls.back();
  }
  // A row holding a combo box is at least as high as the toolkit's combo box.
  int comboRow(int height) const { return std::max(height, in_.comboHeight); }

  int outputButtons(int y) {
    static const wchar_t* const kKeys[] = {
        L"UI_Btn_P_Shutter",    L"UI_Btn_P_GuideLight",    L"UI_Btn_P_Laser",       L"UI_Btn_P_JointGas",
        L"UI_Btn_P_OpticGas",   L"UI_Btn_P_WireFeed",      L"UI_Btn_P_WireBack",    L"UI_Btn_P_AuxShutter",
        L"UI_Btn_P_AuxGuideLight", L"UI_Btn_P_AuxLaser",   L"UI_Btn_P_AuxJointGas", L"UI_Btn_P_AuxOpticGas"};
    const int h = 2 * s_ + 16;
    // The numbers index kKeys and also become the control's index, so an output keeps its index
    // whichever rows exist. The wire feed pair, 5 and 6, is placed below the auxiliary row 7 to
    // 11.
    std::vector<std::vector<int>> rows{{0, 1, 2, 3, 4}};
    if (in_.auxLaser) rows.push_back({7, 8, 9, 10, 11});
    if (in_.wireFeedPort > 0) rows.push_back({5, 6});
    int top = y;
    for (const auto& row : rows) {
      for (size_t c = 0; c < row.size(); ++c) {
        // The column count stays 5 for the two-button row too, which keeps its buttons aligned
        // with those above.
        Control& b = add(Kind::Button, Group::Outputs, Role::Output, column(in_, 5, static_cast<int>(c), top, h),
                         kKeys[row[c]]);
        b.index = row[c];
        b.bitmap = 347;
      }
      top += h + 2;
    }
    // Takes back the gap added after the last row: one row at font height 14 is 44 high, not 46.
    return top - 2 - y;
  }

  int jogSettings(int y) {
    const int h = 3 * s_ / 2;
    const int checkWidth = 5 * s_;
    // The width right of the check box column. For width 256 and font height 14, left is 78 and
    // rest is 174, giving two combo boxes of 85 with a margin between them.
    const int rest = in_.width - m - (m + checkWidth + m);
    const int left = m + checkWidth + m;
    // Row 1: step mode, linear and angle step.
    const int h1 = comboRow(h);
    add(Kind::Check, Group::JogSettings, Role::StepCheck, {m, y, checkWidth, h1}, L"UI_Btn_P_Step", kStepCheckId);
    const int half = (rest - m) / 2;
    Control& step = add(Kind::Combo, Group::JogSettings, Role::StepCombo, {left, y, half, h1}, L"", kStepComboId);
    step.items = {L"0.1 mm", L"0.5 mm", L"1 mm", L"5 mm", L"10 mm", L"100 mm"};
    step.selected = 3;
    Control& angle = add(Kind::Combo, Group::JogSettings, Role::AngleCombo,
                         {left + half + m, y, in_.width - m - (left + half + m), h1}, L"", kAngleComboId);
    angle.items = {L"1 °", L"5 °", L"30 °", L"45°", L"90 °", L"180 °", L"360 °"};
    angle.selected = 0;
    // Row 2: fast jog and its speed (fast and slow boxes in one place), the auto/manual button.
    const int y2 = y + h1 + m;
    const int h2 = comboRow(h);
    add(Kind::Check, Group::JogSettings, Role::FastCheck, {m, y2, checkWidth, h2}, L"UI_Btn_P_Fast", kFastCheckId);
    int comboWidth = rest;
    // Type 0 has no button and the speed boxes take the whole rest; other types get the button,
    // enabled for type 1 alone. With rest 174 the button is 69 wide and the boxes 101.
    if (in_.autoModeSwitchType != 0) {
      const int buttonWidth = std::max(2 * s_, rest * 2 / 5);
      comboWidth = rest - buttonWidth - m;
      Control& mode = add(Kind::Button, Group::JogSettings, Role::AutoMode,
                          {in_.width - m - buttonWidth, y2, buttonWidth, h2}, L"", kAutoModeId);
      mode.enabled = in_.autoModeSwitchType == 1;
    }
    Control& fast = add(Kind::Combo, Group::JogSettings, Role::FastSpeedCombo, {left, y2, comboWidth, h2}, L"",
                        kFastSpeedComboId);
    fast.items = {L"100 mm/s", L"150 mm/s", L"200 mm/s", L"300 mm/s", L"500 mm/s"};
    fast.selected = 2;
    Control& slow = add(Kind::Combo, Group::JogSettings, Role::SlowSpeedCombo, {left, y2, comboWidth, h2}, L"",
                        kSlowSpeedComboId);
    slow.items = {L"2 mm/s", L"5 mm/s", L"10 mm/s", L"30 mm/s", L"50 mm/s"};
    slow.selected = 2;
    slow.visible = false;
    // Row 3: the two options.
    const int y3 = y2 + h2 + m;
    // No combo box in this row, so its height stays h. The second box is sized from the right
    // margin and so absorbs the odd pixel of the division.
    const int optionWidth = (in_.width - 3 * m) / 2;
    add(Kind::Check, Group::JogSettings, Role::OnlySelectedCheck, {m, y3, optionWidth, h}, L"UI_Btn_P_IsOnlySelect",
        kOnlySelectedId)
        .leftText = true;
    add(Kind::Check, Group::JogSettings, Role::FootLaserJogCheck,
        {2 * m + optionWidth, y3, in_.width - m - (2 * m + optionWidth), h}, L"UI_Btn_P_IsFootLaserJog", kFootLaserJogId)
        .leftText = true;
    return y3 + h - y;
  }

  int jogPad(int y) {
    // Five cells across: three for the cross and two for the columns at the right. Width 256 gives
    // 236 / 5 = 47.2, so 47.
    const int c = roundHalfAway(static_cast<double>(in_.width - 5 * m) / 5);
    Control& align = add(Kind::Button, Group::JogPad, Role::Align, {m + c, y + c, c, c}, L"UI_Btn_P_Align", kAlignId);
    (void)align;
    static const int kBitmaps[12] = {366, 364, 362, 360, 392, 391, 475, 474, 481, 480, 483, 482};
    // Jog buttons take consecutive ids from here up to, but not including, jogIdEnd. The align
    // button and the check box have fixed ids and leave no hole in the range.
    out_.jogIdFirst = out_.nextControlId;
    auto jog = [&](int index, const Rect& rect) {
      Control& b = add(Kind::Button, Group::JogPad, Role::JogButton, rect);
      b.index = index;
      b.bitmap = kBitmaps[index];
    };
    // The cross: X minus and plus left and right of the centre, Y plus above, Y minus below.
    jog(0, {m, y + c, c, c});
    jog(1, {m + 2 * c, y + c, c, c});
    // Called before index 2, so ids do not follow indexes: index 3 gets jogIdFirst + 2 and index 2
    // gets jogIdFirst + 3. Read a button's index from its control, not from its id.
    jog(3, {m + c, y, c, c});
    jog(2, {m + c, y + 2 * c, c, c});
    // Z and A columns at the right edge, below the sub-coordinate check box when it exists.
    const int aX = in_.width - m - c;
    const int zX = aX - m - c;
    // Half a cell down centres the two-cell columns in the three-cell height. With the check box
    // on top they start a full cell down and end level with the cross.
    int plusY = y + c / 2;
    if (in_.doubleCoord) {
      Control& check = add(Kind::Check, Group::JogPad, Role::SubCoordDebug, {zX, y, aX + c - zX, c},
                           L"UI_Btn_P_SubCoordDebug", kSubCoordDebugId);
      check.enabled = in_.userLevel >= 1;
      plusY = y + c;
    }
    jog(5, {zX, plusY, c, c});
    jog(4, {zX, plusY + c, c, c});
    jog(7, {aX, plusY, c, c});
    jog(6, {aX, plusY + c, c, c});
    // These four fill the corners of the cross, so the pad grows no taller.
    if (in_.cardType == 4) {
      jog(9, {m, y, c, c});
      jog(8, {m, y + 2 * c, c, c});
      jog(11, {m + 2 * c, y, c, c});
      jog(10, {m + 2 * c, y + 2 * c, c, c});
    }
    out_.jogIdEnd = out_.nextControlId;
    return 3 * c;
  }

  int loopGroup(int y) {
    const int h = comboRow(3 * s_ / 2);
    const int half = (in_.width - 3 * m) / 2;
    const int right = 2 * m + half;
    // Labels share kStaticId, so look them up by role; find by id returns just the first of them.
    add(Kind::Label, Group::Loop, Role::LoopRoundsLabel, {m, y, half, h}, L"UI_Btn_P_LoopTimes", kStaticId);
    Control& rounds = add(Kind::Combo, Group::Loop, Role::LoopRoundsCombo, {right, y, in_.width - m - right, h}, L"",
                          kLoopRoundsComboId);
    rounds.items = {L"-1", L"1", L"10", L"100", L"1000"};
    rounds.selected = 1;
    const int y2 = y + h + m;
    add(Kind::Label, Group::Loop, Role::LoopIntervalLabel, {m, y2, half, h}, L"UI_Btn_p_LoopInterval", kStaticId);
    Control& interval = add(Kind::Combo, Group::Loop, Role::LoopIntervalCombo, {right, y2, in_.width - m - right, h},
                            L"", kLoopIntervalComboId);
    interval.items = {L"0.01 s", L"0.1 s", L"1 s", L"10 s", L"50 s"};
    interval.selected = 0;
    return y2 + h - y;
  }

  int runButtons(int y) {
    struct Spec {
      int row, col;
      Role role;
      const wchar_t* key;
      int bitmap;
    };
    std::vector<Spec> specs = {
        {0, 0, Role::Start, L"UI_Btn_P_Start", 367},
        {0, 1, Role::Pause, L"UI_Btn_P_Pause", 378},
        {0, 2, Role::Stop, L"UI_Btn_P_Stop", 376},
        {1, 0, Role::IdleRun, L"UI_Btn_P_IdleRun", 373},
        {1, 1, Role::Frame, L"UI_Btn_P_Frame", 372},
        {1, 2, Role::Sim, L"UI_Btn_P_Sim", 374},
        {2, 0, Role::BreakPt, L"UI_Btn_P_BreakPt", 462},
        {2, 1, Role::Backward, L"UI_Btn_P_Backward", 371},
        {2, 2, Role::Forward, L"UI_Btn_P_Forward", 375},
        {3, 0, Role::GoStartPt, L"UI_Btn_P_GoStartPt", 0},
        {3, 1, Role::UserAxisHome, L"UI_Btn_P_userAxisFindHome", 0},
        {3, 2, Role::FindHome, L"UI_Btn_P_FindHome", 0},
    };
    if (in_.doubleCoord) {
      specs.push_back({4, 0, Role::GoZeroMain, L"UI_Btn_P_GoZeroPt_Main", 0});
      specs.push_back({4, 1, Role::GoZeroSub, L"UI_Btn_P_GoZeroPt_Sbu", 0});
    }
    // Shares row 4 with the two zero buttons but keeps column 2, even when it is alone there.
    if (in_.autoHeight) specs.push_back({4, 2, Role::FindFocus, L"UI_Btn_P_FindFocus", 0});
    const int h = 3 * s_;
    for (const Spec& spec : specs) {
      add(Kind::Button, Group::Run, spec.role, column(in_, 3, spec.col, y + spec.row * h, h), spec.key).bitmap =
          spec.bitmap;
    }
    // Must agree with the conditions that add row 4 above, since the returned height is taken from
    // it.
    out_.runRows = in_.doubleCoord || in_.autoHeight ? 5 : 4;
    return out_.runRows * h;
  }

  // Everything here starts hidden because it overlaps the loop and run controls. Unlike the other
  // sections it returns the absolute bottom, not a height.
  int teachGroup(int y) {
    const int h2 = 2 * s_;
    static const wchar_t* const kKinds[] = {L"UI_Btn_P_Process", L"UI_Btn_P_IdelMove", L"UI_Btn_P_PointWeld"};
    for (int k = 0; k < 3; ++k) {
      Control& r = add(Kind::Radio, Group::Teach, Role::TeachKind, column(in_, 3, k, y, h2), kKinds[k],
                       kFirstTeachKindId + k);
      r.index = k;
      r.visible = false;
    }
    y += h2;
    const int row = comboRow(h2);
    const int half = (in_.width - 3 * m) / 2;
    Control& label = add(Kind::Label, Group::Teach, Role::TeachSpeedLabel, {m, y, half, row}, L"UI_Teach_PowerFactor", kStaticId);
    label.visible = false;
    Control& speed = add(Kind::Combo, Group::Teach, Role::TeachSpeedCombo,
                         {2 * m + half, y, in_.width - m - (2 * m + half), row}, L"", kTeachSpeedComboId);
    speed.items = teachSpeedItems();
    // Position 9 is "1.0", the last item of teachSpeedItems().
    speed.selected = 9;
    speed.visible = false;
    y += row;
    struct Spec {
      const wchar_t* key;
      int bitmap;
    };
    static const Spec kButtons[] = {
        {L"UI_Btn_Teach_Line", 452},    {L"UI_Btn_Teach_Arc", 450},      {L"UI_Btn_Teach_Circle", 451},
        {L"UI_Btn_Teach_Spline", 453},  {L"UI_Btn_Teach_Forward", 456},  {L"UI_Btn_Teach_Backward", 454},
        {L"UI_Btn_Teach_Modify", 457},  {L"UI_Btn_Teach_Delete", 455},   {L"UI_Btn_Teach_Reset", 459},
        {L"UI_Btn_Teach_Done", 458},
    };
    // Checks the number of entries only; their order must also match TeachCommand, because the
    // position becomes the control's index.
    static_assert(std::size(kButtons) == static_cast<size_t>(TeachCommand::Count));
    const int h3 = 3 * s_;
    for (int i = 0; i < static_cast<int>(TeachCommand::Count); ++i) {
      // Two columns filled row by row: command 5 lands in column 1 of row 2.
      Control& b = add(Kind::Button, Group::Teach, Role::TeachCommand, column(in_, 2, i % 2, y + (i / 2) * h3, h3),
                       kButtons[i].key);
      b.index = i;
      b.bitmap = kButtons[i].bitmap;
      b.visible = false;
    }
    // Five rows hold the ten commands; this figure does not follow TeachCommand::Count by itself.
    return y + 5 * h3;
  }

  const Input& in_;
  int s_;
  Layout out_;
};

}  // namespace

// Width and combo height come from the caller, the rest from the block. Values are taken over
// unchanged; the lower limit on the font height is applied in Builder.
Input Input::fromBlock(const SysParaBlock& block, int width, int comboHeight) {
  Input in;
  in.width = width;
  in.fontHeight = block.soft.uiFontSize;
  in.comboHeight = comboHeight;
  in.doubleCoord = block.soft.DoubleCoord;
  in.autoHeight = block.autoHeight.Enable;
  in.auxLaser = block.work.EnableAuxLaser;
  in.wireFeedPort = block.doGroup.doPorts[kDoEnableWireFeed].port;
  in.cardType = block.soft.cardType;
  in.autoModeSwitchType = block.soft.AutoModeSwitchType;
  in.userLevel = block.soft.userLevel;
  return in;
}

// The pointer refers into controls and is valid only while that vector lives and is not changed.
const Control* Layout::find(int id) const {
  for (const Control& c : controls)
    if (c.id == id) return &c;
  return nullptr;
}

// A negative index matches any, so a role with several controls yields the first one added.
const Control* Layout::find(Role role, int index) const {
  for (const Control& c : controls)
    if (c.role == role && (index < 0 || c.index == index)) return &c;
  return nullptr;
}

Layout buildLayout(const Input& input) { return Builder(input).build(); }

LogoPlace placeLogo(const Layout& layout, int clientHeight, bool teachMode) {
  const int bottom = teachMode ? layout.teachBottom : layout.normalBottom;
  LogoPlace place;
  // The bottom already includes one margin. With bottom 498 the logo needs a client height of 632,
  // where its top lands exactly on 498; at 631 the result stays hidden with an empty rectangle.
  if (clientHeight < bottom + kMargin + kLogoHeight) return place;
  place.shown = true;
  place.rect = {kMargin, clientHeight - kMargin - kLogoHeight, layout.width - 2 * kMargin, kLogoHeight};
  return place;
}

const std::vector<const wchar_t*>& teachSpeedItems() {
  // Built on the first call and kept for the whole run, so the returned reference stays valid.
  // Item i stands for (i + 1) / 10.
  static const std::vector<const wchar_t*> items = {L"0.1", L"0.2", L"0.3", L"0.4", L"0.5",
                                                    L"0.6", L"0.7", L"0.8", L"0.9", L"1.0"};
  return items;
}

}  // namespace manupanel
