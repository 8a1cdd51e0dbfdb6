#pragma once
// A main view for the file operations' tests: it records what it was asked to show.
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/ui/framecore/ViewFileLoader.h"

namespace k7mtest {

class RecordingView final : public IFileLoadView {
 public:
  void setLoading(bool loading) override {
    std::lock_guard guard(mutex);
    loadingChanges.push_back(loading);
    this->loading = loading;
  }
  void appendLoadingPreview(std::vector<std::vector<Point2d>> outlines) override {
    std::lock_guard guard(mutex);
    previewed += outlines.size();
  }
  void clearLoadingPreview() override { previewCleared = true; }
  void showBox(const Rect2d& box) override {
    std::lock_guard guard(mutex);
    if (failShowBox) throw std::runtime_error("the view failed");
    boxes.push_back(box);
  }
  // The box shown last (none yet: the default box) kept, and shown again where it is not the
  // one shown.
  void keepBox() override {
    std::lock_guard guard(mutex);
    kept = shownLocked();
  }
  void restoreKeptBox() override {
    std::lock_guard guard(mutex);
    const std::optional<Rect2d> box = std::exchange(kept, std::nullopt);
    if (box && !(*box == shownLocked())) boxes.push_back(*box);
  }
  Rect2d shown() {
    std::lock_guard guard(mutex);
    return shownLocked();
  }
  Rect2d workArea() const override { return work; }
  void clearSimTrack() override { ++simTrackClears; }
  void appendOperatorLog(const std::wstring& text, uint32_t, bool, bool) override { log.push_back(text); }

  std::mutex mutex;
  bool loading = false;
  std::vector<bool> loadingChanges;
  size_t previewed = 0;
  bool previewCleared = false;
  std::vector<Rect2d> boxes;
  std::optional<Rect2d> kept;
  Rect2d shownLocked() const { return boxes.empty() ? Rect2d() : boxes.back(); }
  bool failShowBox = false;  // showBox throws
  Rect2d work{0, 0, 1000, 600};
  int simTrackClears = 0;
  std::vector<std::wstring> log;
};

}  // namespace k7mtest
