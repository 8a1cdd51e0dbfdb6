// The drawing-file side of the file loader.
#include <exception>

#include "app/core/AppServices.h"
#include "app/core/LoadProgress.h"
#include "app/core/Prompt.h"
#include "app/core/SerialEng.h"
#include "app/import/ImportErrors.h"
#include "app/model/Graph.h"
#include "app/model/drawing/DrawingFile.h"
#include "app/model/drawing/GraphManager.h"
#include "app/ui/framecore/ViewFileLoader.h"
#include "platform/Text.h"
#include "shared/DxfErrorTexts.h"

namespace {

// The wide path is handed over as UTF-8 bytes, which a POSIX file system takes as the file name
// unchanged.
std::filesystem::path pathOf(const std::wstring& p) { return std::filesystem::path(platform::toUtf8(p)); }

// The drawing file's view port over the loader's view.
class DrawingViewAdapter final : public IDrawingView {
 public:
  explicit DrawingViewAdapter(IFileLoadView& view) : view_(view) {}
  void fitToBounds(const Rect2d& box) override { view_.showBox(loadFitBox(box)); }
  void appendOperatorLog(const std::wstring& line, uint32_t rgb, bool bold, bool withTime) override {
    view_.appendOperatorLog(line, rgb, bold, withTime);
  }

 private:
  IFileLoadView& view_;
};

}  // namespace

bool ViewFileLoader::loadDrawing(const std::wstring& path, LoadProgress* progress) {
  return drawingFileInto(path, false, progress);
}

bool ViewFileLoader::drawingFileInto(const std::wstring& path, bool replace, LoadProgress* given) {
  // Cleared before anything is read, so that lastLoadCancelled() speaks of this call and not of an
  // earlier one.
  cancelled_ = false;
  // Stands in when the caller gave no progress, so the scope below has one to install either way.
  LoadProgress own;
  LoadProgress::Scope scope(given ? *given : own);
  DrawingViewAdapter adapter(view_);
  // The drawing is held while the file is read and put in, as for every load.
  LoadingScope loading(view_);
  try {
    const bool ok = readDrawingFile(pathOf(path), manager_, block_, &adapter,
                                    replace ? DrawingReadTarget::Replace : DrawingReadTarget::Empty);
    // A failed replacement left the old drawing in place, so its track stays too. With false and
    // replace, nothing is cleared; with false and an empty target, it is. A read that throws skips
    // this line.
    if (ok || !replace) view_.clearSimTrack();
    return ok;
  } catch (const LoadCancelled&) {
    // Nothing of the file entered the drawing.
    cancelled_ = true;
  } catch (const std::exception& e) {
    report(path, importFailureText(e));
  } catch (...) {
    report(path, dxfErrorMessage(DxfErrUnknown));
  }
  return false;
}

bool ViewFileLoader::readDrawingCopies(const std::wstring& path, std::vector<std::unique_ptr<IGraph>>& out) {
  int code = 0;
  if (readDrawingGraphs(pathOf(path), out, false, &code)) return true;
  // The read may have stopped part-way; the caller gets no partial list.
  out.clear();
  // Throws LoadCancelled when the current progress was cancelled, so the message below is built
  // for real failures only.
  LoadProgress::checkpointCurrent();  // a cancelled read is no failure to tell
  std::wstring text = tr(L"FileError_LoadFileFailed") + L"\n" + path;
  // Code 0 means the reader gave no reason, and the message ends with the path.
  if (code != 0) text += L"\n" + tr(CSerialEng::errorTextKey(code));
  tell(text);
  return false;
}

bool ViewFileLoader::saveDrawing(const std::wstring& path, bool autosave) {
  DrawingViewAdapter adapter(view_);
  return writeDrawingFile(pathOf(path), manager_, block_, &adapter,
                          autosave ? DrawingSaveKind::Autosave : DrawingSaveKind::Save);
}
