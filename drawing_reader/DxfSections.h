#pragma once
// The sections of a DXF file as the reader keeps them, and the section scan.
#include <memory>
#include <string>
#include <vector>

#include "drawing_reader/DxfEntityRW.h"
#include "drawing_reader/DxfGroupReader.h"
#include "drawing_reader/DxfOutput.h"
#include "shared/DxfFileParse.h"

namespace DxfParse {

using ReaderList = std::vector<std::unique_ptr<CDxfEntityRW>>;

// Copies template text into the output: from the template's position through the line end of the
// group found (code, value); the group must be found before a group 0 `stop` or the end
// (otherwise the template is damaged: error 3).
void copyTemplateUntil(DxfOutput& out, DxfGroupReader& tpl, int code, std::string_view value,
                       std::string_view stop);

class CDxfSection {
 public:
  virtual ~CDxfSection() = default;
  virtual const char* getName() const = 0;
  // Starts on the group 2 that names the section.
  virtual bool read(DxfGroupReader&) { return true; }
  // Writes the section, taking template text from `tpl`.
  virtual void write(DxfOutput& out, DxfGroupReader& tpl);
};

class CDxfHeaderSection : public CDxfSection {
 public:
  const char* getName() const override { return "HEADER"; }
  bool read(DxfGroupReader& r) override;
  std::string version;  // $ACADVER, empty when absent
};

class CDxfClassesSection : public CDxfSection {
 public:
  const char* getName() const override { return "CLASSES"; }
  bool read(DxfGroupReader& r) override;
};

class CDxfTablesSection : public CDxfSection {
 public:
  const char* getName() const override { return "TABLES"; }
  bool read(DxfGroupReader& r) override;
  void write(DxfOutput& out, DxfGroupReader& tpl) override;

  std::vector<DxfLayer> layers;
  std::vector<DxfTextStyle> textStyles;
  int nextHandle = 0x30;  // shared by the written layer and style records
  const std::vector<DxfLayer>* layersToWrite = nullptr;
  const std::vector<DxfTextStyle>* stylesToWrite = nullptr;

 private:
  void writeLayerTable(DxfOutput& out, DxfGroupReader& tpl);
  void writeStyleTable(DxfOutput& out, DxfGroupReader& tpl);
};

// One block definition: name, base point and one reader per entity.
class CBlockEntity {
 public:
  virtual ~CBlockEntity() = default;
  std::string name;
  double baseX = 0, baseY = 0;
  ReaderList readers;
};

class CDxfBlocksSection : public CDxfSection {
 public:
  const char* getName() const override { return "BLOCKS"; }
  bool read(DxfGroupReader& r) override;

  std::vector<std::unique_ptr<CBlockEntity>> blocks;
};

// One record of the ENTITIES section: an entity with its layer name, or an INSERT.
struct CDxfEntityRecord {
  std::unique_ptr<CDxfEntity> entity;
  std::unique_ptr<CInsertEntityRW> insert;
  std::string layerName;
};

class CDxfEntitiesSection : public CDxfSection {
 public:
  const char* getName() const override { return "ENTITIES"; }
  // One reader per entity type reads every record of that type; an accepted entity is handed
  // over into `records` (so reading allocates once per entity).
  bool read(DxfGroupReader& r) override;
  void write(DxfOutput& out, DxfGroupReader& tpl) override;

  std::vector<CDxfEntityRecord> records;
  // The section met a group 0 "EOF" (a file that ends without closing the section).
  bool endOfFileMet = false;
  const std::vector<CDxfEntity*>* entitiesToWrite = nullptr;
  int firstHandle = 0x300;
};

class CDxfObjectsSection : public CDxfSection {
 public:
  const char* getName() const override { return "OBJECTS"; }
};

// A new section object for a known name, or null.
std::unique_ptr<CDxfSection> createSection(std::string_view name);

// Scans the sections up to and including ENTITIES (or up to the file's group 0 "EOF"); each known
// one reads itself. Every file must hold its group 0 "EOF" (in or after the ENTITIES section when
// it has one): a file that ends before it was cut short, wherever it stops, and is refused as
// damaged (error 3).
bool readSections(DxfGroupReader& r, std::vector<std::unique_ptr<CDxfSection>>& sections);

// Reads one entity record at the current group 0 into `readers` (when a reader takes it) or
// skips it; returns with the next group 0 current.
void readEntityRecord(DxfGroupReader& r, ReaderList& readers);

}  // namespace DxfParse
