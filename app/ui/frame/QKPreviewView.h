#pragma once
// The open dialog's preview: an OpenGL view of the primitives of the selected file, drawn as one
// strip batch through the glyph painter as the main view draws its paths, panned and zoomed as
// every OpenGL view. A large file's picture comes in over several frames, a slice of time each,
// so that the dialog answers its input in between. It is the preview worker's sink: the worker
// clears and fills it under the view's lock; the view box follows on the UI thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/ui/GlDraw.h"
#include "app/ui/OpenGLView.h"
#include "app/ui/framecore/PreviewWorker.h"

class CQKPreviewView : public COpenGLView, public IPreviewSink {
 public:
  static constexpr int kId = 1003;

  CQKPreviewView(wxWindow* parent, const wxSize& size);
  ~CQKPreviewView() override;

  // ---- IPreviewSink (the worker's thread) ----
  void clearPreview() override;
  void setPreview(std::unique_ptr<PreviewContent> content) override;

  // What is shown: the file and the number of its primitives, or why the file shows nothing
  // (any thread).
  std::wstring shownPath() const;
  size_t itemCount() const;
  std::wstring refusal() const;
  // Called on the UI thread with the refusal of each preview handed over (empty when the file
  // was not refused, and when a load begins).
  std::function<void(const std::wstring& refusal)> onRefusal;

  // One frame into the back buffer; render adds the buffer swap.
  void drawFrame();
  void render() override;
  // The last frame left paths of the preview out of its picture: more frames are on their way
  // (UI thread).
  bool drawingPending() const { return drawingPending_; }
  // The file whose whole picture the last frame showed (empty while it comes in, UI thread).
  const std::wstring& wholePath() const { return wholePath_; }
  // The shown preview and what the painter kept of it go; its memory is given back to the system
  // (UI thread: the dialog closes).
  void releasePreview();

 private:
  void onSize(wxSizeEvent& event);
  // UI thread: the view box becomes the box, fitted to the window.
  void showBox(const Rect2d& box);
  void redrawLater();
  void tellRefusal(std::wstring refusal);
  // Drops what the painter keeps of a batch no longer shown (context current).
  void forgetDrawnBatch(uint64_t shown);
  // Draws a line of the background's colour through the picture (context current, frame begun).
  void warmUp();

  // UI thread: the box of the preview shown last and the view box it was last fitted to.
  std::optional<Rect2d> previewBox_;
  Rect2d fittedBox_;
  GlPathPicture picture_;  // the paths between frames, filled in slices
  uint64_t drawnBatch_ = 0;  // the batch the painter was last given
  bool drawingPending_ = false;
  bool warmed_ = false;
  std::wstring wholePath_;

  mutable std::mutex lock_;  // content_
  std::unique_ptr<PreviewContent> content_;
};
