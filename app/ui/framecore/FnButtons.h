#pragma once
// The function-button strip without its windows: the thirteen buttons' records (caption, image,
// visible, allowed at the user level, kept while busy), the level and busy rules, the layout,
// the captions of the three mode buttons, and what each button does. The strip's window asks
// it which buttons are enabled and where they go, and passes the clicks on.
//
// A button is enabled while it is visible, allowed at the user level and (unless it is kept
// while busy) the machine is not busy; New and Open also wait while a job under way (a pause
// too) or a simulation holds the drawing. Threads: UI thread only.
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "app/model/Geometry.h"

class CGraphManager;
class IMotionCore;
struct SysParaBlock;

struct FnButtonRecord {
  const wchar_t* caption = L"";  // text key
  int image = 0;                 // image id (the strip image index is image - kFirstImage)
  bool visible = true;
  bool enabled = true;           // allowed at the current user level
  bool keepWhenBusy = true;
};

// What the buttons ask of the window.
class IFnButtonHost {
 public:
  virtual ~IFnButtonHost() = default;
  // The document commands (9900 new, 9901 open drawing or teach file, 9902 save, 9903 save as).
  virtual void documentCommand(int id) = 0;
  // The machining panel's teach and normal button sets (it writes TeachMode).
  virtual void setTeachMode(bool on) = 0;
  virtual void showHomeBar(bool show) = 0;
  virtual void showOptionsBar(bool show) = 0;
  // The message panel's list: the teach nodes, or the graphs.
  virtual void showTeachList(bool teach) = 0;
  virtual void fitToGraphsAndPoint(const Point2d& point) = 0;
  virtual void repaintView() = 0;
  virtual void openLayerParams() = 0;
  // The work parameters dialog, read-only unless editable.
  virtual void workParamsDialog(bool editable) = 0;
  virtual void setGaugeValue(const std::wstring& gauge, const std::wstring& text) = 0;
  virtual void showHardwareStatus() = 0;
  // The vision panel; false when this build has none (the button stays disabled).
  virtual bool visionPanelAvailable() = 0;
  virtual void showVisionPanel() = 0;
  // The about box; true when the user level was switched in it.
  virtual bool aboutDialog() = 0;
  // After a level switch: the hardware status window's names and the machining panel's rule.
  virtual void levelChanged() = 0;
  virtual void updateTitle(const std::wstring& documentText) = 0;
  // The main window's close request (it asks and decides).
  virtual void closeProgram() = 0;
  // A caption or an enabled state changed.
  virtual void buttonsChanged() = 0;
};

class FnButtons {
 public:
  enum Index : int {
    New, Open, Save, SaveAs, Teach, Draw, LayerParam, ManuParam, IOState, Option, Vision, About, Exit, Count
  };
  static constexpr int kFirstId = 20000;
  static constexpr int kFirstImage = 463;
  static constexpr int kImageCount = 15;  // images 463..477
  // Below this change of WCP.MoveAcc the axis configuration is not sent again.
  static constexpr double kMoveAccResendDelta = 0.1;

  FnButtons(IFnButtonHost& host, SysParaBlock& block, CGraphManager& manager, IMotionCore* motion);

  // Fills the records for the present parameters: captions and images, Vision hidden without a
  // camera, the level rule.
  void create();
  const FnButtonRecord& record(int index) const { return records_.at(static_cast<size_t>(index)); }
  bool busy() const { return busy_; }
  bool enabled(int index) const;
  // Why a button does nothing now (text key), null when it is enabled.
  const wchar_t* refusalKey(int index) const;
  // The caption key for the present modes (Teach, Draw and Option show their closing captions
  // while their mode is on).
  const wchar_t* captionKey(int index) const;

  struct Place {
    int x = 0, y = 0, width = 0, height = 0;
    bool shown = false;
  };
  // The visible buttons share the width in index order; hidden ones take no room.
  std::array<Place, Count> layout(int cx, int cy) const;

  // Re-applies the level rule (Save, Save As, Teach and Draw from level 1).
  void applyUserLevel();
  // The machine became busy or idle; a busy machine first leaves drawing, options and teach mode.
  // Also looks whether a job holds the drawing now. False when nothing changed.
  bool setMachineBusy(bool busy);

  // A button's command; false when it is not enabled (nothing done).
  bool press(int index);
  // The button of a document command id (9900, 9901, 9902, 9903, 9905), -1 for other ids.
  static int buttonOfCommand(int id);

  // The commands (press checks enabled first).
  void onNew();
  void onOpen();
  void onSave();
  void onSaveAs();
  void onTeach();
  void onDraw();
  void onLayerParam();
  void onManuParam();
  void onIOState();
  void onOption();
  void onVision();
  void onAbout();
  void onExit();

 private:
  // Before a save: the sub-graph contours get their copies anew.
  void linkSubGraphs();

  IFnButtonHost& host_;
  SysParaBlock& block_;
  CGraphManager& manager_;
  IMotionCore* motion_;
  std::array<FnButtonRecord, Count> records_;
  bool busy_ = true;  // the first report of an idle machine enables the buttons
  bool drawingHeld_ = false;  // at the last report
};
