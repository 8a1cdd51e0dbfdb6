#include "app/ui/framecore/DocumentController.h"

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cwctype>
#include <exception>
#include <fstream>
#include <initializer_list>
#include <thread>
#include <utility>

#include "app/core/AppServices.h"
#include "app/core/ExitRecord.h"
#include "app/core/Prompt.h"
#include "app/core/RecentFiles.h"
#include "app/core/TextFormat.h"
#include "app/model/drawing/DrawingFile.h"
#include "app/model/Graph.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/GraphManager.h"
#include "app/model/drawing/TeachProgram.h"
#include "app/operation/MachineGate.h"
#include "app/planning/engine/EnginePorts.h"
#include "app/ui/framecore/ViewFileLoader.h"
#include "platform/Text.h"
#include "platform/ThreadSetup.h"
#include "shared/IMotionCore.h"

namespace fs = std::filesystem;

namespace {

fs::path pathOf(const std::wstring& p) { return fs::path(platform::toUtf8(p)); }

// The change counts of the drawing and its taught points, read under the lock.
struct DrawingState {
  size_t graphs = 0;
  int top = -1;
  unsigned long long changes = 0;     // of the command store
  unsigned long long unrecorded = 0;  // outside the store
  bool teachUnsaved = false;          // points not in their teach file
  unsigned long long teachEdits = 0;
};

DrawingState stateOf(CGraphManager& manager, const CCmdDeque& commands) {
  std::lock_guard guard(manager.lock);
  const CTeachProgram& teach = manager.teachProgram;
  return {manager.graphs.size(), commands.top(), commands.changeCount(), manager.unrecordedChanges,
          !teach.points.empty() && !teach.saved, teach.edits};
}

bool yes(PromptAnswer a) { return a == PromptAnswer::Yes || a == PromptAnswer::Ok; }

}  // namespace

DocumentController::DocumentController(IDocumentUi& ui, ViewFileLoader& loader, CGraphManager& manager,
                                       CCmdDeque& commands, SysParaBlock& block, IOperatorLog* log,
                                       fs::path autosavePath)
    : ui_(ui),
      loader_(loader),
      manager_(manager),
      commands_(commands),
      block_(block),
      log_(log),
      autosavePath_(std::move(autosavePath)),
      paraBlockCopy_(block) {
  const DrawingState s = stateOf(manager_, commands_);
  savedUnrecorded_ = s.unrecorded;
  savedTeachEdits_ = s.teachEdits;
}

DocumentController::~DocumentController() { stopThreads(); }

void DocumentController::startThreads() {
  if (loaderThread_.joinable() || saverThread_.joinable()) return;
  stopThreads_ = false;
  loaderThread_ = std::thread([this] { loaderLoop(); });
  saverThread_ = std::thread([this] { saverLoop(); });
}

void DocumentController::stopThreads() {
  stopThreads_ = true;
  // A load under way ends at its next stop check: the program does not wait for a whole load.
  loadProgress_.cancel();
  loadEvent_.set();
  saveEvent_.set();
  if (loaderThread_.joinable()) loaderThread_.join();
  if (saverThread_.joinable()) saverThread_.join();
}

void DocumentController::logLine(const std::wstring& text) {
  if (log_) log_->appendLog(text, kLogGrey, false, true);
}

void DocumentController::logFile(const wchar_t* key, const std::wstring& path, uint32_t rgb) {
  if (log_) log_->appendLog(tr(key) + L" " + path, rgb, false, true);
}

void DocumentController::markSaved() {
  const DrawingState s = stateOf(manager_, commands_);
  savedChanges_ = s.changes;
  savedUnrecorded_ = s.unrecorded;
  savedTeachEdits_ = s.teachEdits;
}

bool DocumentController::drawingEdited() const {
  const DrawingState s = stateOf(manager_, commands_);
  return s.graphs > 0 && ((s.top >= 0 && s.changes != savedChanges_) || s.unrecorded != savedUnrecorded_);
}

bool DocumentController::teachChanged() const {
  const DrawingState s = stateOf(manager_, commands_);
  return s.teachUnsaved && s.teachEdits != savedTeachEdits_;
}

void DocumentController::reportTeachFileRefused(const std::wstring& path, bool incomplete, bool tooLarge) {
  logFile(L"Msg_Log_FileReadFailed", path, kLogRed);
  std::wstring text = tr(L"FileError_LoadFileFailed") + L"\n" + path;
  if (incomplete) text += L"\n" + tr(L"FileError_Incomplete");
  if (tooLarge) text += L"\n" + tr(L"FileError_ExpandsBeyondDrawing");
  showPrompt(text);
}

std::wstring DocumentController::documentPath() const {
  std::lock_guard guard(documentMutex_);
  return documentPath_;
}

std::wstring DocumentController::documentName() const {
  std::lock_guard guard(documentMutex_);
  return documentName_;
}

void DocumentController::setDocument(const std::wstring& path, const std::wstring& name) {
  {
    std::lock_guard guard(documentMutex_);
    documentPath_ = path;
    documentName_ = name;
  }
  recentFiles().add(path);
}

bool DocumentController::autosaveIsDocument() const {
  std::error_code ec;
  const fs::path document = pathOf(documentPath());
  if (document == autosavePath_) return true;
  return fs::equivalent(document, autosavePath_, ec);
}

void DocumentController::waitForLoad() {
  std::unique_lock lock(loadDoneMutex_);
  loadDone_.wait(lock, [this] { return !loading_.load(); });
}

bool DocumentController::drawingChanged() const {
  if (block_.soft.IsSaveLayerParaWtihGraphFile && block_.layersDiffer(paraBlockCopy_)) return true;
  return drawingEdited();
}

std::wstring fileDialogFilter(IDocumentUi::Dialog dialog) {
  // Each extension in lower and in upper case.
  const auto patterns = [](std::initializer_list<const wchar_t*> extensions) {
    std::wstring list;
    for (const wchar_t* e : extensions) {
      std::wstring upper = e;
      for (wchar_t& c : upper) c = static_cast<wchar_t>(std::towupper(c));
      for (const std::wstring& p : {std::wstring(e), upper}) list += (list.empty() ? L"*." : L";*.") + p;
    }
    return list;
  };
  const std::wstring drawing = tr(L"FileDlg_Filter_Str_DrawingFile") + L"(*.jwd)|*.jwd";
  switch (dialog) {
    case IDocumentUi::Dialog::Open:
    case IDocumentUi::Dialog::OpenDrawing:
      return tr(L"FileDlg_Filter_Str_SupportedFileTypes") + L"(*.dxf;*.jwd;*.nc;*.txt;*.g;*.plt;*.jtd)|" +
             patterns({L"dxf", L"jwd", L"nc", L"txt", L"g", L"plt", L"jtd"});
    case IDocumentUi::Dialog::OpenTeach:
      return tr(L"FileDlg_Filter_Str_TeachFile") + L"(*.jtd)|" + patterns({L"jtd"});
    case IDocumentUi::Dialog::Save:
      return drawing;
    case IDocumentUi::Dialog::SaveAs:
      return drawing + L"|" + tr(L"FileDlg_Filter_Str_DxfFile") + L"(*.dxf)|*.dxf";
  }
  return {};
}

bool DocumentController::askSaveChanges(bool drawing, bool* asked) {
  if (asked) *asked = false;
  if (drawing) {
    const PromptAnswer a = showPrompt(tr(L"Msg_GraphChange_IsSave"), PromptButtons::YesNoCancel);
    if (a == PromptAnswer::Cancel || (yes(a) && !saveDrawing())) return false;
    if (asked) *asked = true;
  }
  // The drawing file just written holds the taught points too.
  if (teachChanged()) {
    const PromptAnswer a = showPrompt(tr(L"Msg_TeachChange_IsSave"), PromptButtons::YesNoCancel);
    if (a == PromptAnswer::Cancel || (yes(a) && !ui_.saveTeachFile(false, false))) return false;
    if (asked) *asked = true;
  }
  return true;
}

bool DocumentController::refuseWhileDrawingHeld() {
  const wchar_t* key = drawingHeldKey(block_);
  if (!key) return false;
  // Said without a box: a box would take Stop away from the job or the simulation.
  showNotice(tr(key));
  return true;
}

void DocumentController::prepare() {
  ui_.showMachiningPane();
  ui_.activateView();
  {
    std::lock_guard guard(manager_.lock);
    manager_.clearCatchAndSelection();
  }
  ui_.setToolMode(0);
}

void DocumentController::clearHistory() {
  std::lock_guard guard(manager_.lock);
  commands_.truncate(0);
}

// ---- New ----

void DocumentController::onFileNew() {
  if (loading_) return;
  if (refuseWhileDrawingHeld()) return;
  if (!askSaveChanges(drawingEdited())) return;
  prepare();
  {
    std::lock_guard guard(manager_.lock);
    commands_.undoTemporary();
    manager_.clear();
    commands_.truncate(0);
  }
  // What the closed drawing and its history held goes back to the system (the allocator would
  // keep a large drawing's gigabytes otherwise).
  ::malloc_trim(0);
  ui_.dropBreakPoint();
  markSaved();
  // The new drawing has no file: no later title or save names the old one (nor its teach file).
  {
    std::lock_guard guard(documentMutex_);
    documentPath_.clear();
    documentName_.clear();
  }
  block_.soft.currentFilePath.clear();
  ui_.setTeachFilePath(L"");
  ui_.repaintView();
  ui_.refreshPanels();
  ui_.updateTitle(L"");
  paraBlockCopy_ = block_;
  hasOwnFile_ = false;
}

// ---- Open ----

void DocumentController::onFileOpen() {
  if (loading_) return;
  if (refuseWhileDrawingHeld()) return;
  ui_.showMachiningPane();
  ui_.activateView();
  ui_.releaseViewContext();
  const std::optional<FileChoice> choice = ui_.chooseFile(IDocumentUi::Dialog::Open);
  if (!choice) {
    ui_.activateView();
    return;
  }
  const int count = choice->count < 1 ? 1 : choice->count > 10000 ? 10000 : choice->count;

  {
    std::lock_guard guard(manager_.lock);
    manager_.clearCatchAndSelection();
  }
  ui_.setToolMode(0);
  ui_.refreshPanels();

  bool empty;
  {
    std::lock_guard guard(manager_.lock);
    empty = manager_.graphs.empty();
  }
  if (empty && count == 1) {
    // A drawing file brings its own taught points in place of these.
    if (fileKindOf(choice->name) == FileKind::Drawing && !askSaveChanges(false)) {
      ui_.activateView();
      return;
    }
    clearHistory();
    // Read in the background while the loading dialog shows; once read it becomes the document.
    startBackgroundLoad(*choice, LoadMode::Empty);
    ui_.activateView();
    return;
  }

  // Added to the drawing, read in the background while the loading dialog shows. The file is
  // read and joined before anything changes: a file that cannot be added, or an add cancelled,
  // leaves the drawing, its undo history and its changed state as they were. Only a regular file
  // is opened (a FIFO would wait for a writer).
  const fs::path path = pathOf(choice->path);
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  const auto size = !ec && fs::is_regular_file(status) ? fs::file_size(path, ec) : 0;
  if (ec || !fs::is_regular_file(status) || ::access(path.c_str(), R_OK) != 0) {
    logFile(L"FileDlg_Msg_InvalidFile", choice->path, kLogGrey);
    return;
  }
  if (size > kMaxAddedFileSize) {
    logFile(L"FileDlg_Msg_FileIsLarge", choice->path, kLogGrey);
    return;
  }
  const FileKind kind = fileKindOf(choice->name);
  if (kind != FileKind::None && kind != FileKind::Teach) {
    FileChoice add = *choice;
    add.count = count;
    startBackgroundLoad(add, LoadMode::Add);
  }
  ui_.activateView();
}

void DocumentController::onFileOpenTeach() {
  if (loading_) return;
  if (refuseWhileDrawingHeld()) return;
  // In teach mode a teach file replaces the taught points and leaves the drawing alone: only
  // unsaved taught points are asked about.
  if (!askSaveChanges(!block_.handwheel.teachMode && drawingEdited())) return;
  prepare();
  ui_.releaseViewContext();

  if (block_.handwheel.teachMode) {
    if (const std::optional<FileChoice> choice = ui_.chooseFile(IDocumentUi::Dialog::OpenTeach)) {
      bool read;
      bool incomplete = false, tooLarge = false;
      {
        std::lock_guard guard(manager_.lock);
        read = manager_.teachProgram.loadTeachFile(pathOf(choice->path), &incomplete, &tooLarge);
      }
      if (read) {
        ui_.setTeachFilePath(choice->path);
        logFile(L"Msg_Log_FileOpened", choice->path, kLogGreen);
      } else {
        reportTeachFileRefused(choice->path, incomplete, tooLarge);
      }
    }
  } else {
    if (const std::optional<FileChoice> choice = ui_.chooseFile(IDocumentUi::Dialog::OpenDrawing)) {
      const FileKind kind = fileKindOf(choice->name);
      if (kind == FileKind::Teach) {
        // The teach file is read into a scratch program first: a file that cannot be read leaves
        // the drawing as it was.
        CTeachProgram probe;
        bool incomplete = false, tooLarge = false;
        if (probe.loadTeachFile(pathOf(choice->path), &incomplete, &tooLarge)) {
          setDocument(choice->path, choice->name);
          {
            std::lock_guard guard(manager_.lock);
            commands_.undoTemporary();
            manager_.clear();
            commands_.truncate(0);
            manager_.teachProgram.loadTeachFile(pathOf(choice->path));
          }
          ui_.setTeachFilePath(choice->path);
          if (!block_.handwheel.teachMode) {
            ui_.setTeachMode(true);
            block_.handwheel.teachMode = true;
          }
          ui_.fitToGraphsAndPoint(ui_.machinePosition());
          logFile(L"Msg_Log_FileOpened", choice->path, kLogGreen);
        } else {
          reportTeachFileRefused(choice->path, incomplete, tooLarge);
        }
      } else if (kind != FileKind::None) {
        // Read, joined and ordered in the background while the loading dialog shows; only a file
        // that was read replaces the drawing, and finishBackgroundLoad makes it the document.
        startBackgroundLoad(*choice, LoadMode::Replace);
        ui_.activateView();
        return;
      }
    }
    block_.soft.currentFilePath = documentPath();
  }
  ui_.updateTitle(documentPath());
  ui_.refreshPanels();
  ui_.activateView();
  paraBlockCopy_ = block_;
}

// ---- Save ----

bool DocumentController::onFileSave() {
  if (loading_) return false;
  if (!block_.handwheel.teachMode) return saveDrawing();
  const bool saved = ui_.saveTeachFile(false, false);
  ui_.updateTitle(documentPath());
  paraBlockCopy_ = block_;
  return saved;
}

bool DocumentController::saveDrawing() {
  std::wstring path = documentPath();
  std::wstring name = documentName();
  if (!hasOwnFile_) {
    const std::optional<FileChoice> choice = ui_.chooseFile(IDocumentUi::Dialog::Save);
    if (!choice) return false;
    path = choice->path;
    name = choice->name;
  }
  // A failed write keeps the old file, the undo history, the document and its changed state.
  if (!loader_.saveDrawing(path, false)) {
    logFile(L"Msg_Log_FileWriteFailed", path, kLogRed);
    return false;
  }
  setDocument(path, name);
  // Emptying the history would take back a paused job's corrections (the store's temporaries):
  // while a job is under way the history stays.
  if (!jobUnderWay(block_)) clearHistory();
  markSaved();
  hasOwnFile_ = true;
  block_.soft.currentFilePath = path;
  logFile(L"Msg_Log_FileSaved", path, kLogGreen);
  ui_.updateTitle(documentPath());
  paraBlockCopy_ = block_;
  return true;
}

void DocumentController::onFileSaveAs() {
  if (loading_) return;
  if (block_.handwheel.teachMode) {
    ui_.saveTeachFile(true, true);
  } else if (const std::optional<FileChoice> choice = ui_.chooseFile(IDocumentUi::Dialog::SaveAs)) {
    switch (fileKindOf(choice->name)) {
      case FileKind::Dxf:
        // An export: the document keeps its drawing file.
        if (loader_.saveDxf(choice->path)) logFile(L"Msg_Log_FileExported", choice->path, kLogGreen);
        else logFile(L"Msg_Log_FileWriteFailed", choice->path, kLogRed);
        break;
      case FileKind::Drawing:
        // The undo history stays; the drawing as written counts as saved, and the file is the
        // document's own: Save writes it without asking.
        if (loader_.saveDrawing(choice->path, false)) {
          setDocument(choice->path, choice->name);
          markSaved();
          hasOwnFile_ = !autosaveIsDocument();
          block_.soft.currentFilePath = choice->path;
          logFile(L"Msg_Log_FileSaved", choice->path, kLogGreen);
        } else {
          logFile(L"Msg_Log_FileWriteFailed", choice->path, kLogRed);
        }
        break;
      default:
        break;
    }
  }
  ui_.updateTitle(documentPath());
  paraBlockCopy_ = block_;
}

// ---- Recover ----

void DocumentController::onRecoverLastWork() {
  if (loading_) return;
  if (refuseWhileDrawingHeld()) return;
  if (showPrompt(tr(L"Msg_WillRecoveryLastWorkContext"), PromptButtons::OkCancel) == PromptAnswer::Cancel) return;
  recoverLastWork();
}

void DocumentController::offerRecovery() {
  std::error_code ec;
  if (loading_ || drawingHeldKey(block_) || !fs::is_regular_file(autosavePath_, ec)) return;
  if (showPrompt(tr(L"Msg_LastExitAbnormal_IsRecoveryLastWork"), PromptButtons::OkCancel) == PromptAnswer::Cancel)
    return;
  recoverLastWork();
}

void DocumentController::recoverLastWork() {
  prepare();
  const std::wstring autosave = platform::fromUtf8(autosavePath_.string());
  if (!loader_.replaceWith(FileKind::Drawing, autosave)) {
    logFile(L"Msg_Log_FileReadFailed", autosave, kLogRed);
    return;
  }
  hasOwnFile_ = false;
  markSaved();
  ui_.recoverBreakPoint();
  ui_.refreshPanels();
  logLine(tr(L"Msg_RecoveryLastWorkContextDone"));
}

// ---- Close ----

bool DocumentController::queryClose(IMotionCore* motion) {
  if (loading_) return false;
  // A machine at work keeps the program open; nothing is asked or saved before that.
  if (machineWorking(motion)) {
    showPrompt(tr(L"Msg_SystemIsRuning_StopFrist"));
    return false;
  }
  bool asked = false;
  {
    std::lock_guard guard(manager_.lock);
    commands_.undoTemporary();
  }
  // The Operator cannot save: at level 0 the close only asks whether to quit.
  if (block_.soft.userLevel >= 1 && !askSaveChanges(drawingChanged(), &asked)) return false;
  if (!asked && showPrompt(tr(L"Msg_SureQuitApplication"), PromptButtons::OkCancel) == PromptAnswer::Cancel)
    return false;
  ui_.showMessagePane();
  ui_.showMachiningPane();
  switchOutputsOff(motion);
  // Written at the end of the shut-down, after the kept positions.
  noteExit(true);
  return true;
}

void DocumentController::forceClose(IMotionCore* motion, const std::function<void()>& stopJob) {
  const bool working = machineWorking(motion);
  if (working) {
    if (stopJob) stopJob();
    else motion->stopMotion();
    const auto stopped = [motion] {
      if (!motion->isConnected()) return true;
      const int run = motion->getRunState();
      return motion->getMotionState() == 0 && run != kRunRunning && run != kRunStopping;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopWaitMs);
    while (!stopped() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (stopped()) appLog("Warning", L"Session closed during a job: the job was stopped");
    else appLog("Error", L"Session closed during a job: the card did not report the stop in time");
  }
  switchOutputsOff(motion);
  noteExit(!working);
}

bool DocumentController::machineWorking(IMotionCore* motion) const {
  if (!motion || !motion->isConnected()) return false;
  const int job = block_.work.JobState;
  return motion->getMotionState() >= 1 || (job != kJobIdle && job != kJobSimulating);
}

void DocumentController::switchOutputsOff(IMotionCore* motion) {
  if (motion && motion->isConnected()) {
    motion->setOutputs(0, static_cast<int>(0xFFFFFFFFu));
    motion->setAnalogOutput(1, 0.0);
    // The lasers' power outputs, wherever they are configured (a shutter opened by hand leaves
    // the laser's at its peak power).
    for (int slot : {kDaLaser, kDaAuxLaser}) {
      const int channel = block_.daGroup.daPorts[slot].port;
      if (channel > 1) motion->setAnalogOutput(channel, 0.0);
    }
  }
}

void DocumentController::reloadSubGraphs() {
  if (loading_) {
    subGraphReloadWaits_ = true;
    return;
  }
  startBackgroundLoad(FileChoice{}, LoadMode::SubGraphs);
}

void DocumentController::startBackgroundLoad(const FileChoice& choice, LoadMode mode) {
  {
    std::lock_guard guard(documentMutex_);
    pendingPath_ = choice.path;
    pendingName_ = choice.name;
    pendingTold_.clear();
  }
  pendingRead_ = false;
  pendingCancelled_ = false;
  pendingMode_ = mode;
  pendingCount_ = choice.count;
  // A new load, not cancelled (before the loader can see it).
  loadProgress_.reset();
  {
    std::lock_guard guard(loadDoneMutex_);
    loading_ = true;
  }
  loadEvent_.set();
  ui_.showLoadingDialog();
}

void DocumentController::finishBackgroundLoad() {
  std::wstring path, name, told;
  {
    std::lock_guard guard(documentMutex_);
    path = pendingPath_;
    name = pendingName_;
    told = pendingTold_;
  }
  const LoadMode mode = pendingMode_;
  // A reload of the sub-graph files asked for meanwhile follows (the drawing just read names its
  // own, read with it: the list may have changed since).
  const bool reloadFollows = std::exchange(subGraphReloadWaits_, false);
  if (mode == LoadMode::SubGraphs) {
    ui_.repaintView();
    ui_.refreshPanels();
    if (!told.empty()) showPrompt(told);
    if (reloadFollows) reloadSubGraphs();
    return;
  }
  if (pendingCancelled_) {
    // Nothing changed: the drawing, the document and its title are the ones before the open.
    const wchar_t* key = mode == LoadMode::Add ? L"Msg_Log_AddCancelled" : L"Msg_Log_OpenCancelled";
    if (log_) log_->appendLog(fillTextFormat(tr(key), {path}), kLogGrey, false, true);
    if (mode == LoadMode::Replace) {
      block_.soft.currentFilePath = documentPath();
      ui_.updateTitle(documentPath());
    }
    ui_.repaintView();
  } else if (mode == LoadMode::Add) {
    // The document stays the one it was; the added copies are a change of it.
    if (pendingRead_) logFile(L"Msg_Log_FileAdded", path, kLogGreen);
    else logFile(L"Msg_Log_FileReadFailed", path, kLogRed);
    ui_.repaintView();
  } else if (pendingRead_) {
    setDocument(path, name);
    block_.soft.currentFilePath = path;
    paraBlockCopy_ = block_;
    ui_.updateTitle(path);
    logFile(L"Msg_Log_FileOpened", path, kLogGreen);
  } else if (!path.empty()) {
    logFile(L"Msg_Log_FileReadFailed", path, kLogRed);
    if (mode == LoadMode::Replace) {
      // The function buttons' Open: the document stays the one it was.
      block_.soft.currentFilePath = documentPath();
      ui_.updateTitle(documentPath());
      paraBlockCopy_ = block_;
    }
  }
  ui_.refreshPanels();
  if (reloadFollows) reloadSubGraphs();
}

// ---- Worker threads ----

void DocumentController::loaderLoop() {
  platform::ensureAltSignalStack();
  for (;;) {
    loadEvent_.wait();
    if (stopThreads_) break;
    std::wstring path, name;
    {
      std::lock_guard guard(documentMutex_);
      path = pendingPath_;
      name = pendingName_;
    }
    const FileKind kind = fileKindOf(name);
    const LoadMode mode = pendingMode_;
    bool ok = false;
    bool cancelled = false;
    try {
      if (mode == LoadMode::SubGraphs) {
        LoadProgress::Scope scope(loadProgress_);
        const std::wstring told = ::reloadSubGraphs(manager_);
        std::lock_guard guard(documentMutex_);
        pendingTold_ = told;
        ok = true;
      } else if (kind != FileKind::None && kind != FileKind::Teach) {
        switch (mode) {
          case LoadMode::Empty: ok = loader_.load(kind, path, &loadProgress_); break;
          case LoadMode::Replace: ok = loader_.replaceWith(kind, path, &loadProgress_); break;
          case LoadMode::Add: ok = loader_.importCopies(kind, path, pendingCount_, &loadProgress_, true); break;
          case LoadMode::SubGraphs: break;
        }
        cancelled = !ok && loader_.lastLoadCancelled();
      }
    } catch (const LoadCancelled&) {
      cancelled = true;
    } catch (const std::exception& e) {
      // The loader reports its own failures; nothing may end this thread.
      appLog("Error", L"Loading " + path + L" failed: " + platform::fromUtf8(e.what()));
    } catch (...) {
      appLog("Error", L"Loading " + path + L" failed");
    }
    if (ok && (mode == LoadMode::Empty || mode == LoadMode::Replace)) {
      std::error_code ec;
      const fs::path file = pathOf(path);
      hasOwnFile_ = kind == FileKind::Drawing && file != autosavePath_ && !fs::equivalent(file, autosavePath_, ec);
      // The drawing read is as its file holds it, whatever the kind: the import's own steps
      // (joining and ordering, recorded for undo) are no change of the operator's.
      markSaved();
    }
    // What the load took is freed: give the memory back to the system (a large load takes
    // gigabytes the program would otherwise keep).
    ::malloc_trim(0);
    if (cancelled) appLog("Info", (mode == LoadMode::Add ? L"Adding " : L"Opening ") + path + L" cancelled");
    pendingCancelled_ = cancelled;
    pendingRead_ = ok;
    // Told before the load counts as over, so that a waiter finds it told.
    try {
      ui_.loadFinished();
    } catch (...) {
      appLog("Error", L"Loading " + path + L": the window could not be told the load ended");
    }
    {
      std::lock_guard guard(loadDoneMutex_);
      loading_ = false;
    }
    loadDone_.notify_all();
  }
  {
    std::lock_guard guard(loadDoneMutex_);
    loading_ = false;
  }
  loadDone_.notify_all();
}

void DocumentController::saverLoop() {
  platform::ensureAltSignalStack();
  for (;;) {
    saveEvent_.wait();
    if (stopThreads_) break;
    try {
      loader_.saveDrawing(platform::fromUtf8(autosavePath_.string()), true);
    } catch (const std::exception& e) {
      appLog("Error", L"Autosave failed: " + platform::fromUtf8(e.what()));
    }
  }
}
