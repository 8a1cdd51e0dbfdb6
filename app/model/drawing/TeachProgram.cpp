#include "app/model/drawing/TeachProgram.h"

#include "app/editing/EditableGlyph.h"
#include "app/model/drawing/GlyContour.h"

CTeachProgram::CTeachProgram() = default;
CTeachProgram::~CTeachProgram() = default;

void CTeachProgram::clear() {
  points.clear();
  primitives.clear();
  currentIndex = -1;
}

Rect2d CTeachProgram::getBounds() const {
  Rect2d box;
  if (points.empty()) return box;
  box.minX = box.maxX = points.front().pose.x;
  box.minY = box.maxY = points.front().pose.y;
  for (const TeachPoint& p : points) box.include(Point2d{p.pose.x, p.pose.y});
  return box;
}

AxisPosition CTeachProgram::firstPose() const { return points.empty() ? AxisPosition{} : points.front().pose; }

void CTeachProgram::translate(const AxisPosition& offset) {
  if (!isFiniteAxis(offset)) return;
  for (TeachPoint& p : points) p.pose = axisAdd(p.pose, offset);
  for (auto& g : primitives) g->translate6d(offset);
}

void CTeachProgram::rebuild() {}

void CTeachProgram::write(CSerialEng&) const {}

bool CTeachProgram::read(CSerialEng&, int) { return true; }

void CTeachProgram::buildContours(std::vector<std::unique_ptr<CGlyContour>>&, int,
                                  const std::array<double, 4>&) const {}
