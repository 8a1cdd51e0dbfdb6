#pragma once
// The drawing reader's interface and entity model, shared by libDrawingReader.so and the program.
//
// The reader turns a DXF file into a flat list of 2-D entities (blocks resolved, INSERTs replaced
// by transformed copies) plus the file's layer and text-style tables, and writes such a list back
// as a DXF file built around the template "dxfTemplate.dxf" in the program's File/ folder.
// Failures never throw out of the library: they end in the reader's error code (DxfErrorTexts.h).
#include <cstdint>
#include <string>
#include <vector>

#include "shared/ImportLimits.h"

namespace DxfParse {

// Kind code stored in every entity.
enum DxfEntityKind : int {
  DxfKindNone = 0,
  DxfKindPoint = 1,       // CDxfPoint2d, POINT
  DxfKindXLine = 2,       // CDxfXLine2d, XLINE
  DxfKindRay = 3,         // CDxfRayLine2d, RAY
  DxfKindSegment = 4,     // CDxfSegment2d, LINE
  DxfKindCircle = 5,      // CDxfCircle2d, CIRCLE
  DxfKindArc = 6,         // CDxfArc2d, ARC
  DxfKindEllipse = 7,     // CDxfEllipseArc2d, ELLIPSE
  DxfKindSpline = 8,      // CDxfNubrs2d, SPLINE and HELIX
  DxfKindLWPolyline = 9,  // CDxfLWPloyLine2d, LWPOLYLINE
  DxfKindText = 10,       // CDxfText, TEXT
  DxfKindMText = 11,      // CDxfMText, MTEXT
  DxfKind3DFace = 12,     // CDxf3DFace, 3DFACE
  DxfKindSolid = 13,      // CDxfSolid, SOLID
  DxfKindTrace = 14,      // CDxfTrace, TRACE
  DxfKindPolyline = 15,   // CDxfPloyLine2d, POLYLINE with VERTEX records
};

struct DxfXY {
  double x = 0;
  double y = 0;
};

struct DxfXYZ {
  double x = 0;
  double y = 0;
  double z = 0;
};

// One polyline vertex; bulge is the DXF bulge (group 42) of the piece that starts here:
// tan(sweep / 4), positive counter-clockwise.
struct DxfVertex {
  double bulge = 0;
  double x = 0;
  double y = 0;
};

// Base of every entity. The transforms work about the origin; angles are radians.
// Texts are 8-bit byte strings exactly as in the file; an empty string stands for "none".
class CDxfEntity {
 public:
  explicit CDxfEntity(int kind = DxfKindNone) : kind(kind) {}
  CDxfEntity(const CDxfEntity&) = default;
  CDxfEntity(CDxfEntity&&) = default;
  CDxfEntity& operator=(const CDxfEntity&) = default;
  CDxfEntity& operator=(CDxfEntity&&) = default;
  virtual ~CDxfEntity() = default;

  // Adds (dx, dy, dz).
  virtual void translate(const double offset[3]);
  // Turns counter-clockwise by `angle` radians.
  virtual void rotate(double angle);
  // Multiplies by the factors; a negative factor mirrors.
  virtual void scale(double sx, double sy, double sz);

  int kind;
  int layer = 0;  // index into the reader's layer list
};

class CDxfPoint2d : public CDxfEntity {
 public:
  CDxfPoint2d() : CDxfEntity(DxfKindPoint) {}
  void translate(const double offset[3]) override;
  void rotate(double angle) override;
  void scale(double sx, double sy, double sz) override;

  double x = 0, y = 0;
};

// XLINE (infinite both ways) and RAY (infinite from the base point): the same fields.
class CDxfXLine2d : public CDxfEntity {
 public:
  CDxfXLine2d() : CDxfEntity(DxfKindXLine) {}
  void translate(const double offset[3]) override;
  void rotate(double angle) override;
  void scale(double sx, double sy, double sz) override;

  double baseX = 0, baseY = 0;
  double dirX = 0, dirY = 0;
};

class CDxfRayLine2d : public CDxfEntity {
 public:
  CDxfRayLine2d() : CDxfEntity(DxfKindRay) {}
  void translate(const double offset[3]) override;
  void rotate(double angle) override;
  void scale(double sx, double sy, double sz) override;

  double baseX = 0, baseY = 0;
  double dirX = 0, dirY = 0;
};

class CDxfSegment2d : public CDxfEntity {
 public:
  CDxfSegment2d() : CDxfEntity(DxfKindSegment) {}
  void translate(const double offset[3]) override;
  void rotate(double angle) override;
  void scale(double sx, double sy, double sz) override;

  double x1 = 0, y1 = 0;  // start
  double x2 = 0, y2 = 0;  // end
};

class CDxfCircle2d : public CDxfEntity {
 public:
  CDxfCircle2d() : CDxfEntity(DxfKindCircle) {}
  void translate(const double offset[3]) override;
  void rotate(double angle) override;
  void scale(double sx, double sy, double sz) override;

  double cx = 0, cy = 0;
  double radius = 0;
};

// Counter-clockwise from startAngle to endAngle (radians). startX..endY are derived: the reader
// does not set them, scale recomputes them, translate and rotate leave them as they are.
class CDxfArc2d : public CDxfEntity {
 public:
  CDxfArc2d() : CDxfEntity(DxfKindArc) {}
  void translate(const double offset[3]) override;
  void rotate(double angle) override;
  void scale(double sx, double sy, double sz) override;
  // Recomputes the start and end points from centre, radius and angles.
  void updateEndPoints();

  double cx = 0, cy = 0;
  double radius = 0;
  double startAngle = 0, endAngle = 0;
  double startX = 0, startY = 0;
  double endX = 0, endY = 0;
};

// Same layout as EllipseGeom: centre, major-axis end relative to the centre, minor/major ratio,
// start and end parameter (radians, counter-clockwise).
class CDxfEllipseArc2d : public CDxfEntity {
 public:
  CDxfEllipseArc2d() : CDxfEntity(DxfKindEllipse) {}
  void translate(const double offset[3]) override;
  void rotate(double angle) override;
  void scale(double sx, double sy, double sz) override;

  double cx = 0, cy = 0;
  double majorX = 0, majorY = 0;
  double ratio = 0;
  double startParam = 0;
  double endParam = 6.283185307179586;
};

// Spline (SPLINE and HELIX): knots, control points and fit points as read; weights, tolerances
// and tangents are not read from files.
class CDxfNubrs2d : public CDxfEntity {
 public:
  CDxfNubrs2d() : CDxfEntity(DxfKindSpline) {}
  void translate(const double offset[3]) override;
  void rotate(double angle) override;
  void scale(double sx, double sy, double sz) override;

  std::vector<double> knots;
  std::vector<DxfXY> controlPoints;
  std::vector<DxfXY> fitPoints;
  double startTangentX = 1, startTangentY = 0;
  double endTangentX = 1, endTangentY = 0;
  int degree = 3;
  int flags = 0;
};

// LWPOLYLINE; flags bit 0 = closed.
class CDxfLWPloyLine2d : public CDxfEntity {
 public:
  CDxfLWPloyLine2d() : CDxfEntity(DxfKindLWPolyline) {}
  void translate(const double offset[3]) override;
  void rotate(double angle) override;
  void scale(double sx, double sy, double sz) override;

  std::vector<DxfVertex> vertices;
  int flags = 0;
};

// POLYLINE with VERTEX records; flags bit 0 = closed.
class CDxfPloyLine2d : public CDxfEntity {
 public:
  CDxfPloyLine2d() : CDxfEntity(DxfKindPolyline) {}
  void translate(const double offset[3]) override;
  void rotate(double angle) override;
  void scale(double sx, double sy, double sz) override;

  std::vector<DxfVertex> vertices;
  int flags = 0;
};

class CDxfText : public CDxfEntity {
 public:
  CDxfText() : CDxfEntity(DxfKindText) {}
  void translate(const double offset[3]) override;
  void rotate(double angle) override;
  void scale(double sx, double sy, double sz) override;

  double x = 0, y = 0;
  double height = 2.5;
  std::string text;
  double rotation = 0;  // degrees
  double widthFactor = 1.0;
  double obliqueAngle = 0;
  std::string styleName;
  int generationFlags = 0;
  int hJustify = 0;
  int vJustify = 0;
};

class CDxfMText : public CDxfEntity {
 public:
  CDxfMText() : CDxfEntity(DxfKindMText) {}
  void translate(const double offset[3]) override;
  void rotate(double angle) override;
  void scale(double sx, double sy, double sz) override;

  double x = 0, y = 0;
  double height = 4.0;
  double referenceWidth = 0;
  int attachmentPoint = 1;
  int drawingDirection = 1;
  std::string text;
  std::string styleName;
  double xAxisX = 1.0, xAxisY = 0;
  double horizontalWidth = 0;
  double verticalHeight = 0;
  double rotation = 0;  // radians
  int lineSpacingStyle = 1;
  double lineSpacingFactor = 0.8;
};

// Four corners with z; base of 3DFACE, SOLID and TRACE (never instantiated on its own).
class CDxf4Corner : public CDxfEntity {
 public:
  void translate(const double offset[3]) override;
  void rotate(double angle) override;
  void scale(double sx, double sy, double sz) override;

  DxfXYZ corners[4];

 protected:
  explicit CDxf4Corner(int kind) : CDxfEntity(kind) {}
};

class CDxf3DFace : public CDxf4Corner {
 public:
  CDxf3DFace() : CDxf4Corner(DxfKind3DFace) {}

  int invisibleEdges = 0;
};

class CDxfSolid : public CDxf4Corner {
 public:
  CDxfSolid() : CDxf4Corner(DxfKindSolid) {}

  double thickness = 0;
  double extrusionX = 0, extrusionY = 0, extrusionZ = 0;

 protected:
  explicit CDxfSolid(int kind) : CDxf4Corner(kind) {}
};

class CDxfTrace : public CDxfSolid {
 public:
  CDxfTrace() : CDxfSolid(DxfKindTrace) {}
};

}  // namespace DxfParse

// One record of the LAYER table (groups 2, 70, 62, 6).
struct DxfLayer {
  std::string name;
  int flags = 0;
  int colour = 0;
  std::string lineType;
};

// One record of the STYLE table (groups 2, 70, 40, 41, 50, 71, 42, 3, 4).
struct DxfTextStyle {
  std::string name;
  int flags = 0;
  double fixedHeight = 0;
  double widthFactor = 0;
  double obliqueAngle = 0;
  int generationFlags = 0;
  double lastHeight = 0;
  std::string fontFile;
  std::string bigFontFile;
};

// What a read weighs: the entities the file states and the outline points their own curves are
// allowed (statedCurvePoints), what the read makes (entities, block copies included, or what it
// would have made when it refused the file) and at least how many outline points their
// primitives sample into, and what the file is allowed (shared/ImportLimits.h).
struct DxfImportWeight {
  std::size_t statedEntities = 0;
  std::size_t statedPoints = 0;
  std::size_t entities = 0;
  std::size_t outlinePoints = 0;
  ImportAllowance allowed;
};

// The reader object. One object serves one read or one write: its error code is set on the first
// failure and never reset. parse and save return true in every case; the outcome is the error
// code (0 no error, 7 an INSERT named a missing block: both count as success for a read).
class IDxfFileParse {
 public:
  virtual ~IDxfFileParse() = default;
  // Reads the DXF file and appends its entities to the entity list.
  virtual bool parse(const wchar_t* path) = 0;
  // Writes a DXF file at `path`; keeps and deletes nothing it is given.
  virtual bool save(const wchar_t* path, const std::vector<DxfParse::CDxfEntity*>& entities,
                    const std::vector<DxfLayer>& layers,
                    const std::vector<DxfTextStyle>& textStyles) = 0;
  // A copy of the pointer list; the entities stay the reader's and die with it.
  virtual std::vector<DxfParse::CDxfEntity*> getEntities() const = 0;
  virtual std::vector<DxfLayer> getLayers() const = 0;
  virtual std::vector<DxfTextStyle> getTextStyles() const = 0;
  virtual int getErrorCode() const = 0;
  virtual std::wstring getErrorText() const = 0;
  // A check parse asks every few thousand lines (null: none); once it returns true the read
  // ends with code 10 (DxfErrCancelled) and no entities.
  virtual void setStopCheck(bool (*stop)(void* context), void* context) = 0;
  // The weight of the last read, also of one refused with DxfErrTooLarge.
  virtual DxfImportWeight getImportWeight() const = 0;
  // How many bytes of the file the read running now has scanned, as of its last stop check (the
  // file's size once its text is read); any thread.
  virtual std::uint64_t getBytesRead() const = 0;
};

// The library's only export: a new reader object (null only when memory runs out). The caller
// deletes it.
extern "C" IDxfFileParse* newDxfFileParse();
