/*
 * Turns a type code into a default-constructed primitive of the matching class, owned by the
 * caller through the base pointer. Its geometry has to be set or loaded afterwards, and callers
 * must test for null.
 */
#include "app/editing/EditableArc.h"
#include "app/editing/EditableGlyph.h"
#include "app/editing/EditableLwpoly.h"
#include "app/editing/EditablePoint.h"
#include "app/editing/EditableSegment.h"
#include "app/editing/EditableSpline.h"

std::unique_ptr<IEditableGlyph> newEditableGlyph(int type) {
  switch (type) {
    case GlyphType::Point: return std::make_unique<CEditablePoint>();
    case GlyphType::Segment: return std::make_unique<CEditableSegment>();
    case GlyphType::Arc: return std::make_unique<CEditableArc>();
    case GlyphType::Circle: return std::make_unique<CEditableCircle>();
    case GlyphType::Lwpoly: return std::make_unique<CEditableLwpoly>();
    case GlyphType::Spline: return std::make_unique<CEditableSpline>();
    default: return nullptr;
  }
}
