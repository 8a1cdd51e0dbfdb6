#pragma once
// PLC steps for the operator: the texts a step is shown with, the placement rule of Select steps,
// and the undoable edits of the contours' and the drawing's step lists. Edits are refused while a
// job runs or is under way, a pause included, and while a simulation runs (they read the same
// lists).
#include <string>
#include <vector>

#include "app/model/drawing/PlcNode.h"

class CGlyContour;
class CGraphManager;
struct UserDiProcessStep;

// The one-line text of the PLC step panel and the text of the list editor: the kind's format
// key translated and filled with the step's arguments.
std::wstring describePlcNodeShort(const PlcNode& node);
std::wstring describePlcNodeLong(const PlcNode& node);
// The arguments each text is filled with, in order.
std::vector<std::wstring> plcNodeShortArgs(const PlcNode& node);
std::vector<std::wstring> plcNodeLongArgs(const PlcNode& node);

enum class PlcListKind { ContourHead, ContourTail, GlobalHead, GlobalTail, UserProcess };
// A Select step may stand only first in a contour head list: the text key of the refusal, or
// null when the list is accepted.
const wchar_t* checkSelectPlacement(const std::vector<PlcNode>& list, PlcListKind kind);

// The lists the list editor edits, each with the title key of its window.
enum class PlcListMode : int {
  SingleContourHead = 0,
  SingleContourTail = 1,
  MultiContourHead = 2,
  MultiContourTail = 3,
  GlobalHead = 4,
  GlobalTail = 5,
  UserDiProcess = 6,
};
inline constexpr int kPlcListModeCount = 7;
const wchar_t* plcListModeTitleKey(PlcListMode mode);
PlcListKind plcListKindOf(PlcListMode mode);

// A user input process keeps each step as a code and one number (its text in the parameter file
// is code "&" value). Read as the controller runs it: kind = code, port = the rounded number,
// value = the number. Written back: an output step's port, any other step's value. A step of a
// kind that one number cannot hold keeps its number as long as it is not edited.
std::vector<PlcNode> processStepsToNodes(const std::vector<UserDiProcessStep>& steps);
std::vector<UserDiProcessStep> nodesToProcessSteps(const std::vector<PlcNode>& nodes);

// Gives the contours their new lists (one pair per contour) and records one undoable command when
// a list changed. False, with nothing changed, while a job runs or is under way (a pause too), a
// simulation runs, or when the lists do not match the contours.
bool applyContourPlcEdit(const std::vector<CGlyContour*>& contours, const std::vector<std::vector<PlcNode>>& heads,
                         const std::vector<std::vector<PlcNode>>& tails);
// The same for the drawing's own head and tail lists (always recorded).
bool applyGlobalPlcEdit(CGraphManager& manager, const std::vector<PlcNode>& head, const std::vector<PlcNode>& tail);
