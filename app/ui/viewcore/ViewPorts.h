#pragma once
// What the main view's input and commands (MainViewCore) ask of their surroundings: the window
// (capture, redraw, panels, log, dialogs), the machine (jog keys, teach keys, moves, the job
// pick) and the running creation tool. Every operation is called on the UI thread, never while
// the core holds the drawing's lock.
#include <optional>
#include <string>

#include "app/model/Geometry.h"
#include "app/operation/JogKeys.h"
#include "app/ui/viewcore/ViewMenu.h"
#include "shared/AxisPosition.h"

class IMotionCore;

class IViewWindow {
 public:
  virtual ~IViewWindow() = default;
  virtual void captureMouse() {}
  virtual void releaseMouse() {}
  // Calls MainViewCore::retryRelease shortly (a release found the drawing held by another thread).
  virtual void retryReleaseSoon() {}
  virtual void redraw() {}
  virtual void refreshPanels() {}
  virtual void appendLog(const std::wstring& text, uint32_t rgb, bool bold, bool stamp) {
    (void)text, (void)rgb, (void)bold, (void)stamp;
  }
  // The tool mode changed (the window sets its cursor).
  virtual void toolModeChanged(int mode) { (void)mode; }
  // A message box with an OK button.
  virtual void message(const std::wstring& text) { (void)text; }
  // A refusal that asks nothing and leaves the machine's buttons working (showNotice): the
  // program's view sends it to the operator log.
  virtual void notice(const std::wstring& text) { message(text); }
  // The code prompt in its whole-number mode under the title: the typed text, none when cancelled.
  virtual std::optional<std::wstring> askNumber(const std::wstring& title, const std::wstring& prompt) {
    (void)title;
    (void)prompt;
    return std::nullopt;
  }
  // The graph template dialog (0 intersecting line, 1 bend pipe); true on OK, the values then in
  // the parameter block.
  virtual bool graphTemplateDialog(int kind) {
    (void)kind;
    return false;
  }
  // The output positions dialog: whether the window has one to offer (and it is not busy), and
  // showing it for the one selected contour.
  virtual bool outputPositionsOffered() const { return false; }
  virtual void openOutputPositions() {}
  // The simulation track and the run trace cleared.
  virtual void clearTracks() {}
  virtual void setResumePoint(const Point2d& point) { (void)point; }
  virtual void zoomExtents() {}
  // The hardware parameter table saved to its two files; a failure is told to the operator.
  virtual bool saveHardwareParams() { return false; }
  // A file is being read in the background into the drawing or in its place (whatever the view
  // shows meanwhile).
  virtual bool loadUnderWay() const { return false; }
};

class IViewMachine {
 public:
  virtual ~IViewMachine() = default;
  // The motion module; null without one.
  virtual IMotionCore* motion() = 0;
  // A jog key pressed (Shift: step, Ctrl: fast, for this press) and released.
  virtual void jogKeyDown(JogKey key, bool shift, bool ctrl) = 0;
  virtual void jogKeyUp(JogKey key) = 0;
  // A letter key of teach mode; false when nothing took it.
  virtual bool teachKey(wchar_t letter) = 0;
  virtual void moveToPosition(const AxisPosition& target) = 0;
  // The machine to the teach program's current point.
  virtual void moveToSelectedTeachPoint() = 0;
  // A resume point picked on the job's pass `index` at the path fraction (a job that no longer
  // matches the drawing is built first).
  virtual void setBreakPointAt(const Point2d& point, int index, double fraction) = 0;
  // Before a right press picks a job contour: when the job no longer matches the drawing, the
  // contours its rebuild will take become the list to pick on (the job itself is not built);
  // the motion parameters reloaded. Nothing while a job computes or runs (false). Called under
  // the drawing's lock.
  virtual bool prepareJobPick() = 0;
};

// The running creation tool (the drawing tools fill it in): while it runs the view stays in
// tool mode 0 and mode 0's press and move feed it. Called under the drawing's lock, except
// drawPreview, which runs in the view's GL context.
class IViewTool {
 public:
  virtual ~IViewTool() = default;
  virtual ViewToolState state() const = 0;
  struct Result {
    bool redraw = false;
    bool drawingChanged = false;  // a graph was added: the panels follow
  };
  // The press and the pointer in world units (the tool may snap them).
  virtual Result buttonDown(Point2d& world, double tol) = 0;
  virtual Result mouseMove(Point2d& world, double tol) = 0;
  // The tool's menu commands: finish 1001, enclose 1011, line 1012, arc 1013.
  virtual Result command(int id) = 0;
  // Done: the view drops the tool.
  virtual bool finished() const = 0;
  virtual void drawPreview(const Rect2d& view, double tol) const = 0;
};

// A key of the view as the input rules see it.
struct ViewKey {
  enum Code {
    Other, Left, Right, Up, Down, Home, End, PageUp, PageDown, Escape, Delete, Shift, LeftCtrl, RightCtrl, Letter
  };
  Code code = Other;
  wchar_t letter = 0;  // 'A'..'Z' for Letter
  int scanCode = -1;   // the PC scan code (X11: the hardware key code minus 8); -1 unknown
  bool shift = false;  // a Shift key is held
  bool ctrl = false;   // a Ctrl key (left or right) is held
  bool alt = false;    // Alt or Meta is held
};
