#pragma once
// The PLC step panel without its window: the head and tail lists of the drawing (global panel)
// or of the selected contours (contour panel) side by side, one short step text per row, and the
// panel's three commands: remove the steps, edit the head lists, edit the tail lists. Edits go
// through the list editor and are recorded as one undoable command; while a job runs they are
// refused and the operator is told. UI thread; the drawing's lock is taken around every look at
// the lists, never while the editor or a question is open.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/model/drawing/PlcNode.h"
#include "app/operation/PlcSteps.h"

class CGlyContour;
class CGraphManager;

class PlcPanelModel {
 public:
  // Runs the list editor on a copy of a list; the edited list after OK, nothing otherwise.
  using ListEditor = std::function<std::optional<std::vector<PlcNode>>(PlcListMode, const std::vector<PlcNode>&)>;
  // A question with Yes and No (true for Yes), and a message.
  using Ask = std::function<bool(const std::wstring& text)>;
  using Tell = std::function<void(const std::wstring& text)>;

  struct Row {
    std::wstring head;  // empty where the head list is shorter
    std::wstring tail;
  };

  // `isGlobal`: the drawing's own lists; else the selected contours' lists. Without `ask` and
  // `tell` the prompt service asks and tells.
  explicit PlcPanelModel(bool isGlobal, CGraphManager* manager = nullptr);

  bool isGlobal() const { return isGlobal_; }
  // The lists shown now. With several graphs selected, the graphs that are not contours are
  // deselected; the head column is the longest head list among the contours, the tail column the
  // longest tail list (first of equals).
  void refresh();
  const std::vector<Row>& rows() const { return rows_; }

  void removeSteps();
  void editHead() { edit(true); }
  void editTail() { edit(false); }

  ListEditor editor;
  Ask ask;
  Tell tell;

 private:
  void edit(bool head);
  bool question(const wchar_t* key) const;
  // Selected contours by the panel's rule; other graphs leave the selection when several are
  // selected. `single` tells whether exactly one graph was selected (a contour or not).
  std::vector<CGlyContour*> gatherContours(bool& single, bool& singleIsContour);
  void refused() const;

  bool isGlobal_;
  CGraphManager& manager_;
  std::vector<Row> rows_;
};
