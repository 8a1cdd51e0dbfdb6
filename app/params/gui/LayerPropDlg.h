#pragma once
// The layer process parameters dialog (860 x 550): eight layer buttons across the top, the grid
// of the current layer's table on the left, and on the right the follow-speed switch, the duty
// curve editor and the layer's note (card type 1: the note alone). OK, Cancel, Export, Import.
#include <vector>

#include "app/params/gui/ParamDialog.h"

class CLaserCurveView;
class CQKPropList;
class LayerPropModel;
class wxCheckBox;
class wxRadioButton;
class wxTextCtrl;
class wxToggleButton;

enum LayerDialogIds : int {
  kIdLayerGrid = 11001,
  kIdCurveView = 1001,
  kIdFollowSpeed = 22000,
  kIdDutyCurve = 22001,
  kIdFreqCurve = 22002,
  kIdNotes = 30000,  // (40000 is beyond the toolkit's window ids)
};

class CLayerPropDlg : public CBCGParaDlg {
 public:
  // `layer`: the layer shown first, 0-based (the layer panel passes the current layer).
  CLayerPropDlg(wxWindow* parent, int layer, ParamDialogServices* services = nullptr);

  LayerPropModel& layerModel() const;
  CQKPropList* propList() const { return list_; }
  CLaserCurveView* curveView() const { return curveView_; }
  const std::vector<wxToggleButton*>& layerButtons() const { return layerButtons_; }
  wxCheckBox* followSpeedCheck() const { return followSpeed_; }
  wxRadioButton* dutyRadio() const { return dutyRadio_; }
  wxTextCtrl* notesEdit() const { return notes_; }

  // The handlers of the controls, as their events run them.
  void onLayerButton(int id);
  void onCurveKind(int id);

 protected:
  void onExport() override;
  void onImport() override;

 private:
  // Everything the model may have changed outside the grid: buttons, check box, note, curve.
  void showControls();
  void lockForOperator();

  CQKPropList* list_ = nullptr;
  CLaserCurveView* curveView_ = nullptr;
  std::vector<wxToggleButton*> layerButtons_;
  wxCheckBox* followSpeed_ = nullptr;
  wxRadioButton* dutyRadio_ = nullptr;
  wxRadioButton* freqRadio_ = nullptr;
  wxStaticText* notesLabel_ = nullptr;
  wxTextCtrl* notes_ = nullptr;
  int shownGeneration_ = 0;
};
