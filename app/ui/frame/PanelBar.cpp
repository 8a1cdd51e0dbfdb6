#include "app/ui/frame/PanelBar.h"

#include <algorithm>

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
  layoutView();
}

void CPanelBar::onSize(wxSizeEvent& event) {
  event.Skip();
  layoutView();
}

// The view covers the bar, never smaller than its own minimum (a view that scrolls needs room
// for its scroll bar): a bar laid out before the frame has its size clips it instead.
void CPanelBar::layoutView() {
  if (!view_) return;
  const wxSize client = GetClientSize();
  const wxSize least = view_->GetMinSize();
  view_->SetSize(0, 0, std::max(client.x, least.x), std::max(client.y, least.y));
}
