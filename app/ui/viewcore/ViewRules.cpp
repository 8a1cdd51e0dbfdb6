/*
 * Decides, without a window, what the view's inputs mean: whether a drag is a selection, which
 * graph number was typed, and how machine positions turn into origins, heights and offsets. The
 * functions share no state and don't call each other; they work from their arguments and hand back
 * a result for the caller to apply. Comparisons are often written so that a value that is not a
 * number falls on the refusing side.
 */
#include "app/ui/viewcore/ViewRules.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "app/model/Graph.h"
#include "app/planning/engine/GraphNcDataEng.h"
#include "shared/SysParaBlock.h"

std::optional<BandSelection> bandSelection(const Point2d& press, const Point2d& release, double tol) {
  const Rect2d box(press.x, press.y, release.x, release.y);
  if (!(box.maxExtent() > 2.0 * tol)) return std::nullopt;
  return BandSelection{box, release.x < press.x};
}

bool bandNeedsRedraw(const Point2d& anchor, const Point2d& shownCorner, const Point2d& newCorner, double tol) {
  // The gate follows the tolerance up to a cap: tol 1 gives 0.25, tol 4 gives 0.5 instead of 1.
  const double gate = std::min(0.25 * tol, 0.5);
  const double dw = std::fabs(std::fabs(newCorner.x - anchor.x) - std::fabs(shownCorner.x - anchor.x));
  const double dh = std::fabs(std::fabs(newCorner.y - anchor.y) - std::fabs(shownCorner.y - anchor.y));
  return dw > gate || dh > gate;
}

std::optional<int> parseGraphNumber(std::wstring_view text, int count) {
  // The prompt's integer mode lets only a sign and digits through; anything else is no number.
  std::string narrow;
  for (wchar_t c : text) {
    if (c != L'-' && c != L'+' && (c < L'0' || c > L'9')) return std::nullopt;
    narrow.push_back(static_cast<char>(c));
  }
  // from_chars takes a minus but no plus, so one leading plus is removed: "+5" gives 5.
  if (!narrow.empty() && narrow[0] == '+') narrow.erase(0, 1);
  int value = 0;
  const auto [end, ec] = std::from_chars(narrow.data(), narrow.data() + narrow.size(), value);
  // Text such as "5-3" passes the character check, but parsing stops at the minus, so the end must
  // be compared too.
  if (ec != std::errc() || end != narrow.data() + narrow.size()) return std::nullopt;
  if (value < 1 || value > count) return std::nullopt;
  return value;
}

OriginChange originAtPosition(const AxisSetting* axes, const AxisPosition& position) {
  OriginChange out;
  out.position = position;
  // Four axes have a homing offset here, so offsets starts with their present values and axes that
  // are skipped below keep them. The array must hold at least four entries.
  for (int i = 0; i < 4; ++i) out.offsets[static_cast<size_t>(i)] = axes[i].homing.FindOriginOffset;
  constexpr double kZero = 0.0005;
  bool allZero = true;
  for (int i = 0; i < 6; ++i) allZero = allZero && std::fabs(position.at(i)) <= kZero;
  if (allZero) return out;
  for (int i = 0; i < 4; ++i) {
    const double p = position.at(i);
    const int direction = axes[i].homing.FindOriginDirection;
    if (direction >= 2 || !std::isfinite(p) || std::fabs(p) <= kZero) continue;
    double offset = axes[i].homing.FindOriginOffset + p * (direction == 1 ? 1.0 : -1.0);
    if (!std::isfinite(offset)) continue;
    if (axes[i].EnableType > 1) {
      // Whole turns only: a fold by half a turn would turn the origin round.
      offset = std::fmod(offset, 360.0);
      if (offset > 180.0) offset -= 360.0;
      if (offset <= -180.0) offset += 360.0;
    }
    out.offsets[static_cast<size_t>(i)] = offset;
    out.position.at(i) = 0.0;
    out.changed = true;
  }
  return out;
}

int heightChannelPort(const SysParaBlock& block, int channel) {
  if (channel < 1 || channel > kAdSlotCount) return 0;
  const int port = block.adGroup.adPorts[channel - 1].port;
  return port >= 1 && port <= block.portCounts.adPortCount ? port : 0;
}

std::optional<double> heightAtReading(const AdPortSetting& channel, double reading) {
  // The negated test also refuses a reading that is not a number, before the table is built from
  // measured and value pairs.
  if (!(reading >= channel.HeightMessureAdRange_min && reading <= channel.HeightMessureAdRange_max)) return std::nullopt;
  PiecewiseLinearTable table;
  for (const HeightCalibPoint& p : channel.calibration) table.points.emplace_back(p.measured, p.value);
  return table.valueAt(reading);
}

bool pointGraphAt(const std::vector<IGraph*>& graphs, const AxisPosition& position) {
  for (const IGraph* g : graphs) {
    if (!g || !(g->pathLength < 0.1)) continue;
    AxisPosition start;
    g->getStartPosition(start);
    bool near = true;
    // The loop stops at the first axis that is too far off, and the search goes on with the next
    // graph.
    for (int i = 0; i < 6 && near; ++i) near = std::fabs(start.at(i) - position.at(i)) <= 0.05;
    if (near) return true;
  }
  return false;
}

std::optional<AxisPosition> offsetToMachine(const AxisPosition& reference, const AxisPosition& machine) {
  AxisPosition offset;
  bool moves = false;
  for (int i = 0; i < 6; ++i) {
    offset.at(i) = machine.at(i) - reference.at(i);
    if (!std::isfinite(offset.at(i))) return std::nullopt;
    // One axis beyond 0.01 is enough; the others then keep their small differences, so that
    // reference plus offset gives the machine position on all six.
    moves = moves || std::fabs(offset.at(i)) > 0.01;
  }
  if (!moves) return std::nullopt;
  return offset;
}
