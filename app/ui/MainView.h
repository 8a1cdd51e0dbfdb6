#pragma once
// The main drawing view: the drawing of the graph manager over the canvas, the machine marks and
// the simulation track, fitted and zoomed in the work area. Its mouse and key events go to the
// input and command core (MainViewCore: the handler tables of the tool modes, the keys, the view
// commands), which it serves as its window; the right button opens the context menu. The frame
// gives it the machine port and the dialogs it cannot make itself. The view is the job engine's
// overlay port. UI thread, except the port's operations.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <wx/timer.h>

#include "app/model/ViewOverlayPort.h"
#include "app/ui/GlDraw.h"
#include "app/ui/OpenGLView.h"
#include "app/ui/viewcore/LoadingPreview.h"
#include "app/ui/viewcore/MainViewCore.h"
#include "app/ui/viewcore/ToolModes.h"
#include "app/ui/viewcore/ViewOverlay.h"

class wxMenu;

class CGlyContour;
class ICreateGlyph;
class IGraph;

// The contour output positions dialog the view keeps for its command 1065. Machine operation
// makes it (CMainView::makeOutputPositionsDialog, set by the frame); it is a child window of the
// view and lives as long as the view.
class IOutputPositionsDialog {
 public:
  virtual ~IOutputPositionsDialog() = default;
  // Shown with a contour loaded.
  virtual bool isBusy() const = 0;
  // Shows the dialog with the contour's switch points.
  virtual void showContour(const CGlyContour& contour) = 0;
};

class CMainView : public COpenGLView, public IViewOverlay {
 public:
  explicit CMainView(wxWindow* parent, wxWindowID id = wxID_ANY);
  ~CMainView() override;

  // ---- Operations for the frame and the panels ----
  // Makes the view's context current and gives it the keyboard focus.
  void activate();
  void setToolMode(int mode);
  int toolMode() const { return core_.toolMode(); }
  // Asks the docked panels to refresh (through the hook the frame sets).
  void refreshPanels();
  // Neither a simulation runs nor a temporary command is applied.
  bool editingAllowed() const;
  // Operator log line, through the hook the frame sets (dropped without one).
  void appendLog(const std::wstring& text, uint32_t rgb, bool bold, bool stamp);
  void ensureVisible(const Point2d& p);
  void zoomExtents();
  // 0.4 in, -0.4 out, 1.0 fit to the drawing.
  void zoom(double factor);
  void fitToGraphsAndPoint(const Point2d& p);
  // Moves the view box and all graphs by -p, so the picture stays while p becomes the origin.
  void shiftOrigin(const Point2d& p);
  // The command store's undo and redo (refused while a job runs): catch marks and selection
  // cleared, bounds and selection rebuilt, redrawn. True when a command was undone or redone.
  bool undo();
  bool redo();
  // Every jog the view's keys hold ends, and the keys' state is forgotten (the program window
  // was deactivated).
  void keysLost();
  // The first fit: the drawing, or the work area when the drawing is empty.
  void initialUpdate();
  // One frame into the back buffer; render adds the buffer swap. With `keptDrawing` the frame
  // starts from the drawing kept by the last frame that drew it, when nothing it shows has
  // changed since (the view box, the window's size, the drawing and its looks, the manual sort's
  // cursor), and draws only what lies over it (the pointer on the ruler, the handles and catch
  // marks, the traces, the tool's preview, the machine marks).
  void drawFrame(bool keptDrawing = false);
  // The last frame left part of the drawing's paths out (a large drawing new to the view comes
  // in over several frames, asked for by the view itself).
  bool drawingPending() const { return drawingPending_; }
  void render() override;
  // Any redraw but those of requestOverlayRedraw draws the drawing anew.
  void Refresh(bool eraseBackground = true, const wxRect* rect = nullptr) override;

  // ---- Drawing tools (MainViewTools.cpp) ----
  // Each ends the running tool and starts its own in tool mode 0; the next presses in the view
  // feed it. The polygon has 6 sides, the star 6 points.
  void beginCreatePoint();
  void beginCreateSegment();
  void beginCreateArc3Pt();
  void beginCreateArcORA();
  void beginCreateCircleOR();
  void beginCreateCircle3Pt();
  void beginCreateEllipse();
  void beginCreateRect();
  void beginCreateRoundRect();
  void beginCreatePolygon();
  void beginCreateStar();
  void beginCreateLwploy();
  void beginCreateSpline();
  // The starter of a drawing command (10130..10143 but 10141); false for any other id.
  bool beginCreateForCommand(int id);

  // ---- Contour output positions (command 1065) ----
  // With exactly one selected graph, a contour with switch points, the dialog (made on first
  // use) shows it; false, with nothing done, otherwise.
  bool openOutputPositions();
  // The dialog is shown with a contour loaded.
  bool outputPositionsBusy() const { return outputPositions_ && outputPositions_->isBusy(); }
  std::function<IOutputPositionsDialog*(wxWindow* parent)> makeOutputPositionsDialog;

  double catchTolerance() const { return core_.catchTolerance; }
  const ViewOverlay& overlay() const { return overlay_; }
  GlPathPicture& pathPicture() { return pathPicture_; }
  GlFramePicture& drawingPicture() { return drawingPicture_; }
  MainViewCore& core() { return core_; }
  const MainViewCore& core() const { return core_; }

  // ---- Context menu ----
  // Builds the menu of the present state and shows it at the pointer (a screen point); the
  // chosen command runs.
  void showContextMenu(const wxPoint& screen);
  // The menu of the present state, ready to show (its items become lastMenu).
  std::unique_ptr<wxMenu> makeContextMenu();
  // The items of the last menu shown (while it is open, too).
  const std::vector<ViewMenuItem>& lastMenu() const { return lastMenu_; }

  // ---- IViewOverlay ----
  // The view's own loading state, or a background load that has not entered it yet (or not left
  // the document's hands): no job starts on a drawing about to be replaced or added to.
  bool isLoading() const override;
  void setMoving(bool moving) override { moving_ = moving; }
  bool isMoving() const override { return moving_; }
  void setSimulating(bool simulating) override { core_.simulating = simulating; }
  bool isSimulating() const override { return core_.simulating; }
  void setResumePoint(const Point2d& point, bool shown) override;
  void showResumeMarks(bool shown) override;
  void setBreakPoint(const Point2d& point, bool shown) override;
  void setBeamPosition(const Point2d& xy, double a, double b) override;
  void appendRunTrace(const Point2d& point) override;
  void clearRunTrace() override;
  void appendSimTrack(std::vector<Point2d> points) override;
  bool advanceSimTrack(int n) override;
  void clearSimTrack() override;
  Rect2d workArea() const override;
  // Both ask for a frame no sooner than SP.UIRefreshCycle after the last one asked for so, nor
  // sooner after the last frame ended than that frame took to paint; requests in between share
  // the frame. Any thread.
  void requestRedraw() override;
  void requestOverlayRedraw() override;

  // ---- File loading ----
  // The view box becomes the box, fitted to the window; the catch tolerance follows and the view
  // redraws. Any thread (handed to the UI thread).
  void showBox(const Rect2d& box);

  // ---- Loading preview (filled batch by batch by a DXF load) ----
  // While loading, the view draws only the loading preview and takes no mouse input nor any key
  // that acts on the drawing.
  // Set from the loader's thread: the start takes effect at once, the end in order with what the
  // loader asked of the view before it (its last fit of the view among them).
  void setLoading(bool loading);
  // One batch of outlines, marked in the preview with one short hold of its lock (any thread);
  // the outlines are not kept.
  void appendLoadingPreview(const std::vector<std::vector<Point2d>>& outlines);
  // The preview forgotten (its memory freed; its picture too at the next frame).
  void clearLoadingPreview();
  const LoadingPreview& loadingPreview() const { return loadingPreview_; }

  // ---- Hooks the frame sets ----
  std::function<void(const std::wstring&, uint32_t, bool, bool)> logSink;
  std::function<void()> panelRefresher;
  // The code prompt in its whole-number mode (the typed text, none on Cancel), the graph
  // template dialog (true on OK) and the hardware parameter save (true when kept).
  std::function<std::optional<std::wstring>(const std::wstring& title, const std::wstring& prompt)> askNumber;
  std::function<bool(int kind)> graphTemplateDialog;
  std::function<bool()> saveHardwareParams;
  // A file is being read in the background into the drawing or in its place.
  std::function<bool()> loadUnderWay;
  // The machine port of the view's keys and machine commands (null: none).
  void setMachine(IViewMachine* machine) { core_.machine = machine; }

 protected:
  // From the drawing's bounds when its lock is free (else the last ones seen) and the work area.
  void updateLimitBox() override;
  void viewBoxChanged() override;
  void leftButtonDown(wxMouseEvent& event) override;
  void leftButtonUp(wxMouseEvent& event) override;
  void mouseMoved(wxMouseEvent& event) override;
  void captureLost() override;

 private:
  void onSize(wxSizeEvent& event);
  void onRightDown(wxMouseEvent& event);
  void onContextMenu(wxContextMenuEvent& event);
  void onKey(wxKeyEvent& event);
  void onKillFocus(wxFocusEvent& event);
  void updateCatchTolerance();
  // drawingBounds_ from the drawing, unless a loader or saver holds its lock.
  void refreshDrawingBounds();
  void fitAndRedraw();
  void drawMeasurement();
  // A frame that starts from the kept drawing when nothing it shows changed.
  void redrawOverDrawing();
  // The paced frame of requestRedraw and requestOverlayRedraw (UI thread).
  void scheduleFrame(bool drawing);
  void askFrame();
  void beginCreateTool(std::unique_ptr<ICreateGlyph> tool);
  PixelPoint pixelOf(const wxMouseEvent& event) const { return {event.GetX(), event.GetY()}; }

  class WindowPort;
  friend class WindowPort;

  Rect2d workArea_;
  Rect2d drawingBounds_;  // the drawing's bounds as last seen (or the box a load showed)
  mutable std::mutex viewLock_;  // overlay
  LoadingPreview loadingPreview_;
  // The loading preview's picture in a texture of the view's context.
  struct PreviewTexture {
    unsigned id = 0;
    uint64_t revision = ~uint64_t{0};
    int maxSide = 0;
    Rect2d box;
    bool shown = false;  // holds a picture of marked cells
  } previewTexture_;
  // Draws the loading preview (UI thread, the context current).
  void drawLoadingPreview(const wxSize& size);
  void releasePreviewTexture();
  std::atomic<bool> moving_{false};
  ViewOverlay overlay_;
  std::unique_ptr<IViewWindow> windowPort_;
  MainViewCore core_;
  std::vector<ViewMenuItem> lastMenu_;
  bool initialUpdateDone_ = false;
  wxTimer busyRetry_;  // redraws once the drawing's lock is free again
  std::atomic<uint64_t> loadsStarted_{0};  // an end handed over for an earlier load does not end a later one
  wxTimer releaseRetry_;  // runs a left-button release the drawing's lock held back
  IOutputPositionsDialog* outputPositions_ = nullptr;  // a child window, deleted with the view
  GlPathPicture pathPicture_;  // the contour paths between frames
  // The drawing as the last frame that drew it left the back buffer (GraphManager::drawBase),
  // and what it showed. Any Refresh draws it anew; a frame asked for otherwise (the marks over
  // it, the pointer, the editing core) starts from it while the key stays.
  struct DrawingKey {
    Rect2d view;
    int width = 0, height = 0;
    uint64_t revision = 0;
    uint64_t looksRevision = 0;
    int manualSortCursor = -1;
    bool teachMode = false;
    bool ruler = true;
    bool operator==(const DrawingKey&) const = default;
  };
  GlFramePicture drawingPicture_;
  DrawingKey drawingKey_;
  DrawingKey currentDrawingKey() const;
  wxSize warmedSize_;          // the pictures were made ahead for this window size
  int warmStep_ = 0;
  bool drawingStale_ = true;   // something asked for a frame that draws the drawing
  bool drawingPending_ = false;
  bool overlayAsked_ = false;  // the next frame was asked for by the marks
  bool drawingWanted_ = false;  // a paced frame to come must draw the drawing
  wxTimer frameTimer_;         // the next paced frame
  std::chrono::steady_clock::time_point lastAsked_{};
};

// The main view (null before its window exists and after it is gone).
CMainView* getMainView();
