#pragma once
// The main view's rules without a window: the rubber band, the graph number typed into the code
// prompt, the origin taken from the machine position, the height of a height-measurement node,
// the base-point overlap and the offset that brings the selection to the machine.
#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "app/model/Geometry.h"
#include "shared/AxisPosition.h"

class IGraph;
struct AdPortSetting;
struct AxisSetting;
struct SysParaBlock;

// ---- Rubber band ----
struct BandSelection {
  Rect2d box;
  bool crossing = false;  // dragged leftwards: what the band touches; rightwards: what lies inside
};
// The selection of a band from the press to the release point; none when its larger side is no
// more than twice the catch tolerance.
std::optional<BandSelection> bandSelection(const Point2d& press, const Point2d& release, double tol);
// The band from `anchor` changed enough to be drawn again: its width or height moved by more than
// min(0.25 x tol, 0.5) between the two corners.
bool bandNeedsRedraw(const Point2d& anchor, const Point2d& shownCorner, const Point2d& newCorner, double tol);

// ---- Select by number ----
// The graph number typed into the code prompt: a whole number 1..count; none for an empty text,
// a lone "-", anything else than digits after an optional sign, an overflow or a number outside.
std::optional<int> parseGraphNumber(std::wstring_view text, int count);

// ---- Current position as origin ----
struct OriginChange {
  bool changed = false;               // some homing offset changed: save, then reset the card
  std::array<double, 4> offsets{};    // the homing offsets of the axes 0..3 afterwards
  AxisPosition position;              // what the card's coordinates become (changed axes 0)
};
// Each homed axis (direction below 2) away from zero by more than 0.0005 takes its position into
// its homing offset (+ for direction 1, - otherwise); a rotary axis (type above 1) folds its
// offset into (-180, 180] by whole turns. Nothing changes when all six positions are within
// 0.0005 of zero.
OriginChange originAtPosition(const AxisSetting* axes, const AxisPosition& position);

// ---- Height-measurement nodes ----
// The analogue port of height channel 1 or 2 when it lies between 1 and the card's count; else 0.
int heightChannelPort(const SysParaBlock& block, int channel);
// The height the channel's calibration gives for a reading inside its range (both limits taken);
// none outside it or for a reading that is not a number.
std::optional<double> heightAtReading(const AdPortSetting& channel, double reading);

// ---- Sub-graph base point ----
// A point-like graph (length below 0.1) starts within 0.05 of the position on all six axes.
bool pointGraphAt(const std::vector<IGraph*>& graphs, const AxisPosition& position);

// ---- Selection to the machine ----
// The offset from the reference to the machine position; none when every axis is within 0.01.
std::optional<AxisPosition> offsetToMachine(const AxisPosition& reference, const AxisPosition& machine);
