#pragma once
// The two PLC step editors without their windows: the step dialog (one step, nine items of which
// those of the step's kind show) and the list editor (one list of steps: insert before or after
// the selected step, modify, delete, and the placement rule of select steps on OK). Both work on
// their own copy; the caller reads it after OK.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/model/drawing/PlcNode.h"
#include "app/operation/PlcSteps.h"
#include "app/params/ParamDialogModel.h"

// The step dialog's items, in their order.
enum PlcStepItemId : int {
  kStepKind,
  kStepDoPort,
  kStepDiPort,
  kStepTrigger,
  kStepAxis,
  kStepDaPort,
  kStepDelay,
  kStepLevel,
  kStepAxisSpeed,
  kStepItemCount
};

struct PlcStepItem {
  std::wstring label;  // translated
  bool choice = false;  // picked from `options`; else a typed number
  bool integer = true;  // number items: whole numbers only
  std::vector<std::wstring> options;
  int selected = -1;    // choice items: the option shown, -1 none (the text is empty then)
  std::wstring text;    // what a choice item shows
  double number = 0.0;  // what a number item shows
  bool shown = false;
};

class PlcStepDialogModel : public ParamDialogModel {
 public:
  static constexpr int kMaxDelayMs = 300000;
  static constexpr int kIgnoredLevel = 10000;  // a level entry this large or larger is ignored
  static constexpr double kMaxAxisSpeed = 8000.0;
  static constexpr double kIgnoredAxisSpeed = 999998.0;  // an axis speed this far out is ignored

  // An empty title becomes the translation of "UI_Title_BasicProcessParaConfig". `hideAnalogue`
  // leaves SetDA out of the kinds (a card of type 1); `processStep` offers only the kinds one
  // number holds (OpenIO, CloseIO, Delay: a user input process step).
  PlcStepDialogModel(std::wstring title, bool hideAnalogue, bool processStep = false,
                     ParamDialogServices* services = nullptr);

  // Takes the step (before open). With `hideAnalogue` a kind of 7 or above becomes OpenIO.
  void setNode(const PlcNode& node);
  const PlcNode& getNode() const { return node_; }
  const std::wstring& title() const { return title_; }
  int kindCount() const { return kindCount_; }

  // Builds the items and shows those of the step's kind.
  void open() override;
  // After an edit (the value already in the item): the step changes at once.
  void onPropertyChanged(int item) override;
  // Refuses (told, the dialog stays) a step whose kind needs a port or axis while none is chosen:
  // a new step starts on port 0, which switches or waits for nothing.
  Close ok() override;
  Close cancel() override { return Close::cancel; }

  // Puts the step's values into its kind's items and shows only those (and the kind item). The
  // machine's port counts lower the step's port.
  void showForType();

  const PlcStepItem& item(int id) const { return items_.at(static_cast<size_t>(id)); }
  // Edits as the window makes them (then onPropertyChanged).
  void selectOption(int id, int option);
  void setNumber(int id, double value);

 private:
  void select(int id, int option);
  void show(int id, double number);
  int takeInteger(int id) const;

  std::wstring title_;
  bool hideAnalogue_;
  int kindCount_;
  PlcNode node_;
  std::vector<PlcStepItem> items_;
};

class PlcListEditorModel : public ParamDialogModel {
 public:
  // Runs the step dialog with a title on a step; the edited step, or nothing when cancelled.
  using StepEditor = std::function<std::optional<PlcNode>(const std::wstring& title, const PlcNode& node)>;
  struct Buttons {
    bool insertBefore = false;
    bool insertAfter = false;
    bool modify = false;
    bool remove = false;
  };

  // Below level 1 (Operator) the list is only shown.
  PlcListEditorModel(PlcListMode mode, bool hideAnalogue, ParamDialogServices* services = nullptr);

  void setNodes(std::vector<PlcNode> nodes);
  const std::vector<PlcNode>& getNodes() const { return nodes_; }
  PlcListMode mode() const { return mode_; }
  bool hideAnalogue() const { return hideAnalogue_; }
  // The list of a user input process: its steps offer only what one number holds.
  bool processSteps() const { return mode_ == PlcListMode::UserDiProcess; }
  std::wstring title() const;
  bool readOnly() const { return readOnly_; }

  void open() override {}
  void onPropertyChanged(int) override {}
  // Refuses (told, the list kept for mending) a select step where the list's kind allows none.
  Close ok() override;
  Close cancel() override { return Close::cancel; }

  // One text per step, in order.
  std::vector<std::wstring> rowTexts() const;
  // The selected row, -1 for none.
  int selected() const { return selected_; }
  void select(int row);
  Buttons buttons() const;

  // The four commands; true when the list changed (the new or kept row is then selected).
  bool insertBefore() { return insert(false); }
  bool insertAfter() { return insert(true); }
  bool modify();
  bool remove();

  StepEditor editStep;

 private:
  bool insert(bool after);

  PlcListMode mode_;
  bool hideAnalogue_;
  bool readOnly_;
  std::vector<PlcNode> nodes_;
  int selected_ = -1;
};
