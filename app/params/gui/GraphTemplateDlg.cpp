/*
 * Sizes a dialog to the picture of the chosen template and places the model's property list on its
 * left. The picture is loaded from a PNG file beside the program and handed to a small panel that
 * paints it. The panel decides at paint time: a valid bitmap is drawn centred, otherwise a sketch
 * is made from the panel's own size and the template kind.
 */
#include "app/params/gui/GraphTemplateDlg.h"

#include <algorithm>

#include <wx/dcbuffer.h>
#include <wx/image.h>
#include <wx/panel.h>

#include "app/core/AppServices.h"
#include "app/params/GraphTemplateModel.h"
#include "app/params/gui/ParamPropList.h"
#include "platform/Paths.h"
#include "platform/Text.h"

namespace {

// The picture of a template: the bitmap centred, or a sketch of the template's dimensions.
class TemplatePicture final : public wxPanel {
 public:
  TemplatePicture(wxWindow* parent, const wxRect& rect, const wxBitmap& bitmap, int kind)
      : wxPanel(parent, wxID_ANY, rect.GetPosition(), rect.GetSize(), wxBORDER_SIMPLE),
        bitmap_(bitmap),
        kind_(kind) {
    // wxAutoBufferedPaintDC requires this style; the handler then has to fill the whole background
    // itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &TemplatePicture::onPaint, this);
  }

 private:
  void onPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    const wxSize size = GetClientSize();
    if (bitmap_.IsOk()) {
      // A bitmap larger than the panel gets a negative offset, so it is cut equally on both sides.
      dc.DrawBitmap(bitmap_, (size.x - bitmap_.GetWidth()) / 2, (size.y - bitmap_.GetHeight()) / 2);
      return;
    }
    dc.SetPen(wxPen(wxColour(60, 60, 60), 2));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.SetFont(GetFont());
    const int cx = size.x / 2;
    const int cy = size.y / 2;
    if (kind_ == 1) {
      // A pipe bent by the bend angle: inner and outer walls around the bend centre.
      const int r = std::min(size.x, size.y) / 3;
      // In a 300 by 300 area r is 100 and the centre is (50, 250). The walls get radii 75 and 125,
      // and the dashed radius line ends at (150, 150), the middle of the panel.
      const wxPoint centre(cx - r, cy + r);
      for (int radius : {r - r / 4, r + r / 4}) {
        dc.DrawEllipticArc(centre.x - radius, centre.y - radius, 2 * radius, 2 * radius, 0, 90);
      }
      dc.SetPen(wxPen(wxColour(200, 60, 60), 1, wxPENSTYLE_SHORT_DASH));
      dc.DrawLine(centre, wxPoint(centre.x + r, centre.y - r));
      dc.DrawText(wxS("R"), centre.x + r / 2, centre.y - r / 2 - 18);
      dc.DrawText(wxS("D"), centre.x + r + r / 4 + 6, centre.y - 10);
    } else {
      // A large cylinder crossed by a smaller one, their axes offset by the eccentric distance.
      const int bigH = size.y / 3;
      const int smallW = size.x / 5;
      dc.DrawRectangle(size.x / 8, cy - bigH / 2, size.x * 3 / 4, bigH);
      // In a 400 by 300 area the large cylinder starts at y = 100. The small one is 80 wide, has
      // its axis 20 right of the middle and runs from y = 30 to 133, a third of the way into the
      // large one.
      dc.DrawRectangle(cx - smallW / 2 + smallW / 4, size.y / 10, smallW, cy - size.y / 10 - bigH / 2 + bigH / 3);
      dc.SetPen(wxPen(wxColour(200, 60, 60), 1, wxPENSTYLE_SHORT_DASH));
      dc.DrawLine(size.x / 8, cy, size.x * 7 / 8, cy);
      dc.DrawLine(cx + smallW / 4, size.y / 10, cx + smallW / 4, cy + bigH / 2);
      dc.DrawText(wxS("D"), size.x / 8 + 6, cy - bigH / 2 + 4);
      dc.DrawText(wxS("d"), cx + smallW / 4 + 6, size.y / 10 + 4);
      dc.DrawText(wxS("e"), cx + 2, cy + 4);
    }
  }

  wxBitmap bitmap_;
  int kind_;
};

}  // namespace

CGraphTemplateDlg::CGraphTemplateDlg(wxWindow* parent, int templateKind, ParamDialogServices* services)
    : CBCGParaDlg(parent, std::make_unique<GraphTemplateModel>(templateKind, services ? services : &wxDialogServices())) {
  GraphTemplateModel& m = templateModel();
  const wxSize screen = wxGetDisplaySize();
  // The window takes the screen size for a moment only to measure the frame: window height less
  // client height. The real size follows from styleDialog.
  SetSize(0, 0, screen.x, screen.y);
  const int frame = std::max(0, screen.y - GetClientSize().y);
  const int mm = margin;
  const int h = buttonHeight;
  // The 926 pixels are 320 for the list and 606 for the picture; the three margins lie left,
  // between and right.
  dialogWidth = 3 * mm + 926;
  // A low picture still leaves room for six button heights.
  dialogHeight = 3 * mm + h + std::max(m.pictureHeight(), 6 * h) + frame;
  styleDialog();
  // The frame may not be measurable before the window manager framed the dialog: the client area
  // keeps the size the picture needs.
  clientLayout().keepClientSize();
  SetTitle(wxString(tr(m.titleKey())));
  m.open();
  const int listBottom = dialogHeight - 2 * mm - h;
  CQKPropList* list = addPropList(m.list(), wxRect(mm, mm, 320, listBottom - mm));
  list->SetSplitterPosition(224);

  wxBitmap bitmap;
  const std::filesystem::path file = platform::exeDirPath() / platform::toUtf8(m.pictureFile());
  // The handler is added only when no other code has registered one for PNG.
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler());
  wxImage image;
  // A missing or unreadable file leaves the bitmap invalid, which selects the sketch.
  if (std::filesystem::exists(file) && image.LoadFile(wxString::FromUTF8(file.string()), wxBITMAP_TYPE_PNG)) {
    bitmap = wxBitmap(image);
  }
  pictureLoaded_ = bitmap.IsOk();
  const wxRect area(2 * mm + 320, mm, dialogWidth - mm - (2 * mm + 320), listBottom - mm);
  // The parent window owns the panel and deletes it; picture_ only refers to it.
  picture_ = new TemplatePicture(this, area, bitmap, m.templateKind());
}

GraphTemplateModel& CGraphTemplateDlg::templateModel() const { return static_cast<GraphTemplateModel&>(model()); }
