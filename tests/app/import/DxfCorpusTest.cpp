// The DXF corpus (ezdxf in every DXF version, pstoedit) read through the adapter: one primitive of
// the expected kind per entity of the oracle dump, on layer 0, with the oracle's geometry within
// 1e-6 (ellipses, which become Bezier chains, within the chain's own accuracy; splines of another
// degree, which become cubics, within 1e-3 of the curve as ezdxf evaluates it). Every DXF file of
// the test data cut short anywhere is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "ImportTestSupport.h"
#include "app/import/ImportErrors.h"
#include "shared/DxfErrorTexts.h"
#include "tests/support/TestEnv.h"

using namespace importtest;

namespace {

constexpr double kTol = 1e-6;

struct OracleEntity {
  int kind = 0;
  std::vector<double> v;
  std::vector<double> curve;  // splines: x y pairs of the curve as ezdxf evaluates it
  std::string line;
};

std::vector<OracleEntity> readOracle(const fs::path& path) {
  std::vector<OracleEntity> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("curve\t", 0) == 0 && !out.empty()) {
      std::istringstream nums(line.substr(6));
      for (std::string n; nums >> n;) out.back().curve.push_back(std::stod(n));
      continue;
    }
    if (line.rfind("entity\t", 0) != 0) continue;
    std::vector<std::string> f;
    std::stringstream ss(line);
    for (std::string part; std::getline(ss, part, '\t');) f.push_back(part);
    OracleEntity e;
    e.kind = std::stoi(f.at(1));
    std::istringstream nums(f.at(3));
    for (std::string n; nums >> n;) e.v.push_back(std::stod(n));
    e.line = line;
    out.push_back(std::move(e));
  }
  return out;
}

Point2d pt(const std::vector<double>& v, size_t i) { return {v.at(i), v.at(i + 1)}; }

// What does not match; a primitive matches an oracle entity when nothing is noted.
struct Match {
  std::string why;
  bool ok() const { return why.empty(); }
  bool check(bool good, const std::string& what) {
    if (!good && why.empty()) why = what;
    return good;
  }
  void near(double a, double b, double tol, const std::string& what) {
    check(std::fabs(a - b) <= tol, what + ": " + std::to_string(a) + " vs " + std::to_string(b));
  }
  void near(const Point2d& a, const Point2d& b, double tol, const std::string& what) {
    near(a.x, b.x, tol, what + " x");
    near(a.y, b.y, tol, what + " y");
  }
};

// Middle of the piece from a to b with that bulge.
Point2d bulgeMiddle(const Point2d& a, const Point2d& b, double bulge) {
  const Point2d d = b - a;
  return (a + b) * 0.5 + Point2d{d.y, -d.x} * (bulge * 0.5);
}

void checkPolyline(Match& m, const OracleEntity& o, const IEditableGlyph& g) {
  const auto* p = dynamic_cast<const CEditableLwpoly*>(&g);
  if (!m.check(p != nullptr, "kind")) return;
  m.check(p->isClosed() == (o.v[0] == 1), "closed");
  const size_t n = static_cast<size_t>(o.v[1]);
  const auto& vs = p->polyVertices();
  if (vs.size() != n) {
    // The polyline's clean-up joins short straight pieces that run on in nearly the same
    // direction: what is left is the oracle's vertex list with some inner vertices left out.
    size_t j = 0;
    for (size_t i = 0; i < vs.size(); ++i) {
      while (j < n && distance2d(vs[i].point(), pt(o.v, 2 + 2 * j)) > kTol) ++j;
      if (!m.check(j < n && vs[i].bulge == 0, "vertex " + std::to_string(i) + " of the clean-up")) return;
    }
    m.check(vs.size() >= 2 && j == n - 1 && distance2d(vs[0].point(), pt(o.v, 2)) <= kTol, "ends of the clean-up");
    return;
  }
  for (size_t i = 0; i < n; ++i) m.near(vs[i].point(), pt(o.v, 2 + 2 * i), kTol, "vertex");
  const size_t pieces = p->isClosed() ? n : n - 1;
  for (size_t i = 0; i < pieces; ++i) {
    const Point2d mid = bulgeMiddle(vs[i].point(), vs[(i + 1) % n].point(), vs[i].bulge);
    m.near(mid, pt(o.v, 2 + 2 * n + 2 * i), 1e-5, "piece middle");
  }
}

// Every point of ezdxf's evaluation lies on the imported curve, and the curve ends where it does.
void checkCurve(Match& m, const OracleEntity& o, const std::vector<Point2d>& line) {
  constexpr double kCurveTol = 1e-3;
  if (o.curve.empty() || !m.check(!line.empty(), "curve")) return;
  const size_t n = o.curve.size() / 2;
  m.near(line.front(), pt(o.curve, 0), kCurveTol, "curve start");
  m.near(line.back(), pt(o.curve, 2 * (n - 1)), kCurveTol, "curve end");
  for (size_t i = 0; i < n; ++i) {
    const double d = distanceToPolyline(pt(o.curve, 2 * i), line);
    m.check(d <= kCurveTol, "curve point " + std::to_string(i) + " off by " + std::to_string(d));
  }
}

void checkSpline(Match& m, const OracleEntity& o, const IEditableGlyph& g) {
  const int degree = static_cast<int>(o.v[0]);
  const size_t knots = static_cast<size_t>(o.v[1]), cps = static_cast<size_t>(o.v[2]);
  const size_t fits = static_cast<size_t>(o.v[3]);
  const size_t cpAt = 4 + knots, fitAt = cpAt + 2 * cps;
  if (const auto* seg = dynamic_cast<const CEditableSegment*>(&g)) {
    // Straight: the segment between the curve's ends.
    const size_t first = cps ? cpAt : fitAt, last = cps ? cpAt + 2 * (cps - 1) : fitAt + 2 * (fits - 1);
    m.near(xyOf(seg->start()), pt(o.v, first), kTol, "start");
    m.near(xyOf(seg->end()), pt(o.v, last), kTol, "end");
    checkCurve(m, o, {xyOf(seg->start()), xyOf(seg->end())});
    return;
  }
  const auto* s = dynamic_cast<const CEditableSpline*>(&g);
  if (!m.check(s != nullptr, "kind")) return;
  const SplinePiece& def = s->definition();
  if (cps > 0) {
    if (degree == 3 && knots == cps + 4) {
      // The definition as written (a clamped cubic).
      if (!m.check(def.controlPoints.size() == cps && def.knots.size() == knots, "counts")) return;
      for (size_t i = 0; i < knots; ++i) m.near(def.knots[i], o.v[4 + i], kTol, "knot");
      for (size_t i = 0; i < cps; ++i) m.near({def.controlPoints[i].x, def.controlPoints[i].y}, pt(o.v, cpAt + 2 * i), kTol, "control point");
    }
    checkCurve(m, o, splinePoints(*s));
    return;
  }
  // Fit points only: the curve passes through every one of them, in order, at its knots.
  std::unique_ptr<ISpline3DAnalyer> a(newSpline3DAnalyer());
  if (!m.check(a->setNurbs(def.controlPoints, def.knots, 0, 3), "curve")) return;
  std::vector<double> params;
  for (double k : def.knots)
    if (params.empty() || k > params.back()) params.push_back(k);
  if (!m.check(params.size() == fits, "fit point count")) return;
  for (size_t i = 0; i < fits; ++i) {
    const Point3d p = a->evaluate(params[i]);
    m.near({p.x, p.y}, pt(o.v, fitAt + 2 * i), kTol, "fit point");
  }
}

void checkEllipse(Match& m, const OracleEntity& o, const IEditableGlyph& g) {
  const auto* s = dynamic_cast<const CEditableSpline*>(&g);
  if (!m.check(s != nullptr, "kind")) return;
  const auto& cp = s->definition().controlPoints;
  if (!m.check(!cp.empty(), "control points")) return;
  // Quarter-turn Bezier pieces at most: ends exact, the curve within 3e-4 of the major radius.
  const Point2d first{cp.front().x, cp.front().y}, last{cp.back().x, cp.back().y};
  const bool full = o.v[2] == 1;
  if (full) {
    // A whole ellipse may start elsewhere (a stretched one has new axes): closed, on the ellipse.
    m.near(first, last, kTol, "closed");
  } else {
    // Seen from below or mirrored, the oracle runs the other way round.
    const bool reversed = distance2d(first, pt(o.v, 5)) > distance2d(first, pt(o.v, 13));
    m.near(first, pt(o.v, reversed ? 13 : 5), kTol, "start");
    m.near(last, pt(o.v, reversed ? 5 : 13), kTol, "end");
  }
  if (!m.ok()) return;
  const std::vector<Point2d> curve = splinePoints(*s);
  for (size_t i = full ? 0 : 1; i < (full ? 5 : 4); ++i) m.check(distanceToPolyline(pt(o.v, 5 + 2 * i), curve) < 3e-4 * o.v[3], "on the ellipse");
}

void checkEntity(Match& m, const OracleEntity& o, const IEditableGlyph& g) {
  m.check(g.layer == 0, "layer");
  switch (o.kind) {
    case 1: {
      const auto* p = dynamic_cast<const CEditablePoint*>(&g);
      if (m.check(p != nullptr, "kind")) m.near(xyOf(p->position()), pt(o.v, 0), kTol, "position");
      break;
    }
    case 4: {
      const auto* s = dynamic_cast<const CEditableSegment*>(&g);
      if (!m.check(s != nullptr, "kind")) return;
      m.near(xyOf(s->start()), pt(o.v, 0), kTol, "start");
      m.near(xyOf(s->end()), pt(o.v, 2), kTol, "end");
      break;
    }
    case 5: {
      const auto* c = dynamic_cast<const CEditableCircle*>(&g);
      if (!m.check(c != nullptr, "kind")) return;
      m.near(c->centre(), pt(o.v, 0), kTol, "centre");
      m.near(c->radius(), o.v[2], kTol, "radius");
      break;
    }
    case 6: {
      const auto* a = dynamic_cast<const CEditableArc*>(&g);
      if (!m.check(a != nullptr, "kind")) return;
      const ArcGeom& arc = a->arc();
      m.near(arc.centre, pt(o.v, 0), kTol, "centre");
      m.near(arc.radius, o.v[2], kTol, "radius");
      m.check(arc.sweep() > 0, "counter-clockwise");
      // An arc seen from below runs the other way round in the oracle.
      const bool reversed = distance2d(arc.startPoint, pt(o.v, 3)) > distance2d(arc.startPoint, pt(o.v, 7));
      m.near(arc.startPoint, pt(o.v, reversed ? 7 : 3), kTol, "start");
      m.near(arc.pointAtAngle(0.5 * (arc.startAngle + arc.endAngle)), pt(o.v, 5), kTol, "middle");
      m.near(arc.endPoint, pt(o.v, reversed ? 3 : 7), kTol, "end");
      break;
    }
    case 7: checkEllipse(m, o, g); break;
    case 8: checkSpline(m, o, g); break;
    case 9:
    case 15: checkPolyline(m, o, g); break;
    default: m.check(false, "no primitive expected");
  }
}

bool makesPrimitive(const OracleEntity& o) {
  switch (o.kind) {
    case 4: return distance2d(pt(o.v, 0), pt(o.v, 2)) >= 0.001;
    case 1: case 5: case 6: case 7: case 8: case 9: case 15: return true;
    default: return false;  // xlines, rays, texts, faces, solids, traces
  }
}

class DxfCorpus : public ::testing::TestWithParam<std::string> {};

TEST_P(DxfCorpus, MatchesTheOracle) {
  const fs::path dir = fs::path(K7M_TEST_DATA_DIR) / "dxf";
  const std::vector<OracleEntity> oracle = readOracle(dir / (GetParam() + ".oracle"));
  ASSERT_FALSE(oracle.empty());
  const GlyphList glyphs = importDxf(dir / (GetParam() + ".dxf"));
  // Blocks may expand in another order than the oracle's: each entity takes the first unused
  // primitive that matches it.
  std::vector<bool> used(glyphs.size(), false);
  size_t expected = 0;
  for (const OracleEntity& o : oracle) {
    if (!makesPrimitive(o)) continue;
    ++expected;
    std::string closest = "no primitive of that kind left";
    bool found = false;
    for (size_t i = 0; i < glyphs.size() && !found; ++i) {
      if (used[i]) continue;
      Match m;
      checkEntity(m, o, *glyphs[i]);
      if (m.ok()) {
        used[i] = found = true;
      } else if (m.why != "kind") {
        closest = m.why;
      }
    }
    EXPECT_TRUE(found) << o.line << "\n  mismatch: " << closest;
  }
  EXPECT_EQ(glyphs.size(), expected);
}

INSTANTIATE_TEST_SUITE_P(Files, DxfCorpus,
                         ::testing::Values("ezdxf_r12", "ezdxf_r2000", "ezdxf_r2004", "ezdxf_r2007",
                                           "ezdxf_r2010", "ezdxf_r2013", "ezdxf_r2018", "ezdxf_degrees", "pstoedit_dxf",
                                           "pstoedit_dxf_s", "pstoedit_lines"));

// Where each group 0 of a DXF text starts (the code line of every section, table record, block
// and entity), but for the file's EOF.
std::vector<size_t> recordStarts(const std::string& text) {
  std::vector<size_t> starts;
  size_t pos = 0;
  auto nextLine = [&](size_t& start) -> std::string {
    start = pos;
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end;
    if (pos < text.size() && text[pos] == '\r') ++pos;
    if (pos < text.size() && text[pos] == '\n') ++pos;
    line.erase(0, line.find_first_not_of(" \t"));
    line.erase(line.find_last_not_of(" \t") + 1);
    return line;
  };
  while (pos < text.size()) {
    size_t codeStart = 0, valueStart = 0;
    const std::string code = nextLine(codeStart);
    const std::string value = nextLine(valueStart);
    if (code == "0" && value != "EOF") starts.push_back(codeStart);
  }
  return starts;
}

// A copy cut short is refused as damaged wherever it stops: every DXF file of the corpus (tests/data)
// cut at each of its group 0 records (every section and entity start, and every table record and
// block), and the first 284 lines of the R2018 file (its header, before any entity). Each whole
// file reads as it did.
TEST(DxfCorpusCut, ACopyCutShortIsRefusedWhereverItStops) {
  const k7mtest::TempDir tmp;
  const fs::path data(K7M_TEST_DATA_DIR);
  std::vector<fs::path> files;
  for (const char* folder : {"dxf", "plt"})
    for (const auto& e : fs::directory_iterator(data / folder))
      if (e.path().extension() == ".dxf") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  ASSERT_GE(files.size(), 15u);
  auto refused = [&](const std::string& text, const std::string& what) {
    // A new file each time (a file truncated and written again may wait for the disk).
    const fs::path cut = tmp.path() / "cut.dxf";
    fs::remove(cut);
    k7mtest::writeAll(cut, text);
    CDxfParse dxf;
    std::wstring error;
    EXPECT_FALSE(dxf.read(cut.wstring(), &error)) << what;
    EXPECT_EQ(dxf.errorCode(), DxfErrDamaged) << what;
    EXPECT_EQ(error, dxfErrorMessage(DxfErrDamaged)) << what;
    EXPECT_EQ(dxf.entityCount(), 0u) << what;
  };
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    const std::string text = k7mtest::readAll(file);
    EXPECT_FALSE(importDxf(file).empty());
    const std::vector<size_t> starts = recordStarts(text);
    ASSERT_GT(starts.size(), 50u);
    // (Cut at its first record the file is empty.)
    for (size_t at : starts)
      if (at > 0) refused(text.substr(0, at), "cut at byte " + std::to_string(at));
  }
  const std::string r2018 = k7mtest::readAll(data / "dxf" / "ezdxf_r2018.dxf");
  size_t at = 0;
  for (int line = 0; line < 284; ++line) at = r2018.find('\n', at) + 1;
  ASSERT_LT(at, r2018.find("ENTITIES"));
  refused(r2018.substr(0, at), "the first 284 lines");
}

}  // namespace
