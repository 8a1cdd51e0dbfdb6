#pragma once
// One text line per imported primitive, tab-separated, numbers with %.9g, angles in radians:
//   POINT layer x y z
//   SEGMENT layer x1 y1 z1 x2 y2 z2
//   ARC layer cx cy r start sweep z          (sweep signed, + counter-clockwise)
//   CIRCLE layer cx cy r z
//   POLYLINE layer closed n x1 y1 b1 ... xn yn bn   (b the bulge of the piece that starts there)
//   SPLINE layer n x0 y0 ... x32 y32         (n control points; 33 points at equal parameter steps)
// Used by the drawing dump tool and by the tests that compare imports.
#include <string>

class IEditableGlyph;

namespace import {

// The line without its line end; an unknown primitive gives "OTHER type layer".
std::string dumpGlyphLine(const IEditableGlyph& glyph);

}  // namespace import
