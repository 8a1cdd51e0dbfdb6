#include "app/ui/frame/QKPreviewView.h"

#include <GL/gl.h>
#include <malloc.h>
#include <wx/thread.h>

#include <chrono>

#include "app/model/GlyphPainter.h"

CQKPreviewView::CQKPreviewView(wxWindow* parent, const wxSize& size)
    : COpenGLView(parent, kId, wxDefaultPosition, size) {
  // The dialog's name box keeps the keyboard when the preview first paints.
  focusOnFirstPaint = false;
  viewBox = Rect2d(-200.0, -200.0, 200.0, 200.0);
  limitBox = Rect2d(-kPreviewLimit, -kPreviewLimit, kPreviewLimit, kPreviewLimit);
  Bind(wxEVT_SIZE, &CQKPreviewView::onSize, this);
  // The preview is small: its picture is kept however few paths it has, so that a frame never
  // draws them all at once.
  picture_.minVertices = 0;
  // Frames of a dialog that must answer within a tenth of a second, the frame's own cost and the
  // buffer swap included.
  picture_.maxSlice = std::chrono::milliseconds(20);
}

CQKPreviewView::~CQKPreviewView() { releasePreview(); }

void CQKPreviewView::releasePreview() {
  std::unique_ptr<PreviewContent> old;
  {
    std::lock_guard guard(lock_);
    old.swap(content_);
  }
  old.reset();
  if (makeCurrent()) {
    forgetDrawnBatch(0);
    picture_.release();
  }
  drawingPending_ = false;
  wholePath_.clear();
  // What the preview held was freed on this thread and the worker's: give its pages back (the
  // allocator keeps a thread's freed memory for that thread otherwise).
  ::malloc_trim(0);
}

void CQKPreviewView::forgetDrawnBatch(uint64_t shown) {
  if (drawnBatch_ != 0 && drawnBatch_ != shown) forgetGlStripBatch(drawnBatch_);
  drawnBatch_ = shown;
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

namespace {

constexpr float kBackground[3] = {0.12941177f, 0.17777778f, 0.21333334f};

}  // namespace

void CQKPreviewView::warmUp() {
  StripBatch line;
  line.id = nextStripBatchId();
  StripBatch::Group group;
  group.red = kBackground[0];
  group.green = kBackground[1];
  group.blue = kBackground[2];
  group.stripCount = 1;
  line.groups.push_back(group);
  const Point2d c = viewBox.centre();
  const double d = viewBox.height() / 4;
  line.firsts.push_back(0);
  line.counts.push_back(2);
  for (const double v : {c.x - d, c.y - d, c.x + d, c.y + d}) line.xy.push_back(static_cast<float>(v));
  glLineWidth(1);
  setGlPathPicture(&picture_);
  glyphPainter().drawStripBatch(line, viewBox, viewBox.height() / std::max(1, GetClientSize().y));
  setGlPathPicture(nullptr);
  forgetGlStripBatch(line.id);
  picture_.invalidate();
}

void CQKPreviewView::drawFrame() {
  setGlFrameStart(std::chrono::steady_clock::now());
  const wxSize size = GetClientSize();
  beginFrame(kBackground[0], kBackground[1], kBackground[2]);
  drawingPending_ = false;
  wholePath_.clear();
  std::lock_guard guard(lock_);
  const bool shown = content_ && !content_->paths.groups.empty();
  forgetDrawnBatch(shown ? content_->paths.id : 0);
  // The picture's buffers are made ahead, in a frame that draws no paths (the frame that begins a
  // large file's picture need not also make them).
  if (!shown && size.x > 0 && size.y > 0) picture_.prepare(size.x, size.y);
  // A software rasterizer makes its code for the picture's drawing on first use, a tenth of a
  // second or more: in the dialog's first frame, not in the frame that begins a large file's
  // picture. The line drawn has the background's colour.
  if (!warmed_ && size.x > 10 && size.y > 10) {
    warmed_ = true;
    warmUp();
  }
  if (size.y <= 0 || !shown) return;
  // The tiles the worker made go to the painter, which would otherwise make them in this frame.
  if (content_->tiles) offerStripBatchLod(content_->paths.id, std::move(content_->tiles));
  glLineWidth(1);
  setGlPathPicture(&picture_);
  glyphPainter().drawStripBatch(content_->paths, viewBox, viewBox.height() / size.y);
  setGlPathPicture(nullptr);
  drawingPending_ = glyphPainter().stripBatchInSlices();
  if (drawingPending_) {
    // The next slice in a frame of its own, after the input that came meanwhile.
    CallAfter([this] { Refresh(false); });
  } else {
    wholePath_ = content_->path;
  }
}
