// Files written by other programs (ezdxf in every DXF version, pstoedit) read as ezdxf reads
// them: the same kinds and counts, layers, and geometry within 1e-6. The oracle dumps beside the
// files were made by ezdxf (tests/data/dxf/make_corpus.py). And the other way round: a file our
// writer produces passes ezdxf's audit, and ezdxf reads from it what we read (Debian's
// /usr/bin/python3 with python3-ezdxf runs at test time).
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "DxfTestSupport.h"

using namespace dxftest;
using namespace DxfParse;

namespace {

// The limit that near applies to the geometry and onEllipse to its unit circle. Kinds, layer names
// and texts are compared exactly.
constexpr double kTol = 1e-6;

// One entity flattened for comparison. What each place in numbers means depends on the kind, so
// itemOf and the oracle must list the same values in the same order.
struct Item {
  int kind = 0;
  std::string layer;
  std::vector<double> numbers;
  std::string text;
  std::string line;  // the oracle line, for messages
};

struct Oracle {
  std::vector<std::string> layers;
  std::vector<Item> items;
};

// Keeps empty fields, so an empty layer name does not shift the fields after it. The result holds
// at least one string, even for an empty line, which is why readOracle may look at f[0] unchecked.
std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> out;
  std::size_t p = 0;
  for (;;) {
    const std::size_t t = line.find('\t', p);
    out.push_back(line.substr(p, t == std::string::npos ? std::string::npos : t - p));
    if (t == std::string::npos) break;
    p = t + 1;
  }
  return out;
}

// Reads lines of the form "layer, name" and "entity, kind, layer, numbers, optional text", split
// at tabs, with the numbers split at blanks. Lines starting with another word are skipped. A line
// with too few fields makes at() throw, which fails the test instead of reading past the end.
Oracle readOracle(const fs::path& path) {
  Oracle o;
  std::istringstream in(readAll(path));
  std::string line;
  while (std::getline(in, line)) {
    const auto f = splitTabs(line);
    if (f[0] == "layer") o.layers.push_back(f.at(1));
    if (f[0] != "entity") continue;
    Item it;
    it.kind = std::stoi(f.at(1));
    it.layer = f.at(2);
    std::istringstream nums(f.at(3));
    for (std::string n; nums >> n;) it.numbers.push_back(std::stod(n));
    it.text = f.size() > 4 ? f[4] : "";
    it.line = line;
    o.items.push_back(std::move(it));
  }
  return o;
}

void addXY(std::vector<double>& v, double x, double y) {
  v.push_back(x);
  v.push_back(y);
}

// Lists the closed flag, the vertex count, the vertices and then the middle point of each piece.
// The middle points check the bulges by the shape they give.
template <class Poly>
std::vector<double> polylineNumbers(const Poly& p) {
  std::vector<double> v{double(p.flags & 1), double(p.vertices.size())};
  for (const auto& q : p.vertices) addXY(v, q.x, q.y);
  const std::size_t n = p.vertices.size();
  // A closed polyline has one piece more, from the last vertex back to the first. The test for n
  // keeps n - 1 from wrapping round on an empty polyline.
  const std::size_t pieces = (p.flags & 1) ? n : (n ? n - 1 : 0);
  for (std::size_t i = 0; i < pieces; ++i) {
    const auto& a = p.vertices[i];
    const auto& b = p.vertices[(i + 1) % n];
    const double dx = b.x - a.x, dy = b.y - a.y;
    // The arc's middle lies half the chord times the bulge to the right of the way from a to b.
    // From (10, 0) to (10, 10) with bulge 0.5 it is (10 + 0.25 * 10, 5) = (12.5, 5); with bulge 0
    // it is the middle of the chord.
    addXY(v, (a.x + b.x) / 2 + a.bulge / 2 * dy, (a.y + b.y) / 2 - a.bulge / 2 * dx);
  }
  return v;
}

// Our entity in the oracle's layout.
Item itemOf(const CDxfEntity* e, const std::vector<DxfLayer>& layers) {
  Item it;
  it.kind = e->kind;
  // A layer index outside the table becomes "?", so the entity fails to match instead of reading
  // out of bounds.
  it.layer = e->layer >= 0 && e->layer < int(layers.size()) ? layers[e->layer].name : "?";
  auto& v = it.numbers;
  if (auto* p = entityAs<CDxfPoint2d>(e)) {
    addXY(v, p->x, p->y);
  } else if (auto* l = entityAs<CDxfXLine2d>(e)) {
    // Only the direction counts, not the length it was stored with. The sign stays significant.
    const double n = std::hypot(l->dirX, l->dirY);
    v = {l->baseX, l->baseY, l->dirX / n, l->dirY / n};
  } else if (auto* l = entityAs<CDxfRayLine2d>(e)) {
    const double n = std::hypot(l->dirX, l->dirY);
    v = {l->baseX, l->baseY, l->dirX / n, l->dirY / n};
  } else if (auto* s = entityAs<CDxfSegment2d>(e)) {
    v = {s->x1, s->y1, s->x2, s->y2};
  } else if (auto* c = entityAs<CDxfCircle2d>(e)) {
    v = {c->cx, c->cy, c->radius};
  } else if (auto* a = entityAs<CDxfArc2d>(e)) {
    v = {a->cx, a->cy, a->radius};
    // Points stand in for the angles, so whole turns do not matter, and the middle one tells an
    // arc from its complement. It needs an end angle that continues from the start: 350 to 370
    // degrees has its middle at 360, while 350 to 10 would give 180, on the far side.
    for (double t : {a->startAngle, (a->startAngle + a->endAngle) / 2, a->endAngle})
      addXY(v, a->cx + a->radius * std::cos(t), a->cy + a->radius * std::sin(t));
  } else if (auto* el = entityAs<CDxfEllipseArc2d>(e)) {
    const double span = el->endParam - el->startParam;
    const double major = std::hypot(el->majorX, el->majorY);
    // Five leading values: centre, whole-ellipse flag, and the lengths of both half axes. The
    // sample points start at index 5, which matches relies on.
    v = {el->cx, el->cy, std::fabs(span - 2 * M_PI) < 1e-9 ? 1.0 : 0.0, major, major * el->ratio};
    for (int i = 0; i <= 4; ++i) {
      const double t = el->startParam + span * i / 4;
      addXY(v, el->cx + el->majorX * std::cos(t) - el->majorY * el->ratio * std::sin(t),
            el->cy + el->majorY * std::cos(t) + el->majorX * el->ratio * std::sin(t));
    }
  } else if (auto* s = entityAs<CDxfNubrs2d>(e)) {
    // The counts come first, so two splines that divide the same amount of numbers differently
    // cannot match.
    v = {double(s->degree), double(s->knots.size()), double(s->controlPoints.size()), double(s->fitPoints.size())};
    v.insert(v.end(), s->knots.begin(), s->knots.end());
    for (const auto& p : s->controlPoints) addXY(v, p.x, p.y);
    for (const auto& p : s->fitPoints) addXY(v, p.x, p.y);
  } else if (auto* lw = entityAs<CDxfLWPloyLine2d>(e)) {
    v = polylineNumbers(*lw);
  } else if (auto* pl = entityAs<CDxfPloyLine2d>(e)) {
    v = polylineNumbers(*pl);
  } else if (auto* t = entityAs<CDxfText>(e)) {
    v = {t->x, t->y, t->height};
    it.text = t->text;
  } else if (auto* m = entityAs<CDxfMText>(e)) {
    v = {m->x, m->y, m->height};
    it.text = m->text;
  } else if (auto* f = entityAs<CDxf4Corner>(e)) {
    for (const auto& c : f->corners) addXY(v, c.x, c.y);
  }
  return it;
}

// Absolute up to a magnitude of 1, relative to the oracle's value b above it: at 1000 a difference
// of 0.001 passes. NaN compares false and so never matches.
bool near(double a, double b) { return std::fabs(a - b) <= kTol * std::max(1.0, std::fabs(b)); }

// Does not check bounds; matches compares the sizes before calling it.
bool sameRange(const std::vector<double>& a, const std::vector<double>& b, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i)
    if (!near(a[i], b[i])) return false;
  return true;
}

// Points from `from` on, in the same order or reversed (curves mirrored run the other way).
bool samePointsEitherWay(const std::vector<double>& a, const std::vector<double>& b, std::size_t from) {
  if (sameRange(a, b, from, b.size())) return true;
  // Reversal swaps whole points, not single numbers. For an arc (from = 3, three points) the first
  // point a[3], a[4] is held against the last one b[7], b[8].
  const std::size_t n = (b.size() - from) / 2;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t j = n - 1 - i;
    if (!near(a[from + 2 * i], b[from + 2 * j]) || !near(a[from + 2 * i + 1], b[from + 2 * j + 1])) return false;
  }
  return true;
}

// True when (x, y) lies on the whole ellipse `ours`.
bool onEllipse(const CDxfEllipseArc2d& e, double x, double y) {
  // (mx, my) is the minor half axis. Solving for the point in terms of both half axes gives the
  // cosine and sine of its parameter, which lie on the unit circle exactly when the point is on
  // the ellipse. With major (4, 0) and ratio 0.5, the point (0, 2) gives c = 0 and s = 1. A
  // degenerate ellipse has det 0 and matches nothing.
  const double mx = -e.majorY * e.ratio, my = e.majorX * e.ratio;
  const double det = e.majorX * my - mx * e.majorY;
  const double dx = x - e.cx, dy = y - e.cy;
  const double c = (dx * my - mx * dy) / det;
  const double s = (e.majorX * dy - e.majorY * dx) / det;
  return std::fabs(std::hypot(c, s) - 1) < kTol;
}

bool matches(const Item& ours, const CDxfEntity* entity, const Item& want) {
  if (ours.kind != want.kind || ours.layer != want.layer || ours.text != want.text) return false;
  if (ours.numbers.size() != want.numbers.size()) return false;
  const auto& a = ours.numbers;
  const auto& b = want.numbers;
  switch (want.kind) {
    case DxfKindArc:
      return sameRange(a, b, 0, 3) && samePointsEitherWay(a, b, 3);
    case DxfKindEllipse: {
      if (!sameRange(a, b, 0, 5)) return false;
      // A part of an ellipse has definite ends. A whole one may start at a different parameter, so
      // its sample points need only lie on our curve; they also check its rotation, which the axis
      // lengths do not.
      if (b[2] == 0) return samePointsEitherWay(a, b, 5);
      const auto& el = *entityAs<CDxfEllipseArc2d>(entity);
      for (std::size_t i = 5; i + 1 < b.size(); i += 2)
        if (!onEllipse(el, b[i], b[i + 1])) return false;
      return true;
    }
    default:
      return sameRange(a, b, 0, b.size());
  }
}

void compareWithOracle(const fs::path& oraclePath, const Reader& r) {
  const Oracle oracle = readOracle(oraclePath);
  // Without this an empty oracle would leave nothing to look for.
  ASSERT_FALSE(oracle.items.empty());
  const auto layers = r->getLayers();
  ASSERT_FALSE(layers.empty());
  for (const auto& l : layers)
    EXPECT_NE(std::find(oracle.layers.begin(), oracle.layers.end(), l.name), oracle.layers.end()) << l.name;

  const auto entities = r->getEntities();
  std::map<int, int> ourCounts, wantCounts;
  for (const auto* e : entities) ++ourCounts[e->kind];
  for (const auto& it : oracle.items) ++wantCounts[it.kind];
  EXPECT_EQ(ourCounts, wantCounts) << "entity kinds and counts";

  std::vector<Item> ours;
  for (const auto* e : entities) ours.push_back(itemOf(e, layers));
  // Each entity we read may answer for one oracle item only, so duplicates must be present as
  // often as the oracle has them. The order of the entities is not compared.
  std::vector<bool> used(ours.size(), false);
  for (const auto& want : oracle.items) {
    bool found = false;
    for (std::size_t i = 0; i < ours.size() && !found; ++i) {
      if (used[i] || !matches(ours[i], entities[i], want)) continue;
      used[i] = found = true;
    }
    EXPECT_TRUE(found) << "no entity read matches the oracle's\n  " << want.line;
  }
}

// The parameter is a base name: the .dxf file is parsed and the .oracle file of the same name is
// its reference, so a new name needs both.
class DxfCorpus : public DxfFilesTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(DxfCorpus, ReadsWhatEzdxfReads) {
  const fs::path file = fs::path(K7M_TEST_DATA_DIR) / "dxf" / (GetParam() + ".dxf");
  ASSERT_TRUE(fs::exists(file)) << file;
  Reader r = parsePath(file);
  ASSERT_EQ(r->getErrorCode(), 0) << r->getErrorCode();
  compareWithOracle(fs::path(K7M_TEST_DATA_DIR) / "dxf" / (GetParam() + ".oracle"), r);
}

INSTANTIATE_TEST_SUITE_P(Files, DxfCorpus,
                         ::testing::Values("ezdxf_r12", "ezdxf_r2000", "ezdxf_r2004", "ezdxf_r2007", "ezdxf_r2010",
                                           "ezdxf_r2013", "ezdxf_r2018", "pstoedit_dxf", "pstoedit_dxf_s",
                                           "pstoedit_lines"));

// Runs a program (no shell) and waits up to `seconds`; its exit status, or -1.
int runProgram(const std::vector<std::string>& args, int seconds) {
  std::vector<char*> argv;
  // The pointers borrow from args, which outlives the spawn. args[0] must be a path, because
  // posix_spawn does not search PATH.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  // Polls every 50 ms, 20 times a second. A child still running at the end is killed and then
  // waited for, so that no zombie stays behind.
  for (int waited = 0; waited < seconds * 20; ++waited) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ::usleep(50000);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return -1;
}

class DxfWrittenForEzdxf : public DxfFilesTest {};

TEST_F(DxfWrittenForEzdxf, PassesTheAuditAndMeansTheSame) {
  ASSERT_TRUE(fs::exists("/usr/bin/python3")) << "Debian's python3 with python3-ezdxf is needed (make deps)";
  // Every kind the writer writes, on the eleven layers the program exports, with a text style.
  std::vector<std::unique_ptr<CDxfEntity>> owned;
  // owned keeps the entity and the caller gets the typed pointer to fill in. It stays valid as
  // owned grows, since only the smart pointers move.
  auto add = [&](auto* e, int layer) {
    e->layer = layer;
    owned.emplace_back(e);
    return e;
  };
  auto* p = add(new CDxfPoint2d, 0);
  p->x = 1.5;
  p->y = 2.5;
  auto* xl = add(new CDxfXLine2d, 1);
  xl->dirX = 0.6;
  xl->dirY = 0.8;
  auto* ray = add(new CDxfRayLine2d, 1);
  ray->baseX = 3;
  ray->dirX = -1;
  auto* s = add(new CDxfSegment2d, 2);
  s->x2 = 10;
  s->y2 = 5;
  auto* c = add(new CDxfCircle2d, 3);
  c->cx = 4;
  c->radius = 2;
  auto* a = add(new CDxfArc2d, 4);
  a->radius = 3;
  a->startAngle = 2.5;
  a->endAngle = 0.5;  // clockwise
  auto* a2 = add(new CDxfArc2d, 4);
  a2->radius = 3;
  a2->startAngle = 350 * M_PI / 180;
  a2->endAngle = 370 * M_PI / 180;
  auto* el = add(new CDxfEllipseArc2d, 5);
  el->majorX = 4;
  el->majorY = 1;
  el->ratio = 0.25;
  el->startParam = 0.5;
  el->endParam = 3.5;
  auto* full = add(new CDxfEllipseArc2d, 5);
  full->cx = 20;
  full->majorY = 3;
  full->ratio = 0.5;
  auto* sp = add(new CDxfNubrs2d, 6);
  // Nine knots for five control points fit a cubic: 5 + 3 + 1. The next spline has fit points
  // alone.
  sp->knots = {0, 0, 0, 0, 1, 2, 2, 2, 2};
  sp->controlPoints = {{0, 0}, {1, 3}, {3, 3}, {5, 1}, {6, 0}};
  auto* fit = add(new CDxfNubrs2d, 6);
  fit->fitPoints = {{0, 10}, {2, 12}, {4, 10}, {6, 13}};
  auto* lw = add(new CDxfLWPloyLine2d, 7);
  lw->flags = 1;
  lw->vertices = {{0, 0, 0}, {0.5, 10, 0}, {-0.25, 10, 10}, {0, 0, 10}};
  auto* t = add(new CDxfText, 8);
  t->x = 1;
  t->y = 30;
  t->text = "Weld seam";
  t->styleName = "Standard";
  auto* m = add(new CDxfMText, 9);
  m->x = 1;
  m->y = 40;
  // 309 characters are more than the 250 that one MTEXT text group holds, so the text has to be
  // spread over several groups.
  m->text = std::string(300, 'M') + " and more";
  auto* face = add(new CDxf3DFace, 10);  // not written
  face->corners[1].x = 1;
  std::vector<CDxfEntity*> list;
  for (auto& e : owned) list.push_back(e.get());
  const int colours[] = {7, 3, 4, 211, 2, 150, 144, 125, 34, 240, 9};
  std::vector<DxfLayer> layers;
  // Entities refer to layers by index, and each layer's name is its index as text. The loop bound
  // must agree with the number of colours.
  for (int i = 0; i < 11; ++i) layers.push_back({std::to_string(i), 0, colours[i], "Continuous"});
  const std::vector<DxfTextStyle> styles = {{"Standard", 0, 0, 1, 0, 0, 2.5, "txt", ""}};

  const fs::path out = work("written.dxf");
  Reader w = newReader();
  w->save(out.wstring().c_str(), list, layers, styles);
  ASSERT_EQ(w->getErrorCode(), 0);

  const fs::path report = work("audit.txt"), oracle = work("written.oracle");
  const fs::path script = fs::path(K7M_TEST_DATA_DIR) / "dxf" / "audit_dxf.py";
  // The script gets the drawing first, then the two files it has to write, which are read below.
  ASSERT_EQ(runProgram({"/usr/bin/python3", script.string(), out.string(), report.string(), oracle.string()}, 120), 0)
      << "ezdxf could not read the file";
  const std::string audit = readAll(report);
  EXPECT_NE(audit.find("version\tAC1015\n"), std::string::npos) << audit;
  EXPECT_NE(audit.find("errors\t0\n"), std::string::npos) << audit;
  // ezdxf can repair what it loads, so no errors alone would not be enough: nothing may have
  // needed fixing either.
  EXPECT_NE(audit.find("fixes\t0\n"), std::string::npos) << audit;

  Reader back = parsePath(out);
  ASSERT_EQ(back->getErrorCode(), 0);
  // One less than was handed over, because the 3DFACE is not written.
  EXPECT_EQ(back->getEntities().size(), list.size() - 1);
  compareWithOracle(oracle, back);
}

}  // namespace
