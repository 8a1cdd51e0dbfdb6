#include "app/ui/frame/QKPreviewView.h"

#include <GL/gl.h>
#include <wx/thread.h>

#include "app/model/GlyphPainter.h"

CQKPreviewView::CQKPreviewView(wxWindow* parent, const wxSize& size)
    : COpenGLView(parent, kId, wxDefaultPosition, size) {
  // The dialog's name box keeps the keyboard when the preview first paints.
  focusOnFirstPaint = false;
  viewBox = Rect2d(-200.0, -200.0, 200.0, 200.0);
  limitBox = Rect2d(-kPreviewLimit, -kPreviewLimit, kPreviewLimit, kPreviewLimit);
  Bind(wxEVT_SIZE, &CQKPreviewView::onSize, this);
}

void CQKPreviewView::redrawLater() {
  if (wxThread::IsMain()) Refresh(false);
  else CallAfter([this] { Refresh(false); });
}

void CQKPreviewView::tellRefusal(std::wstring refusal) {
  if (wxThread::IsMain()) {
    if (onRefusal) onRefusal(refusal);
  } else {
    CallAfter([this, refusal = std::move(refusal)] {
      if (onRefusal) onRefusal(refusal);
    });
  }
}

void CQKPreviewView::clearPreview() {
  std::unique_ptr<PreviewContent> old;
  {
    std::lock_guard guard(lock_);
    old.swap(content_);
  }
  old.reset();
  tellRefusal({});
  redrawLater();
}

void CQKPreviewView::setPreview(std::unique_ptr<PreviewContent> content) {
  const bool shown = content && !content->items.empty();
  const Rect2d box = shown ? content->box : Rect2d();
  tellRefusal(content ? content->refusal : std::wstring());
  {
    std::lock_guard guard(lock_);
    content.swap(content_);
  }
  content.reset();  // the old preview, outside the lock
  if (!shown) {
    redrawLater();
    return;
  }
  if (wxThread::IsMain()) showBox(box);
  else CallAfter([this, box] { showBox(box); });
}

std::wstring CQKPreviewView::shownPath() const {
  std::lock_guard guard(lock_);
  return content_ ? content_->path : std::wstring();
}

std::wstring CQKPreviewView::refusal() const {
  std::lock_guard guard(lock_);
  return content_ ? content_->refusal : std::wstring();
}

size_t CQKPreviewView::itemCount() const {
  std::lock_guard guard(lock_);
  return content_ ? content_->items.size() : 0;
}

void CQKPreviewView::showBox(const Rect2d& box) {
  previewBox_ = box;
  viewBox = box;
  if (clientRect.height() > 0) viewbox::fitViewBox(viewBox, limitBox, clientRect.aspect());
  fittedBox_ = viewBox;
  Refresh(false);
}

void CQKPreviewView::onSize(wxSizeEvent& event) {
  event.Skip();
  const wxSize size = GetClientSize();
  if (size.x <= 10 || size.y <= 10) return;
  clientRect = {0, 0, size.x, size.y};
  // A preview nobody has panned or zoomed is fitted to the window anew from its own box (a box
  // fitted to the last size and fitted again would only grow, the file shrinking at each resize).
  const bool fitted = previewBox_ && viewBox == fittedBox_;
  if (fitted) viewBox = *previewBox_;
  viewbox::fitViewBox(viewBox, limitBox, clientRect.aspect());
  if (fitted) fittedBox_ = viewBox;
  Refresh(false);
}

void CQKPreviewView::render() {
  drawFrame();
  COpenGLView::render();
}

void CQKPreviewView::drawFrame() {
  const wxSize size = GetClientSize();
  beginFrame(0.12941177f, 0.17777778f, 0.21333334f);
  if (size.y <= 0) return;
  std::lock_guard guard(lock_);
  if (!content_ || content_->paths.groups.empty()) return;
  glLineWidth(1);
  glyphPainter().drawStripBatch(content_->paths, viewBox, viewBox.height() / size.y);
}
