#pragma once
// One reader-writer class per DXF entity type: it reads one entity record into the entity it
// holds, hands out copies, and writes entities of its type.
#include <memory>
#include <string>

#include "drawing_reader/DxfGroupReader.h"
#include "drawing_reader/DxfOutput.h"
#include "shared/DxfFileParse.h"

namespace DxfParse {

class CDxfEntityRW {
 public:
  explicit CDxfEntityRW(const char* typeName) : typeName_(typeName) {}
  CDxfEntityRW(const CDxfEntityRW&) = default;
  CDxfEntityRW& operator=(const CDxfEntityRW&) = default;
  virtual ~CDxfEntityRW() = default;

  // Writes `entity` as one record with `handle`; false (nothing written) when the entity is not
  // of this writer's class.
  virtual bool write(DxfOutput& out, const CDxfEntity* entity, int handle);
  const char* getTypeName() const { return typeName_; }
  // Fills the entity from one record, starting on the group that names it; returns with the
  // next group 0 current (or the group that declined the record). False: record declined.
  virtual bool read(DxfGroupReader& reader);
  const std::string& getLayerName() const { return layerName_; }
  void setLayerName(std::string name) { layerName_ = std::move(name); }
  // A new reader of the same class with copies of the layer name and entity (null for INSERT).
  virtual CDxfEntityRW* cloneReader() const { return nullptr; }
  // A new heap copy of the entity (null for INSERT).
  virtual CDxfEntity* newEntityCopy() const { return nullptr; }
  virtual CDxfEntity* getEntity() { return nullptr; }
  // Hands the entity over (a new heap object taking its data) and makes the reader new again.
  virtual CDxfEntity* takeEntity() { return nullptr; }
  // Back to the state of a new reader, for the next record.
  virtual void reset() { layerName_.clear(); }
  bool isInsert() const;

 protected:
  // The common first step: groups up to group 8 (the layer). False when a group 0 comes first
  // or group 67 says paper space.
  bool readLayer(DxfGroupReader& reader);
  // The common first groups of a written record.
  void writeHead(DxfOutput& out, int handle, const char* subclass) const;

  const char* typeName_;
  std::string layerName_;
};

template <class Derived, class Entity>
class CDxfEntityRWOf : public CDxfEntityRW {
 public:
  using CDxfEntityRW::CDxfEntityRW;
  CDxfEntityRW* cloneReader() const override {
    return new Derived(static_cast<const Derived&>(*this));
  }
  CDxfEntity* newEntityCopy() const override { return new Entity(entity_); }
  CDxfEntity* getEntity() override { return &entity_; }
  CDxfEntity* takeEntity() override {
    auto* e = new Entity(std::move(entity_));
    reset();
    return e;
  }
  void reset() override {
    entity_ = Entity();
    layerName_.clear();
  }
  Entity& entity() { return entity_; }

 protected:
  Entity entity_;
};

class CPointEntityRW : public CDxfEntityRWOf<CPointEntityRW, CDxfPoint2d> {
 public:
  CPointEntityRW() : CDxfEntityRWOf("POINT") {}
  bool read(DxfGroupReader& r) override;
  bool write(DxfOutput& out, const CDxfEntity* entity, int handle) override;
};

class CXLineEntityRW : public CDxfEntityRWOf<CXLineEntityRW, CDxfXLine2d> {
 public:
  CXLineEntityRW() : CDxfEntityRWOf("XLINE") {}
  bool read(DxfGroupReader& r) override;
  bool write(DxfOutput& out, const CDxfEntity* entity, int handle) override;
};

class CRayEntityRW : public CDxfEntityRWOf<CRayEntityRW, CDxfRayLine2d> {
 public:
  CRayEntityRW() : CDxfEntityRWOf("RAY") {}
  bool read(DxfGroupReader& r) override;
  bool write(DxfOutput& out, const CDxfEntity* entity, int handle) override;
};

class CSegmentEntityRW : public CDxfEntityRWOf<CSegmentEntityRW, CDxfSegment2d> {
 public:
  CSegmentEntityRW() : CDxfEntityRWOf("LINE") {}
  bool read(DxfGroupReader& r) override;
  bool write(DxfOutput& out, const CDxfEntity* entity, int handle) override;
};

class CCircleEntityRW : public CDxfEntityRWOf<CCircleEntityRW, CDxfCircle2d> {
 public:
  CCircleEntityRW() : CDxfEntityRWOf("CIRCLE") {}
  bool read(DxfGroupReader& r) override;
  bool write(DxfOutput& out, const CDxfEntity* entity, int handle) override;
};

class CArcEntityRW : public CDxfEntityRWOf<CArcEntityRW, CDxfArc2d> {
 public:
  CArcEntityRW() : CDxfEntityRWOf("ARC") {}
  bool read(DxfGroupReader& r) override;
  bool write(DxfOutput& out, const CDxfEntity* entity, int handle) override;
};

class CEllipseEntityRW : public CDxfEntityRWOf<CEllipseEntityRW, CDxfEllipseArc2d> {
 public:
  CEllipseEntityRW() : CDxfEntityRWOf("ELLIPSE") {}
  bool read(DxfGroupReader& r) override;
  bool write(DxfOutput& out, const CDxfEntity* entity, int handle) override;
};

// Reads SPLINE and HELIX; the type name stays "SPLINE".
class CSplineEntityRW : public CDxfEntityRWOf<CSplineEntityRW, CDxfNubrs2d> {
 public:
  CSplineEntityRW() : CDxfEntityRWOf("SPLINE") {}
  bool read(DxfGroupReader& r) override;
  bool write(DxfOutput& out, const CDxfEntity* entity, int handle) override;
};

class CLWPloyLineEntityRW : public CDxfEntityRWOf<CLWPloyLineEntityRW, CDxfLWPloyLine2d> {
 public:
  CLWPloyLineEntityRW() : CDxfEntityRWOf("LWPOLYLINE") {}
  bool read(DxfGroupReader& r) override;
  bool write(DxfOutput& out, const CDxfEntity* entity, int handle) override;
};

class CPloyLineEntityRW : public CDxfEntityRWOf<CPloyLineEntityRW, CDxfPloyLine2d> {
 public:
  CPloyLineEntityRW() : CDxfEntityRWOf("POLYLINE") {}
  bool read(DxfGroupReader& r) override;
};

class CTextEntityRW : public CDxfEntityRWOf<CTextEntityRW, CDxfText> {
 public:
  CTextEntityRW() : CDxfEntityRWOf("TEXT") {}
  bool read(DxfGroupReader& r) override;
  bool write(DxfOutput& out, const CDxfEntity* entity, int handle) override;
};

class CMTextEntityRW : public CDxfEntityRWOf<CMTextEntityRW, CDxfMText> {
 public:
  CMTextEntityRW() : CDxfEntityRWOf("MTEXT") {}
  bool read(DxfGroupReader& r) override;
  bool write(DxfOutput& out, const CDxfEntity* entity, int handle) override;
};

class C3DFaceEntityRW : public CDxfEntityRWOf<C3DFaceEntityRW, CDxf3DFace> {
 public:
  C3DFaceEntityRW() : CDxfEntityRWOf("3DFACE") {}
  bool read(DxfGroupReader& r) override;
};

class CSolidEntityRW : public CDxfEntityRWOf<CSolidEntityRW, CDxfSolid> {
 public:
  CSolidEntityRW() : CDxfEntityRWOf("SOLID") {}
  bool read(DxfGroupReader& r) override;
};

class CTraceEntityRW : public CDxfEntityRWOf<CTraceEntityRW, CDxfTrace> {
 public:
  CTraceEntityRW() : CDxfEntityRWOf("TRACE") {}
  bool read(DxfGroupReader& r) override;
};

// An INSERT never becomes an entity: it names a block and places it.
class CInsertEntityRW : public CDxfEntityRW {
 public:
  CInsertEntityRW() : CDxfEntityRW("INSERT") {}
  bool read(DxfGroupReader& r) override;
  void reset() override { *this = CInsertEntityRW(); }

  std::string blockName;
  double x = 0, y = 0;
  double xScale = 1.0, yScale = 1.0;
  double rotation = 0;    // degrees
  bool mirrored = false;  // extrusion -Z: the placed block is mirrored in x
};

// A new reader for the entity name (exact, case-sensitive), or null.
std::unique_ptr<CDxfEntityRW> createEntityReader(std::string_view name);

// True when every number of the entity is finite.
bool isEntityFinite(const CDxfEntity& entity);
// A size measure of the entity: 1 plus its points and knots.
std::size_t entityWeight(const CDxfEntity& entity);
// At least how many outline points the primitive of an entity samples into (arcOutlineEstimate,
// curveOutlineEstimate); 0 for an entity that makes none or a curve the import leaves out for its
// size (kMaxImportCurveSize).
double outlineEstimate(const CDxfEntity& entity);

}  // namespace DxfParse
