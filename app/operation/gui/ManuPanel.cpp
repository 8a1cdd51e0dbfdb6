/*
 * Builds the manual operation panel from a computed layout and passes its mouse, key and box input
 * to a ManuController. createControls() belongs before attachController(), because applyButtons()
 * records a state as shown even where the control does not exist yet. Once attached, a timer ticks
 * the controller, and applyButtons() writes the differences from the last recorded state to the
 * widgets. Handlers, lookup tables and the command queue point into layout_.controls, so that list
 * must stay put. Held jog keys and buttons are let go on release and also when capture, focus,
 * activation or visibility is lost.
 */
#include "app/operation/gui/ManuPanel.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/filedlg.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/radiobut.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/settings.h>

#include "app/core/AppPaths.h"
#include "app/core/AppServices.h"
#include "app/core/ModuleManager.h"
#include "app/core/Prompt.h"
#include "app/core/SysParaHost.h"
#include "app/model/drawing/GraphManager.h"
#include "app/operation/MachiningText.h"
#include "app/params/gui/ParamDialog.h"
#include "platform/Text.h"
#include "shared/IBasicControls.h"
#include "shared/ModuleNames.h"
#include "shared/SysParaBlock.h"

using namespace manupanel;

namespace {

constexpr int kPanelLook = 1;
const wxColour kLit(120, 210, 120);

// Takes the keyboard for the jog and teach keys; a dot in the corner, never seen.
class FocusSink : public wxWindow {
 public:
  // wxWANTS_CHARS brings the arrow and Tab keys here as key events; the panel's tab traversal
  // would otherwise use them to move the focus.
  explicit FocusSink(wxWindow* parent)
      : wxWindow(parent, kFocusSinkId, wxPoint(0, 0), wxSize(1, 1), wxWANTS_CHARS | wxBORDER_NONE) {}
  bool AcceptsFocus() const override { return true; }
  // Tabbing passes it by, while SetFocus() still brings the keyboard here.
  bool AcceptsFocusFromKeyboard() const override { return false; }
};

wxRect toWx(const Rect& r) { return wxRect(r.x, r.y, r.width, r.height); }

wxString captionOf(const Control& c) { return wxString(tr(c.caption)); }

// The picture of a resource id (File/Res/panel/<id>.png), null when there is none.
const wxBitmap* panelBitmap(int number) {
  // A failed load is cached too, as an invalid bitmap, so a missing file is tried on disk once.
  // Entries of a std::map do not move when it grows, so a returned pointer stays valid after later
  // calls.
  static std::map<int, wxBitmap> cache;
  if (number <= 0) return nullptr;
  auto it = cache.find(number);
  if (it == cache.end()) {
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler());
    const auto file = exeFileDir() / "Res" / "panel" / (std::to_string(number) + ".png");
    wxImage image;
    wxBitmap bitmap;
    {
      wxLogNull quiet;  // a missing picture leaves the button without one
      if (image.LoadFile(wxString::FromUTF8(file.string()), wxBITMAP_TYPE_PNG)) bitmap = wxBitmap(image);
    }
    it = cache.emplace(number, bitmap).first;
  }
  return it->second.IsOk() ? &it->second : nullptr;
}

// Both characters of a punctuation key give the same JogKey, so a key-up still matches its
// key-down when Shift changed in between. The numpad cases are its navigation codes; digits typed
// with Num Lock on are no jog keys.
std::optional<JogKey> jogKeyOf(int code) {
  switch (code) {
    case WXK_LEFT: case WXK_NUMPAD_LEFT: return JogKey::Left;
    case WXK_RIGHT: case WXK_NUMPAD_RIGHT: return JogKey::Right;
    case WXK_DOWN: case WXK_NUMPAD_DOWN: return JogKey::Down;
    case WXK_UP: case WXK_NUMPAD_UP: return JogKey::Up;
    case WXK_END: case WXK_NUMPAD_END: return JogKey::End;
    case WXK_HOME: case WXK_NUMPAD_HOME: return JogKey::Home;
    case '-': case '_': case WXK_NUMPAD_SUBTRACT: return JogKey::Minus;
    case '=': case '+': case WXK_NUMPAD_ADD: return JogKey::Plus;
    case WXK_PAGEDOWN: case WXK_NUMPAD_PAGEDOWN: return JogKey::PageDown;
    case WXK_PAGEUP: case WXK_NUMPAD_PAGEUP: return JogKey::PageUp;
    case '[': case '{': return JogKey::LeftBracket;
    case ']': case '}': return JogKey::RightBracket;
    case ';': case ':': return JogKey::Semicolon;
    case '\'': case '"': return JogKey::Quote;
    case '.': case '>': return JogKey::Period;
    case '/': case '?': return JogKey::Slash;
    default: return std::nullopt;
  }
}

// Roles that act for as long as the button is down and need a matching release; the other buttons
// act once per press.
bool heldButton(const Control& c) { return c.role == Role::Output || c.role == Role::JogButton; }

}  // namespace

CManuPanel::CManuPanel(wxWindow* parent, int id)
    : wxScrolled<wxPanel>(parent, id, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxVSCROLL),
      timer_(this, wxWindow::NewControlId()),
      commandTimer_(this, wxWindow::NewControlId()) {
  ShowScrollbars(wxSHOW_SB_NEVER, wxSHOW_SB_DEFAULT);
  // Smaller, its scroll bar would have less room than it needs.
  SetMinSize(wxSize(kMinScrolledSide, kMinScrolledSide));
  Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) { onButtonUp(e); });
  // The capture is already gone and no button-up will follow, so what is held is released here.
  // wxWidgets expects a window that captures the mouse to handle this event.
  Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) {
    holding_ = false;
    if (controller_) controller_->releaseAllHeld();
  });
  // Both timers report to the panel; their separate ids keep the controller tick and the command
  // queue apart.
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { onTick(); }, timer_.GetId());
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { runQueuedCommands(); }, commandTimer_.GetId());
  Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
    placeLogo();
    // Skipped so that the scrolled base class can adjust its scroll bar to the new size.
    e.Skip();
  });
  Bind(wxEVT_SHOW, [this](wxShowEvent& e) {
    if (!e.IsShown()) releaseHeld();
    e.Skip();
  });
  // Escape in a box gives the keyboard back to the panel.
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
    // The hook sees the key before the focused box does. When the sink already has the keyboard,
    // Escape is passed on for others to use.
    if (e.GetKeyCode() == WXK_ESCAPE && focusSink_ && wxWindow::FindFocus() != focusSink_) {
      focusSink_->SetFocus();
      return;
    }
    e.Skip();
  });
  // Bound on the application object, which outlives the panel, so the destructor has to unbind it.
  if (wxTheApp) wxTheApp->Bind(wxEVT_ACTIVATE_APP, &CManuPanel::onActivateApp, this);
}

CManuPanel::~CManuPanel() {
  // Timers and controller stop while the child windows still exist; the base class deletes those
  // afterwards.
  shutdownController();
  if (wxTheApp) wxTheApp->Unbind(wxEVT_ACTIVATE_APP, &CManuPanel::onActivateApp, this);
}

void CManuPanel::onActivateApp(wxActivateEvent& event) {
  // The key-up or button-up may go to another program once this one is inactive, so the held input
  // ends now.
  if (!event.GetActive()) releaseHeld();
  event.Skip();
}

// ---------------------------------------------------------------------------------------------
// Controls

void CManuPanel::createControls() {
  // Built once: a second run would replace layout_.controls while handlers and controls_ still
  // point into it.
  if (!controls_.empty() || focusSink_) return;
  SysParaBlock* block = getSysParaBlock();
  // With no parameter block a default one feeds the layout, so the panel can still be built.
  static SysParaBlock fallback;
  SysParaBlock& b = block ? *block : fallback;
  const int s = b.soft.uiFontSize > 0 ? b.soft.uiFontSize : 14;
  const wxFont font = createDialogFont(s, wxString(tr(L"UI_Font_SongTi")), false);
  const wxFont bold = createDialogFont(s, wxString(tr(L"UI_Font_SongTi")), true);
  SetFont(font);
  IBasicControls* basic = findModuleAs<IBasicControls>(kModuleBasicControls);

  // The toolkit's boxes are taller than a Windows combo box: their rows grow to fit.
  int comboHeight = 0;
  {
    // A throwaway box in the panel's font, made only to be measured; it leaves the panel at the
    // end of this block.
    wxComboBox probe(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxCB_DROPDOWN);
    probe.SetFont(font);
    comboHeight = probe.GetBestSize().y;
  }
  layout_ = buildLayout(Input::fromBlock(b, panelWidth > 0 ? panelWidth : 256, comboHeight));

  // The handlers below capture c by reference and controls_ keeps its address, so both refer to
  // the element inside layout_ long after this loop has ended.
  for (const Control& c : layout_.controls) {
    wxWindow* w = nullptr;
    switch (c.kind) {
      case Kind::FocusSink: {
        focusSink_ = new FocusSink(this);
        focusSink_->SetFont(bold);
        focusSink_->Bind(wxEVT_KEY_DOWN, &CManuPanel::onKeyDown, this);
        focusSink_->Bind(wxEVT_KEY_UP, &CManuPanel::onKeyUp, this);
        // The key-up of a held jog key never comes once the focus is elsewhere.
        focusSink_->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
          releaseHeld();
          e.Skip();
        });
        w = focusSink_;
        break;
      }
      case Kind::Button: {
        // Created in two steps: the object comes from the basic controls module when there is one
        // and from the plain toolkit class otherwise, and Create() then makes the window in the
        // same way for both.
        wxButton* button = basic ? basic->newButton(kPanelLook) : new wxButton();
        button->Create(this, c.id, captionOf(c), wxPoint(c.rect.x, c.rect.y), wxSize(c.rect.width, c.rect.height),
                       wxBU_EXACTFIT);
        button->SetFont(font);
        if (const wxBitmap* picture = panelBitmap(c.bitmap)) {
          button->SetBitmap(*picture, c.role == Role::Output ? wxTOP : wxLEFT);
        }
        // The press is handled here and not skipped, so the command runs on mouse down and the
        // button sends no click of its own.
        button->Bind(wxEVT_LEFT_DOWN, [this, &c, button](wxMouseEvent& e) { onButtonDown(c, button, e); });
        button->Bind(wxEVT_LEFT_DCLICK, [](wxMouseEvent&) {});  // the second press already acted
        // A held button's release comes to the panel, which captures the mouse at the press.
        if (heldButton(c)) button->Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) { onButtonUp(e); });
        w = button;
        break;
      }
      case Kind::Check: {
        auto* check = new wxCheckBox(this, c.id, captionOf(c), wxPoint(c.rect.x, c.rect.y),
                                     wxSize(c.rect.width, c.rect.height));
        check->SetFont(font);
        check->Bind(wxEVT_CHECKBOX, [this, check, &c](wxCommandEvent&) {
          if (controller_) controller_->onOptionChecked(c.id, check->GetValue());
          // Only the box of the chosen speed shows: checked, the fast one; unchecked, the slow
          // one.
          if (c.role == Role::FastCheck) {
            if (wxWindow* fast = control(kFastSpeedComboId)) fast->Show(check->GetValue());
            if (wxWindow* slow = control(kSlowSpeedComboId)) slow->Show(!check->GetValue());
          }
          // Gives the keyboard back, so the jog keys work right after the click.
          if (focusSink_) focusSink_->SetFocus();
        });
        w = check;
        break;
      }
      case Kind::Radio: {
        // wxRB_GROUP on index 0 opens the group that the following radio buttons join, so the
        // layout has to list index 0 before the others.
        auto* radio = new wxRadioButton(this, c.id, captionOf(c), wxPoint(c.rect.x, c.rect.y),
                                        wxSize(c.rect.width, c.rect.height), c.index == 0 ? wxRB_GROUP : 0);
        radio->SetFont(font);
        radio->Bind(wxEVT_RADIOBUTTON, [this, &c](wxCommandEvent&) {
          if (controller_) controller_->onTeachMotionKind(c.id);
          if (focusSink_) focusSink_->SetFocus();
        });
        w = radio;
        break;
      }
      case Kind::Combo: {
        wxComboBox* box = basic ? basic->newCombo(kPanelLook) : new wxComboBox();
        wxArrayString items;
        for (const wchar_t* item : c.items) items.Add(wxString(tr(item)));
        // c.selected indexes the translated items in their original order; a negative value starts
        // the box empty.
        box->Create(this, c.id, c.selected >= 0 ? items[static_cast<size_t>(c.selected)] : wxString(),
                    wxPoint(c.rect.x, c.rect.y), wxSize(c.rect.width, c.rect.height), items, wxCB_DROPDOWN);
        box->SetFont(font);
        if (c.selected >= 0) box->SetSelection(c.selected);
        // Typing and choosing are told apart: a choice returns the keyboard to the sink, while
        // typing has to keep it in the box.
        box->Bind(wxEVT_TEXT, [this, box, &c](wxCommandEvent&) { onComboText(c.id, box, false); });
        box->Bind(wxEVT_COMBOBOX, [this, box, &c](wxCommandEvent&) { onComboText(c.id, box, true); });
        w = box;
        break;
      }
      case Kind::Label: {
        wxStaticText* label = basic ? basic->newStatic(kPanelLook) : new wxStaticText();
        label->Create(this, wxID_STATIC, captionOf(c), wxPoint(c.rect.x, c.rect.y), wxSize(c.rect.width, c.rect.height),
                      wxST_NO_AUTORESIZE | wxALIGN_CENTRE_HORIZONTAL);
        label->SetFont(font);
        w = label;
        break;
      }
      case Kind::Logo: {
        // Our own picture beside the program; a missing file leaves the place empty.
        wxBitmap picture;
        {
          wxLogNull quiet;
          picture.LoadFile(wxString::FromUTF8((exeFileDir() / "logo.bmp").string()), wxBITMAP_TYPE_BMP);
        }
        logo_ = new wxStaticBitmap(this, wxID_STATIC, picture.IsOk() ? picture : wxNullBitmap,
                                   wxPoint(c.rect.x, c.rect.y), wxSize(c.rect.width, c.rect.height));
        w = logo_;
        break;
      }
    }
    if (!w) continue;
    // Labels and the logo share wxID_STATIC, so an id could not tell them apart; the sink is
    // reached through focusSink_.
    if (c.kind != Kind::FocusSink && c.kind != Kind::Logo && c.kind != Kind::Label) byId_[c.id] = w;
    // The sink stays shown whatever the layout says, since it has to take the keyboard.
    if (!c.visible && c.kind != Kind::FocusSink) w->Hide();
    if (!c.enabled) w->Enable(false);
    controls_.emplace_back(&c, w);
  }
  showJogSettings();
  showTeachSpeed();
  // Preset so that showTeachSet(false) returns at once and keeps the visibility just set from the
  // layout, while true switches the groups. Because of that early return the scroll area and the
  // logo are set explicitly below.
  teachShown_ = false;
  showTeachSet(b.handwheel.teachMode);
  updateScrollArea();
  placeLogo();
}

int CManuPanel::paneWidthFor(int layoutWidth, wxWindow* window) {
  // Adds the scroll bar's width so that it covers none of the layout: 256 with a 17 pixel bar
  // gives 273. GetMetric() returns -1 for a metric it does not know, which the max turns into 0.
  return layoutWidth + std::max(0, wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, window));
}

void CManuPanel::updateScrollArea() {
  const int bottom = teachShown_ ? layout_.teachBottom : layout_.normalBottom;
  // A rate of 0 turns sideways scrolling off; downwards one step is 8 pixels. The virtual height
  // follows the control set that is showing, teach or normal.
  SetScrollRate(0, 8);
  SetVirtualSize(layout_.width, bottom);
}

wxWindow* CManuPanel::control(int id) const {
  // Null is a normal answer, since the layout decides which controls are built; callers test for
  // it.
  const auto it = byId_.find(id);
  return it == byId_.end() ? nullptr : it->second;
}

wxWindow* CManuPanel::control(Role role, int index) const {
  // The first match in layout order wins, and a negative index accepts whichever index the control
  // has.
  for (const auto& [spec, window] : controls_)
    if (spec->role == role && (index < 0 || spec->index == index)) return window;
  return nullptr;
}

void CManuPanel::showJogSettings() {
  const SysParaBlock* block = getSysParaBlock();
  if (!block) return;
  // Stored settings go to the widgets without coming back: ChangeValue() and a check box's
  // SetValue() send no events, so the controller does not take this for operator input. A control
  // that is absent or of another class fails the cast and is passed over.
  const JogSettingTexts texts = jogSettingTexts(*block);
  auto setText = [this](int id, const std::wstring& text) {
    if (auto* box = dynamic_cast<wxComboBox*>(control(id))) box->ChangeValue(wxString(text));
  };
  setText(kStepComboId, texts.step);
  setText(kAngleComboId, texts.angle);
  setText(kSlowSpeedComboId, texts.slowSpeed);
  setText(kFastSpeedComboId, texts.fastSpeed);
  setText(kLoopRoundsComboId, texts.loopRounds);
  setText(kLoopIntervalComboId, texts.loopInterval);
  auto check = [this](int id, bool on) {
    if (auto* box = dynamic_cast<wxCheckBox*>(control(id))) box->SetValue(on);
  };
  check(kStepCheckId, block->work.stepJog);
  check(kFastCheckId, block->work.fastJog);
  check(kOnlySelectedId, block->soft.onlySelectedGraphs);
  check(kSubCoordDebugId, block->soft.subCoordDebug);
  if (wxWindow* fast = control(kFastSpeedComboId)) fast->Show(block->work.fastJog);
  if (wxWindow* slow = control(kSlowSpeedComboId)) slow->Show(!block->work.fastJog);
}

// The power factor box shows the stored factor: its item when it has one, else the number.
void CManuPanel::showTeachSpeed() {
  const SysParaBlock* block = getSysParaBlock();
  auto* box = dynamic_cast<wxComboBox*>(control(kTeachSpeedComboId));
  if (!block || !box) return;
  const double v = block->handwheel.teachSpeedFactor;
  // Remembered so that applyButtons() can notice when the stored factor changes by some other way
  // than this box.
  teachSpeedShown_ = v;
  const auto& items = teachSpeedItems();
  for (size_t i = 0; i < items.size(); ++i) {
    // Item i stands for (i + 1) / 10, so a factor of 0.3 selects item 2 if the list is that long,
    // while 0.35 matches none and is written as a number. The tolerance absorbs binary rounding.
    if (std::fabs(v - (static_cast<double>(i) + 1.0) / 10.0) < 1e-9) {
      box->SetSelection(static_cast<int>(i));
      return;
    }
  }
  box->ChangeValue(wxString(formatFixed(v, 3)));
}

void CManuPanel::showTeachSet(bool teach) {
  if (teach == teachShown_ && !controls_.empty()) return;
  teachShown_ = teach;
  // Frozen so that both sets change in one repaint. Controls outside the Run, Loop and Teach
  // groups keep their state.
  Freeze();
  for (const auto& [spec, window] : controls_) {
    if (spec->group == Group::Run || spec->group == Group::Loop) window->Show(!teach);
    if (spec->group == Group::Teach) window->Show(teach);
  }
  Thaw();
  updateScrollArea();
  placeLogo();
}

void CManuPanel::placeLogo() {
  if (!logo_) return;
  const SysParaBlock* block = getSysParaBlock();
  // The qualified name is needed, as plain placeLogo would find this member. The place depends on
  // the client height and on teach mode, so it is worked out again on a resize and on a switch of
  // sets.
  const LogoPlace place =
      manupanel::placeLogo(layout_, GetClientSize().y, block && block->handwheel.teachMode);
  if (!place.shown) {
    logo_->Hide();
    return;
  }
  wxRect rect = toWx(place.rect);
  // The layout counts from the top of the scrolled content, but a child window is placed relative
  // to the visible area: scrolled down by 40 pixels, y = 500 becomes 460.
  rect.SetPosition(CalcScrolledPosition(rect.GetPosition()));
  logo_->SetSize(rect);
  logo_->Show();
}

// ---------------------------------------------------------------------------------------------
// Controller and tick

void CManuPanel::attachController(IMotionCore* motion, const ManuServices& services) {
  // The first motion core and services stay; later calls change nothing.
  if (controller_) return;
  controller_ = std::make_unique<ManuController>(motion, services, true);
  controller_->markPanelShown();
  const SysParaBlock* block = getSysParaBlock();
  // The period is read once, here; a missing block or a value that is not positive gives 100 ms.
  const int period = block && block->soft.UIRefreshCycle > 0 ? block->soft.UIRefreshCycle : 100;
  timer_.Start(period);
}

void CManuPanel::shutdownController() {
  timer_.Stop();
  commandTimer_.Stop();
  // Commands still waiting are dropped, not run. The controller object itself is kept after its
  // shutdown, so a later attachController() has no effect.
  queued_.clear();
  if (controller_) controller_->shutdown();
}

void CManuPanel::onTick() {
  if (!controller_) return;
  // Hidden with the pane (or an ancestor): nothing stays held.
  const bool onScreen = IsShownOnScreen();
  // Hiding an ancestor sends this panel no show event, so the state is compared with that of the
  // last tick. The release happens on the change from shown to hidden, not on later ticks while
  // hidden.
  if (wasShownOnScreen_ && !onScreen) releaseHeld();
  wasShownOnScreen_ = onScreen;
  controller_->tick();
  applyButtons(controller_->buttons());
  if (onButtons) onButtons(controller_->buttons());
}

void CManuPanel::applyButtons(const ButtonStates& now) {
  // Null on the first pass, which makes the comparisons below count as changes, so the widgets are
  // written in full once.
  const ButtonStates* before = shown_ ? &*shown_ : nullptr;
  auto enable = [](wxWindow* w, bool on) {
    if (w && w->IsEnabled() != on) w->Enable(on);
  };
  auto changed = [&](auto member) { return !before || before->*member != now.*member; };
  struct RunEnable {
    Role role;
    bool ButtonStates::*flag;
    JobCommand command;  // its row of the job's command table (Count: none)
  };
  using C = JobCommand;
  // Both go-to-zero buttons use the GoZero row and so give the same reason when the job refuses
  // it. Pause and Stop have no row and get no tip here.
  static const RunEnable kRun[] = {
      {Role::Start, &ButtonStates::start, C::Start},
      {Role::Pause, &ButtonStates::pause, C::Count},
      {Role::Stop, &ButtonStates::stop, C::Count},
      {Role::IdleRun, &ButtonStates::idleRun, C::IdleRun},
      {Role::Frame, &ButtonStates::frame, C::FrameTrace},
      {Role::Sim, &ButtonStates::sim, C::Simulate},
      {Role::Backward, &ButtonStates::backward, C::StepBackward},
      {Role::Forward, &ButtonStates::forward, C::StepForward},
      {Role::BreakPt, &ButtonStates::breakPt, C::GoToBreakPoint},
      {Role::Align, &ButtonStates::align, C::Align},
      {Role::GoStartPt, &ButtonStates::goStartPt, C::GoStartPoint},
      {Role::UserAxisHome, &ButtonStates::userAxisHome, C::UserAxisHome},
      {Role::FindHome, &ButtonStates::findHome, C::FindHome},
      {Role::GoZeroMain, &ButtonStates::goZeroMain, C::GoZero},
      {Role::GoZeroSub, &ButtonStates::goZeroSub, C::GoZero},
      {Role::FindFocus, &ButtonStates::findFocus, C::FindFocus},
  };
  for (const RunEnable& r : kRun) {
    if (changed(r.flag)) enable(control(r.role), now.*r.flag);
    if (r.command == C::Count) continue;
    // A button the job holds tells why in its tip.
    const auto i = static_cast<size_t>(r.command);
    // A reason counts only while the button is disabled. If Start was refused last time and is
    // enabled now, was holds the old text and why is null, so the tip is removed. The texts are
    // compared by address; an equal text at another address merely sets the tip again.
    const wchar_t* why = now.*r.flag ? nullptr : now.jobRefusal[i];
    const wchar_t* was = before && !(before->*r.flag) ? before->jobRefusal[i] : nullptr;
    if (!before || why != was) {
      if (wxWindow* w = control(r.role)) {
        if (why) {
          w->SetToolTip(wxString(tr(why)));
        } else {
          w->UnsetToolTip();
        }
      }
    }
  }
  for (size_t i = 0; i < now.jog.size(); ++i) {
    if (!before || before->jog[i] != now.jog[i]) enable(control(Role::JogButton, static_cast<int>(i)), now.jog[i]);
  }
  for (size_t i = 0; i < now.outputs.size(); ++i) {
    wxWindow* w = control(Role::Output, static_cast<int>(i));
    if (!w) continue;
    if (!before || before->outputs[i] != now.outputs[i]) enable(w, now.outputs[i]);
    if (!before || before->outputLit[i] != now.outputLit[i]) {
      // wxNullColour returns the button to its default background.
      w->SetBackgroundColour(now.outputLit[i] ? kLit : wxNullColour);
      w->Refresh();
    }
  }
  if (changed(&ButtonStates::startCaption)) {
    if (wxWindow* w = control(Role::Start)) w->SetLabel(wxString(tr(now.startCaption)));
  }
  if (changed(&ButtonStates::alignCaption)) {
    if (wxWindow* w = control(kAlignId)) w->SetLabel(wxString(tr(now.alignCaption)));
  }
  if (wxWindow* mode = control(kAutoModeId)) {
    if (changed(&ButtonStates::autoModeEnabled)) enable(mode, now.autoModeEnabled);
    if (changed(&ButtonStates::autoModeCaption)) mode->SetLabel(wxString(tr(now.autoModeCaption)));
  }
  if (changed(&ButtonStates::teachMode)) showTeachSet(now.teachMode);
  if (changed(&ButtonStates::teachKind)) {
    // Teach kinds have consecutive ids, so kind 2 is the button at kFirstTeachKindId + 2.
    // SetValue() sends no event, so onTeachMotionKind() is not called back.
    if (auto* radio = dynamic_cast<wxRadioButton*>(control(kFirstTeachKindId + now.teachKind))) radio->SetValue(true);
  }
  // Compared with the factor last shown and not with the box's text, so a tick leaves half-typed
  // input alone.
  if (const SysParaBlock* block = getSysParaBlock(); block && block->handwheel.teachSpeedFactor != teachSpeedShown_) {
    showTeachSpeed();
  }
  // Stored last: before points into shown_, so an earlier assignment would make the comparisons
  // above find no change.
  shown_ = now;
}

void CManuPanel::releaseHeld() {
  // ReleaseMouse() may only be called by the window that has the capture. The controller is told
  // even when holding_ is false, because that flag covers mouse presses and a jog key may be the
  // thing held.
  if (HasCapture()) ReleaseMouse();
  holding_ = false;
  if (controller_) controller_->releaseAllHeld();
}

// ---------------------------------------------------------------------------------------------
// Mouse and keys

void CManuPanel::onButtonDown(const Control& spec, wxWindow* button, wxMouseEvent& event) {
  (void)event;  // taken here: the toolkit's own press would move the keyboard focus
  if (!button->IsEnabled()) return;
  if (focusSink_) focusSink_->SetFocus();
  if (heldButton(spec)) {
    if (!HasCapture()) CaptureMouse();
    // Tells onButtonUp() that the coming release ends a hold; after other presses the controller
    // gets no mouseUp().
    holding_ = true;
    if (!controller_) return;
    if (spec.role == Role::Output) {
      controller_->outputButtonDown(spec.index);
    } else {
      controller_->jogButtonDown(spec.index);
    }
    return;
  }
  // Stop and Pause ask nothing: they reach the controller at once, whatever the view is doing.
  if (spec.role == Role::Stop || spec.role == Role::Pause) {
    runCommand(spec);
    return;
  }
  // The others may ask the operator: they run once the press is handled, from a timer (the
  // toolkit serves timers with the input, before paints and idle work).
  queued_.push_back(&spec);
  // A shot already pending serves this press too, since it runs the whole queue.
  if (!commandTimer_.IsRunning()) commandTimer_.StartOnce(0);
}

void CManuPanel::runQueuedCommands() {
  std::vector<const Control*> queued;
  // Swapped out before running: a command may open a modal window whose event loop handles further
  // presses, and adding to the vector being walked would break the loop. Such presses go to the
  // emptied queue and get a new shot.
  queued.swap(queued_);
  for (const Control* spec : queued) runCommand(*spec);
}

void CManuPanel::onButtonUp(wxMouseEvent& event) {
  event.Skip();
  if (HasCapture()) ReleaseMouse();
  // The panel and the held buttons share this handler; clearing the flag lets mouseUp() run once
  // per hold and leaves unrelated releases without effect.
  if (!holding_) return;
  holding_ = false;
  if (controller_) controller_->mouseUp();
}

void CManuPanel::runCommand(const Control& spec) {
  ManuController* c = controller_.get();
  if (!c) return;
  switch (spec.role) {
    case Role::Start: c->onStartClicked(); break;
    case Role::Pause: c->onPauseClicked(); break;
    case Role::Stop: c->onStopClicked(); break;
    case Role::IdleRun: c->onIdleRunClicked(); break;
    case Role::Frame: c->onFrameClicked(); break;
    case Role::Sim: c->onSimulateClicked(); break;
    case Role::BreakPt: c->onBreakPointClicked(); break;
    case Role::Backward: c->onBackwardClicked(); break;
    case Role::Forward: c->onForwardClicked(); break;
    case Role::GoStartPt: c->onGoStartPointClicked(); break;
    case Role::UserAxisHome: c->onUserAxisFindHomeClicked(); break;
    case Role::FindHome: c->onFindHomeClicked(); break;
    case Role::GoZeroMain: c->onGoZeroMainClicked(); break;
    case Role::GoZeroSub: c->onGoZeroSubClicked(); break;
    case Role::FindFocus: c->onFindFocusClicked(); break;
    case Role::Align: c->onAlignClicked(); break;
    case Role::AutoMode: c->onAutoModeClicked(); break;
    case Role::TeachCommand:
      // The control's index is cast straight to the enum, so the layout has to number the teach
      // buttons in TeachCommand order.
      switch (static_cast<TeachCommand>(spec.index)) {
        case TeachCommand::Line: c->teachPoint(); break;
        case TeachCommand::Arc: c->teachArcPairPoint(); break;
        case TeachCommand::Circle: c->teachCirclePoint(); break;
        case TeachCommand::Spline: c->teachSplinePoint(); break;
        case TeachCommand::Forward: c->teachStepForward(); break;
        case TeachCommand::Backward: c->teachStepBackward(); break;
        case TeachCommand::Modify: c->teachModifyPoint(); break;
        case TeachCommand::Delete: c->teachDeletePoint(); break;
        case TeachCommand::Reset: c->restartTeach(false); break;
        case TeachCommand::Done: c->finishTeach(false); break;
        case TeachCommand::Count: break;
      }
      break;
    default: break;
  }
  // What the command changed shows at once.
  c->updateButtons();
  applyButtons(c->buttons());
}

void CManuPanel::onKeyDown(wxKeyEvent& event) {
  if (!controller_) {
    event.Skip();
    return;
  }
  const int code = event.GetKeyCode();
  if (const std::optional<JogKey> key = jogKeyOf(code)) {
    // A jog key the controller turns down is not swallowed; it goes on to the checks below and
    // then to the toolkit.
    if (controller_->jogKeyDown(*key, event.ShiftDown(), event.ControlDown())) return;
  }
  // (A repeated letter records nothing new: a point where the current one is is refused.)
  if (code >= 'A' && code <= 'Z' && !event.HasAnyModifiers() && controller_->teachKey(static_cast<wchar_t>(code))) {
    controller_->updateButtons();
    applyButtons(controller_->buttons());
    return;
  }
  event.Skip();
}

void CManuPanel::onKeyUp(wxKeyEvent& event) {
  if (controller_) {
    // Modifiers are not looked at here: a jog begun with Shift has to end even if Shift was let go
    // first.
    if (const std::optional<JogKey> key = jogKeyOf(event.GetKeyCode())) {
      if (controller_->jogKeyUp(*key)) return;
    }
  }
  event.Skip();
}

void CManuPanel::onComboText(int id, wxComboBox* box, bool chosen) {
  if (!controller_) return;
  const int selection = box->GetSelection();
  // A choice is read from the list item itself, so it does not depend on the edit field having
  // been updated yet; typed text comes from the field.
  const wxString text = chosen && selection != wxNOT_FOUND ? box->GetString(static_cast<unsigned>(selection)) : box->GetValue();
  controller_->onComboText(id, text.ToStdWstring());
  if (id == kTeachSpeedComboId) {
    // Takes the factor as stored after the controller has seen the text. Without this the next
    // applyButtons() would find a difference and rewrite the box while the operator is still
    // typing.
    if (const SysParaBlock* block = getSysParaBlock()) teachSpeedShown_ = block->handwheel.teachSpeedFactor;
  }
  if (chosen && focusSink_) focusSink_->SetFocus();
}

// ---------------------------------------------------------------------------------------------
// Teach mode, files, parameters

void CManuPanel::setTeachMode(bool on) {
  if (controller_) {
    controller_->setTeachMode(on);
  } else if (SysParaBlock* block = getSysParaBlock()) {
    // With no controller yet the flag goes straight into the block, where createControls() and
    // placeLogo() read it.
    block->handwheel.teachMode = on;
  }
  // Switched here without waiting for a tick; when the next applyButtons() asks for the same set,
  // showTeachSet() returns early.
  showTeachSet(on);
  if (wxWindow* align = control(kAlignId)) align->SetLabel(wxString(tr(on ? L"UI_Btn_P_StopEx" : L"UI_Btn_P_Align")));
}

bool CManuPanel::saveTeachFile(bool saveAs, bool force) {
  return saveTeachProgram(teachFilePath, saveAs, force, [this]() -> std::wstring {
    // The callback goes first when set, then the file dialog, provided that prompts may be shown.
    // An empty path stands for no file chosen, whether the operator cancelled or could not be
    // asked.
    if (chooseTeachFile) return chooseTeachFile();
    if (!promptsAreInteractive() || modalRefused()) return {};
    wxFileDialog dialog(this, wxString(tr(L"wndTitle_SaveTeachFile")), wxEmptyString, wxEmptyString,
                        wxString(teachFileFilter()), wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    return dialog.ShowModal() == wxID_OK ? dialog.GetPath().ToStdWstring() : std::wstring();
  });
}

void CManuPanel::applyParameters() {
  if (controller_) controller_->applyParameters();
  if (controller_) applyButtons(controller_->buttons());
}

void CManuPanel::applyUserLevel() {
  if (controller_) controller_->applyUserLevel();
  const SysParaBlock* block = getSysParaBlock();
  auto* check = dynamic_cast<wxCheckBox*>(control(kSubCoordDebugId));
  if (!block || !check) return;
  if (block->soft.DoubleCoord && block->soft.userLevel == 0) {
    // Only the box changes here: SetValue() sends no check event, so onOptionChecked() is not run.
    check->SetValue(false);
    check->Enable(false);
  }
}
