/*
 * Interprets an HP-GL plot command by command and yields its shapes in millimetres. runCommands
 * takes one two-letter mnemonic at a time, and command changes the plotter state or passes shapes
 * to add, which puts them on the current page or, while a polygon is being defined, in
 * polygonBuffer until EP draws it. The pen position is held in millimetres, while arcs are worked
 * out in user units and converted through tf. At the end interpret sets the pages side by side
 * and, if asked, joins short segments into splines.
 */
#include "app/import/PltFileRead.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <new>
#include <unordered_map>

#include "app/import/ImportErrors.h"
#include "shared/DxfErrorTexts.h"

using namespace PltParse;

namespace {

// An HP-GL plotter unit is 1/40 mm, so 1000 units make 25 mm.
constexpr double kMmPerUnit = 0.025;
constexpr double kPi = geo::kPi;
constexpr double kTwoPi = geo::kTwoPi;

bool isFin(double v) { return std::isfinite(v); }
bool isFin(const Point2d& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Degrees to radians, limited to one turn.
double sweepRadians(double degrees) { return std::clamp(degrees, -360.0, 360.0) * geo::kDegToRad; }

constexpr int key(char a, char b) { return (a << 8) | b; }

CPltSegment2d* asSegment(const std::unique_ptr<CPltEntity>& e) {
  return e && e->kind == PltKindSegment ? static_cast<CPltSegment2d*>(e.get()) : nullptr;
}

// Rectangles taken by one EP, found by a grid of 0.02 cells over their four values.
class RectIndex {
 public:
  // Values at most 0.01 apart lie in the same or a neighbouring 0.02 cell, so one step either way
  // in four values, 3^4 = 81 cells, covers every match. The base-3 digits of i give the steps: 40
  // is 1111 and means the rectangle's own cell. isSame then decides.
  bool hasSame(const CPltRect2d& r) const {
    const Key k = keyOf(r);
    for (int i = 0; i < 81; ++i) {
      Key n = k;
      int m = i;
      for (long long& c : n.c) {
        c += m % 3 - 1;
        m /= 3;
      }
      const auto it = cells_.find(n);
      if (it == cells_.end()) continue;
      for (const CPltRect2d* other : it->second)
        if (r.isSame(*other)) return true;
    }
    return false;
  }
  // Keeps a pointer, not a copy, so the rectangle must outlive the index. In EP it does: moving
  // its unique_ptr to the page leaves the object where it is.
  void add(const CPltRect2d& r) { cells_[keyOf(r)].push_back(&r); }

 private:
  struct Key {
    long long c[4];
    bool operator==(const Key& o) const { return std::equal(c, c + 4, o.c); }
  };
  struct Hash {
    std::size_t operator()(const Key& k) const {
      std::size_t h = 0;
      for (long long v : k.c) h = h * 1000003u ^ std::hash<long long>()(v);
      return h;
    }
  };
  static long long cell(double v) {
    // floor keeps the cells around 0 as wide as the others, which a cast alone would not. The cap
    // avoids an undefined cast and leaves room for the step in hasSame.
    const double c = std::floor(v / 0.02);
    return c > 4e18 ? 4000000000000000000LL : (c < -4e18 ? -4000000000000000000LL : static_cast<long long>(c));
  }
  static Key keyOf(const CPltRect2d& r) { return Key{{cell(r.x1), cell(r.y1), cell(r.x2), cell(r.y2)}}; }

  std::unordered_map<Key, std::vector<const CPltRect2d*>, Hash> cells_;
};

}  // namespace

CPltFileRead::CPltFileRead() : parameterBuffer(new char[kParameterBufferSize]) {}

CPltFileRead::~CPltFileRead() = default;

// Leaves tf alone, so the caller has to renew it, as IN and DF do. The corner values still matter
// afterwards: an IP with two numbers shifts p2 from them.
void CPltFileRead::resetScaling() {
  ipGiven = scaleGiven = false;
  p1 = {0, 0};
  p2 = {100, 100};
  scaleXmin = 0;
  scaleXmax = 100;
  scaleYmin = 0;
  scaleYmax = 100;
  scaleType = 1;
  left = bottom = 0.5;
}

void CPltFileRead::clearPolygon() {
  // Discarded shapes no longer count towards kMaxEntities; the min keeps the unsigned count from
  // wrapping below 0.
  entityCount -= std::min(entityCount, polygonBuffer.size());
  polygonBuffer.clear();
}

void CPltFileRead::reset() {
  resetScaling();
  tf = PltTransform{};
  absolute = true;
  penDown = false;
  penNumber = 0;
  pos = {0, 0};
  polygonModeValue = 2;
  clearPolygon();
  labelTerminatorValue = 3;
  pages.clear();
  currentPage.clear();
  entityCount = 0;
}

void CPltFileRead::computeTransform() {
  // tf is replaced only once a new transform is complete, so a window too small or an unusable
  // scale leaves the reset transform in force. The same holds until both IP and SC have been
  // given.
  tf = PltTransform{};
  if (!ipGiven || !scaleGiven) return;
  const double dPx = p2.x - p1.x, dPy = p2.y - p1.y;
  const double dUx = scaleXmax - scaleXmin, dUy = scaleYmax - scaleYmin;
  PltTransform t;
  if (scaleType != 0 && scaleType != 1) {
    // Point factor: the parameters are Xmin, Xfactor, Ymin, Yfactor. A factor of 0 (or one whose
    // inverse is not finite) cannot be inverted: the reset transform.
    const double fx = scaleXmax, fy = scaleYmax;
    if (!(dPx >= 0.01 && dPy >= 0.01) || !isFin(1.0 / fx) || !isFin(1.0 / fy)) return;
    t.xScale = fx;
    t.yScale = fy;
    t.plotterXmin = p1.x;
    t.plotterYmin = p1.y;
    t.plotterXmax = p2.x;
    t.plotterYmax = p2.y;
    t.userXmin = scaleXmin;
    t.userYmin = scaleYmin;
    t.userXmax = scaleXmin + dPx / fx;
    t.userYmax = scaleYmin + dPy / fy;
    t.equalScales = std::fabs(fx - fy) < 0.01;
    tf = t;
    return;
  }
  if (!(dPx >= 0.01 && dPy >= 0.01 && std::fabs(dUx) >= 0.01 && std::fabs(dUy) >= 0.01)) return;
  t.plotterXmin = p1.x;
  t.plotterYmin = p1.y;
  t.plotterXmax = p2.x;
  t.plotterYmax = p2.y;
  t.userXmin = scaleXmin;
  t.userYmin = scaleYmin;
  t.userXmax = scaleXmax;
  t.userYmax = scaleYmax;
  // Type 0 may stretch the axes differently, but with aspect ratios within 0.05 of each other it
  // is handled like type 1, with a single scale.
  if (scaleType == 0 && std::fabs(dPx / dPy - std::fabs(dUx) / std::fabs(dUy)) > 0.05) {
    t.xScale = dPx / dUx;
    t.yScale = dPy / dUy;
    t.equalScales = false;
  } else {
    double s;
    // The tighter direction sets the scale, and left or bottom shares out the spare room. For a
    // window of 1000 by 500 from (0, 0) and user ranges of 100 by 100, s is 500 / 100 = 5, and
    // half of the spare 500 moves plotterXmin to 250.
    if (dPx / dPy > std::fabs(dUx) / std::fabs(dUy)) {
      s = dPy / std::fabs(dUy);
      t.plotterXmin += (dPx - s * std::fabs(dUx)) * left;
    } else {
      s = dPx / std::fabs(dUx);
      t.plotterYmin += (dPy - s * std::fabs(dUy)) * bottom;
    }
    // A range given backwards gets its sign back here, so that scaleXmax still lands on the P2
    // side.
    t.xScale = dUx < 0 ? -s : s;
    t.yScale = dUy < 0 ? -s : s;
    t.equalScales = true;
  }
  // toUser divides by the scales, so their inverses must be finite too; this also refuses a scale
  // of 0.
  if (!isFin(t.xScale) || !isFin(t.yScale) || !isFin(1.0 / t.xScale) || !isFin(1.0 / t.yScale)) return;
  tf = t;
}

// With xScale 5, userXmin 0 and plotterXmin 250, user x 20 becomes 350 plotter units, which is
// 8.75 mm; toUser takes the same steps backwards.
Point2d CPltFileRead::toMillimetres(const Point2d& u) const {
  return {((u.x - tf.userXmin) * tf.xScale + tf.plotterXmin) * kMmPerUnit,
          ((u.y - tf.userYmin) * tf.yScale + tf.plotterYmin) * kMmPerUnit};
}

Point2d CPltFileRead::toUser(const Point2d& mm) const {
  return {(mm.x / kMmPerUnit - tf.plotterXmin) / tf.xScale + tf.userXmin,
          (mm.y / kMmPerUnit - tf.plotterYmin) / tf.yScale + tf.userYmin};
}

Point2d CPltFileRead::offsetToMillimetres(const Point2d& d) const {
  return {d.x * tf.xScale * kMmPerUnit, d.y * tf.yScale * kMmPerUnit};
}

// Empty fields are skipped, so "1,,2" gives two numbers and an empty text gives none. One value
// outside the range of a double makes the whole list bad (-1).
int CPltFileRead::parseNumbers(std::string_view text, std::vector<double>& out) {
  out.clear();
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    const std::string_view field = text.substr(start, comma - start);
    if (!field.empty()) {
      // Plotter coordinates are mostly whole numbers: those of up to 15 digits are exact as they
      // are summed up here.
      const bool negative = field[0] == '-';
      const std::size_t digits = field.size() - (negative ? 1 : 0);
      if (digits > 0 && digits <= 15) {
        std::int64_t whole = 0;
        std::size_t i = negative ? 1 : 0;
        for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) whole = whole * 10 + (field[i] - '0');
        if (i == field.size()) {
          out.push_back(negative ? -static_cast<double>(whole) : static_cast<double>(whole));
          start = comma + 1;
          continue;
        }
      }
      double v = 0.0;
      const auto r = std::from_chars(field.data(), field.data() + field.size(), v);
      // A field without a number ("-", ".") reads as 0, as the C conversion reads it.
      if (r.ec == std::errc::result_out_of_range || (r.ec == std::errc() && !isFin(v))) return -1;
      out.push_back(r.ec == std::errc() ? v : 0.0);
    }
    start = comma + 1;
  }
  return static_cast<int>(out.size());
}

// End makes the command stop the interpreter; Bad means the list was read but is unusable, so
// reading goes on with the next command. nums and parameterBuffer are shared and overwritten by
// each call.
CPltFileRead::Numbers CPltFileRead::readNumbers() {
  if (!input.readParameters(parameterBuffer.get(), kParameterBufferSize, parameterLength)) return Numbers::End;
  if (parseNumbers(std::string_view(parameterBuffer.get(), parameterLength), nums) < 0) return Numbers::Bad;
  return Numbers::Ok;
}

void CPltFileRead::add(std::unique_ptr<CPltEntity> entity) {
  // Counts shapes on pages and in the polygon buffer together. runCommands does not catch this
  // exception, so it ends the whole read in interpret.
  if (++entityCount > kMaxEntities) throw CPltFileParseException(DxfErrTooLarge);
  entity->pen = penNumber;
  if (polygonModeValue == 0 || polygonModeValue == 1)
    polygonBuffer.push_back(std::move(entity));
  else
    currentPage.push_back(std::move(entity));
}

void CPltFileRead::addSegment(const Point2d& a, const Point2d& b) {
  add(std::make_unique<CPltSegment2d>(a.x, a.y, b.x, b.y));
}

// Centre and radius come in user units, the angles in radians, with the sign of sweep as the
// direction. The entity is stored counter-clockwise, its start not above its end.
void CPltFileRead::addArc(const Point2d& centre, double radius, double start, double sweep) {
  const Point2d c = toMillimetres(centre);
  // The mirror of a window given backwards lies in the angles; lengths use the scales' sizes.
  const double r = radius * std::fabs(tf.xScale) * kMmPerUnit;
  const double ratio = std::fabs(tf.yScale / tf.xScale);
  double a0 = start, a1 = start + sweep;
  // A clockwise arc is the same curve run from its other end: start pi/2 with sweep -pi becomes
  // -pi/2 to pi/2.
  if (a0 > a1) std::swap(a0, a1);
  mirrorArcAngles(a0, a1, tf.xScale < 0, tf.yScale < 0);
  if (a0 > a1) a0 -= kTwoPi * std::ceil((a0 - a1) / kTwoPi);
  // Raises both angles by whole turns until the start is at least -pi, keeping the sweep: -5 to -3
  // becomes about 1.28 to 3.28.
  if (a0 < -kPi) {
    const double lift = kTwoPi * std::ceil((-kPi - a0) / kTwoPi);
    a0 += lift;
    a1 += lift;
  }
  if (!isFin(c) || !isFin(r) || !isFin(ratio) || !isFin(a0) || !isFin(a1)) return;
  // Recorded as an elliptic arc: its axis ratio carries scales that differ.
  auto e = std::make_unique<CPltEllipseArc2d>();
  e->cx = c.x;
  e->cy = c.y;
  e->ax = r;
  e->ay = 0;
  e->ratio = ratio;
  e->start = a0;
  e->end = a1;
  add(std::move(e));
}

void CPltFileRead::closePage() {
  // Empty pages are not recorded; layoutPages relies on that when it takes the first entity of
  // page 0.
  if (currentPage.empty()) return;
  pages.push_back(std::move(currentPage));
  currentPage.clear();
}

bool CPltFileRead::penCommand(char b) {
  // The state changes before the parameters are looked at, so a bare PD lowers the pen, and PA or
  // PR holds for later PD and PU as well.
  if (b == 'A') absolute = true;
  if (b == 'R') absolute = false;
  if (b == 'D') penDown = true;
  if (b == 'U') penDown = false;
  const Numbers n = readNumbers();
  if (n == Numbers::End) return false;
  if (n == Numbers::Bad) return true;
  const std::size_t pairs = nums.size() / 2;
  std::vector<Point2d>& path = pathPoints;
  path.clear();
  Point2d at = pos;
  for (std::size_t i = 0; i < pairs; ++i) {
    const Point2d q{nums[2 * i], nums[2 * i + 1]};
    // Each relative pair starts from the one before: 10,0,0,10 goes 10 along x and then 10 along
    // y.
    at = absolute ? toMillimetres(q) : at + offsetToMillimetres(q);
    // All points are worked out before the first segment is added, so one unusable value drops the
    // whole path with pos untouched.
    if (!isFin(at)) return true;
    path.push_back(at);
  }
  for (const Point2d& next : path) {
    if (penDown) addSegment(pos, next);
    pos = next;
  }
  return true;
}

bool CPltFileRead::command(char a, char b) {
  // Pen moves first: the most frequent commands need no user position.
  if (a == 'P' && (b == 'A' || b == 'R' || b == 'D' || b == 'U')) return penCommand(b);
  // pos is in millimetres; commands that compute in user units start from this value. They return
  // false when the input has ended and true when reading goes on, also after an ignored command.
  const Point2d user = toUser(pos);
  switch (key(a, b)) {
    case key('S', 'P'): {
      const Numbers n = readNumbers();
      if (n == Numbers::End) return false;
      if (n == Numbers::Ok && nums.size() == 1) penNumber = roundHalfAway(nums[0]);
      return true;
    }
    case key('C', 'I'): {
      const Numbers n = readNumbers();
      if (n == Numbers::End) return false;
      if (n == Numbers::Bad || nums.empty() || !(std::fabs(nums[0]) > 0.01)) return true;
      const double r = std::fabs(nums[0]) * std::fabs(tf.xScale) * kMmPerUnit;
      if (isFin(r)) add(std::make_unique<CPltCircle2d>(pos.x, pos.y, r));
      return true;
    }
    case key('A', 'A'):
    case key('A', 'R'): {
      const Numbers n = readNumbers();
      if (n == Numbers::End) return false;
      if (n == Numbers::Bad || nums.size() < 3) return true;
      const Point2d centre = b == 'A' ? Point2d{nums[0], nums[1]} : user + Point2d{nums[0], nums[1]};
      if (isNear2d(centre, user, 0.01)) return true;
      const double radius = distance2d(centre, user);
      const double start = std::atan2(user.y - centre.y, user.x - centre.x);
      const double sweep = sweepRadians(nums[2]);
      // The end is found in user units, where the arc is a true circle even if the two scales
      // differ. From (10, 0) around (0, 0) by 90 degrees it is (0, 10).
      const Point2d endUser = centre + Point2d{std::cos(start + sweep), std::sin(start + sweep)} * radius;
      const Point2d end = toMillimetres(endUser);
      if (!isFin(end) || !isFin(radius)) return true;
      if (penDown) addArc(centre, radius, start, sweep);
      // The position moves with the pen up as well; only the drawing depends on penDown.
      pos = end;
      return true;
    }
    case key('A', 'T'):
    case key('R', 'T'): {
      const Numbers n = readNumbers();
      if (n == Numbers::End) return false;
      if (n == Numbers::Bad || nums.size() < 4) return true;
      Point2d mid{nums[0], nums[1]}, endUser{nums[2], nums[3]};
      if (b == 'T' && a == 'R') {
        // Both points are relative to the start of the arc, not the end to the middle point.
        mid = user + mid;
        endUser = user + endUser;
      }
      const Point2d end = toMillimetres(endUser);
      if (!isFin(end) || !isFin(toMillimetres(mid))) return true;
      ArcGeom arc;
      // Three points almost on a line give no usable circle, so a straight segment stands in, or
      // nothing if the end is also the start.
      if (!isNearlyCollinear(user, mid, endUser, 0.1) && arcFrom3Points(arc, user, mid, endUser)) {
        if (penDown) addArc(arc.centre, arc.radius, arc.startAngle, arc.endAngle - arc.startAngle);
      } else if (!isNear2d(endUser, user, 0.01)) {
        if (penDown) addSegment(pos, end);
      }
      pos = end;
      return true;
    }
    case key('E', 'A'):
    case key('R', 'A'):
    case key('E', 'R'):
    case key('R', 'R'): {
      const Numbers n = readNumbers();
      if (n == Numbers::End) return false;
      if (n == Numbers::Bad || nums.size() != 2) return true;
      const bool relative = b == 'R';
      const Point2d cornerUser = relative ? user + Point2d{nums[0], nums[1]} : Point2d{nums[0], nums[1]};
      if (isNear2d(cornerUser, user, 0.05)) return true;
      const bool inPolygon = polygonModeValue != 2;
      // Outside a polygon the R forms are left out and only the E forms are recorded. Neither
      // moves pos.
      if (!inPolygon && a != 'E') return true;
      const Point2d corner = toMillimetres(cornerUser);
      if (isFin(corner)) add(std::make_unique<CPltRect2d>(pos.x, pos.y, corner.x, corner.y));
      return true;
    }
    case key('E', 'W'):
    case key('W', 'G'): {
      const Numbers n = readNumbers();
      if (n == Numbers::End) return false;
      if (n == Numbers::Bad || nums.size() < 3) return true;
      const double radius = nums[0];
      if (!(radius > 0.05) || (a == 'W' && polygonModeValue == 2)) return true;
      const double start = std::fmod(nums[1], 360.0) * geo::kDegToRad, sweep = sweepRadians(nums[2]);
      const Point2d s = toMillimetres(user + Point2d{std::cos(start), std::sin(start)} * radius);
      const Point2d e = toMillimetres(user + Point2d{std::cos(start + sweep), std::sin(start + sweep)} * radius);
      if (!isFin(s) || !isFin(e)) return true;
      // The wedge is two straight sides from the centre and the arc between them; pos stays at the
      // centre, and penDown is not asked.
      addSegment(pos, s);
      addSegment(pos, e);
      addArc(user, radius, start, sweep);
      return true;
    }
    case key('B', 'Z'):
    case key('B', 'R'): {
      const Numbers n = readNumbers();
      if (n == Numbers::End) return false;
      if (n == Numbers::Bad || nums.size() < 6) return true;
      // Whole groups of six count: 6 to 11 numbers make one curve, 12 make two, and a remainder is
      // ignored.
      const std::size_t curves = (nums.size() - 6) / 6 + 1;
      std::vector<Point2d>& points = pathPoints;
      points.clear();
      Point2d at = pos;
      for (std::size_t c = 0; c < curves; ++c) {
        for (std::size_t k = 0; k < 3; ++k) {
          const Point2d q{nums[6 * c + 2 * k], nums[6 * c + 2 * k + 1]};
          // In BR all three points are relative to the start of their own curve, so at moves on
          // only after the third.
          points.push_back(b == 'Z' ? toMillimetres(q) : at + offsetToMillimetres(q));
          if (!isFin(points.back())) return true;
        }
        at = points.back();
      }
      for (std::size_t c = 0; c < curves; ++c) {
        if (penDown) {
          auto s = std::make_unique<CPltNubrs2d>();
          s->curve.controlPoints = {pos, points[3 * c], points[3 * c + 1], points[3 * c + 2]};
          // Four control points with four equal knots at either end are exactly one cubic Bezier
          // curve, and 8 is the knot count the conversion asks for.
          s->curve.knots = {0, 0, 0, 0, 1, 1, 1, 1};
          add(std::move(s));
        }
        pos = points[3 * c + 2];
      }
      return true;
    }
    case key('P', 'M'): {
      if (!input.readParameters(parameterBuffer.get(), kParameterBufferSize, parameterLength)) return false;
      int mode = 0;
      // No parameter means mode 0; a single 0 or 1 stands for itself, and anything else closes the
      // polygon as mode 2.
      if (parameterLength == 1) {
        const char c = parameterBuffer[0];
        mode = c == '0' ? 0 : (c == '1' ? 1 : 2);
      }
      polygonModeValue = mode;
      if (mode == 0) clearPolygon();
      return true;
    }
    case key('E', 'P'): {
      if (polygonModeValue == 2) {
        RectIndex taken;
        for (auto& e : polygonBuffer) {
          if (e->kind == PltKindRect) {
            const auto& r = static_cast<const CPltRect2d&>(*e);
            if (taken.hasSame(r)) {
              // The duplicate is not moved to the page and goes with the buffer, so it is taken
              // off the count. The buffer is then cleared directly and not by clearPolygon, since
              // the moved shapes still count.
              --entityCount;
              continue;
            }
            taken.add(r);
          }
          currentPage.push_back(std::move(e));
        }
        polygonBuffer.clear();
      }
      return input.skip(1);
    }
    case key('I', 'N'): {
      if (!input.skip(1)) return false;
      absolute = true;
      penDown = false;
      penNumber = 0;
      pos = {0, 0};
      polygonModeValue = 2;
      clearPolygon();
      labelTerminatorValue = 3;
      resetScaling();
      computeTransform();
      return true;
    }
    case key('D', 'F'): {
      absolute = true;
      penDown = false;
      polygonModeValue = 2;
      clearPolygon();
      resetScaling();
      tf = PltTransform{};
      return input.skip(1);
    }
    case key('S', 'C'): {
      const Numbers n = readNumbers();
      if (n == Numbers::End) return false;
      if (n == Numbers::Bad || nums.size() < 4) return true;
      scaleXmin = nums[0];
      scaleXmax = nums[1];
      scaleYmin = nums[2];
      scaleYmax = nums[3];
      if (nums.size() >= 5) scaleType = roundHalfAway(nums[4]);
      left = bottom = 0.5;
      // Both percentages must be there to replace the centred 0.5: a first value of 25 puts a
      // quarter of the spare width on the left.
      if (nums.size() == 7) {
        left = nums[5] * 0.01;
        bottom = nums[6] * 0.01;
      }
      scaleGiven = true;
      computeTransform();
      pos = {0, 0};
      return true;
    }
    case key('I', 'P'): {
      const Numbers n = readNumbers();
      if (n == Numbers::End) return false;
      if (n == Numbers::Bad) return true;
      if (nums.size() == 2) {
        // Two numbers move the window without resizing it: P1 from (0, 0) to (10, 20) takes P2
        // from (100, 100) to (110, 120).
        const Point2d shift = Point2d{nums[0], nums[1]} - p1;
        p1 = {nums[0], nums[1]};
        p2 = p2 + shift;
      } else if (nums.size() == 4) {
        // Sorted so that p1 is the lower left corner, since computeTransform refuses a window of
        // negative size.
        p1 = {std::min(nums[0], nums[2]), std::min(nums[1], nums[3])};
        p2 = {std::max(nums[0], nums[2]), std::max(nums[1], nums[3])};
      }
      ipGiven = true;
      computeTransform();
      return true;
    }
    case key('P', 'G'): {
      closePage();
      penDown = false;
      return input.skip(1);
    }
    case key('D', 'T'): {
      // The terminator may be any character, also one that would end a parameter list, so the text
      // is read up to the semicolon. Without exactly one character it is ETX (3).
      if (!input.readUntil(parameterBuffer.get(), kParameterBufferSize, ';', parameterLength)) return false;
      labelTerminatorValue = parameterLength == 1 ? parameterBuffer[0] : 3;
      return true;
    }
    case key('L', 'B'): {
      // The byte that ends the parameter list is the label's first byte; an empty label ends
      // right there.
      char first = 0;
      if (!input.readParameters(parameterBuffer.get(), kParameterBufferSize, parameterLength, &first)) return false;
      if (first == labelTerminatorValue) return true;
      return input.skipTo(labelTerminatorValue, kParameterBufferSize);
    }
    case key('S', 'M'):
      return input.skip(1);
    case key('C', 'O'):
      return input.skipBlanks() && input.skipQuoted();
    case key('O', 'D'):
    case key('O', 'E'):
    case key('O', 'H'):
    case key('O', 'I'):
    case key('O', 'P'):
    case key('O', 'S'):
    case key('P', 'E'):
      // These are stepped over as a whole; the encoded data of PE could otherwise be taken for
      // mnemonics.
      return input.skipTo(';');
    default:
      return true;
  }
}

void CPltFileRead::runCommands() {
  char mnemonic[2];
  while (input.readMnemonic(mnemonic)) {
    // A stop leaves the loop normally; interpret sees stoppedValue and discards the partial
    // result.
    if (stopRequested && stopRequested()) {
      stoppedValue = true;
      break;
    }
    bool more = true;
    try {
      more = command(mnemonic[0], mnemonic[1]);
    } catch (const char*) {
      // A geometry helper refused the command's values: the command does nothing.
    }
    if (!more || input.atEnd()) break;
  }
}

// Returns false in every case, so a caller can return it directly. A null errorText, as after a
// stop, leaves the caller's text alone.
bool CPltFileRead::fail(int code, PltEntityList& entities, std::wstring* errorText) {
  errorCodeValue = code;
  input.release();
  entities.clear();
  pages.clear();
  currentPage.clear();
  clearPolygon();
  if (errorText) *errorText = dxfErrorMessage(code);
  return false;
}

bool CPltFileRead::read(PltEntityList& entities, const std::wstring& path, std::wstring* errorText) {
  try {
    input.open(std::filesystem::path(path));
  } catch (const CPltFileParseException& e) {
    return fail(e.code, entities, errorText);
  } catch (...) {
    return fail(1, entities, errorText);
  }
  return interpret(entities, errorText);
}

bool CPltFileRead::readData(PltEntityList& entities, std::vector<char> bytes, std::wstring* errorText) {
  if (bytes.empty()) return fail(4, entities, errorText);
  input.setData(std::move(bytes));
  return interpret(entities, errorText);
}

bool CPltFileRead::interpret(PltEntityList& entities, std::wstring* errorText) {
  errorCodeValue = 0;
  stoppedValue = false;
  entities.clear();
  try {
    reset();
    // About one entity for every ten bytes of plot: one allocation instead of many regrowths.
    currentPage.reserve(std::min<std::size_t>(input.size() / 10, kMaxEntities));
    runCommands();
    if (stoppedValue) return fail(0, entities, nullptr);
    input.release();
    closePage();
    layoutPages(pages);
    if (pages.size() == 1) {
      entities = std::move(pages.front());
    } else {
      std::size_t total = 0;
      for (const auto& page : pages) total += page.size();
      entities.reserve(total);
      for (auto& page : pages)
        for (auto& e : page) entities.push_back(std::move(e));
    }
    pages.clear();
    // Runs after the pages have been set 10 mm apart, so no chain can span two of them.
    if (mergeSegments) mergeSegmentChains(entities, tolerance);
    return true;
  } catch (const CPltFileParseException& e) {
    return fail(e.code, entities, errorText);
  } catch (const std::bad_alloc&) {
    return fail(8, entities, errorText);
  } catch (...) {
    return fail(1, entities, errorText);
  }
}

// Lines the pages up to the right of the first, 10 mm apart and level at their lower edges. With
// boxes from 0 to 200 and 0 to 100, the second page moves to 210 to 310 and a third would start at
// 320.
void CPltFileRead::layoutPages(std::vector<PltEntityList>& pageList) {
  if (pageList.size() < 2) return;
  auto boxOf = [](const PltEntityList& page) {
    Rect2d b = page.front()->box();
    for (const auto& e : page) b.include(e->box());
    return b;
  };
  const Rect2d first = boxOf(pageList[0]);
  double x = first.maxX + 10.0;
  for (std::size_t j = 1; j < pageList.size(); ++j) {
    if (pageList[j].empty()) continue;
    const Rect2d b = boxOf(pageList[j]);
    const double dx = x - b.minX, dy = first.minY - b.minY;
    for (auto& e : pageList[j]) e->translate(dx, dy);
    x += b.width() + 10.0;
  }
}

// Works through the list from the back, one chain of connected segments at a time, cuts each chain
// at long segments and sharp corners, and replaces every run of two or more segments by a cubic
// spline. The run's points become the control points, so the spline keeps its ends but only passes
// near the points between.
void CPltFileRead::mergeSegmentChains(PltEntityList& list, double tolerance) {
  const double shortLength = 1.5 * tolerance, longLength = 20.0 * tolerance;
  bool removed = false;
  std::vector<Point2d> points, dirs;
  std::vector<double> lengths;
  std::vector<std::size_t> breaks;
  std::size_t i = list.size();
  while (i > 0) {
    const std::size_t last = i - 1;
    const CPltSegment2d* tail = asSegment(list[last]);
    if (!tail) {
      --i;
      continue;
    }
    // Back from the last segment while each one ends where the chain begins.
    std::size_t first = last;
    Point2d head{tail->x1, tail->y1};
    while (first > 0) {
      const CPltSegment2d* prev = asSegment(list[first - 1]);
      if (!prev || !isNear2d({prev->x2, prev->y2}, head, 0.02)) break;
      head = {prev->x1, prev->y1};
      --first;
    }
    // The search goes on before this chain. Slots are merely emptied until the end, so the lower
    // indices stay valid.
    i = first;
    if (last == first) continue;

    // Points in drawing order, lengths and directions.
    points.clear();
    points.push_back(head);
    for (std::size_t k = first; k <= last; ++k) {
      const auto* s = static_cast<const CPltSegment2d*>(list[k].get());
      points.push_back({s->x2, s->y2});
    }
    const std::size_t n = points.size();
    lengths.assign(n, 0.0);
    dirs.assign(n, Point2d{1, 0});
    for (std::size_t h = 1; h < n; ++h) {
      const Point2d d = points[h] - points[h - 1];
      lengths[h] = std::sqrt(dot2d(d, d));
      // A segment of almost no length has no direction of its own and takes the one before it.
      dirs[h] = lengths[h] > 0.001 ? d * (1.0 / lengths[h]) : dirs[h - 1];
    }
    // Holds point indices in rising order, from 0 to n - 1. Segment h runs from point h - 1 to
    // point h and is list[first + h - 1].
    breaks.assign(1, 0);
    for (std::size_t h = 1; h < n; ++h) {
      if (lengths[h] < shortLength) continue;
      // A long segment is cut off at both ends and so stays straight: h = 3 in a chain without
      // breaks so far adds 2 and 3.
      if (lengths[h] > longLength) {
        if (breaks.back() < h - 1) breaks.push_back(h - 1);
        if (breaks.back() < h) breaks.push_back(h);
        continue;
      }
      // A cosine below 0.6 is a turn of more than about 53 degrees and is kept as a corner.
      if (h < n - 1 && dot2d(dirs[h], dirs[h + 1]) < 0.6 && breaks.back() < h) breaks.push_back(h);
    }
    if (breaks.back() < n - 1) breaks.push_back(n - 1);

    for (std::size_t k = 0; k + 1 < breaks.size(); ++k) {
      const std::size_t b0 = breaks[k], b1 = breaks[k + 1];
      if (b1 - b0 < 2) continue;  // one segment stays a segment
      auto spline = std::make_unique<CPltNubrs2d>();
      // The pen has to be read before the spline takes over this slot below; using the first slot
      // of the run keeps the drawing order.
      spline->pen = list[first + b0]->pen;
      std::vector<Point2d>& cp = spline->curve.controlPoints;
      cp.assign(points.begin() + static_cast<std::ptrdiff_t>(b0), points.begin() + static_cast<std::ptrdiff_t>(b1) + 1);
      // A cubic needs four control points, so with three the middle one is doubled.
      if (cp.size() == 3) cp.insert(cp.begin() + 1, cp[1]);
      const std::size_t m = cp.size();
      std::vector<double>& knots = spline->curve.knots;
      knots.reserve(m + 4);
      knots.assign(4, 0.0);
      // Inner knots are spread evenly: 6 points give 1/3 and 2/3 between four zeros and four ones,
      // 10 knots in all, which is the points plus 4 that the conversion requires.
      for (std::size_t q = 1; q + 3 < m; ++q) knots.push_back(static_cast<double>(q) / static_cast<double>(m - 3));
      knots.insert(knots.end(), 4, 1.0);
      list[first + b0] = std::move(spline);
      for (std::size_t s = b0 + 1; s < b1; ++s) list[first + s].reset();
      removed = true;
    }
  }
  if (removed) list.erase(std::remove(list.begin(), list.end(), nullptr), list.end());
}
