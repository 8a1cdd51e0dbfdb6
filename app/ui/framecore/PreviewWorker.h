#pragma once
// The open dialog's preview worker: one thread that loads the latest selected file with a
// PreviewLoader and hands the result to the preview's sink. A selection made during a load ends
// that load at its next stop check and is loaded next; there is never more than one load.
//
// The load under way reports its stage and figures in progress() (the preview shows them); a
// newer selection and stop cancel it there as well.
//
// Threads: select, stop and idle on the UI thread; the sink is called on the worker. The worker
// owns a preview until it hands it over and deletes every preview it does not hand over (a load
// that was stopped or whose file is no longer the selection).
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/core/LoadProgress.h"
#include "app/ui/framecore/PreviewLoader.h"
#include "platform/Event.h"

class IPreviewSink {
 public:
  virtual ~IPreviewSink() = default;
  // A load begins: the shown preview goes.
  virtual void clearPreview() = 0;
  // The finished preview of the selection; the sink owns it from here.
  virtual void setPreview(std::unique_ptr<PreviewContent> content) = 0;
};

class PreviewWorker {
 public:
  // Starts the thread; it waits for the first selection.
  explicit PreviewWorker(IPreviewSink& sink, const PreviewColours& colours = PreviewColours{},
                         std::function<void(int batch)> onDxfBatch = {});
  // stop().
  ~PreviewWorker();
  PreviewWorker(const PreviewWorker&) = delete;
  PreviewWorker& operator=(const PreviewWorker&) = delete;

  // The selected file changed (the whole path; empty for no file).
  void select(const std::wstring& path);
  // Ends the load under way at its next stop check and waits for the thread. Nothing is handed
  // over after it returned.
  void stop();
  // Waiting, with no selection left to load.
  bool idle() const { return idle_; }
  // How far the load under way is (any thread).
  const LoadProgress& progress() const { return progress_; }
  // stop() was called.
  bool stopping() const { return stop_; }

 private:
  void run();
  bool abandoned() const { return stop_ || superseded_; }

  IPreviewSink& sink_;
  PreviewColours colours_;
  std::function<void(int)> onDxfBatch_;
  std::mutex mutex_;  // pending_, hasPending_, idle_ changes
  std::wstring pending_;
  bool hasPending_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<bool> superseded_{false};  // a newer selection waits
  std::atomic<bool> idle_{true};
  platform::AutoResetEvent wake_;
  LoadProgress progress_;
  std::thread thread_;
};
