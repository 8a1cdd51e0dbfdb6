#include "app/ui/frame/PanelBar.h"

CPanelBar::CPanelBar(wxWindow* parent, int id, const wxSize& size)
    // Ids beyond the toolkit's window ids name the pane only.
    : wxPanel(parent, id < 32767 ? id : wxID_ANY, wxDefaultPosition, size, wxTAB_TRAVERSAL | wxCLIP_CHILDREN | wxNO_BORDER),
      barId_(id) {
  // The hosted panel covers the whole bar: no background of its own.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, [this](wxPaintEvent&) { wxPaintDC dc(this); });
  Bind(wxEVT_SIZE, &CPanelBar::onSize, this);
}

void CPanelBar::setView(wxWindow* view) {
  view_ = view;
  if (view_) view_->SetSize(GetClientSize());
}

void CPanelBar::onSize(wxSizeEvent& event) {
  event.Skip();
  if (view_) view_->SetSize(0, 0, GetClientSize().x, GetClientSize().y);
}
