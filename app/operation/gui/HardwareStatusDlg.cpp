/*
 * Builds the hardware status window from a computed layout, shows the polled machine state and
 * turns clicks into commands. The poll timer asks poller_ for a snapshot, and its result comes
 * back through CallAfter or the next tick to applySnapshot, which sets LEDs, texts and the status
 * grid. Buttons and clickable LEDs send the same button event, and onCommand picks the call on
 * commands_ by id range. A calibration runs in steps on a one-shot timer, and updateEnabling locks
 * the command controls while it lasts. Port names stay empty until buildIoNameMaps is called.
 */
#include "app/operation/gui/HardwareStatusDlg.h"

#include <algorithm>
#include <cmath>

#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/image.h>
#include <wx/propgrid/propgrid.h>
#include <wx/propgrid/props.h>
#include <wx/renderer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

#include "app/core/AppServices.h"
#include "app/core/Prompt.h"
#include "app/core/ModuleManager.h"
#include "app/core/SysParaHost.h"
#include "app/params/GraphParaModel.h"
#include "app/params/gui/GraphParaDlg.h"
#include "shared/IBasicControls.h"
#include "shared/ModuleNames.h"

using namespace hwstatus;

namespace {

// Both timers send their events to the dialog; these ids keep the two handlers apart.
constexpr int kPollTimer = 1;
constexpr int kCalibrationTimer = 2;
constexpr int kLedSize = 16;
constexpr int kControlLook = 1;

// Returns a reference, so callers need no null test. The block is looked up again at each call.
SysParaBlock& liveBlock() {
  static SysParaBlock fallback;  // only when the live block could not be made
  SysParaBlock* block = getSysParaBlock();
  return block ? *block : fallback;
}

wxRect toWx(const Rect& r) { return wxRect(r.x, r.y, r.width, r.height); }

wxFont dialogFont(int height, int weight) {
  // A width of 0 lets the system choose the one that suits the pixel height; a height of 0 or less
  // becomes 12.
  wxFontInfo info(wxSize(0, height > 0 ? height : 12));
  info.Family(wxFONTFAMILY_SWISS).Weight(weight);
  const wxString face(tr(L"UI_Font_SongTi"));
  // A text equal to its own key is not a face name; the font then stays with the swiss family.
  if (!face.empty() && face != wxS("UI_Font_SongTi")) info.FaceName(face);
  return wxFont(info);
}

// A round LED with a soft edge and a highlight towards the top left.
wxBitmap ledBitmap(bool lit) {
  wxImage image(kLedSize, kLedSize);
  image.InitAlpha();
  // For 16 pixels the centre is 7.5, between the two middle pixels, and the radius is 7.
  const double c = (kLedSize - 1) / 2.0;
  const double radius = kLedSize / 2.0 - 1.0;
  const unsigned char base[3] = {static_cast<unsigned char>(lit ? 30 : 140), static_cast<unsigned char>(lit ? 190 : 140),
                                 static_cast<unsigned char>(lit ? 40 : 140)};
  for (int y = 0; y < kLedSize; ++y) {
    for (int x = 0; x < kLedSize; ++x) {
      const double d = std::hypot(x - c, y - c);
      // The edge fades over one pixel: opaque up to d = 6.5, half at 7, clear from 7.5 on.
      const double alpha = std::clamp(radius + 0.5 - d, 0.0, 1.0);
      // The highlight is centred 3 pixels left of and above the middle and fades to nothing 8.4
      // pixels away. At its centre a base of 30 rises to 30 + 225 * 0.8 = 210.
      const double light = std::clamp(1.0 - std::hypot(x - c + 3.0, y - c + 3.0) / (radius * 1.2), 0.0, 1.0);
      // Beyond d = 5.5 the colour drops to 60 percent, which draws a dark rim.
      const double rim = d > radius - 1.5 ? 0.6 : 1.0;
      unsigned char rgb[3];
      for (int i = 0; i < 3; ++i) rgb[i] = static_cast<unsigned char>(std::clamp((base[i] + (255 - base[i]) * light * 0.8) * rim, 0.0, 255.0));
      image.SetRGB(x, y, rgb[0], rgb[1], rgb[2]);
      image.SetAlpha(x, y, static_cast<unsigned char>(alpha * 255));
    }
  }
  return wxBitmap(image);
}

// Made at the first call and then shared by the LEDs. A global bitmap would be built before wx is
// initialised, which wx does not allow.
const wxBitmap& litLed() {
  static const wxBitmap bitmap = ledBitmap(true);
  return bitmap;
}

const wxBitmap& darkLed() {
  static const wxBitmap bitmap = ledBitmap(false);
  return bitmap;
}

IBasicControls* basicControls() { return findModuleAs<IBasicControls>(kModuleBasicControls); }

// A static text of one line placed in the middle of its cell's height.
void centreVertically(wxStaticText* text, const wxRect& cell) {
  // The sample has a tall letter and a descender, so the height fits usual text whatever the label
  // says. A text of 16 in a cell of 24 gets a height of 18 and sits 3 pixels down.
  const int height = std::min(cell.height, text->GetTextExtent(wxS("0Xg")).y + 2);
  text->SetSize(cell.x, cell.y + (cell.height - height) / 2, cell.width, height);
}

// Gives null for a negative or too large index, so callers can pass a channel that the layout does
// not have.
template <class T>
T* at(const std::vector<T*>& list, int index) {
  return index >= 0 && index < static_cast<int>(list.size()) ? list[static_cast<size_t>(index)] : nullptr;
}

// Looks up with find, since operator[] would add a null entry for an unknown port.
template <class T>
T* at(const std::map<int, T*>& map, int key) {
  const auto it = map.find(key);
  return it == map.end() ? nullptr : it->second;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// LED

CLed::CLed(wxWindow* parent, int id, const wxRect& rect, bool clickable)
    : wxControl(parent, id, rect.GetPosition(), rect.GetSize(), wxBORDER_NONE), clickable_(clickable) {
  // Tells wx that onPaint draws the background itself, so it is not erased first and does not
  // flicker.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CLed::onPaint, this);
  // An LED that is not clickable gets no mouse handler and so sends no command.
  if (clickable_) Bind(wxEVT_LEFT_UP, &CLed::onClick, this);
}

void CLed::setLit(bool lit) {
  // A poll sets the LEDs again even when nothing changed; this saves the repaint.
  if (lit == lit_) return;
  lit_ = lit;
  Refresh(false);
}

void CLed::onPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  // The bitmap's corners are transparent, so the parent's colour has to lie beneath it.
  dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
  dc.Clear();
  const wxSize size = GetClientSize();
  dc.DrawBitmap(lit_ ? litLed() : darkLed(), (size.x - kLedSize) / 2, (size.y - kLedSize) / 2, true);
}

void CLed::onClick(wxMouseEvent& event) {
  event.Skip();
  // The button must be released over the LED; dragging off it before letting go cancels the click.
  if (!IsEnabled() || !GetClientRect().Contains(event.GetPosition())) return;
  // Posing as a button click lets the event travel up to the dialog, where onCommand handles it by
  // id like any other button.
  wxCommandEvent click(wxEVT_BUTTON, GetId());
  click.SetEventObject(this);
  ProcessWindowEvent(click);
}

// ---------------------------------------------------------------------------------------------
// Spin arrows

CSpinArrows::CSpinArrows(wxWindow* parent, int id, const wxRect& rect, wxTextCtrl* buddy)
    : wxControl(parent, id, rect.GetPosition(), rect.GetSize(), wxBORDER_NONE), buddy_(buddy) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CSpinArrows::onPaint, this);
  Bind(wxEVT_LEFT_DOWN, &CSpinArrows::onPress, this);
  // The second of two quick presses arrives as a double click; without this binding it would not
  // step.
  Bind(wxEVT_LEFT_DCLICK, &CSpinArrows::onPress, this);
}

void CSpinArrows::step(int delta) {
  const std::optional<int> now = parsePwmDuty(buddy_->GetValue().ToStdWstring());
  // A text that does not parse counts as 0, so up gives 1 and down stays at 0. At the upper limit
  // a further step up changes nothing.
  const int value = std::clamp(now.value_or(0) + delta, kMin, kMax);
  // ChangeValue sets the text without sending a text event.
  buddy_->ChangeValue(wxString::Format("%d", value));
}

void CSpinArrows::onPress(wxMouseEvent& event) {
  if (!IsEnabled()) return;
  // The upper half adds one and the lower half takes one off: at a height of 20, y from 0 to 9
  // counts up.
  step(event.GetY() < GetClientSize().y / 2 ? 1 : -1);
}

void CSpinArrows::onPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
  dc.Clear();
  const wxSize size = GetClientSize();
  const int half = size.y / 2;
  wxRendererNative& renderer = wxRendererNative::Get();
  const int flags = IsEnabled() ? 0 : static_cast<int>(wxCONTROL_DISABLED);
  const wxColour ink = IsEnabled() ? GetForegroundColour() : wxColour(160, 160, 160);
  dc.SetBrush(wxBrush(ink));
  dc.SetPen(wxPen(ink));
  for (int i = 0; i < 2; ++i) {
    // The lower button takes the odd pixel: a height of 21 splits into 10 and 11.
    const wxRect r(0, i * half, size.x, i == 0 ? half : size.y - half);
    renderer.DrawPushButton(this, dc, r, flags);
    const int cx = r.x + r.width / 2;
    const int cy = r.y + r.height / 2;
    // The arrow's half width is a quarter of the shorter side, but at least 2 so that it stays
    // visible on small buttons.
    const int a = std::max(2, std::min(r.width, r.height) / 4);
    const wxPoint up[3] = {{cx - a, cy + a / 2}, {cx + a, cy + a / 2}, {cx, cy - a / 2 - 1}};
    const wxPoint down[3] = {{cx - a, cy - a / 2}, {cx + a, cy - a / 2}, {cx, cy + a / 2 + 1}};
    dc.DrawPolygon(3, i == 0 ? up : down);
  }
}

// ---------------------------------------------------------------------------------------------
// Dialog

CHardwareStatusDlg::CHardwareStatusDlg(wxWindow* owner, IMotionCore* motion)
    : wxDialog(owner, wxID_ANY, wxString(tr(L"UI_Title_HardwareStatus")), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      layout_(layoutHardwareStatus(liveBlock())),
      commands_(motion, liveBlock()),
      poller_(motion),
      pollTimer_(this, kPollTimer),
      calibrationTimer_(this, kCalibrationTimer) {
  const SysParaBlock& block = liveBlock();
  normalFont_ = dialogFont(block.soft.uiFontSize, wxFONTWEIGHT_NORMAL);
  titleFont_ = dialogFont(block.soft.uiLargeFontSize, 600);
  SetFont(normalFont_);
  // Must be set before buildStatusGrid, which makes one property per row.
  rows_ = statusRows();
  buildIoBlock();
  buildAxisBlock();
  buildAnalogBlock();
  buildStatusGrid();
  SetClientSize(layout_.width, layout_.height);

  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { onTimer(); }, kPollTimer);
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { runCalibrationStep(); }, kCalibrationTimer);
  // One handler serves the whole dialog, because command events rise from the child controls to
  // it.
  Bind(wxEVT_BUTTON, &CHardwareStatusDlg::onCommand, this);
  Bind(wxEVT_CLOSE_WINDOW, &CHardwareStatusDlg::onClose, this);
  // A finished poll is shown at once, on the UI thread.
  poller_.onResult = [this] {
    // The callback may run off the UI thread, so it just queues the work. A timer tick may have
    // taken the result by then, in which case take() gives nothing.
    CallAfter([this] {
      if (std::optional<Snapshot> s = poller_.take()) applySnapshot(*s);
    });
  };
}

CHardwareStatusDlg::~CHardwareStatusDlg() {
  // The timers stop first, so that no new poll or calibration step begins while the rest is shut
  // down.
  pollTimer_.Stop();
  calibrationTimer_.Stop();
  poller_.stop();
  commands_.endCalibrationNow();  // Z goes back before the dialog is gone
  // Comes after the calibration has ended, so the parameters are no longer in use by it.
  commands_.saveIfModified();
}

wxButton* CHardwareStatusDlg::addButton(int id, const wxString& caption, const Rect& rect) {
  IBasicControls* controls = basicControls();
  // Uses the basic controls module when it is loaded and plain wx otherwise. The control is given
  // its window by Create, which also makes the dialog its owner.
  wxButton* button = controls ? controls->newButton(kControlLook) : new wxButton();
  button->Create(this, id, caption, wxPoint(rect.x, rect.y), wxSize(rect.width, rect.height));
  button->SetFont(normalFont_);
  return button;
}

wxStaticText* CHardwareStatusDlg::addStatic(const wxString& text, const Rect& rect, const wxFont& font, long style) {
  IBasicControls* controls = basicControls();
  wxStaticText* label = controls ? controls->newStatic(kControlLook) : new wxStaticText();
  // No auto-resize keeps the laid-out rectangle when SetLabel later sets a longer text; the text
  // is then cut with an ellipsis.
  label->Create(this, wxID_ANY, text, wxPoint(rect.x, rect.y), wxSize(rect.width, rect.height),
                style | wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
  label->SetFont(font);
  return label;
}

void CHardwareStatusDlg::buildIoBlock() {
  // Builds one column of ports, for outputs and inputs alike. The maps are keyed by port number,
  // and the LED's id is the base plus the port: output 5 has kIdDoLed + 5, from which onCommand
  // gets 5 back.
  auto column = [this](const wchar_t* title, const Rect& titleRect, const std::vector<PortRow>& rows, int ledBase,
                       bool clickable, std::map<int, CLed*>& leds, std::map<int, wxStaticText*>& names) {
    addStatic(title, titleRect, titleFont_);
    for (const PortRow& row : rows) {
      leds[row.port] = new CLed(this, ledBase + row.port, toWx(row.led), clickable);
      centreVertically(addStatic(wxString::Format("%02d", row.port), row.number, normalFont_, wxALIGN_CENTRE_HORIZONTAL),
                       toWx(row.number));
      wxStaticText* name = addStatic(wxEmptyString, row.name, normalFont_);
      centreVertically(name, toWx(row.name));
      names[row.port] = name;
    }
  };
  column(L"DO", layout_.doTitle, layout_.doRows, kIdDoLed, true, doLeds_, doNames_);
  column(L"DI", layout_.diTitle, layout_.diRows, kIdDiLed, false, diLeds_, diNames_);
}

void CHardwareStatusDlg::buildAxisBlock() {
  addStatic(tr(L"UI_H_Labe_Axis"), layout_.axisTitle, titleFont_);
  // Five headings for the five cells of an axis row: the button, then the LEDs in the order
  // applySnapshot lights them.
  const std::wstring headers[] = {tr(L"UI_H_Labe_SetZero"), tr(L"UI_H_Labe_NegLimt"), tr(L"UI_H_Labe_HomePos"),
                                  tr(L"UI_H_Labe_PosLimt"), tr(L"UI_H_Labe_AxisEnable")};
  for (size_t i = 0; i < std::size(headers); ++i) {
    addStatic(headers[i], layout_.axisHeaders[i], normalFont_, wxALIGN_CENTRE_HORIZONTAL);
  }
  const auto labels = axisPortLabels(liveBlock());
  for (int row = 0; row < kAxisRows; ++row) {
    const AxisRow& r = layout_.axisRows[row];
    setZeroButtons_.push_back(addButton(kIdSetZero + row, labels[row], r.setZero));
    std::array<CLed*, 4> leds{};
    // The two limits and the home switch are for display; the enable LED after them can be clicked
    // and therefore needs an id.
    for (int i = 0; i < 3; ++i) leds[i] = new CLed(this, wxID_ANY, toWx(r.leds[i]), false);
    leds[3] = new CLed(this, kIdAxisEnable + row, toWx(r.leds[3]), true);
    axisLeds_.push_back(leds);
  }
}

void CHardwareStatusDlg::buildAnalogBlock() {
  for (int row = 0; row < static_cast<int>(layout_.focusRows.size()); ++row) {
    focusButtons_.push_back(addButton(kIdFocusRow + row, wxEmptyString, layout_.focusRows[row]));
    // The button must already be in focusButtons_, since updateAutoZRow finds it there to set the
    // caption.
    updateAutoZRow(row);
  }
  auto channels = [this](const wchar_t* title, const Rect& titleRect, const std::vector<ChannelRow>& rows, int buttonId,
                         int editId, std::vector<wxButton*>& buttons, std::vector<wxTextCtrl*>& edits) {
    // Without channels the title is left out as well.
    if (rows.empty()) return;
    analogueOnly_.push_back(addStatic(title, titleRect, titleFont_));
    IBasicControls* controls = basicControls();
    for (int n = 0; n < static_cast<int>(rows.size()); ++n) {
      const ChannelRow& row = rows[static_cast<size_t>(n)];
      // Captions count from 1, ids and list indexes from 0: n = 0 gives "DA-1" with the id
      // buttonId.
      buttons.push_back(addButton(buttonId + n, wxString(title) + wxString::Format("-%d", n + 1), row.button));
      wxTextCtrl* edit = controls ? controls->newEdit(kControlLook) : new wxTextCtrl();
      // The validator keeps out characters other than digits as they are typed; the value starts
      // at 100.
      edit->Create(this, editId + n, wxS("100"), wxPoint(row.edit.x, row.edit.y), wxSize(row.edit.width, row.edit.height),
                   wxTE_RIGHT | wxBORDER_SIMPLE, wxTextValidator(wxFILTER_DIGITS));
      edit->SetFont(normalFont_);
      edits.push_back(edit);
      analogueOnly_.push_back(buttons.back());
      analogueOnly_.push_back(edit);
      if (!row.spin) continue;
      // The spin arrows step their edit's whole number within 0..100.
      auto* spin = new CSpinArrows(this, kIdSpin + n, toWx(*row.spin), edit);
      spins_.push_back(spin);
    }
  };
  // DA has to come before PWM: both append their arrows to spins_, and daSpin reads from its
  // front.
  channels(L"DA", layout_.daTitle, layout_.daRows, kIdDaTest, kIdDaEdit, daButtons_, daEdits_);
  channels(L"PWM", layout_.pwmTitle, layout_.pwmRows, kIdPwmTest, kIdPwmEdit, pwmButtons_, pwmEdits_);
  if (!layout_.adRows.empty()) {
    analogueOnly_.push_back(addStatic(wxS("AD"), layout_.adTitle, titleFont_));
    // Indexed below without a test, so there must be at least one caption per AD row.
    const std::vector<std::wstring> captions = adCaptions(liveBlock());
    for (int n = 0; n < static_cast<int>(layout_.adRows.size()); ++n) {
      const AdRow& row = layout_.adRows[static_cast<size_t>(n)];
      adButtons_.push_back(addButton(kIdAdCalibrate + n, wxString(captions[static_cast<size_t>(n)]), row.button));
      wxStaticText* value = addStatic(wxEmptyString, row.value, normalFont_);
      centreVertically(value, toWx(row.value));
      adValues_.push_back(value);
      adCalibrations_.push_back(addStatic(wxEmptyString, row.calibration, normalFont_));
      analogueOnly_.insert(analogueOnly_.end(), {adButtons_.back(), value, adCalibrations_.back()});
    }
  }
  if (!layout_.analogueShown) {
    for (wxWindow* w : analogueOnly_) w->Hide();
  }
}

void CHardwareStatusDlg::buildStatusGrid() {
  addStatic(tr(L"UI_H_Title_ReadOnly"), layout_.statusTitle, titleFont_);
  const Rect& r = layout_.statusList;
  grid_ = new wxPropertyGrid(this, kIdStatusList, wxPoint(r.x, r.y), wxSize(r.width, r.height),
                             wxPG_DEFAULT_STYLE | wxBORDER_SIMPLE);
  grid_->SetFont(normalFont_);
  for (size_t i = 0; i < rows_.size(); ++i) {
    // Property names must be unique within the grid while labels may repeat, so the name is made
    // from the index.
    const wxString name = wxString::Format("status%zu", i);
    // A hex row holds ready formatted text and needs a string property; the others take the number
    // itself. applySnapshot makes the same choice, and the two must agree.
    wxPGProperty* p = rows_[i].hex ? static_cast<wxPGProperty*>(new wxStringProperty(rows_[i].label, name, wxS("0x0")))
                                   : new wxIntProperty(rows_[i].label, name, 0);
    grid_->Append(p);
    grid_->SetPropertyReadOnly(p, true);
    properties_.push_back(p);
  }
  grid_->ExpandAll();
  // The label column gets three fifths: 180 of a width of 300.
  grid_->SetSplitterPosition(r.width * 3 / 5);
}

// Reads the names afresh from the parameter block, so it can be called again after a parameter
// change; the calibration texts and the enabling are brought up to date with it.
void CHardwareStatusDlg::buildIoNameMaps() {
  const SysParaBlock& block = liveBlock();
  const std::map<int, std::wstring> doNames = doNameMap(block);
  const std::map<int, std::wstring> diNames = diNameMap(block);
  auto show = [](std::map<int, wxStaticText*>& labels, const std::map<int, std::wstring>& names) {
    for (auto& [port, label] : labels) {
      const auto it = names.find(port);
      // A port without a name is cleared, so that an old name does not linger.
      label->SetLabel(it == names.end() ? wxString() : wxString(it->second));
    }
  };
  show(doNames_, doNames);
  show(diNames_, diNames);
  showAdCalibration();
  updateEnabling();
}

void CHardwareStatusDlg::showAdCalibration() {
  const std::vector<std::wstring> texts = adCalibrationTexts(liveBlock());
  for (size_t n = 0; n < adCalibrations_.size(); ++n) {
    adCalibrations_[n]->SetLabel(n < texts.size() ? wxString(texts[n]) : wxString());
  }
}

void CHardwareStatusDlg::updateAutoZRow(int row) {
  if (wxButton* b = at(focusButtons_, row)) b->SetLabel(wxString(commands_.focusCaption(row)));
}

// DA, PWM, AD and set-zero controls need user level 2 and the focus rows level 1; output and axis
// enable LEDs have no level. At level 1 with no calibration running, the focus buttons and those
// LEDs work. A changed level takes effect at the next call.
void CHardwareStatusDlg::updateEnabling() {
  const int level = liveBlock().soft.userLevel;
  const bool free = !commands_.calibrating();
  for (const auto* list : {&daButtons_, &pwmButtons_, &adButtons_, &setZeroButtons_}) {
    for (wxButton* b : *list) b->Enable(free && level >= 2);
  }
  for (const auto* list : {&daEdits_, &pwmEdits_}) {
    for (wxTextCtrl* e : *list) e->Enable(free && level >= 2);
  }
  for (CSpinArrows* s : spins_) s->Enable(free && level >= 2);
  for (wxButton* b : focusButtons_) b->Enable(free && level >= 1);
  for (auto& [port, led] : doLeds_) led->Enable(free);
  for (auto& leds : axisLeds_) leds[3]->Enable(free);
}

// Polls just while the dialog is visible. Hide() comes through here as well, so closing the window
// stops the timer.
bool CHardwareStatusDlg::Show(bool show) {
  const bool changed = wxDialog::Show(show);
  if (show) {
    if (!pollTimer_.IsRunning()) pollTimer_.Start(kPollPeriodMs);
    // Asks for the first snapshot now instead of one period later.
    onTimer();
  } else {
    pollTimer_.Stop();
  }
  return changed;
}

void CHardwareStatusDlg::onTimer() {
  // Shows a result that is already waiting before asking for the next one. The request is built
  // from the current parameters, so a changed setting counts from the next tick.
  if (std::optional<Snapshot> s = poller_.take()) applySnapshot(*s);
  if (IsShown()) poller_.request(pollRequestOf(liveBlock()));
}

void CHardwareStatusDlg::applySnapshot(const Snapshot& s) {
  auto light = [](std::map<int, CLed*>& leds, const std::map<int, bool>& states) {
    for (auto& [port, led] : leds) {
      // A port that the snapshot does not contain keeps its last state.
      const auto it = states.find(port);
      if (it != states.end()) led->setLit(it->second);
    }
  };
  light(doLeds_, s.outputs);
  light(diLeds_, s.inputs);
  // Stops at the shorter of the two lists, so a snapshot with fewer axes leaves the remaining rows
  // as they were.
  for (size_t row = 0; row < axisLeds_.size() && row < s.axisStatus.size(); ++row) {
    const int status = s.axisStatus[row];
    axisLeds_[row][0]->setLit(negativeLimit(status));
    axisLeds_[row][1]->setLit(homeSwitch(status));
    axisLeds_[row][2]->setLit(positiveLimit(status));
    axisLeds_[row][3]->setLit(axisEnabled(status));
  }
  for (size_t n = 0; n < adValues_.size() && n < s.adTexts.size(); ++n) {
    // An unchanged text is not set again, which avoids flicker at every poll.
    if (adValues_[n]->GetLabel() != s.adTexts[n]) adValues_[n]->SetLabel(wxString(s.adTexts[n]));
  }
  // If the status words were not read, the grid keeps its previous values.
  if (!s.statusRead) return;
  for (size_t i = 0; i < rows_.size() && i < properties_.size(); ++i) {
    const StatusRow& row = rows_[i];
    // A row whose word lies beyond those read is left as it was.
    if (row.word >= static_cast<int>(s.statusWords.size())) continue;
    if (row.hex) {
      properties_[i]->SetValue(wxVariant(wxString(statusValue(row, s.statusWords))));
    } else {
      properties_[i]->SetValue(wxVariant(static_cast<long>(s.statusWords[static_cast<size_t>(row.word)])));
    }
  }
  grid_->RefreshGrid();
}

bool CHardwareStatusDlg::editParams() {
  // When this callback is set, it replaces the dialog and its answer is used.
  if (editCalibrationParams) return editCalibrationParams();
  // A refused modal dialog counts as not confirmed, just like Cancel.
  if (modalRefused()) return false;
  CGraphParaDlg dialog(this, GraphParaModel::kHeightCalib);
  return dialog.ShowModal() == wxID_OK;
}

// Ids are a base plus an index, so subtracting the base gives the port, axis row or channel. The
// first matching range wins, so the ranges must not overlap.
void CHardwareStatusDlg::onCommand(wxCommandEvent& event) {
  const int id = event.GetId();
  if (id >= kIdDoLed && id <= kIdDoLed + 1000) {
    commands_.toggleOutput(id - kIdDoLed);
  } else if (id >= kIdAxisEnable && id <= kIdAxisEnable + 100) {
    commands_.toggleAxisEnable(id - kIdAxisEnable);
  } else if (id >= kIdSetZero && id < kIdSetZero + 9) {
    commands_.setZero(id - kIdSetZero);
  } else if (id >= kIdDaTest && id < kIdDaTest + 9) {
    const int n = id - kIdDaTest;
    // at() gives null for a channel without an edit, and nothing happens then. If the test returns
    // false, the focus goes to the field.
    if (wxTextCtrl* edit = at(daEdits_, n); edit && !commands_.testDa(n, edit->GetValue().ToStdWstring())) edit->SetFocus();
  } else if (id >= kIdPwmTest && id < kIdPwmTest + 9) {
    const int n = id - kIdPwmTest;
    if (wxTextCtrl* edit = at(pwmEdits_, n); edit && !commands_.testPwm(n, edit->GetValue().ToStdWstring())) edit->SetFocus();
  } else if (id >= kIdAdCalibrate && id < kIdAdCalibrate + 9) {
    // The parameter dialog is handed over as a callback, so the calibration code needs no window
    // of its own.
    if (commands_.calibrate(id - kIdAdCalibrate, [this] { return editParams(); })) showAdCalibration();
    // Called whatever the result was, since it reads from commands_ whether to start the timer and
    // lock the controls.
    scheduleCalibration();
  } else if (id >= kIdFocusRow && id < kIdFocusRow + 5) {
    const int row = id - kIdFocusRow;
    // No caption back means the button keeps its old one.
    if (std::optional<std::wstring> caption = commands_.teachFocusRow(row)) {
      if (wxButton* b = at(focusButtons_, row)) b->SetLabel(wxString(*caption));
    }
  } else {
    event.Skip();
  }
}

// The calibration's next step after its wait; the command controls are disabled while it runs.
void CHardwareStatusDlg::runCalibrationStep() {
  if (commands_.advanceCalibration()) showAdCalibration();
  scheduleCalibration();
}

// Arms the timer for a single step; runCalibrationStep calls it again, so the chain goes on until
// calibrating() turns false. The last call starts no timer and enables the controls again. A wait
// of 0 becomes 1 ms.
void CHardwareStatusDlg::scheduleCalibration() {
  if (commands_.calibrating()) calibrationTimer_.StartOnce(std::max(1, commands_.calibrationWaitMs()));
  updateEnabling();
}

void CHardwareStatusDlg::onClose(wxCloseEvent&) {
  // Stopped before the cancel, so a step planned earlier cannot fire; the timer is armed again
  // below if commands_ still reports a calibration.
  calibrationTimer_.Stop();
  commands_.cancelCalibration();
  // The event is not passed on, so the dialog is hidden and not destroyed, and its timer can still
  // run.
  Hide();
  scheduleCalibration();  // a calibration that moved Z takes it back on the hidden dialog's timer
  commands_.saveIfModified();
}

CLed* CHardwareStatusDlg::doLed(int port) const { return at(doLeds_, port); }
CLed* CHardwareStatusDlg::diLed(int port) const { return at(diLeds_, port); }
// Columns are 0 negative limit, 1 home switch, 2 positive limit and 3 axis enable; anything
// outside the table gives null.
CLed* CHardwareStatusDlg::axisLed(int row, int column) const {
  return row >= 0 && row < static_cast<int>(axisLeds_.size()) && column >= 0 && column < 4
             ? axisLeds_[static_cast<size_t>(row)][static_cast<size_t>(column)]
             : nullptr;
}
wxButton* CHardwareStatusDlg::setZeroButton(int row) const { return at(setZeroButtons_, row); }
wxTextCtrl* CHardwareStatusDlg::daEdit(int channel) const { return at(daEdits_, channel); }
wxButton* CHardwareStatusDlg::daButton(int channel) const { return at(daButtons_, channel); }
wxButton* CHardwareStatusDlg::adButton(int channel) const { return at(adButtons_, channel); }
wxStaticText* CHardwareStatusDlg::doName(int port) const { return at(doNames_, port); }
wxStaticText* CHardwareStatusDlg::adValue(int channel) const { return at(adValues_, channel); }
wxStaticText* CHardwareStatusDlg::adCalibrationLabel(int channel) const { return at(adCalibrations_, channel); }
wxButton* CHardwareStatusDlg::focusButton(int row) const { return at(focusButtons_, row); }
CSpinArrows* CHardwareStatusDlg::daSpin(int channel) const {
  // With two DA channels, channel 2 gives null here and not an arrow pair of the PWM part; at()
  // deals with a negative channel.
  return channel < static_cast<int>(daEdits_.size()) ? at(spins_, channel) : nullptr;  // the DA arrows come first
}
