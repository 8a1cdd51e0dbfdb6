#pragma once
// The document of the main window without its windows: which drawing file is current and
// whether the drawing has a file of its own, the document commands (new, open, open from the
// function buttons, save, save as, recover the last work), the close check, and the two worker
// threads that load a drawing in the background and write the automatic save file.
//
// Threads: the commands run on the UI thread. The loader thread runs one background load per
// wake-up, the saver one automatic save per wake-up; both are woken and joined by stopThreads,
// which first cancels the load under way (it ends at its next stop check, changing nothing).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/core/LoadProgress.h"
#include "app/ui/framecore/FileKinds.h"
#include "platform/Event.h"
#include "app/model/Geometry.h"
#include "shared/SysParaBlock.h"

class CGraphManager;
class CCmdDeque;
class IMotionCore;
class IOperatorLog;
class ViewFileLoader;

// A file chosen in a file dialog.
struct FileChoice {
  std::wstring path;
  std::wstring name;  // the file-name part
  int count = 1;      // copies (open dialog only)
};

// What the document commands need of the frame, its view and its panels (UI thread, except
// loadFinished, which the loader thread calls).
class IDocumentUi {
 public:
  virtual ~IDocumentUi() = default;

  enum class Dialog {
    Open,           // open dialog of the Open command (all drawing kinds, copy count)
    OpenDrawing,    // the function buttons' open dialog
    OpenTeach,      // teach files
    Save,           // drawing files
    SaveAs,         // drawing or DXF files
  };
  // A file dialog; nothing on Cancel. A save dialog's name carries its extension.
  virtual std::optional<FileChoice> chooseFile(Dialog dialog) = 0;

  virtual void showLoadingDialog() = 0;
  // The background load ended (called on the loader thread).
  virtual void loadFinished() = 0;
  virtual void updateTitle(const std::wstring& documentText) = 0;
  virtual void showMachiningPane() = 0;
  virtual void showMessagePane() = 0;

  // The main view: made the active view with its rendering context current, or its context
  // released while a dialog with a preview is open.
  virtual void activateView() = 0;
  virtual void releaseViewContext() = 0;
  virtual void setToolMode(int mode) = 0;
  virtual void refreshPanels() = 0;
  virtual void repaintView() = 0;
  virtual void fitToGraphsAndPoint(const Point2d& point) = 0;
  // The machine's x and y (the motion module's position).
  virtual Point2d machinePosition() = 0;

  // The machining panel's teach side and its process-data engine.
  virtual void setTeachMode(bool on) = 0;
  virtual void setTeachFilePath(const std::wstring& path) = 0;
  // The teach program's Save (As): true when its teach file holds the program afterwards.
  virtual bool saveTeachFile(bool saveAs, bool force) = 0;
  virtual void recoverBreakPoint() = 0;
  // Forgets the last job's break point and its marks (the drawing it belonged to is gone).
  virtual void dropBreakPoint() = 0;
};

// The filter of a document file dialog ("name(*.ext)|patterns", entries joined by "|"), its
// names from the language tables.
std::wstring fileDialogFilter(IDocumentUi::Dialog dialog);

class DocumentController {
 public:
  // Files larger than this are not added to a drawing.
  static constexpr std::uintmax_t kMaxAddedFileSize = 104857600;

  DocumentController(IDocumentUi& ui, ViewFileLoader& loader, CGraphManager& manager, CCmdDeque& commands,
                     SysParaBlock& block, IOperatorLog* log, std::filesystem::path autosavePath);
  ~DocumentController();
  DocumentController(const DocumentController&) = delete;
  DocumentController& operator=(const DocumentController&) = delete;

  void startThreads();
  // Cancels the load under way, asks both threads to end, wakes them and waits for them.
  void stopThreads();

  // New, Open, the function buttons' Open and the recovery are refused, with the reason, while a
  // job under way or a simulation holds the drawing.
  void onFileNew();
  void onFileOpen();
  void onFileOpenTeach();
  // The drawing file, or in teach mode the teach file; true when it holds the work afterwards.
  bool onFileSave();
  void onFileSaveAs();
  void onRecoverLastWork();
  // After a run that did not end normally (the start-up, once): asks whether to recover the last
  // work when the automatic save file exists, and recovers it on OK.
  void offerRecovery();
  // Wakes the saver (the job engine after it built a job).
  void requestAutosave() { saveEvent_.set(); }
  // The files of the sub-graph list that the drawing names read anew on the loader thread (the
  // loading dialog shows meanwhile), then the drawing's copies made anew; the window is told
  // what failed. While a background load runs, this follows once it is finished (UI thread).
  void reloadSubGraphs();

  // The close request's checks, in order: a machine at work (refused before anything is asked),
  // unsaved changes (asked from level 1 up; Yes saves and a save that did not happen keeps the
  // program open; the Operator, who cannot save, is not asked), the quit question; then the panes
  // shown, every output switched off and a normal exit noted (noteExit; the shut-down writes it).
  // False keeps the program open.
  bool queryClose(IMotionCore* motion);
  // The close of an ending session, without questions. A machine at work is stopped first the
  // way the Stop button stops it (`stopJob`; without one the motion module's stop), with a short
  // wait for the card to report it stopped; then every output goes off. The exit is noted as
  // normal only when no job was under way, so that the next start offers the recovery.
  void forceClose(IMotionCore* motion, const std::function<void()>& stopJob = {});
  // How long a forced close waits for the card to report the stop.
  static constexpr int kStopWaitMs = 1500;
  // After a background load (UI thread): a file that was read becomes the document (title,
  // current drawing path, the document's copy of the parameters). Both Open into an empty
  // drawing and the function buttons' Open of a drawing, DXF, PLT or G-code file load so.
  void finishBackgroundLoad();
  // Unsaved work: a graph and a change (undoable, or the taught contours) since the drawing was
  // last written to or read from its drawing file, or (when they are saved with the drawing)
  // layer parameters that differ from the document's copy.
  bool drawingChanged() const;
  // Taught points edited since they were last written to their teach file or the drawing file.
  bool teachChanged() const;

  // A background load is under way; the document commands wait for it to end.
  bool loading() const { return loading_; }
  // Blocks until no background load runs (tests).
  void waitForLoad();
  // The stage and figures of the background load (any thread).
  const LoadProgress& loadProgress() const { return loadProgress_; }
  // Ends the background load under way at its next stop check: the drawing, its undo history
  // and the document stay as they were, and the log says "Opening <file> cancelled" (an add:
  // "Adding <file> cancelled"). Any thread.
  void cancelLoad() { loadProgress_.cancel(); }

  std::wstring documentPath() const;
  std::wstring documentName() const;
  bool hasOwnFile() const { return hasOwnFile_; }
  const std::filesystem::path& autosavePath() const { return autosavePath_; }
  const SysParaBlock& paraBlockCopy() const { return paraBlockCopy_; }
  void renewParaBlockCopy() { paraBlockCopy_ = block_; }

 private:
  // The questions before work is dropped: the changed drawing (`drawing`: "Msg_GraphChange_IsSave",
  // Yes writes the drawing file), then unsaved taught points ("Msg_TeachChange_IsSave", Yes
  // writes the teach file). False: the command ends (Cancel, or Yes and the file was not
  // written). `asked`, when given, tells whether a question was shown.
  bool askSaveChanges(bool drawing, bool* asked = nullptr);
  // Writes the drawing file (a name asked for when it has none); false when it was not written.
  bool saveDrawing();
  // While a job under way (a pause too) or a simulation holds the drawing, nothing replaces it:
  // the reason is shown and true returned.
  bool refuseWhileDrawingHeld();
  // P: machining pane, active view, no catch marks or selection, tool mode 0.
  void prepare();
  // U: the undo history emptied.
  void clearHistory();
  void setDocument(const std::wstring& path, const std::wstring& name);
  // The drawing (and its taught points) as they stand now are the ones in the drawing file.
  void markSaved();
  // A graph and an undoable change, or a change outside the undo store, since markSaved.
  bool drawingEdited() const;
  // A teach file that was not read: logged and shown, "FileError_Incomplete" when it was cut short.
  void reportTeachFileRefused(const std::wstring& path, bool incomplete, bool tooLarge);
  // Operator log lines naming the file: a text key followed by the path.
  void logFile(const wchar_t* key, const std::wstring& path, uint32_t rgb);
  bool autosaveIsDocument() const;
  // The drawing and the break point rebuilt from the automatic save file and the job's records.
  void recoverLastWork();
  // The card is linked and moves, or a job (other than a simulation) is under way.
  bool machineWorking(IMotionCore* motion) const;
  void switchOutputsOff(IMotionCore* motion);
  // What the loader thread does with the file it is handed.
  enum class LoadMode {
    Empty,      // into the empty drawing (ViewFileLoader::load)
    Replace,    // in place of the drawing once read (ViewFileLoader::replaceWith)
    Add,        // copies placed beside the drawing once read (ViewFileLoader::importCopies)
    SubGraphs,  // no file: the drawing's sub-graph files read anew
  };
  // Hands the job to the loader thread and shows the loading dialog.
  void startBackgroundLoad(const FileChoice& choice, LoadMode mode);
  void loaderLoop();
  void saverLoop();
  void logLine(const std::wstring& text);

  IDocumentUi& ui_;
  ViewFileLoader& loader_;
  CGraphManager& manager_;
  CCmdDeque& commands_;
  SysParaBlock& block_;
  IOperatorLog* log_;
  const std::filesystem::path autosavePath_;
  SysParaBlock paraBlockCopy_;

  mutable std::mutex documentMutex_;
  std::wstring documentPath_;
  std::wstring documentName_;
  std::wstring pendingPath_;  // the file of the background load
  std::wstring pendingName_;
  std::atomic<bool> pendingRead_{false};
  std::atomic<bool> pendingCancelled_{false};
  std::atomic<LoadMode> pendingMode_{LoadMode::Empty};
  std::atomic<int> pendingCount_{1};  // the copies of an add
  std::wstring pendingTold_;  // what the sub-graph reload tells (documentMutex_)
  bool subGraphReloadWaits_ = false;  // asked for during a load (UI thread)
  LoadProgress loadProgress_;
  std::atomic<bool> hasOwnFile_{false};
  // At the last markSaved: the command store's change count (none yet: never equal), the graph
  // manager's count of changes outside the store and the teach program's edit count.
  std::atomic<unsigned long long> savedChanges_{~0ULL};
  std::atomic<unsigned long long> savedUnrecorded_{0};
  std::atomic<unsigned long long> savedTeachEdits_{0};
  std::atomic<bool> loading_{false};
  std::mutex loadDoneMutex_;
  std::condition_variable loadDone_;

  std::atomic<bool> stopThreads_{false};
  platform::AutoResetEvent loadEvent_;
  platform::AutoResetEvent saveEvent_;
  std::thread loaderThread_;
  std::thread saverThread_;
};
