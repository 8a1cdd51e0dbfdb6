#pragma once
// The layer process parameters dialog without its window: the grid of one layer's table, the
// rows that depend on the pulse mode, the auxiliary laser and the ramp types, the layer's note,
// the follow-speed switch and the power curve (edited in the curve model), the copies of all
// eleven layers taken at opening, OK saving the layer tables when a layer changed, Cancel
// restoring every layer, and export and import of the current layer's table.
#include <array>
#include <string>
#include <vector>

#include "app/params/LaserCurve.h"
#include "app/params/ParamDialogModel.h"
#include "shared/SysParaBlock.h"

class LayerPropModel : public ParamDialogModel {
 public:
  // Layer buttons: command kFirstLayerCommand + k - 1 shows layer k - 1 (k = 1..8).
  static constexpr int kFirstLayerCommand = 10100;
  static constexpr int kLayerButtons = 8;

  // `layer`: the layer shown first (0-based; outside 0..10 the first layer is shown).
  explicit LayerPropModel(int layer, ParamDialogServices* services = nullptr);

  void open() override;
  void onPropertyChanged(int item) override;
  Close ok() override;
  Close cancel() override;
  std::vector<std::wstring> handlerKeys() const override;

  // ---- Handlers of the dialog's controls ----
  // A layer button: takes the curve back and shows the layer. False, nothing changed, for a
  // command outside the layer buttons' range or a layer outside 0..10.
  bool onLayerButton(int command);
  // Shows the duty curve (true) or the frequency curve, after taking the shown one back.
  void onCurveKind(bool duty);
  // Both follow-speed flags of the current layer.
  void onFollowSpeed(bool checked);
  void onNotesChanged(const std::wstring& text);
  // Export and import of the current layer's table.
  void exportLayer();
  void importLayer();

  // ---- What the window shows ----
  int currentLayer() const { return currentLayer_; }
  int list() const { return list_; }
  // The operator can change nothing (user level 0): only the layer buttons and Cancel work.
  bool readOnly() const { return readOnly_; }
  // Card type 1: no curve controls; the notes fill the right part.
  bool compactCard() const { return compactCard_; }
  // Width share of the grid.
  double gridShare() const { return compactCard_ ? 0.5 : 0.35; }
  bool followSpeed() const { return followSpeed_; }
  const std::wstring& notes() const { return notes_; }
  LaserCurveModel& curve() { return curve_; }
  const LaserCurveModel& curve() const { return curve_; }
  // Rises each time the grid is rebuilt for a layer (the window rebuilds its list then).
  int gridGeneration() const { return gridGeneration_; }

  // ---- Steps, public for the window and the tests ----
  void showLayer();
  void refreshLayer();
  void applyVisibilityRules();
  // The shown curve back into the current layer; a difference marks the dialog modified.
  void takeCurve();
  // True at the first of the eleven layers that differs from its copy.
  bool anyLayerChanged() const;
  // Curves into their texts, every layer table collected, main file then backup. False (told
  // to the operator) at the first failure.
  bool saveLayers();

 private:
  LayerSetting& layer() const;
  void lockForOperator();

  int currentLayer_ = 0;
  int list_ = -1;
  bool readOnly_ = false;
  bool compactCard_ = false;
  bool followSpeed_ = false;
  std::wstring notes_;
  int gridGeneration_ = 0;
  std::array<LayerSetting, kLayerCount> layerCopies_{};
  LaserCurveModel curve_;
};
