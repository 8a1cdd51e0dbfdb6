#pragma once
// The main view's input and commands without a window: the handler tables of the twelve tool
// modes (select, move, band, handles, measure, manual sort, split, start and switch points,
// pan), the right press with its context menu, the keys (jogs, teach letters, selection,
// editing shortcuts) and the view commands 1001..1082. The window (CMainView) turns its mouse
// and key events into calls here and gives the core its services through IViewWindow; the
// machine comes through IViewMachine (none: the machine commands and keys do nothing).
//
// Threads: the UI thread only. The core takes the drawing's lock for each event and gives the
// event up when a loader holds it; it calls its ports only after releasing the lock (except
// IViewMachine::prepareJobPick and the tool's handlers, which run under it).
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/model/Geometry.h"
#include "app/ui/viewcore/ToolModes.h"
#include "app/ui/viewcore/ViewBox.h"
#include "app/ui/viewcore/ViewMenu.h"
#include "app/ui/viewcore/ViewPorts.h"

class CCmdDeque;
class CGraphManager;
class IGraph;
struct SysParaBlock;

struct PixelPoint {
  int x = 0, y = 0;
};

class MainViewCore {
 public:
  // The view box and client rectangle are the window's (mode 2 pans the box; moves are clamped
  // into it).
  MainViewCore(CGraphManager& manager, CCmdDeque& store, SysParaBlock& block, IViewWindow& window, Rect2d& viewBox,
               const viewbox::ClientRect& clientRect);
  ~MainViewCore();
  MainViewCore(const MainViewCore&) = delete;
  MainViewCore& operator=(const MainViewCore&) = delete;

  IViewMachine* machine = nullptr;
  double catchTolerance = 1.0;  // the world size of 8 pixels, kept by the window
  std::atomic<bool> loading{false};
  std::atomic<bool> simulating{false};

  // ---- Tool mode ----
  // Catch marks and selection cleared, panels refreshed; leaving manual sort or measuring ends
  // it; entering manual sort saves the order and logs its start.
  void setToolMode(int mode);
  int toolMode() const { return toolMode_; }
  // No simulation runs, no temporary command is applied and no job (a paused one too) holds the
  // drawing.
  bool editingAllowed() const;
  // A creation tool takes over (tool mode 0, no other tool); null ends the running one.
  void setTool(std::unique_ptr<IViewTool> tool);
  IViewTool* tool() const { return tool_.get(); }

  // ---- Mouse (pixel point in the client area, world point under it) ----
  // `shift`: Shift held at the button event; it makes the press and the band's release additive
  // (the view may not have seen the Shift key: another window had the keyboard).
  void leftButtonDown(const PixelPoint& pixel, const Point2d& world, bool shift);
  // A release that finds the drawing held by another thread is kept and run by retryRelease
  // (the window asks again shortly): a drag never stays open for want of its release.
  void leftButtonUp(const PixelPoint& pixel, const Point2d& world, bool ctrl, bool shift);
  void retryRelease();
  bool releasePending() const { return pendingRelease_.has_value(); }
  void mouseMove(const PixelPoint& pixel, const Point2d& world);
  // Prepares the context menu: trace flags, the snapped right-click point, the job pick.
  void rightButtonDown(const Point2d& world, bool shift, bool ctrl);
  // The mouse capture or the focus went elsewhere: a move or a handle drag ends at the last
  // pointer position, a band is dropped, the held jog keys are released.
  void inputLost();

  // ---- Keys ----
  // True when the key is the view's and goes no further: a jog key (also in automatic mode,
  // where it does nothing; the keyboard stays in the view) or a teach letter the machine took.
  bool keyDown(const ViewKey& key);
  bool keyUp(const ViewKey& key);
  // Every jog the view's keys hold ends.
  void releaseHeldKeys();
  // The keyboard focus went elsewhere (or the program window was deactivated): the held jogs
  // end, Shift and Ctrl count as released.
  void keysLost();
  bool anyJogKeyHeld() const;

  // ---- Context menu and commands ----
  // Never waits for the drawing: while a loader or saver holds it, the drawing's part is what
  // the last look at it (the right press) found.
  ViewMenuState menuState() const;
  std::vector<ViewMenuItem> contextMenu() const { return buildViewMenu(menuState()); }
  // Runs a view command (1001..1082); false for an id that is not one.
  bool runCommand(int id);
  // Undo and redo through the command store, then the panels and a redraw; false when nothing
  // changed (a job runs, or nothing to undo or redo).
  bool undo();
  bool redo();

  // ---- State shared with the window's drawing ----
  Point2d buttonDownWorld;
  Point2d mouseWorld;
  Point2d bandCorner1, bandCorner2;
  bool bandShown = false;
  bool movingSelection = false;
  bool handleDrag = false;
  bool additive = false;
  Point2d measureA, measureB;
  int measureStage = 0;
  int manualSortCount = 0;
  std::vector<IGraph*> savedOrder;
  bool copyFlag = false;
  bool ctrlAtRelease = false;
  bool buttonDown = false;
  // The right press: the picked job contour.
  bool jobContourPicked = false;
  Point2d rightClickWorld;
  int pickedJobIndex = -1;
  double pickedJobFraction = 0.0;

  // One handler of a tool mode: (pixel, world point, which it may snap) -> redraw.
  using Handler = bool (MainViewCore::*)(const PixelPoint&, Point2d&);
  std::array<Handler, ToolMode::Count> buttonDownHandlers{}, buttonUpHandlers{}, mouseMoveHandlers{};

 private:
  // ---- Handlers (under the drawing's lock) ----
  bool downSelect(const PixelPoint&, Point2d& p);
  bool moveSelect(const PixelPoint&, Point2d& p);
  bool upSelect(const PixelPoint&, Point2d& p);
  bool downVertex(const PixelPoint&, Point2d& p);
  bool moveVertex(const PixelPoint&, Point2d& p);
  bool upVertex(const PixelPoint&, Point2d& p);
  bool downPan(const PixelPoint& px, Point2d&);
  bool movePan(const PixelPoint& px, Point2d&);
  bool upPan(const PixelPoint&, Point2d&);
  bool downIdle(const PixelPoint&, Point2d&) { return true; }
  bool moveKeyPointMark(const PixelPoint&, Point2d& p);
  bool downMeasure(const PixelPoint&, Point2d& p);
  bool moveMeasure(const PixelPoint&, Point2d& p);
  bool downManualSort(const PixelPoint&, Point2d& p);
  bool downSplit(const PixelPoint&, Point2d& p);
  bool moveContourMark(const PixelPoint&, Point2d& p);
  bool downReference(const PixelPoint&, Point2d& p);
  bool downStartPoint(const PixelPoint&, Point2d& p);
  bool downSwitchPoint(const PixelPoint&, Point2d& p);
  void initToolTables();
  bool runHandler(const std::array<Handler, ToolMode::Count>& table, const PixelPoint& px, Point2d& p);

  // ---- Helpers ----
  // The view allows editing but for a job that holds the drawing (the teach points stay pickable
  // in a pause).
  bool viewEditable() const;
  // While a job under way or a simulation holds the drawing: the reason shown, true.
  bool refuseWhileDrawingHeld();
  // While a load is under way (it replaces the drawing or adds to it, and a drawing it fails to
  // read is left as it was): that the change is not made is said, true.
  bool refuseWhileLoading();
  // A key point of the graphs (all, or the selected ones) under the point: the point snaps to it;
  // false (point kept) on a miss.
  bool snapToKeyPoint(Point2d& p, bool selectedOnly);
  // The catch mark at the point or hidden.
  void showMark(const std::optional<Point2d>& point);
  void clampIntoView(Point2d& p) const;
  void log(const std::wstring& text, uint32_t rgb);
  // The ports after the lock is released: panels, messages, a redraw.
  void flush(bool redraw);
  void endTool();

  // ---- Commands (ViewCommands.cpp, ViewMachineCommands.cpp) ----
  // The menu state's drawing part (graph count, selection) into drawingFacts_; under the lock.
  void noteDrawingFacts() const;
  mutable ViewMenuState drawingFacts_;
  void manualSortPreviousStep();
  void manualSortExit();
  // Pushes the sort from the saved order to the present one as one undoable command (when the
  // list still holds the saved graphs and their order changed).
  void recordManualSort();
  void moveSelectedToEnd(bool last);
  void selectByOrder(int id);
  void bindVisionNode();
  void moveToClicked();
  void setOriginHere();
  void intersectingLine();
  void bendPipe();
  void moveSelectionToMachine(bool centre);
  void addHeightNode(int channel);
  void updateHeightNode();
  void addSubGraphBasePoint();
  AxisPosition machinePosition(bool keep) const;
  void addRecorded(IGraph* graph);

  CGraphManager& manager_;
  CCmdDeque& store_;
  SysParaBlock& block_;
  IViewWindow& window_;
  Rect2d& viewBox_;
  const viewbox::ClientRect& clientRect_;
  int toolMode_ = ToolMode::Select;
  std::unique_ptr<IViewTool> tool_;
  PixelPoint panStart_;
  Rect2d panSaved_;
  int hoveredTeachPoint_ = -1;
  bool leftCtrlHeld_ = false;
  std::array<bool, static_cast<size_t>(JogKey::Count)> jogKeyHeld_{};
  struct Release {
    PixelPoint pixel;
    Point2d world;
    bool ctrl = false;
    bool shift = false;
  };
  std::optional<Release> pendingRelease_;
  // What the ports get once the lock is released.
  bool pendingRefresh_ = false;
  std::vector<std::wstring> pendingMessages_;
};
