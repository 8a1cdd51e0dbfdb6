/*
 * Turns a table of command elements into a ribbon bar and explains to the operator why a button is
 * disabled. The pictures are cut once from two PNG strips and shared by all bars; each bar copies
 * its elements and adds one button per element. The button bar knows nothing of the elements: on
 * mouse moves and clicks it asks the pane through callbacks, which map a point to an element id
 * and the id to a reason from disabledReason. Drop-down clicks come back to the pane, which builds
 * the menu afresh, runs it and deletes it.
 */
#include "app/ui/frame/RibbonPane.h"

#include <wx/image.h>
#include <wx/menu.h>
#include <wx/ribbon/art.h>
#include <wx/ribbon/buttonbar.h>
#include <wx/ribbon/page.h>
#include <wx/ribbon/panel.h>
#include <wx/richtooltip.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include "app/core/AppPaths.h"
#include "app/core/AppServices.h"

namespace {

// Cuts square pictures from left to right out of one strip. The result holds kRibbonImageCount
// bitmaps whether or not the strip loads, so an index means the same element picture in both
// cases.
std::vector<wxBitmap> cutStrip(const char* file, int size) {
  std::vector<wxBitmap> images;
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler());
  const auto path = exeFileDir() / "Res" / file;
  wxImage strip;
  // The file test comes first, so a missing file never reaches LoadFile. A strip may be larger
  // than needed, but a narrower one is rejected as a whole, since GetSubImage needs its rectangle
  // inside the image.
  const bool ok = std::filesystem::is_regular_file(path) &&
                  strip.LoadFile(wxString::FromUTF8(path.string()), wxBITMAP_TYPE_PNG) &&
                  strip.GetWidth() >= size * kRibbonImageCount && strip.GetHeight() >= size;
  if (!ok) appLog("Warning", L"Ribbon images " + std::wstring(wxString::FromUTF8(path.string()).ToStdWstring()) +
                               L" missing or too small; the buttons show no pictures");
  for (int i = 0; i < kRibbonImageCount; ++i) {
    if (ok) {
      // Picture i starts at x = i * size: in the 16-pixel strip picture 3 covers x 48 to 63.
      images.emplace_back(strip.GetSubImage(wxRect(i * size, 0, size, size)));
    } else {
      wxImage blank(size, size);
      // InitAlpha adds the alpha channel that SetAlpha writes to; alpha 0 in each pixel then makes
      // the picture fully transparent.
      blank.InitAlpha();
      for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) blank.SetAlpha(x, y, 0);
      images.emplace_back(blank);
    }
  }
  return images;
}

// A fully transparent square, handed out for an index outside the strip, so that a button still
// gets a bitmap of the right size.
wxBitmap blankBitmap(int size) {
  wxImage blank(size, size);
  blank.InitAlpha();
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) blank.SetAlpha(x, y, 0);
  return wxBitmap(blank);
}

// The button bar, with tool tips for disabled buttons that the pane gives. A click on a disabled
// button shows its reason as a hint; the button's tool tip stays away while the pointer is on it,
// so the reason is not shown twice.
class CRibbonButtons : public wxRibbonButtonBar {
 public:
  CRibbonButtons(wxWindow* parent, std::function<int(const wxPoint&)> elementAt,
                 std::function<std::wstring(const wxPoint&)> reasonAt,
                 std::function<void(const wxPoint&, const std::wstring&)> onDisabledClick)
      : wxRibbonButtonBar(parent),
        elementAt_(std::move(elementAt)),
        reasonAt_(std::move(reasonAt)),
        onDisabledClick_(std::move(onDisabledClick)) {
    // Handlers bound at run time are asked before the base class's event table. onMotion doesn't
    // skip the event, so it must call the bar's own handler itself; onLeftDown skips it and leaves
    // the press to the bar.
    Bind(wxEVT_MOTION, &CRibbonButtons::onMotion, this);
    Bind(wxEVT_LEFT_DOWN, &CRibbonButtons::onLeftDown, this);
    // The pointer coming back (also once the hint let it go) ends the hint.
    for (const auto type : {wxEVT_LEAVE_WINDOW, wxEVT_ENTER_WINDOW}) {
      Bind(type, [this](wxMouseEvent& e) {
        hinted_ = 0;
        e.Skip();
      });
    }
  }

 private:
  // The bar's own handling first (hover, its tool tips), then the reason over a disabled button.
  void onMotion(wxMouseEvent& event) {
    OnMouseMove(event);
    // While the pointer stays on the clicked element the tool tip is taken off again on each move,
    // because the bar's handling just before may have set it. Moving to another element ends this
    // state.
    if (hinted_ != 0 && elementAt_(event.GetPosition()) == hinted_) {
      if (GetToolTip()) UnsetToolTip();
      return;
    }
    hinted_ = 0;
    const std::wstring reason = reasonAt_(event.GetPosition());
    // Sets the tip only when its text differs, so that moves within one button don't set the same
    // tip again and again.
    if (!reason.empty() && GetToolTipText() != wxString(reason)) SetToolTip(wxString(reason));
  }
  void onLeftDown(wxMouseEvent& event) {
    event.Skip();
    const std::wstring reason = reasonAt_(event.GetPosition());
    // An empty reason stands for an enabled button or no button at all; the click is then an
    // ordinary one.
    if (reason.empty()) return;
    // Remembered before the hint opens, so that the next moves over this element already keep the
    // tool tip away.
    hinted_ = elementAt_(event.GetPosition());
    UnsetToolTip();
    onDisabledClick_(event.GetPosition(), reason);
  }

  std::function<int(const wxPoint&)> elementAt_;
  std::function<std::wstring(const wxPoint&)> reasonAt_;
  std::function<void(const wxPoint&, const std::wstring&)> onDisabledClick_;
  int hinted_ = 0;  // the element whose reason the hint shows
};

}  // namespace

const RibbonImages& RibbonImages::get() {
  // A function-local static is initialised once, at the first call, even if several threads arrive
  // together. The wxImage and wxBitmap work therefore happens when the first bar is built, not at
  // program start.
  static const RibbonImages images = [] {
    RibbonImages r;
    r.small = cutStrip("ribbon16.png", 16);
    r.large = cutStrip("ribbon32.png", 32);
    return r;
  }();
  return images;
}

// A negative index (no picture) or one past the end gives a transparent bitmap instead of reading
// outside the vector.
wxBitmap RibbonImages::smallImage(int index) const {
  return index >= 0 && index < static_cast<int>(small.size()) ? small[static_cast<size_t>(index)] : blankBitmap(16);
}

wxBitmap RibbonImages::largeImage(int index) const {
  return index >= 0 && index < static_cast<int>(large.size()) ? large[static_cast<size_t>(index)] : blankBitmap(32);
}

CRibbonPane::CRibbonPane(wxWindow* parent, int id, const std::vector<RibbonElement>& elements, const wxFont& font)
    : wxRibbonBar(parent, id, wxDefaultPosition, wxDefaultSize, wxRIBBON_BAR_FLOW_HORIZONTAL),
      elements_(elements) {
  // The fonts go to the art provider before the buttons are added, as the bar measures its labels
  // with them.
  GetArtProvider()->SetFont(wxRIBBON_ART_BUTTON_BAR_LABEL_FONT, font);
  GetArtProvider()->SetFont(wxRIBBON_ART_PANEL_LABEL_FONT, font);
  auto* page = new wxRibbonPage(this, wxID_ANY, wxEmptyString);
  auto* panel = new wxRibbonPanel(page, wxID_ANY, wxEmptyString, wxNullBitmap, wxDefaultPosition, wxDefaultSize,
                                  wxRIBBON_PANEL_NO_AUTO_MINIMISE);
  buttons_ = new CRibbonButtons(
      panel, [this](const wxPoint& at) { return elementAt(at); }, [this](const wxPoint& at) { return reasonAt(at); },
      [this](const wxPoint& at, const std::wstring& reason) {
        // Kept so that lastHint() can tell which reason was shown, after the hint itself has gone.
        lastHint_ = reason;
        const int id = elementAt(at);
        wxRichToolTip tip(wxEmptyString, wxString(reason));
        tip.SetIcon(wxICON_NONE);
        // A light background: the theme's tool tip colour is dark, the text is not light.
        tip.SetBackgroundColour(wxColour(255, 252, 187));
        tip.SetTimeout(3000);
        // The rectangle is in the button bar's coordinates, the same ones ShowFor expects for its
        // window, so the hint points at the button and not at the middle of the bar.
        wxRect rect = buttons_->GetItemRect(id);
        tip.ShowFor(buttons_, &rect);
      });
  const RibbonImages& images = RibbonImages::get();
  for (const RibbonElement& e : elements_) {
    const wxString caption = e.kind == RibbonKind::IconOnly ? wxString() : wxString(tr(e.caption));
    // An icon-only button has no caption, so its caption text becomes the tool tip; other buttons
    // get one only when the element asks for it.
    const wxString help = e.tip || e.kind == RibbonKind::IconOnly ? wxString(tr(e.caption)) : wxString();
    const wxBitmap small = images.smallImage(e.smallImage);
    // An element without a large picture uses its small one in both sizes.
    const wxBitmap large = e.largeImage >= 0 ? images.largeImage(e.largeImage) : small;
    wxRibbonButtonKind kind = wxRIBBON_BUTTON_NORMAL;
    switch (e.kind) {
      case RibbonKind::Button: kind = wxRIBBON_BUTTON_NORMAL; break;
      case RibbonKind::IconOnly: kind = wxRIBBON_BUTTON_TOGGLE; break;
      case RibbonKind::Split: kind = wxRIBBON_BUTTON_HYBRID; break;
      case RibbonKind::Menu: kind = wxRIBBON_BUTTON_DROPDOWN; break;
    }
    buttons_->AddButton(e.id, caption, large, small, wxNullBitmap, wxNullBitmap, kind, help);
  }
  buttons_->Bind(wxEVT_RIBBONBUTTONBAR_DROPDOWN_CLICKED, &CRibbonPane::onDropdown, this);
  // Lays out pages, panels and buttons; buttons added after this need another Realize to appear
  // properly.
  Realize();
}

// Needs the page and the button bar the constructor made: the panel joins page 0 and the label
// takes the buttons' font. slider_ holds the slider added last. The windows belong to their
// parents, so the caller must not delete the returned slider.
wxSlider* CRibbonPane::addSlider(int id, const wxString& caption, int value, int minValue, int maxValue) {
  auto* page = static_cast<wxRibbonPage*>(GetPage(0));
  auto* panel = new wxRibbonPanel(page, wxID_ANY, wxEmptyString, wxNullBitmap, wxDefaultPosition, wxDefaultSize,
                                  wxRIBBON_PANEL_NO_AUTO_MINIMISE);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  slider_ = new wxSlider(panel, id, value, minValue, maxValue, wxDefaultPosition, wxSize(160, -1),
                         wxSL_HORIZONTAL | wxSL_VALUE_LABEL);
  slider_->SetToolTip(caption);
  auto* label = new wxStaticText(panel, wxID_ANY, caption);
  label->SetFont(buttons_->GetFont());
  sizer->Add(slider_, 0, wxEXPAND | wxLEFT | wxRIGHT, 4);
  sizer->Add(label, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 2);
  panel->SetSizer(sizer);
  Realize();
  return slider_;
}

// The pointer leads into the pane's own copy of the elements, so it must not outlive the pane.
const RibbonElement* CRibbonPane::elementOf(int id) const {
  for (const RibbonElement& e : elements_)
    if (e.id == id) return &e;
  return nullptr;
}

// The caller owns the returned menu and deletes it, as onDropdown does.
wxMenu* CRibbonPane::buildMenu(const RibbonElement& element) const {
  auto* menu = new wxMenu();
  const RibbonImages& images = RibbonImages::get();
  for (const RibbonSubItem& item : element.items) {
    // A literal caption is shown as it stands, any other is a key for tr. The items of ShowMenu
    // are check items and get no picture.
    auto* entry = new wxMenuItem(menu, item.id, wxString(item.literal ? std::wstring(item.caption) : tr(item.caption)),
                                 wxEmptyString,
                                 element.id == cmd::ShowMenu ? wxITEM_CHECK : wxITEM_NORMAL);
    if (item.smallImage >= 0 && element.id != cmd::ShowMenu) entry->SetBitmap(images.smallImage(item.smallImage));
    menu->Append(entry);
  }
  return menu;
}

// Asks the bar for each button's current rectangle, so the answer follows the layout. Because 0
// means "none", no element may use 0 as its id.
int CRibbonPane::elementAt(const wxPoint& point) const {
  for (const RibbonElement& e : elements_)
    if (buttons_->GetItemRect(e.id).Contains(point)) return e.id;
  return 0;
}

// Empty when no element is under the point or the window has not set disabledReason; the button
// bar then treats the place as enabled.
std::wstring CRibbonPane::reasonAt(const wxPoint& point) const {
  const int id = elementAt(point);
  return id != 0 && disabledReason ? disabledReason(id) : std::wstring();
}

void CRibbonPane::onDropdown(wxRibbonButtonBarEvent& event) {
  const RibbonElement* element = elementOf(event.GetId());
  if (!element || element->items.empty()) return;
  wxMenu* menu = buildMenu(*element);
  event.PopupMenu(menu);
  // PopupMenu returns only after the menu has closed, so the menu can be deleted here.
  delete menu;
}
