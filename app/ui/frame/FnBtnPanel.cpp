/*
 * Builds one wxButton for each FnButtons record and keeps its caption, visibility, enabled state
 * and tooltip equal to what the model answers. The model holds the rules and the panel holds only
 * widgets, so a change goes to the model first and sync() then copies the result to the buttons.
 * Clicks take the same path: onButton() presses the model and syncs. Positions come from the
 * model's layout(), applied by place() on a resize or when a button appears or disappears.
 */
#include "app/ui/frame/FnBtnPanel.h"

#include <wx/button.h>
#include <wx/image.h>

#include "app/core/AppPaths.h"
#include "app/core/AppServices.h"
#include "app/core/Prompt.h"
#include "app/model/drawing/GraphManager.h"
#include "app/ui/frame/Controls.h"
#include "shared/SysParaBlock.h"

namespace {

constexpr int kImageSize = 32;

// The strip "Res/fnbuttons32.png": image n at x = (n - 463) * 32. Blank when it is missing.
wxBitmap fnImage(int image) {
  // Loaded on the first call and kept for the rest of the run, so a missing strip is logged once
  // and not once per button.
  static const wxImage strip = [] {
    // The PNG handler must be registered before LoadFile; the lookup avoids adding a second one.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler());
    const auto path = exeFileDir() / "Res" / "fnbuttons32.png";
    wxImage loaded;
    if (!std::filesystem::is_regular_file(path) ||
        !loaded.LoadFile(wxString::FromUTF8(path.string()), wxBITMAP_TYPE_PNG) ||
        loaded.GetWidth() < kImageSize * FnButtons::kImageCount) {
      appLog("Warning", L"Function button images Res/fnbuttons32.png missing; the buttons show no pictures");
      return wxImage();
    }
    return loaded;
  }();
  // For example, kFirstImage + 2 gives index 2 and is cut from x = 64. An index outside the strip
  // yields an invalid bitmap, which the constructor skips.
  const int index = image - FnButtons::kFirstImage;
  if (!strip.IsOk() || index < 0 || index >= FnButtons::kImageCount) return wxBitmap();
  return wxBitmap(strip.GetSubImage(wxRect(index * kImageSize, 0, kImageSize, kImageSize)));
}

}  // namespace

CFnBtnPanel::CFnBtnPanel(wxWindow* parent, int id, IFnButtonHost& host, SysParaBlock& block, IMotionCore* motion)
    : wxPanel(parent, id),
      model_(std::make_unique<FnButtons>(host, block, getGraphManager(), motion)),
      font_(ui::uiFont(block.soft.uiLargeFontSize, wxFONTWEIGHT_NORMAL)) {
  for (int i = 0; i < FnButtons::Count; ++i) {
    const FnButtonRecord& r = model_->record(i);
    // The rectangle is provisional; place() sets the real one once the panel has a usable size.
    wxButton* b = ui::makeButton(this, FnButtons::kFirstId + i, wxString(tr(r.caption)), wxRect(0, 0, 100, 65));
    b->SetFont(font_);
    const wxBitmap image = fnImage(r.image);
    if (image.IsOk()) {
      b->SetBitmap(image);
      b->SetBitmapPosition(wxTOP);
    }
    buttons_[static_cast<size_t>(i)] = b;
  }
  // The last id of a Bind range is inclusive, hence the - 1.
  Bind(wxEVT_BUTTON, &CFnBtnPanel::onButton, this, FnButtons::kFirstId, FnButtons::kFirstId + FnButtons::Count - 1);
  Bind(wxEVT_SIZE, &CFnBtnPanel::onSize, this);
  sync();
}

CFnBtnPanel::~CFnBtnPanel() = default;

void CFnBtnPanel::sync() {
  bool shownChanged = false;
  for (int i = 0; i < FnButtons::Count; ++i) {
    wxButton* b = buttons_[static_cast<size_t>(i)];
    const FnButtonRecord& r = model_->record(i);
    if (b->IsShown() != r.visible) {
      b->Show(r.visible);
      shownChanged = true;
    }
    // The label is compared first, so an unchanged caption costs no repaint and no new font
    // search.
    const wxString caption(tr(model_->captionKey(i)));
    if (b->GetLabel() != caption) {
      b->SetLabel(caption);
      fitCaption(b);
    }
    const wchar_t* refusal = model_->refusalKey(i);
    b->Enable(refusal == nullptr);
    b->SetToolTip(refusal ? wxString(tr(refusal)) : wxString());
  }
  // A changed set of shown buttons changes the layout, so it is redone once, after the loop.
  if (shownChanged) place();
}

void CFnBtnPanel::setMachineBusy(bool busy) {
  if (model_->setMachineBusy(busy)) sync();
}

void CFnBtnPanel::applyUserLevel() {
  model_->applyUserLevel();
  sync();
}

bool CFnBtnPanel::allowDocumentCommand(int id) {
  const int index = FnButtons::buttonOfCommand(id);
  // A command without a button has no rule here and is allowed.
  if (index < 0) return true;
  if (const wchar_t* refusal = model_->refusalKey(index)) {
    showPrompt(tr(refusal));
    return false;
  }
  return true;
}

void CFnBtnPanel::place() {
  const wxSize size = GetClientSize();
  // Not yet laid out by its pane: nothing to place.
  if (size.x < 4 + 8 * FnButtons::Count || size.y < 16) return;
  const auto places = model_->layout(size.x, size.y);
  for (int i = 0; i < FnButtons::Count; ++i) {
    const FnButtons::Place& p = places[static_cast<size_t>(i)];
    if (!p.shown) continue;
    buttons_[static_cast<size_t>(i)]->SetSize(p.x, p.y, p.width, p.height);
    fitCaption(buttons_[static_cast<size_t>(i)]);
  }
}

// Starts from font_ each time, so a caption grows back when its button widens. A 100 pixel button
// leaves 92 for the text; from height 12 it measures 12, 11 and 10, then takes 9 without
// measuring.
void CFnBtnPanel::fitCaption(wxButton* button) {
  constexpr int kPadding = 8;  // the button's frame and a little air
  constexpr int kSmallest = 9;
  const int room = button->GetSize().x - kPadding;
  if (room <= 0) return;
  const wxString caption = button->GetLabel();
  wxFont font = font_;
  for (int height = font_.GetPixelSize().y; height > kSmallest; --height) {
    wxCoord width = 0, textHeight = 0;
    button->GetTextExtent(caption, &width, &textHeight, nullptr, nullptr, &font);
    if (width <= room) break;
    font = ui::uiFont(height - 1, wxFONTWEIGHT_NORMAL);
  }
  if (button->GetFont() != font) button->SetFont(font);
}

void CFnBtnPanel::onSize(wxSizeEvent& event) {
  place();
  event.Skip();
}

void CFnBtnPanel::onButton(wxCommandEvent& event) {
  // The strip's own clicks end here: other panels use the same ids.
  model_->press(event.GetId() - FnButtons::kFirstId);
  sync();
}
