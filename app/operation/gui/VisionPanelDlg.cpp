/*
 * Shows a VisionPanelModel as a dialog with buttons, a coloured log and, for kind 5, a camera
 * picture and a property list. A button press runs a model command; while the model is busy, a
 * one-shot timer calls advance() after the model's wait, and each step schedules the next. A
 * second timer lets the picture pick up the latest frame from the vision service's slot. The model
 * reports back through callbacks into the dialog, so the destructor stops the timers and clears
 * the log callbacks before it calls destroy().
 */
#include "app/operation/gui/VisionPanelDlg.h"

#include <algorithm>
#include <cstring>

#include <wx/button.h>
#include <wx/dcbuffer.h>
#include <wx/image.h>
#include <wx/textctrl.h>

#include "app/core/AppServices.h"
#include "app/core/Prompt.h"
#include "app/core/ModuleManager.h"
#include "app/core/SysParaHost.h"
#include "app/operation/VisionSrv.h"
#include "app/params/GraphParaModel.h"
#include "app/params/gui/GraphParaDlg.h"
#include "app/params/gui/ParamPropList.h"
#include "shared/IBasicControls.h"
#include "shared/ModuleNames.h"

using namespace visionpanel;

namespace {

constexpr int kStepTimer = 1;
constexpr int kPictureTimer = 2;

// Takes the colour as 0xRRGGBB: 0xFF8000 gives red 255, green 128 and blue 0.
wxColour colourOf(uint32_t rgb) { return wxColour((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

wxRect toWx(const PixelRect& r) { return wxRect(r.x, r.y, r.width, r.height); }

int fontHeight() {
  const SysParaBlock* block = getSysParaBlock();
  return block ? block->soft.uiLargeFontSize : 14;
}

// The caller's service wins over the application's one; the result may be null, which the
// constructor allows for when it passes the frame slot.
CVisionSrv* serviceOr(CVisionSrv* vision) { return vision ? vision : getVisionSrv(); }

const wchar_t* captionKey(int id) {
  switch (id) {
    case kVisionLaserCentre: return L"vui_coordAlign_LaserBeamCenter";
    case kVisionCameraCentre: return L"vui_coordAlign_CameraCenter";
    case kVisionFind: return L"vui_findFeature";
    case kVisionCalibrate: return L"vui_CalibrateImageScale";
    case kVisionMoveToMark: return L"vui_MoveToMarkPtCneter";
    case kVisionAddNode: return L"vui_addVisionDiscernNode";
    case kVisionReconnect: return L"vui_reconnectCamera";
    default: return L"vui_imageCapture";
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Picture

CVisionPicture::CVisionPicture(wxWindow* parent, CameraFrameSlot* slot)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE), slot_(slot) {
  // wxAutoBufferedPaintDC requires this style, and it keeps the system from erasing the background
  // before each paint.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CVisionPicture::onPaint, this);
  Bind(wxEVT_SIZE, &CVisionPicture::onSize, this);
}

// Returns true when a new frame became a valid bitmap. Comparing sequence numbers first means a
// timer tick without a new frame costs no scaling.
bool CVisionPicture::refreshFrame() {
  if (!slot_ || slot_->sequence() == shown_) return false;
  const std::shared_ptr<const CameraFrame> frame = slot_->latest();
  if (!frame) {
    // The camera was closed: nothing to show.
    shown_ = 0;
    bitmap_ = wxBitmap();
    Refresh(false);
    return false;
  }
  return showFrame(*frame);
}

// Scales the frame into the area now; the frame itself is not kept.
bool CVisionPicture::showFrame(const CameraFrame& frame) {
  const wxSize size = GetClientSize();
  // rect_ is kept because onPaint draws the bitmap at this place.
  rect_ = fitPicture({0, 0, size.x, size.y}, frame.width, frame.height);
  scaleFrameToRgb(frame, rect_.width, rect_.height, rgb_);
  shown_ = frame.sequence;
  if (rgb_.empty()) {
    bitmap_ = wxBitmap();
  } else {
    // The last argument makes the image borrow the pixels of rgb_ without copying or freeing them.
    // The bitmap takes its own copy, so rgb_ can be reused for the next frame.
    const wxImage image(rect_.width, rect_.height, rgb_.data(), true);
    bitmap_ = wxBitmap(image);
  }
  Refresh(false);
  return bitmap_.IsOk();
}

void CVisionPicture::onSize(wxSizeEvent& event) {
  event.Skip();
  // The next refresh scales the latest frame for the new size.
  shown_ = 0;
  Refresh(false);
}

// Draws the last scaled bitmap at its old place, so after a resize the previous picture stays
// until the next refreshFrame. Without a bitmap the grey background remains.
void CVisionPicture::onPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  dc.SetBackground(wxBrush(wxColour(64, 64, 64)));
  dc.Clear();
  if (bitmap_.IsOk()) dc.DrawBitmap(bitmap_, rect_.x, rect_.y, false);
}

// ---------------------------------------------------------------------------------------------
// Panel

CVisionPanelDlg::CVisionPanelDlg(wxWindow* owner, IMotionCore* motion, CVisionSrv* vision, ParamDialogServices* services)
    : CBCGParaDlg(owner, std::make_unique<VisionPanelModel>(serviceOr(vision), motion,
                                                            services ? services : &wxDialogServices())),
      stepTimer_(this, kStepTimer),
      pictureTimer_(this, kPictureTimer) {
  showOkCancel = false;
  styleDialog();
  SetTitle(wxString(tr(L"vt_Vision")));
  VisionPanelModel& m = panel();
  // onGraphsChanged is tested at each call, so the owner can set it after construction.
  m.graphsChanged = [this] {
    if (onGraphsChanged) onGraphsChanged();
  };

  IBasicControls* controls = findModuleAs<IBasicControls>(kModuleBasicControls);
  auto makeButton = [&](int id) {
    wxButton* b = controls ? controls->newButton(0) : new wxButton();
    b->Create(this, id, wxString(tr(captionKey(id))));
    b->SetFont(normalFont);
    buttons_[id] = b;
  };
  for (int id : kCommonButtons) makeButton(id);
  logView_ = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                            wxTE_MULTILINE | wxTE_READONLY | wxTE_RICH2 | wxVSCROLL | wxBORDER_SIMPLE);
  logView_->SetBackgroundColour(wxColour(169, 169, 169));
  // Both log callbacks are set before open() and reconnect() run, so that lines logged by these
  // reach the view.
  m.onLog = [this](const VisionLogLine& line) { appendLine(line); };
  m.onLogReplaced = [this] {
    logView_->Clear();
    for (const VisionLogLine& line : panel().log()) appendLine(line);
  };

  // The other kinds get neither picture nor property list, which is why the layout and the timer
  // code test both pointers.
  if (m.kind() == 5) {
    for (int id : kCameraButtons) makeButton(id);
    m.open();
    cameraProps_ = addPropList(m.cameraList(), wxRect(0, 0, 100, 100));
    CVisionSrv* service = serviceOr(vision);
    picture_ = new CVisionPicture(this, service ? &service->frameSlot() : nullptr);
  }

  Bind(wxEVT_BUTTON, &CVisionPanelDlg::onButton, this);
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { onStepTimer(); }, kStepTimer);
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
    // A hidden dialog skips the scaling; once shown, the next tick sees a different sequence
    // number and catches up.
    if (picture_ && IsShown()) picture_->refreshFrame();
  }, kPictureTimer);
  Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    event.Skip();
    layoutControls();
  });

  clientLayout().off();  // layoutControls follows every size itself
  // Until this point layoutControls returns at once, because a size event during construction
  // could arrive before logView_ exists.
  layoutReady_ = true;
  placeWindow();
  m.reconnect();
  syncLists();
  // Placed a second time because placeWindow reads the image size afresh and so takes up a change
  // made since the first call.
  placeWindow();
  enableByUserLevel();
  if (picture_) pictureTimer_.Start(kPictureRefreshMs);
}

CVisionPanelDlg::~CVisionPanelDlg() {
  stepTimer_.Stop();
  pictureTimer_.Stop();
  panel().onLog = nullptr;
  panel().onLogReplaced = nullptr;
  panel().destroy();
}

// The cast holds because the constructor hands the base class a VisionPanelModel.
VisionPanelModel& CVisionPanelDlg::panel() const { return static_cast<VisionPanelModel&>(model()); }

wxButton* CVisionPanelDlg::button(int id) const {
  const auto it = buttons_.find(id);
  return it == buttons_.end() ? nullptr : it->second;
}

// The window's size and place by the vision kind and, for the camera, the image's size.
void CVisionPanelDlg::placeWindow() {
  const SysParaBlock* block = getSysParaBlock();
  const wxSize screen = wxGetDisplaySize();
  const int imageWidth = block ? block->vision.ImageWidth : 800;
  const int imageHeight = block ? block->vision.ImageHeight : 800;
  const PixelRect r = visionpanel::placeWindow(panel().kind(), fontHeight(), screen.x, screen.y, imageWidth, imageHeight);
  SetSize(r.x, r.y, r.width, r.height);
  // Called directly, since SetSize to an unchanged size need not raise a size event although the
  // image size or font may have changed.
  layoutControls();
}

void CVisionPanelDlg::layoutControls() {
  if (!layoutReady_) return;
  const SysParaBlock* block = getSysParaBlock();
  const wxSize client = GetClientSize();
  const std::optional<visionpanel::Layout> layout =
      visionpanel::layoutControls(panel().kind(), fontHeight(), client.x, client.y, block ? block->vision.ImageWidth : 800,
                                  block ? block->vision.ImageHeight : 800);
  if (!layout) return;
  for (const auto& [id, rect] : layout->buttons) {
    // The layout may name a button that this kind did not make; it is passed over.
    if (wxButton* b = button(id)) b->SetSize(toWx(rect));
  }
  logView_->SetSize(toWx(layout->log));
  if (cameraProps_) {
    cameraProps_->SetSize(toWx(layout->props));
    cameraProps_->SetSplitterPosition(layout->propsNameWidth);
  }
  if (picture_) picture_->SetSize(toWx(layout->picture));
}

void CVisionPanelDlg::appendLine(const VisionLogLine& line) {
  const wxFont font(wxFontInfo(9).FaceName(wxString(tr(L"UI_Font_SongTi"))).Bold(line.bold));
  // The default style applies to text appended afterwards, so it has to be set before AppendText
  // for each line.
  logView_->SetDefaultStyle(wxTextAttr(colourOf(line.rgb), wxColour(169, 169, 169), font));
  logView_->AppendText(wxString(line.text) + wxS("\n"));
  logView_->ShowPosition(logView_->GetLastPosition());
}

void CVisionPanelDlg::showCalibrationResult() { panel().showCalibrationResult(); }

void CVisionPanelDlg::enableByUserLevel() {
  for (const auto& [id, b] : buttons_) b->Enable(panel().commandEnabled(id));
}

void CVisionPanelDlg::onButton(wxCommandEvent& event) {
  // Events from buttons that are not in the map go on to other handlers.
  if (!button(event.GetId())) {
    event.Skip();
    return;
  }
  runPanelCommand(event.GetId());
}

void CVisionPanelDlg::runPanelCommand(int id) {
  VisionPanelModel& m = panel();
  // Checked again here because a call can come without a press on an enabled button.
  if (!m.commandEnabled(id)) return;
  switch (id) {
    case kVisionReconnect:
      m.reconnect();
      syncLists();
      placeWindow();
      break;
    case kVisionCapture: m.captureImage(); break;
    case kVisionLaserCentre:
    case kVisionCameraCentre: m.recordCentre(id); break;
    case kVisionFind: m.findFeature(); break;
    case kVisionCalibrate:
      // The callback tells the model whether the distances were accepted.
      // editCalibrationDistances, when set, replaces the dialog; otherwise a refused modal window
      // counts as a cancel.
      m.beginCalibration([this] {
        if (editCalibrationDistances) return editCalibrationDistances();
        if (modalRefused()) return false;
        CGraphParaDlg dialog(this, GraphParaModel::kVisionCalib);
        return dialog.ShowModal() == wxID_OK;
      });
      break;
    case kVisionMoveToMark: m.beginMoveToMark(); break;
    case kVisionAddNode: m.addVisionNode(); break;
    default: break;
  }
  // Runs after commands that start no sequence too, as it also brings the button states up to
  // date.
  scheduleStep();
}

// The sequence's next step after its wait; the buttons are disabled while it runs.
void CVisionPanelDlg::onStepTimer() {
  panel().advance();
  scheduleStep();
}

void CVisionPanelDlg::scheduleStep() {
  // A wait of 0 becomes 1 ms, so the next step still comes from the event loop and not from a
  // nested call. The timer fires once, so the chain ends as soon as the model is no longer busy.
  if (panel().busy()) stepTimer_.StartOnce(std::max(1, panel().waitMs()));
  enableByUserLevel();
}

void CVisionPanelDlg::onCancel() {
  // Stopped first, so that no pending step runs after the cancel; the buttons are then set from
  // the state the base class leaves.
  stepTimer_.Stop();
  CBCGParaDlg::onCancel();
  enableByUserLevel();
}

void CVisionPanelDlg::afterChange(int) { Refresh(); }
