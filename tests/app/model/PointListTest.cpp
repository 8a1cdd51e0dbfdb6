// The shared point list against std::vector: random changes to copies of one list never reach the
// other copies, and each list reads as the vector that took the same changes.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "app/model/PointList.h"

namespace {

// Reads through a const reference, so only const access is used and the list is not asked for
// writable points while it is being compared.
std::vector<Point2d> read(const PointList& l) { return {l.begin(), l.end()}; }

}  // namespace

TEST(PointList, RandomChangesToCopiesStayWithTheirList) {
  // One fixed seed feeds all rounds in sequence, so a failure comes back at the same round and
  // step.
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    std::vector<PointList> lists(4);
    std::vector<std::vector<Point2d>> model(4);
    for (int step = 0; step < 60; ++step) {
      const size_t k = rng() % lists.size();
      PointList& l = lists[k];
      std::vector<Point2d>& m = model[k];
      // The y value is the step number, so points made in different steps of a round differ and a
      // point that leaks into another list shows up.
      const Point2d p{static_cast<double>(rng() % 1000), static_cast<double>(step)};
      switch (rng() % 12) {
        case 0: {  // copy another list: both share its buffer
          const size_t from = rng() % lists.size();
          // The source may be the list itself, so self-assignment is covered too.
          l = lists[from];
          m = model[from];
          break;
        }
        case 1:
          l.push_back(p);
          m.push_back(p);
          break;
        case 2: {
          const size_t at = m.empty() ? 0 : rng() % (m.size() + 1);
          l.insert(l.begin() + at, p);
          m.insert(m.begin() + at, p);
          break;
        }
        case 3: {  // a run of this list's own points, inserted into itself
          if (m.empty()) break;
          // The run may be empty or reach the end: with 5 points and from = 3, to is 3, 4 or 5.
          const size_t from = rng() % m.size(), to = from + rng() % (m.size() - from + 1);
          const size_t at = rng() % (m.size() + 1);
          // std::vector does not allow inserting a range of its own elements, so the model inserts
          // from a copy, while the list under test gets its own iterators.
          const std::vector<Point2d> run(m.begin() + from, m.begin() + to);
          l.insert(l.begin() + at, l.begin() + from, l.begin() + to);
          m.insert(m.begin() + at, run.begin(), run.end());
          break;
        }
        case 4:
          if (!m.empty()) {
            const size_t from = rng() % m.size(), to = from + rng() % (m.size() - from + 1);
            l.erase(l.begin() + from, l.begin() + to);
            m.erase(m.begin() + from, m.begin() + to);
          }
          break;
        case 5: {
          const size_t n = rng() % 20;
          l.resize(n, p);
          m.resize(n, p);
          break;
        }
        case 6:
          // The list may still share its buffer from case 0, and these writes must then stay out
          // of the other holders.
          for (Point2d& q : l.mut()) q = q + Point2d{1, 1};
          for (Point2d& q : m) q = q + Point2d{1, 1};
          break;
        case 7:
          l.clear();
          m.clear();
          break;
        case 8:
          if (!m.empty()) {
            l.pop_back();
            m.pop_back();
          }
          break;
        case 9: {
          std::vector<Point2d> v(rng() % 10, p);
          l = v;
          m = v;
          break;
        }
        case 10:
          // Only the capacity may change here, so the model is left alone.
          l.reserve(rng() % 40);
          l.shrink_to_fit();
          break;
        default: {
          // The list is emptied by a move and then assigned again, so it must read as before and
          // the model needs no change.
          PointList moved = std::move(l);
          l = moved;
          break;
        }
      }
      // All four lists are compared after every step, because a leak shows in a list that was not
      // the one changed.
      for (size_t j = 0; j < lists.size(); ++j) ASSERT_EQ(read(lists[j]), model[j]) << "list " << j;
    }
  }
}

TEST(PointList, CopiesShareUntilOneChanges) {
  PointList a{{1, 2}, {3, 4}};
  PointList b = a;
  EXPECT_TRUE(a.sharesWith(b));
  EXPECT_EQ(a.data(), b.data());
  b.push_back({5, 6});
  EXPECT_FALSE(a.sharesWith(b));
  EXPECT_EQ(read(a), (std::vector<Point2d>{{1, 2}, {3, 4}}));
  EXPECT_EQ(read(b), (std::vector<Point2d>{{1, 2}, {3, 4}, {5, 6}}));
  PointList empty;
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(empty.begin(), empty.end());
  // Two empty lists do not count as sharing.
  EXPECT_FALSE(empty.sharesWith(PointList()));
}
