/*
 * Words a snapshot of a load's figures as one line and as a gauge share. Both functions work only
 * from the snapshot passed in, so they keep no state and can be called in either order. The text
 * falls back to the bare stage name when there is no total or unit, and the share falls back to -1
 * in the same cases.
 */
#include "app/ui/framecore/LoadProgressText.h"

#include <algorithm>
#include <charconv>

#include "app/core/AppServices.h"
#include "app/core/TextFormat.h"

namespace {

using Stage = LoadProgress::Stage;
using Unit = LoadProgress::Unit;

// Megabytes with one decimal (C locale).
std::wstring megabytes(std::uint64_t bytes) {
  char buf[32];
  const auto end = std::to_chars(buf, buf + sizeof buf, static_cast<double>(bytes) / (1024.0 * 1024.0),
                                 std::chars_format::fixed, 1).ptr;
  return std::wstring(buf, end);
}

// Idle has no key; the null result is what makes loadProgressText return an empty line.
const wchar_t* stageKey(Stage stage) {
  switch (stage) {
    case Stage::Reading: return L"Msg_LoadStage_Reading";
    case Stage::SubGraphs: return L"Msg_LoadStage_SubGraphs";
    case Stage::Joining: return L"Msg_LoadStage_Joining";
    case Stage::Ordering: return L"Msg_LoadStage_Ordering";
    case Stage::Idle: break;
  }
  return nullptr;
}

}  // namespace

std::wstring groupedCount(std::uint64_t n) {
  const std::wstring digits = std::to_wstring(n);
  std::wstring out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A blank goes in wherever the digits still to come are a multiple of three: 1234567 gets one
    // before index 1 and one before index 4, giving "1 234 567".
    if (i > 0 && (digits.size() - i) % 3 == 0) out += L' ';
    out += digits[i];
  }
  return out;
}

std::wstring loadProgressText(const LoadProgress::Figures& f) {
  const wchar_t* key = stageKey(f.stage);
  if (!key) return {};
  std::wstring text = tr(key);
  // The count is capped at the total so the line never reads more than all; without a total it is
  // left as it is and no figure is shown.
  const std::uint64_t done = std::min(f.done, f.total > 0 ? f.total : f.done);
  std::wstring figure;
  if (f.total > 0) {
    switch (f.unit) {
      case Unit::Bytes:
        figure = fillTextFormat(tr(L"Msg_LoadFigure_MB"), {megabytes(done), megabytes(f.total)});
        break;
      case Unit::Entities:
        figure = fillTextFormat(tr(L"Msg_LoadFigure_Entities"), {groupedCount(done), groupedCount(f.total)});
        break;
      case Unit::Primitives:
        // With nothing done yet the line gives the size alone, matching the -1 that
        // loadProgressPermille returns for this unit.
        figure = done > 0 ? fillTextFormat(tr(L"Msg_LoadFigure_Primitives"), {groupedCount(done), groupedCount(f.total)})
                          : fillTextFormat(tr(L"Msg_LoadFigure_AllPrimitives"), {groupedCount(f.total)});
        break;
      case Unit::Contours:
        figure = done > 0 ? fillTextFormat(tr(L"Msg_LoadFigure_Contours"), {groupedCount(done), groupedCount(f.total)})
                          : fillTextFormat(tr(L"Msg_LoadFigure_AllContours"), {groupedCount(f.total)});
        break;
      case Unit::Files:
        figure = fillTextFormat(tr(L"Msg_LoadFigure_Files"), {groupedCount(done), groupedCount(f.total)});
        break;
      case Unit::None:
        break;
    }
  }
  if (!figure.empty()) text += L": " + figure;
  return text;
}

int loadProgressPermille(const LoadProgress::Figures& f) {
  if (f.stage == Stage::Idle || f.total == 0 || f.unit == Unit::None) return -1;
  // A stage that reports no figures of its own yet shows only its size: the gauge pulses.
  if (f.done == 0 && (f.unit == Unit::Primitives || f.unit == Unit::Contours)) return -1;
  // Integer division rounds down, so 3 of 8 gives 375, and a count past the total stays at 1000.
  return static_cast<int>(std::min<std::uint64_t>(1000, f.done * 1000 / f.total));
}
