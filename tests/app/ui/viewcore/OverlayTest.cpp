// The simulation track's play cursor, the overlay's marks and the texts of the views.
#include <gtest/gtest.h>

#include "app/ui/viewcore/ViewOverlay.h"
#include "app/ui/viewcore/ViewTexts.h"
#include "tests/support/RecordingPainter.h"

namespace {

// Checks how playing a track moves a cursor through its point lists, how that cursor shows in what
// is drawn, and how numbers become text and glyph lists. The cursor is a pair: the list, counted
// from 1, and how many of its points are played. Since draw is handed no painter, the drawing
// cases make the recorder first and read back from it what was painted, by kind and in order. The
// rows of points built here have x equal to the index, so an expected point tells its place in its
// list.
std::vector<Point2d> line(int n, double y = 0) {
  std::vector<Point2d> out;
  for (int i = 0; i < n; ++i) out.push_back({static_cast<double>(i), y});
  return out;
}

}  // namespace

TEST(SimTrack, AdvanceTable) {
  struct Step {
    int n;
    bool answer;
    int list, count;
  };
  // The track holds lists of 5 and 3 points. In the first case 4 steps give (1, 4); the next 4
  // take the last point of list 1 and all 3 of list 2, giving (2, 3). A step from the very end
  // answers false and leaves the cursor there, while one that overshoots still answers true,
  // because it moved. A step that ends exactly on a list's last point stays in that list: (1, 5),
  // not (2, 0).
  const std::vector<std::pair<const char*, std::vector<Step>>> cases = {
      {"by four", {{4, true, 1, 4}, {4, true, 2, 3}, {1, false, 2, 3}}},
      {"zero moves one", {{0, true, 1, 1}, {-3, true, 1, 2}}},
      {"past the end", {{10, true, 2, 3}, {1, false, 2, 3}}},
      {"onto a list end", {{5, true, 1, 5}, {1, true, 2, 1}}},
  };
  for (const auto& [name, steps] : cases) {
    SimTrack track;
    track.append(line(5));
    track.append(line(3, 1));
    EXPECT_EQ(track.cursorList(), 1) << name;
    EXPECT_EQ(track.cursorCount(), 0) << name;
    for (const Step& s : steps) {
      EXPECT_EQ(track.advance(s.n), s.answer) << name << " advance " << s.n;
      EXPECT_EQ(track.cursorList(), s.list) << name;
      EXPECT_EQ(track.cursorCount(), s.count) << name;
    }
  }
  SimTrack empty;
  EXPECT_FALSE(empty.advance(1));
  empty.append({});  // a single empty list is played already
  EXPECT_FALSE(empty.advance(1));
  empty.clear();
  EXPECT_EQ(empty.cursorList(), 0);
  EXPECT_TRUE(empty.lists().empty());
}

TEST(ViewOverlay, MarksInOrder) {
  k7mtest::RecordingPainter painter;
  ViewOverlay o;
  o.beam = {10, 20};
  o.headOffsetA = 3;
  o.headOffsetB = 4;
  const Rect2d view(0, 0, 400, 200);  // marks 10 units
  o.draw(view);
  auto marks = painter.of(k7mtest::Drawn::XMark);
  ASSERT_EQ(marks.size(), 1u);  // no second head without double coordinates
  EXPECT_EQ(marks[0].points[0], (Point2d{10, 20}));
  EXPECT_DOUBLE_EQ(marks[0].size, 10);
  EXPECT_EQ(marks[0].color, (k7mtest::Rgb3{1, 0, 0}));

  // The overlay keeps its settings from one draw to the next; only the recording is emptied, so
  // the counts below belong to a single draw.
  painter.clear();
  o.doubleCoord = true;
  o.breakShown = true;  // without the resume marks the break mark stays hidden
  o.draw(view);
  marks = painter.of(k7mtest::Drawn::XMark);
  ASSERT_EQ(marks.size(), 2u);
  // The second head sits at the beam plus the head offsets: 10 + 3 and 20 + 4.
  EXPECT_EQ(marks[1].points[0], (Point2d{13, 24}));
  EXPECT_DOUBLE_EQ(marks[1].size, 6.18);
  EXPECT_TRUE(painter.of(k7mtest::Drawn::Cross).empty());

  painter.clear();
  o.resumeShown = true;
  o.resumePoint = {1, 1};
  o.breakPoint = {2, 2};
  o.runTrace = line(3, 7);
  o.draw(view);
  marks = painter.of(k7mtest::Drawn::XMark);
  ASSERT_EQ(marks.size(), 3u);
  EXPECT_EQ(marks[2].color, (k7mtest::Rgb3{0, 1, 1}));
  ASSERT_EQ(painter.of(k7mtest::Drawn::Cross).size(), 1u);
  const auto strips = painter.of(k7mtest::Drawn::Strip);
  // The simulation track is empty here, so the one strip is the run trace.
  ASSERT_EQ(strips.size(), 1u);
  EXPECT_EQ(strips[0].color, (k7mtest::Rgb3{0.99, 0.99, 0}));
}

TEST(ViewOverlay, SimulationTrackPlayedPartAndPlayMark) {
  k7mtest::RecordingPainter painter;
  ViewOverlay o;
  o.simTrack.append(line(5, 0));
  o.simTrack.append(line(3, 1));
  const Rect2d view(0, 0, 100, 100);
  o.draw(view);  // cursor (1, 0): nothing of the track, no play mark
  EXPECT_TRUE(painter.of(k7mtest::Drawn::Strip).empty());
  EXPECT_EQ(painter.of(k7mtest::Drawn::XMark).size(), 1u);  // the beam only

  o.simTrack.advance(5);  // (1, 5)
  o.simTrack.advance(1);  // (2, 1)
  painter.clear();
  o.draw(view);
  const auto strips = painter.of(k7mtest::Drawn::Strip);
  ASSERT_EQ(strips.size(), 2u);
  // The list being played is painted before the finished ones.
  EXPECT_EQ(strips[0].points.size(), 1u);  // played part of list 2
  EXPECT_EQ(strips[1].points.size(), 5u);  // list 1 whole
  const auto marks = painter.of(k7mtest::Drawn::XMark);
  ASSERT_EQ(marks.size(), 2u);
  // The play mark lies on the last point played: a count of 1 in list 2 means its index 0, at (0,
  // 1).
  EXPECT_EQ(marks[1].points[0], (Point2d{0, 1}));

  Point2d at;
  SimTrack t;
  t.append(line(4, 0));
  t.append(line(2, 5));
  t.advance(4);
  // List 1 is used up at (1, 4), and a step of zero counts as one, so the cursor crosses into list
  // 2.
  t.advance(0);  // (2, 1)
  ASSERT_TRUE(ViewOverlay::playPosition(t, at));
  EXPECT_EQ(at, (Point2d{0, 5}));
}

TEST(ViewTexts, NumberGlyphCharacters) {
  EXPECT_EQ(numberTextChars(L"X=-12.5\n"), L"-12.5\n");
  const std::wstring longText(200, L'7');
  EXPECT_EQ(numberTextChars(longText).size(), 127u);  // cut, never overrun
  EXPECT_EQ(numberTextChars(L"abc"), L"");
}

TEST(ViewTexts, FormatsNumbersSafely) {
  EXPECT_EQ(formatNumbers(L"ΔX: %0.3f  ΔY: %0.3f  L: %0.3f", {3, 4, 5}).value_or(L"?"),
            L"ΔX: 3.000  ΔY: 4.000  L: 5.000");
  // Four values feed four conversions, as %% takes none. -2.25 is an exact tie and rounds to the
  // even digit, -2.2, then is padded on the right to 8 characters.
  EXPECT_EQ(formatNumbers(L"%8.2f|%-8.1f|%+g|%e|%%", {1.5, -2.25, 3, 12345.678}).value_or(L"?"),
            L"    1.50|-2.2    |+3|1.234568e+04|%");
  EXPECT_EQ(formatNumbers(L"%05.1f", {-2.5}).value_or(L"?"), L"-02.5");
  // The conversions must match the values in number: with three values, two conversions are
  // refused and so are four.
  for (const wchar_t* bad : {L"%d", L"%s", L"%0.3f %0.3f", L"%0.3f %", L"%*f", L"%n", L"%0.3f%0.3f%0.3f%0.3f"}) {
    EXPECT_FALSE(formatNumbers(bad, {1, 2, 3}).has_value()) << std::wstring(bad).size();
  }
  // No language pack: the key itself is the text, which takes no number: the key is shown.
  EXPECT_EQ(formatTranslated(L"UI_View_MeasureText", {1, 2, 3}), L"UI_View_MeasureText");
}

TEST(ViewTexts, GlyphCacheIndex) {
  GlyphCacheIndex cache(4);
  auto a = cache.find(14, L'A');
  EXPECT_TRUE(a.build);
  auto again = cache.find(14, L'A');  // "AA": one entry, called twice
  EXPECT_FALSE(again.build);
  EXPECT_EQ(again.list, a.list);
  EXPECT_EQ(cache.size(), 1u);
  auto taller = cache.find(16, L'A');
  EXPECT_TRUE(taller.build);
  EXPECT_EQ(taller.list, 1u);
  cache.find(14, L'B');
  auto failed = cache.find(14, L'C');
  cache.forgetLast();  // no bitmap: the list is free again
  EXPECT_EQ(cache.find(14, L'D').list, failed.list);
  // 14 A, 16 A, 14 B and 14 D hold the four lists, so E empties the index and takes list 0. List
  // numbers handed out earlier no longer stand for their glyphs after that.
  auto full = cache.find(14, L'E');  // every list taken: start over
  EXPECT_TRUE(full.restart);
  EXPECT_EQ(full.list, 0u);
  EXPECT_EQ(cache.size(), 1u);
}
