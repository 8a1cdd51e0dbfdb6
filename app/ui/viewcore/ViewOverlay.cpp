/*
 * Keeps a play cursor over a simulated job's point lists and paints the machine marks together
 * with the track played so far. Points enter through append, advance moves the cursor, and draw
 * only reads it. The cursor is a 1-based list number plus a count of played points, so both lose
 * one when used as indexes.
 */
#include "app/ui/viewcore/ViewOverlay.h"

#include <algorithm>

#include "app/model/GlyphPainter.h"

void SimTrack::append(std::vector<Point2d> points) {
  lists_.push_back(std::move(points));
  // Later lists leave the cursor alone, so a track played to its end continues into a list added
  // afterwards.
  if (lists_.size() == 1) {
    cursorList_ = 1;
    cursorCount_ = 0;
  }
}

bool SimTrack::advance(int n) {
  const int k = static_cast<int>(lists_.size());
  if (k == 0) return false;
  if (cursorList_ == k && cursorCount_ == static_cast<int>(lists_.back().size())) return false;
  long long c = std::max(n, 1);
  int i = std::max(cursorList_ - 1, 0);
  // With lists of 3 and 4 points and the cursor at list 1, count 2, a step of 3 gives c = 5. The
  // first list takes 3, and the cursor lands on list 2, count 2.
  while (i < k) {
    c += cursorCount_;
    const long long size = static_cast<long long>(lists_[static_cast<size_t>(i)].size());
    if (size >= c) {
      cursorCount_ = static_cast<int>(c);
      break;
    }
    ++cursorList_;
    cursorCount_ = 0;
    c -= size;
    ++i;
  }
  // A step past the end stops on the last point and still returns true; the next call returns
  // false.
  if (cursorList_ > k) {
    cursorList_ = k;
    cursorCount_ = static_cast<int>(lists_.back().size());
  }
  return true;
}

void SimTrack::clear() {
  lists_.clear();
  cursorList_ = 0;
  cursorCount_ = 0;
}

bool ViewOverlay::playPosition(const SimTrack& track, Point2d& out) {
  const int list = track.cursorList(), count = track.cursorCount();
  if (list < 1 || list + count <= 1) return false;
  const auto& lists = track.lists();
  if (count > 0) {
    out = lists[static_cast<size_t>(list - 1)][static_cast<size_t>(count - 1)];
    return true;
  }
  // Count 0 beyond list 1 arises when the last list is empty, so the position is the end of the
  // list before it.
  const auto& previous = lists[static_cast<size_t>(list - 2)];
  if (previous.empty()) return false;
  out = previous.back();
  return true;
}

void ViewOverlay::draw(const Rect2d& view) const {
  IGlyphPainter& painter = glyphPainter();
  const double s = 0.05 * view.height();

  painter.setColor(1, 0, 0);
  painter.drawXMark(beam, s);
  if (doubleCoord) painter.drawXMark({beam.x + headOffsetA, beam.y + headOffsetB}, 0.618 * s);

  painter.setColor(0, 1, 1);
  if (resumeShown) {
    painter.drawXMark(resumePoint, s);
    if (breakShown) painter.drawCross(breakPoint, s);
  }

  painter.setColor(0.99, 0.99, 0);
  if (!runTrace.empty()) painter.drawPointList(runTrace, GlMode::LineStrip);

  const auto& lists = simTrack.lists();
  const int list = simTrack.cursorList();
  if (lists.empty() || list < 1) return;
  const auto& current = lists[static_cast<size_t>(list - 1)];
  const size_t played = std::min(current.size(), static_cast<size_t>(simTrack.cursorCount()));
  if (played > 0) {
    const std::vector<Point2d> part(current.begin(), current.begin() + static_cast<long>(played));
    painter.drawPointList(part, GlMode::LineStrip);
  }
  for (int i = 0; i < list - 1; ++i) painter.drawPointList(lists[static_cast<size_t>(i)], GlMode::LineStrip);
  Point2d at;
  if (playPosition(simTrack, at)) painter.drawXMark(at, s);
}
