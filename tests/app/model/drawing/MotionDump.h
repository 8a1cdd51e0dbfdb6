/*
 * Turns each path segment into a word naming its kind followed by its numbers, and splits such a
 * line back into word and numbers. All numbers pass through one helper that puts a space before
 * each, so the fields need no other separator. The reader yields a flat list and rebuilds no
 * segment: the order in which a kind writes its fields is the only key to them.
 */
#pragma once
// Text form of motion-path segments for the golden files in tests/data/contours/ (format in
// tests/data/README.md): one segment per line, numbers as %.9g in the C locale.
#include <charconv>
#include <sstream>
#include <string>
#include <vector>

#include "app/model/PathSegment.h"

namespace motiondump {

// Nine significant digits need at most 16 characters, as in -1.23456789e-308, so the buffer always
// suffices and the error code is not looked at.
inline void num(std::string& out, double v) {
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 9);
  out += ' ';
  out.append(buf, r.ptr);
}

inline void pose(std::string& out, const AxisPosition& p) {
  for (int i = 0; i < 6; ++i) num(out, p.at(i));
}

inline std::string segmentLine(const PathSegment& s) {
  std::string out;
  switch (s.segmentKind()) {
    case PathSegmentKind::Point:
      out = "point";
      num(out, s.length);
      // A point segment without points still writes six numbers, so its line has the same length
      // as any other point line.
      pose(out, s.points.empty() ? AxisPosition{} : s.points[0]);
      break;
    case PathSegmentKind::Line:
      out = "line";
      num(out, s.length);
      pose(out, s.points.at(0));
      pose(out, s.points.at(1));
      break;
    case PathSegmentKind::Arc:
      out = "arc";
      num(out, s.length);
      num(out, s.arc.arc.centre.x);
      num(out, s.arc.arc.centre.y);
      num(out, s.arc.arc.radius);
      num(out, s.arc.arc.startAngle);
      num(out, s.arc.arc.endAngle);
      pose(out, s.arc.startPos);
      pose(out, s.arc.endPos);
      break;
    case PathSegmentKind::Spline:
      out = "spline";
      num(out, s.length);
      num(out, s.fromFraction);
      num(out, s.toFraction);
      pose(out, s.spline.startPos);
      pose(out, s.spline.endPos);
      num(out, s.spline.piece.degree);
      // The count goes before the knots, and again before the control points, because both lists
      // vary in length and the line is otherwise flat.
      num(out, static_cast<double>(s.spline.piece.knots.size()));
      for (double k : s.spline.piece.knots) num(out, k);
      num(out, static_cast<double>(s.spline.piece.controlPoints.size()));
      for (const Point3d& p : s.spline.piece.controlPoints) {
        num(out, p.x);
        num(out, p.y);
        num(out, p.z);
      }
      break;
  }
  return out;
}

inline void appendSegments(std::string& out, const std::vector<PathSegment>& list) {
  for (const PathSegment& s : list) out += segmentLine(s) + "\n";
}

// The line split into its word and numbers.
inline bool parseLine(const std::string& line, std::string& word, std::vector<double>& values) {
  std::istringstream in(line);
  in >> word;
  values.clear();
  std::string token;
  while (in >> token) {
    double v = 0;
    auto r = std::from_chars(token.data(), token.data() + token.size(), v);
    // The whole token must be a number: "1.5x" stops at the x and fails the line, with the values
    // before it left in the list.
    if (r.ec != std::errc() || r.ptr != token.data() + token.size()) return false;
    values.push_back(v);
  }
  return true;
}

}  // namespace motiondump
