#pragma once
// The graph property panel without its window: one item per row of the graph property table,
// filled from the selection of a graph manager and applied back to it. The record's rows 1
// (keep the ratio) and 2 (anchor) are settings of the panel that travel with the record; every
// other row the manager does not fill is hidden and zero. UI thread; the manager's lock is
// taken around each exchange.
#include <functional>
#include <string>
#include <vector>

#include "app/model/Glyph.h"

class CGraphManager;
class ParamDialogServices;
struct ParaDef;

enum class GraphPropKind { none, integer, real, text, flag, choice };

struct GraphPropItem {
  GraphPropKind kind = GraphPropKind::none;  // none: the row has no item
  std::wstring name;                         // translated label with its unit suffix
  std::wstring description;
  double value = 0.0;      // integer and real items
  double baseline = 0.0;   // the value an out-of-range entry brings back; unchanged values
  std::wstring text;       // text items
  bool flag = false;
  std::vector<std::wstring> options;  // choice items
  int selected = 0;                   // choice items
  bool shown = false;
  bool readOnly = false;
};

class GraphPropModel {
 public:
  // What an edit did.
  enum class Edit {
    applied,      // the record went to the selection, then the panel was refreshed
    realigned,    // the anchor changed: refreshed only
    kept,         // the ratio lock changed: nothing more
    refused,      // out of the row's limits: the item shows its last accepted value again
    formatError,  // a link text that is not a list of integers: told, nothing applied
    ignored,      // no such item, or the user may not edit
  };

  // `services` tells the operator (messages); null: the prompt service. `redraw`: the main
  // window after a refresh.
  GraphPropModel(CGraphManager& manager, ParamDialogServices* services = nullptr,
                 std::function<void()> redraw = {});

  // The items of every row, and the row masks from "AttrMask".
  void create();
  // Items of rows first..last of a table; without `keep` the items are emptied first.
  void buildProperties(const ParaDef* table, int first, int last, bool keep);
  // The record from the selection into the items.
  void refresh();
  // The operator edited a row (the new value already in its item).
  Edit onPropertyChanged(int row);

  // Edits as the window makes them.
  void setValue(int row, double value) { items_.at(row).value = value; }
  void setText(int row, std::wstring text) { items_.at(row).text = std::move(text); }
  void setFlag(int row, bool flag) { items_.at(row).flag = flag; }
  void selectOption(int row, int index) { items_.at(row).selected = index; }

  const GraphPropItem& item(int row) const { return items_.at(static_cast<size_t>(row)); }
  int rowCount() const { return static_cast<int>(items_.size()); }
  // Rises with every refresh and every edit (the window shows every item again then).
  int revision() const { return revision_; }

  GraphPropRecord propValues{};
  GraphPropMask propShown{};
  unsigned axisRowMask = 0xF;  // bit j: the coordinate and length rows of axis j can show
  unsigned headRowMask = 0xF;  // bit j: row j can show

 private:
  bool userMayEdit() const;

  CGraphManager& manager_;
  ParamDialogServices* services_;
  std::function<void()> redraw_;
  std::vector<GraphPropItem> items_;
  std::vector<const ParaDef*> rows_;
  int revision_ = 0;
};

// True when the text is a comma-separated list of integers (blanks around each allowed; the
// empty text is the empty list).
bool isIntegerListText(const std::wstring& text);
