/*
 * Runs one thread that sleeps on wake_, takes the latest pending path and loads it, handing the
 * result to the sink unless the load was abandoned. select() overwrites pending_, so quick
 * selections collapse into the last. The inner loop keeps taking paths until none is left, as one
 * wake may stand for several selections.
 */
#include "app/ui/framecore/PreviewWorker.h"

#include "platform/ThreadSetup.h"

PreviewWorker::PreviewWorker(IPreviewSink& sink, const PreviewColours& colours, std::function<void(int)> onDxfBatch)
    : sink_(sink), colours_(colours), onDxfBatch_(std::move(onDxfBatch)) {
  thread_ = std::thread([this] { run(); });
}

PreviewWorker::~PreviewWorker() { stop(); }

void PreviewWorker::select(const std::wstring& path) {
  {
    std::lock_guard guard(mutex_);
    pending_ = path;
    hasPending_ = true;
    superseded_ = true;
    idle_ = false;
    progress_.cancel();
  }
  wake_.set();
}

void PreviewWorker::stop() {
  stop_ = true;
  progress_.cancel();
  wake_.set();
  // joinable() lets the destructor call this again after an explicit stop().
  if (thread_.joinable()) thread_.join();
}

void PreviewWorker::run() {
  platform::ensureAltSignalStack();
  PreviewLoader loader([this] { return abandoned(); }, colours_);
  loader.onDxfBatch = onDxfBatch_;
  for (;;) {
    wake_.wait();
    for (;;) {
      if (stop_) return;
      std::wstring path;
      {
        std::lock_guard guard(mutex_);
        if (!hasPending_) {
          idle_ = true;
          break;
        }
        path = std::move(pending_);
        hasPending_ = false;
        superseded_ = false;
        // Under the same lock as the take, so the cancel of a later select() is not wiped out.
        if (!stop_) progress_.reset();
      }
      // The loader answers every failure of a file with its refusal; what is left (memory ran out
      // around it) shows no preview, and the thread goes on.
      try {
        sink_.clearPreview();
        LoadProgress::Scope scope(progress_);
        std::unique_ptr<PreviewContent> content = loader.load(path);
        if (!abandoned()) sink_.setPreview(std::move(content));
      } catch (...) {
        sink_.clearPreview();
      }
      progress_.enter(LoadProgress::Stage::Idle);
    }
  }
}
