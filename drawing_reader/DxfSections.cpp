/*
 * Reads a DXF file section by section and writes sections back around a template. readSections
 * finds each SECTION, createSection picks the object for its name, and that object reads its own
 * groups. They share one DxfGroupReader and hand over through its current group, so each step must
 * leave it where the next one starts. Writing alternates between text copied from the template and
 * generated records, while the template reader is moved past the parts these replace. Data that
 * must be present is checked with need, which raises the damaged error.
 */
#include "drawing_reader/DxfSections.h"

#include <array>
#include <string>

#include "shared/DxfErrorTexts.h"

namespace DxfParse {

namespace {

void need(bool found) {
  if (!found) raiseDxfError(DxfErrDamaged);
}

// Moves forward to the group 2 that names the table; false when the section ends first.
bool findTable(DxfGroupReader& r, std::string_view name) {
  // The current group is tested before reading on, so a table name the reader already stands on is
  // found.
  for (;;) {
    if (r.is(0, "ENDSEC")) return false;
    if (r.is(2, name)) return true;
    r.readGroupOrEnd();
  }
}

// Moves forward to the next record of the table; false at the end of the table or section.
bool nextRecord(DxfGroupReader& r, std::string_view record) {
  for (;;) {
    // readRecord leaves the group 0 of the next record current, so it has to be tested before
    // another group is read; reading first would lose every second record.
    if (r.code() == 0) {
      const auto v = r.valueText();
      if (v == record) return true;
      if (v == "ENDTAB" || v == "ENDSEC") return false;
    }
    r.readGroupOrEnd();
  }
}

// Reads a table: its record count (group 70, required), then up to that many records, each by
// `readRecord` (which returns with the next group 0 current). The count only bounds the loop.
// False when the section ended before the table was found.
template <class F>
bool readTable(DxfGroupReader& r, std::string_view tableName, std::string_view recordName, F&& readRecord) {
  if (!findTable(r, tableName)) return false;
  int count = 0;
  need(r.findInt(70, &count));
  // A count of 3 with two records stops at ENDTAB after the second; a count of 1 with two records
  // leaves the second unread. Zero or a negative count reads none.
  for (int j = 0; j < count; ++j) {
    if (!nextRecord(r, recordName)) break;
    readRecord();
  }
  return true;
}

// Reads the groups of the current record (up to the next group 0).
template <class F>
void forEachGroup(DxfGroupReader& r, F&& f) {
  for (;;) {
    // Reading comes first because the group 0 that opens the record is still current and would end
    // the loop at once.
    r.readGroupOrEnd();
    if (r.code() == 0) return;
    f(r.code());
  }
}

}  // namespace

void copyTemplateUntil(DxfOutput& out, DxfGroupReader& tpl, int code, std::string_view value,
                       std::string_view stop) {
  // Taken before the search, since seekGroup moves the position; the slice between the two is the
  // text the search passed. It is appended before the result is checked, so a failed search leaves
  // it in the output too.
  const std::size_t from = tpl.position();
  const bool found = tpl.seekGroup(code, value, stop);
  out.raw(tpl.slice(from, tpl.position()));
  need(found);
}

// Sections without a write of their own (HEADER, CLASSES, BLOCKS, OBJECTS) come out as the
// template has them.
void CDxfSection::write(DxfOutput& out, DxfGroupReader& tpl) { copyTemplateUntil(out, tpl, 0, "ENDSEC", "EOF"); }

// ---------------------------------------------------------------- HEADER, CLASSES

bool CDxfHeaderSection::read(DxfGroupReader& r) {
  // The value stands in the group right after the variable's name. If the variable is absent or
  // that group is not a 1, version stays empty and the read still succeeds.
  if (r.seekGroup(9, "$ACADVER", "ENDSEC")) {
    r.readGroupOrEnd();
    if (r.code() == 1) version.assign(r.valueText());
  }
  return true;
}

bool CDxfClassesSection::read(DxfGroupReader& r) {
  // Keeps nothing; the scan in readSections passes over the rest of the section on its way to the
  // next SECTION.
  r.readGroupOrEnd();
  return true;
}

// ---------------------------------------------------------------- TABLES

bool CDxfTablesSection::read(DxfGroupReader& r) {
  r.readGroupOrEnd();
  const bool layerTable = readTable(r, "LAYER", "LAYER", [&] {
    DxfLayer layer;
    layer.colour = 7;  // the usual default when group 62 is left out
    bool hasName = false, hasFlags = false, hasLineType = false;
    forEachGroup(r, [&](int c) {
      switch (c) {
        case 2:
          // The first group 2 is the name; a later one in the same record does not replace it.
          if (!hasName) layer.name.assign(r.valueText());
          hasName = true;
          break;
        case 70: layer.flags = r.intValue(); hasFlags = true; break;
        case 62: layer.colour = r.intValue(); break;
        case 6: layer.lineType.assign(r.valueText()); hasLineType = true; break;
        default: break;
      }
    });
    need(hasName && hasFlags && hasLineType);
    layers.push_back(std::move(layer));
  });
  // findTable has stopped at ENDSEC, so no STYLE table can follow in this section.
  if (!layerTable) return true;
  // The search goes on from where the layers ended, so a STYLE table is found only after LAYER.
  // The result is ignored because a file may have none.
  readTable(r, "STYLE", "STYLE", [&] {
    DxfTextStyle style;
    // One flag for each group handled below, and all nine are required: a style without a big font
    // must still carry its group 4.
    std::array<bool, 9> has{};
    forEachGroup(r, [&](int c) {
      switch (c) {
        case 2:
          if (!has[0]) style.name.assign(r.valueText());
          has[0] = true;
          break;
        case 70: style.flags = r.intValue(); has[1] = true; break;
        case 40: style.fixedHeight = r.realValue(); has[2] = true; break;
        case 41: style.widthFactor = r.realValue(); has[3] = true; break;
        case 50: style.obliqueAngle = r.realValue(); has[4] = true; break;
        case 71: style.generationFlags = r.intValue(); has[5] = true; break;
        case 42: style.lastHeight = r.realValue(); has[6] = true; break;
        case 3: style.fontFile.assign(r.valueText()); has[7] = true; break;
        case 4: style.bigFontFile.assign(r.valueText()); has[8] = true; break;
        default: break;
      }
    });
    for (bool h : has) need(h);
    textStyles.push_back(std::move(style));
  });
  return true;
}

void CDxfTablesSection::write(DxfOutput& out, DxfGroupReader& tpl) {
  // Both lists to write must be set before this call, as the table writers dereference them. The
  // template must hold LAYER and then STYLE as the next symbol table, because writeStyleTable goes
  // by the AcDbSymbolTable marker and does not check the table's name.
  copyTemplateUntil(out, tpl, 2, "LAYER", "EOF");
  writeLayerTable(out, tpl);
  writeStyleTable(out, tpl);
  copyTemplateUntil(out, tpl, 0, "ENDSEC", "EOF");
}

void CDxfTablesSection::writeLayerTable(DxfOutput& out, DxfGroupReader& tpl) {
  copyTemplateUntil(out, tpl, 100, "AcDbSymbolTable", "EOF");
  const auto& list = *layersToWrite;
  out.groupInt(70, static_cast<int>(list.size()));
  for (const auto& layer : list) {
    out.groupText(0, "LAYER");
    // The counter runs on into the style table, which keeps handles distinct: from 0x30, two
    // layers get 30 and 31 and the first style gets 32.
    out.groupHandle(5, nextHandle++);
    out.groupText(330, "2");
    out.groupText(100, "AcDbSymbolTableRecord");
    out.groupText(100, "AcDbLayerTableRecord");
    out.groupText(2, layer.name);
    out.groupInt(70, layer.flags);
    out.groupInt(62, layer.colour);
    out.groupText(6, "Continuous");
    out.groupInt(370, -3);
    out.groupText(390, "F");
  }
  out.groupText(0, "ENDTAB");
  // Moves the template past its own count, records and ENDTAB without copying them, since the
  // lines above take their place.
  need(tpl.seekGroup(0, "ENDTAB", "ENDSEC"));
}

void CDxfTablesSection::writeStyleTable(DxfOutput& out, DxfGroupReader& tpl) {
  copyTemplateUntil(out, tpl, 100, "AcDbSymbolTable", "EOF");
  const auto& list = *stylesToWrite;
  out.groupInt(70, static_cast<int>(list.size()));
  for (const auto& style : list) {
    out.groupText(0, "STYLE");
    out.groupHandle(5, nextHandle++);
    out.groupText(330, "3");
    out.groupText(100, "AcDbSymbolTableRecord");
    out.groupText(100, "AcDbTextStyleTableRecord");
    out.groupText(2, style.name);
    out.groupInt(70, style.flags);
    out.groupReal(40, style.fixedHeight);
    out.groupReal(41, style.widthFactor);
    out.groupReal(50, style.obliqueAngle);
    out.groupInt(71, style.generationFlags);
    out.groupReal(42, style.lastHeight);
    out.groupText(3, style.fontFile);
    out.groupText(4, style.bigFontFile);
  }
  out.groupText(0, "ENDTAB");
  need(tpl.seekGroup(0, "ENDTAB", "ENDSEC"));
}

// ---------------------------------------------------------------- BLOCKS

bool CDxfBlocksSection::read(DxfGroupReader& r) {
  blocks.clear();
  r.readGroupOrEnd();
  bool reserved = false;
  for (;;) {
    if (r.is(0, "ENDSEC")) return true;
    // Normally the reader stands on the ENDBLK of the previous block here and seeks on; a BLOCK
    // that is already current is taken as it is.
    if (!r.is(0, "BLOCK") && !r.seekGroup(0, "BLOCK", "ENDSEC")) return true;
    if (!reserved) {
      blocks.reserve(1024);
      reserved = true;
    }
    auto block = std::make_unique<CBlockEntity>();
    bool hasName = false;
    forEachGroup(r, [&](int c) {
      switch (c) {
        case 2:
          if (!hasName) block->name.assign(r.valueText());
          hasName = true;
          break;
        case 10: block->baseX = r.realValue(); break;  // a missing base point is (0, 0)
        case 20: block->baseY = r.realValue(); break;
        default: break;
      }
    });
    need(hasName);
    for (;;) {
      r.skipToNextEntity();
      const auto v = r.valueText();
      // ENDSEC also closes a block that lacks its ENDBLK; the block is still kept, and the outer
      // loop then returns.
      if (v == "ENDBLK" || v == "ENDSEC") break;
      readEntityRecord(r, block->readers);
    }
    // A block without readers is not kept: an INSERT of it finds no block.
    if (!block->readers.empty()) blocks.push_back(std::move(block));
  }
}

// ---------------------------------------------------------------- ENTITIES

void readEntityRecord(DxfGroupReader& r, ReaderList& readers) {
  // A new reader for each record, because the list keeps the reader itself as the block's content.
  auto reader = createEntityReader(r.valueText());
  if (!reader) {
    // Steps off the record's own group 0; skipToNextEntity stays on a group 0 that is current, so
    // an unknown entity would otherwise be met again without end.
    r.readGroupOrEnd();
  } else if (reader->read(r)) {
    readers.push_back(std::move(reader));
  }
  r.skipToNextEntity();
}

bool CDxfEntitiesSection::read(DxfGroupReader& r) {
  if (!r.is(2, "ENTITIES")) {
    bool found = false;
    while (!found && r.readGroup()) found = r.is(2, "ENTITIES");
    need(found);
  }
  records.reserve(1024);
  std::vector<std::pair<std::string, std::unique_ptr<CDxfEntityRW>>> readers;  // by entity name
  auto readerFor = [&](std::string_view name) -> CDxfEntityRW* {
    for (auto& [n, reader] : readers)
      if (n == name) return reader.get();
    // A null reader is stored as well, so an unknown entity name is looked up with
    // createEntityReader just once.
    readers.emplace_back(std::string(name), createEntityReader(name));
    return readers.back().second.get();
  };
  r.readGroupOrEnd();
  for (;;) {
    r.skipToNextEntity();
    if (r.valueText() == "ENDSEC") return true;
    // This only sets the flag that readSections checks later; the loop itself returns on ENDSEC
    // alone.
    if (r.valueText() == "EOF") endOfFileMet = true;
    CDxfEntityRW* reader = readerFor(r.valueText());
    if (!reader) {
      r.readGroupOrEnd();
      r.skipToNextEntity();
      continue;
    }
    if (reader->read(r)) {
      CDxfEntityRecord record;
      if (reader->isInsert()) {
        // The reader is reused for the next INSERT, so the record gets a copy; for other types the
        // record takes ownership of the entity instead.
        record.insert = std::make_unique<CInsertEntityRW>(static_cast<const CInsertEntityRW&>(*reader));
      } else {
        record.layerName = reader->getLayerName();
        record.entity.reset(reader->takeEntity());
      }
      records.push_back(std::move(record));
    }
    // Also done after a rejected record, so that nothing of it carries over into the next one of
    // the same type.
    reader->reset();
  }
}

void CDxfEntitiesSection::write(DxfOutput& out, DxfGroupReader& tpl) {
  out.groupText(0, "SECTION");
  out.groupText(2, "ENTITIES");
  // Indexed by the entity's kind, so the order must match the kind numbers: 4 is LINE, 11 is
  // MTEXT. Index 0 has no writer, and entities with a kind outside 1 to 11 are skipped.
  static constexpr const char* kWriterNames[] = {nullptr, "POINT", "XLINE", "RAY", "LINE", "CIRCLE", "ARC",
                                                 "ELLIPSE", "SPLINE", "LWPOLYLINE", "TEXT", "MTEXT"};
  constexpr int kWriterCount = static_cast<int>(std::size(kWriterNames));
  std::array<std::unique_ptr<CDxfEntityRW>, kWriterCount> writers;
  for (int k = 1; k < kWriterCount; ++k) writers[static_cast<std::size_t>(k)] = createEntityReader(kWriterNames[k]);
  int handle = firstHandle;
  for (const CDxfEntity* entity : *entitiesToWrite) {
    if (!entity || entity->kind < 1 || entity->kind >= kWriterCount) continue;
    auto& writer = writers[static_cast<std::size_t>(entity->kind)];
    // The layer number itself serves as the name: layer 3 is written as "3".
    writer->setLayerName(std::to_string(entity->layer));
    // The handle advances only when something was written, so a refused entity leaves no gap.
    if (writer->write(out, entity, handle)) ++handle;
  }
  out.groupText(0, "ENDSEC");
  need(tpl.seekGroup(0, "ENDSEC", "EOF"));
}

// ---------------------------------------------------------------- scan

std::unique_ptr<CDxfSection> createSection(std::string_view name) {
  if (name == "HEADER") return std::make_unique<CDxfHeaderSection>();
  if (name == "CLASSES") return std::make_unique<CDxfClassesSection>();
  if (name == "TABLES") return std::make_unique<CDxfTablesSection>();
  if (name == "BLOCKS") return std::make_unique<CDxfBlocksSection>();
  if (name == "ENTITIES") return std::make_unique<CDxfEntitiesSection>();
  if (name == "OBJECTS") return std::make_unique<CDxfObjectsSection>();
  return nullptr;
}

bool readSections(DxfGroupReader& r, std::vector<std::unique_ptr<CDxfSection>>& sections) {
  sections.clear();
  r.readGroupOrEnd();
  // The scan ends at the ENTITIES section, at the file's EOF or at the end of the data.
  for (;;) {
    while (!r.is(0, "SECTION") && !r.atEnd() && !r.endOfFileMet()) r.readGroupOrEnd();
    if (r.atEnd() || r.endOfFileMet()) break;
    // On this and the next check the reader is left inside the section, and the loop above moves
    // it on to the following SECTION.
    if (!r.findSectionName()) continue;
    auto section = createSection(r.valueText());
    if (!section) continue;
    section->read(r);
    const auto* entities = dynamic_cast<const CDxfEntitiesSection*>(section.get());
    if (!entities) {
      sections.push_back(std::move(section));
      continue;
    }
    // Complete means that a group 0 EOF was met inside the section, or that the section had a real
    // ENDSEC and an EOF follows it. Sections after ENTITIES are not read.
    const bool complete = entities->endOfFileMet || (!r.madeUpEnd() && r.findEndOfFile());
    sections.push_back(std::move(section));
    if (!complete) raiseDxfError(DxfErrDamaged);
    return true;
  }
  // A copy cut short is refused wherever it stops, before its ENTITIES section too.
  if (!r.endOfFileMet()) raiseDxfError(DxfErrDamaged);
  return true;
}

}  // namespace DxfParse
