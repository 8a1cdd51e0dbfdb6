#pragma once
// The layer strip without its window: the current layer of the soft settings, the layer given to
// the selected graphs, the caption and picture of the process-parameter button, and the guard
// that ignores layer buttons while the card moves. UI thread.
#include <functional>
#include <string>

class CGraphManager;
class IMotionCore;

class LayerPanelModel {
 public:
  // Commands: the process-parameter button, then the layer buttons 1..8; the range up to
  // kLastLayerCommand reaches the layer handler.
  static constexpr int kProcessParamCommand = 20000;
  static constexpr int kFirstLayerCommand = 20001;
  static constexpr int kLastLayerCommand = 20100;
  static constexpr int kLayerButtons = 8;
  // Pictures: the process-parameter button shows kLayerPicture + layer, layer button k shows
  // kLayerPicture - 1 + k; before the first choice it shows kStartPicture.
  static constexpr int kLayerPicture = 380;
  static constexpr int kStartPicture = 374;

  struct Hooks {
    // The main view allows editing (no simulation, no temporary command applied).
    std::function<bool()> editingAllowed;
    // The main view redraws.
    std::function<void()> redrawView;
    // The main view is reading a drawing: layer commands are ignored meanwhile.
    std::function<bool()> viewLoading;
  };

  // `motion` may be null (no motion module): the guard then never holds.
  LayerPanelModel(CGraphManager& manager, IMotionCore* motion, Hooks hooks);

  // Makes the layer (0..10) current and, when the view allows editing, gives it to the
  // selected graphs (one undoable step). False, nothing changed, for any other layer.
  bool selectLayer(int layer);
  // A layer button's command: ignored while the card moves or the view loads a drawing; command
  // 20001 + n selects layer n. False when nothing was selected.
  bool onLayerButton(int command);
  // The card is connected and moving, or its job buffer runs or stops.
  bool cardMoves() const;

  int currentLayer() const;
  // "UI_Btn_ProcessParam" translated, followed by the current layer + 1.
  std::wstring processCaption() const;
  int processPicture() const { return kLayerPicture + currentLayer(); }

 private:
  CGraphManager& manager_;
  IMotionCore* motion_;
  Hooks hooks_;
};
