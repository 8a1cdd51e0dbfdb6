#pragma once
// The contour output positions dialog without its window: the switch-on and switch-off points of
// one contour, each as its place in percent and in mm of the path and its output port, the port
// chosen from none and the card's outputs (at most 20). The contour is held by its id: a changed
// drawing reloads it, or closes the dialog when the contour is gone. OK writes the changed ports
// to the contour as one undoable command (the places stay); it is refused while a job runs or is
// under way (a pause too) and while a simulation runs.
#include <cstdint>
#include <string>
#include <vector>

class CGlyContour;
class CGraphManager;

class CtDoPosModel {
 public:
  enum List : int { kOpen = 0, kClose = 1 };
  struct Row {
    double percent = 0.0;
    double length = 0.0;
    std::wstring port;  // the port text shown (and edited)
  };
  enum class OkResult { saved, unchanged, refusedJob, contourGone };
  enum class Sync { same, reloaded, closed };

  explicit CtDoPosModel(CGraphManager* manager = nullptr);

  // The dialog may open on a contour with at least one switch point.
  static bool opensOn(const CGlyContour& contour);
  // "n" or "n - name"; port 0 "0 - " and the translated none text.
  static std::wstring portText(int port);
  // The port number a text starts with (blanks skipped first); 0 without digits.
  static int portOfText(const std::wstring& text);
  // The choices of every port cell: port 0, then 1 to the card's output count (at most 20).
  static std::vector<std::wstring> portOptions();

  // Shows the contour's lists (the drawing's lock is taken inside).
  void setContour(const CGlyContour& contour);
  bool loaded() const { return loaded_; }
  const std::vector<Row>& rows(List list) const { return rows_[list]; }
  void setPortText(List list, size_t row, std::wstring text);

  // While loaded: a drawing change since the last look reloads the rows from the contour, or
  // unloads when it is no longer in the drawing.
  Sync syncWithDrawing();
  // Unloads in every case but a job that runs.
  OkResult ok();
  void cancel() { loaded_ = false; }

 private:
  // The contour with the held id in the drawing (its lock held), null when gone.
  CGlyContour* findContour() const;
  void fill(const CGlyContour& contour);

  CGraphManager& manager_;
  const CGlyContour* contour_ = nullptr;  // identity only: looked up before use
  int contourId_ = -1;
  uint64_t revision_ = 0;
  bool loaded_ = false;
  std::vector<Row> rows_[2];
};
