#include "drawing_reader/DxfFileParse.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string_view>
#include <unordered_map>

#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "shared/DxfErrorTexts.h"

namespace DxfParse {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Far beyond any limit: sizes saturate here.
constexpr std::size_t kBeyond = std::size_t(1) << 60;

bool present(double v) { return std::fabs(v) > 1e-8; }

// Places one entity of block `block` by `insert`: base point to the origin, scale, rotate, move
// to the insertion point; an INSERT seen from below (extrusion -Z) mirrors the result in x.
// Adds `add` to `total`; beyond either limit the read fails (error 11) before anything of that
// size is allocated.
void charge(ExpansionSize& total, const ExpansionSize& add) {
  if (add.entities > total.maxEntities || total.entities > total.maxEntities - add.entities ||
      add.weight > total.maxWeight || total.weight > total.maxWeight - add.weight) {
    total.entities = std::min(total.entities + add.entities, kBeyond);  // what was asked for
    raiseDxfError(DxfErrTooLarge);
  }
  total.entities += add.entities;
  total.weight += add.weight;
}

ExpansionSize sizeOf(const CDxfEntity& e) { return {1, entityWeight(e), kBeyond, kBeyond}; }

void placeEntity(CDxfEntity& e, const CBlockEntity& block, const CInsertEntityRW& insert, ExpansionSize& budget) {
  if (present(block.baseX) || present(block.baseY)) {
    const double d[3] = {-block.baseX, -block.baseY, 0};
    e.translate(d);
  }
  if (present(insert.xScale - 1) || present(insert.yScale - 1)) e.scale(insert.xScale, insert.yScale, 1);
  if (present(insert.rotation)) e.rotate(insert.rotation * kPi / 180.0);
  if (present(insert.x) || present(insert.y)) {
    const double d[3] = {insert.x, insert.y, 0};
    e.translate(d);
  }
  if (insert.mirrored) e.scale(-1, 1, 1);
  if (!isEntityFinite(e)) raiseDxfError(DxfErrIllegalData);
  charge(budget, sizeOf(e));
}

const CInsertEntityRW* asInsert(const std::unique_ptr<CDxfEntityRW>& reader) {
  return reader->isInsert() ? static_cast<const CInsertEntityRW*>(reader.get()) : nullptr;
}

// Replaces every INSERT of block `from` inside block `into` by placed copies of `from`'s readers,
// appended at the end of `into` (the last INSERT's copies first).
void substituteInserts(const CBlockEntity& from, CBlockEntity& into, ExpansionSize& budget) {
  auto& target = into.readers;
  std::vector<std::size_t> positions;
  for (std::size_t k = 0; k < target.size(); ++k) {
    const auto* ins = asInsert(target[k]);
    if (ins && ins->blockName == from.name) positions.push_back(k);
  }
  ReaderList appended;
  for (auto k = positions.rbegin(); k != positions.rend(); ++k) {
    const auto& insert = static_cast<const CInsertEntityRW&>(*target[*k]);
    for (const auto& reader : from.readers) {
      std::unique_ptr<CDxfEntityRW> clone(reader->cloneReader());
      if (!clone) continue;
      placeEntity(*clone->getEntity(), from, insert, budget);
      appended.push_back(std::move(clone));
    }
  }
  std::size_t next = 0, w = 0;
  for (std::size_t k = 0; k < target.size(); ++k) {
    if (next < positions.size() && positions[next] == k) {
      ++next;
      continue;
    }
    if (w != k) target[w] = std::move(target[k]);
    ++w;
  }
  target.resize(w);
  for (auto& c : appended) target.push_back(std::move(c));
}

}  // namespace

namespace {

// count copies of a size, saturating at kBeyond.
std::size_t timesOrBeyond(std::size_t count, std::size_t size) {
  if (count != 0 && size > kBeyond / count) return kBeyond;
  return std::min(count * size, kBeyond);
}

ExpansionSize times(std::size_t count, const ExpansionSize& size) {
  return {timesOrBeyond(count, size.entities), timesOrBeyond(count, size.weight), kBeyond, kBeyond};
}

// The order in which blocks replace the INSERTs of them in other blocks: in rounds, every block
// without references left (or already done) replaces all INSERTs of it in the blocks after and
// before it. A round without progress means cycles or nesting beyond kMaxBlockDepth: it ends.
// `substitute(i, s, count)` is called for each block s that inserts block i `count` times.
// Only blocks marked in `reached` take part. Returns false when references are left unresolved.
template <class F>
bool runRounds(const std::vector<std::unique_ptr<CBlockEntity>>& blocks,
               const std::unordered_map<std::string_view, std::size_t>& firstByName, const std::vector<char>& reached,
               F&& substitute) {
  const std::size_t n = blocks.size();
  std::vector<std::vector<std::string_view>> refs(n);
  std::unordered_map<std::string_view, std::vector<std::size_t>> referencedBy;
  std::size_t refCount = 0;
  for (std::size_t s = 0; s < n; ++s) {
    if (!reached[s]) continue;
    for (const auto& r : blocks[s]->readers) {
      if (const auto* ins = asInsert(r)) {
        const std::string_view name = blocks[firstByName.at(ins->blockName)]->name;
        refs[s].push_back(name);
        auto& users = referencedBy[name];
        if (users.empty() || users.back() != s) users.push_back(s);
        ++refCount;
      }
    }
  }
  std::vector<char> done(n, 0);
  std::vector<int> depth(n, 0);
  while (refCount > 0) {
    bool progress = false;
    for (std::size_t i = 0; i < n; ++i) {
      if (!done[i] && !refs[i].empty()) continue;
      if (!done[i]) {
        done[i] = 1;
        progress = true;
      }
      const std::string_view name = blocks[i]->name;
      auto it = referencedBy.find(name);
      if (it == referencedBy.end()) continue;
      std::vector<std::size_t> waiting;
      for (std::size_t s : it->second) {
        if (s == i || depth[i] + 1 > kMaxBlockDepth) {
          waiting.push_back(s);
          continue;
        }
        const auto before = refs[s].size();
        refs[s].erase(std::remove(refs[s].begin(), refs[s].end(), name), refs[s].end());
        const std::size_t count = before - refs[s].size();
        refCount -= count;
        substitute(i, s, count);
        depth[s] = std::max(depth[s], depth[i] + 1);
        progress = true;
      }
      if (waiting.empty()) referencedBy.erase(it);
      else it->second = std::move(waiting);
    }
    if (!progress) break;
  }
  return refCount == 0;
}

}  // namespace

bool expandNestedBlocks(std::vector<std::unique_ptr<CBlockEntity>>& blocks, ExpansionSize& budget,
                        const std::vector<std::size_t>* uses, std::vector<ExpansionSize>* expandedSizes) {
  const std::size_t n = blocks.size();
  std::unordered_map<std::string_view, std::size_t> firstByName;
  for (std::size_t i = 0; i < n; ++i) firstByName.emplace(blocks[i]->name, i);

  // INSERTs of undefined blocks inside blocks are dropped without an error.
  for (auto& block : blocks) {
    auto& readers = block->readers;
    readers.erase(std::remove_if(readers.begin(), readers.end(),
                                 [&](const std::unique_ptr<CDxfEntityRW>& r) {
                                   const auto* ins = asInsert(r);
                                   return ins && !firstByName.count(ins->blockName);
                                 }),
                  readers.end());
  }

  // The blocks the drawing reaches: those it inserts, and what they insert in turn.
  std::vector<char> reached(n, uses ? 0 : 1);
  if (uses) {
    std::vector<std::size_t> todo;
    for (std::size_t i = 0; i < n && i < uses->size(); ++i)
      if ((*uses)[i] > 0 && !reached[i]) {
        reached[i] = 1;
        todo.push_back(i);
      }
    while (!todo.empty()) {
      const std::size_t s = todo.back();
      todo.pop_back();
      for (const auto& r : blocks[s]->readers) {
        if (const auto* ins = asInsert(r)) {
          const std::size_t i = firstByName.at(ins->blockName);
          if (!reached[i]) {
            reached[i] = 1;
            todo.push_back(i);
          }
        }
      }
    }
  }

  // First the sizes only: what every block holds once expanded, what the expansion adds and
  // what the drawing's own INSERTs of the blocks will copy; all of it within the limit before
  // anything is copied.
  std::vector<ExpansionSize> size(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (!reached[i]) continue;
    for (const auto& r : blocks[i]->readers) {
      if (const CDxfEntity* e = r->getEntity()) {
        size[i].entities += 1;
        size[i].weight += entityWeight(*e);
      }
    }
  }
  ExpansionSize planned = budget;
  try {
    runRounds(blocks, firstByName, reached, [&](std::size_t i, std::size_t s, std::size_t count) {
      const ExpansionSize add = times(count, size[i]);
      charge(planned, add);
      size[s].entities = std::min(size[s].entities + add.entities, kBeyond);
      size[s].weight = std::min(size[s].weight + add.weight, kBeyond);
    });
    if (uses)
      for (std::size_t i = 0; i < n && i < uses->size(); ++i) charge(planned, times((*uses)[i], size[i]));
  } catch (const CDxfFileParseException&) {
    budget.asked = planned.entities;  // what the file asks for, for the refusal's text
    throw;
  }
  if (expandedSizes) *expandedSizes = size;

  // Then the copies, in the same order.
  return runRounds(blocks, firstByName, reached, [&](std::size_t i, std::size_t s, std::size_t) {
    substituteInserts(*blocks[i], *blocks[s], budget);
  });
}

void writeDxf(DxfOutput& out, DxfGroupReader& tpl, const std::vector<CDxfEntity*>& entities,
              const std::vector<DxfLayer>& layers, const std::vector<DxfTextStyle>& textStyles) {
  CDxfHeaderSection header;
  header.write(out, tpl);
  CDxfClassesSection classes;
  classes.write(out, tpl);
  CDxfTablesSection tables;
  tables.layersToWrite = &layers;
  tables.stylesToWrite = &textStyles;
  tables.write(out, tpl);
  CDxfBlocksSection blocks;
  blocks.write(out, tpl);
  CDxfEntitiesSection entitiesSection;
  entitiesSection.entitiesToWrite = &entities;
  // Entity handles start at 300 (hex), after the table records when those reach that far.
  entitiesSection.firstHandle = std::max(0x300, tables.nextHandle);
  entitiesSection.write(out, tpl);
  CDxfObjectsSection objects;
  objects.write(out, tpl);
  out.groupText(0, "EOF");
}

CDxfFileParse::~CDxfFileParse() {
  for (CDxfEntity* e : entities_) delete e;
}

std::wstring CDxfFileParse::getErrorText() const { return getDxfErrorText(errorCode_); }

std::filesystem::path CDxfFileParse::templatePath() { return platform::exeDirPath() / "File" / "dxfTemplate.dxf"; }

bool CDxfFileParse::parse(const wchar_t* path) {
  try {
    if (!path || !*path) raiseDxfError(DxfErrOpen);
    DxfGroupReader reader;
    reader.load(std::filesystem::path(platform::toUtf8(path)), DxfGroupReader::Keep::Window);
    parseFrom(reader);
  } catch (const CDxfFileParseException& e) {
    errorCode_ = e.code;
  } catch (const std::bad_alloc&) {
    errorCode_ = DxfErrNoMemory;
  } catch (...) {
    errorCode_ = DxfErrUnknown;
  }
  return true;
}

void CDxfFileParse::parseText(std::string_view text) {
  try {
    DxfGroupReader reader;
    reader.setData(text);
    parseFrom(reader);
  } catch (const CDxfFileParseException& e) {
    errorCode_ = e.code;
  } catch (const std::bad_alloc&) {
    errorCode_ = DxfErrNoMemory;
  } catch (...) {
    errorCode_ = DxfErrUnknown;
  }
}

namespace {

// The caller's stop check, with the scan's position noted before each ask.
struct StopProbe {
  bool (*stop)(void*);
  void* context;
  const DxfGroupReader* reader;
  std::atomic<std::uint64_t>* bytesRead;
};

bool probeStop(void* c) {
  const auto* probe = static_cast<const StopProbe*>(c);
  probe->bytesRead->store(probe->reader->position(), std::memory_order_relaxed);
  return probe->stop(probe->context);
}

}  // namespace

void CDxfFileParse::parseFrom(DxfGroupReader& reader) {
  bytesRead_.store(0, std::memory_order_relaxed);
  StopProbe probe{stop_, stopContext_, &reader, &bytesRead_};
  if (stop_) reader.setStopCheck(probeStop, &probe);
  else reader.setStopCheck(nullptr, nullptr);
  if (stop_ && stop_(stopContext_)) raiseDxfError(DxfErrCancelled);
  std::vector<std::unique_ptr<CDxfSection>> sections;
  try {
    readSections(reader, sections);
  } catch (...) {
    reader.setStopCheck(nullptr, nullptr);
    throw;
  }
  reader.setStopCheck(nullptr, nullptr);
  bytesRead_.store(reader.position(), std::memory_order_relaxed);
  resolve(sections);
}

void CDxfFileParse::resolve(std::vector<std::unique_ptr<CDxfSection>>& sections) {
  CDxfTablesSection* tables = nullptr;
  CDxfBlocksSection* blocksSection = nullptr;
  CDxfEntitiesSection* entitiesSection = nullptr;
  for (auto& s : sections) {  // a later section of the same name wins
    if (auto* t = dynamic_cast<CDxfTablesSection*>(s.get())) tables = t;
    else if (auto* b = dynamic_cast<CDxfBlocksSection*>(s.get())) blocksSection = b;
    else if (auto* e = dynamic_cast<CDxfEntitiesSection*>(s.get())) entitiesSection = e;
  }
  if (tables) {
    layers_ = tables->layers;
    textStyles_ = tables->textStyles;
  }

  // What the file states: its entity records and the entities of its blocks (the vertices of
  // those they hold too). The expansion may copy the floor and as much again as the file states.
  weight_ = DxfImportWeight();
  std::size_t statedWeight = 0;
  double statedPoints = 0;
  if (entitiesSection)
    for (const auto& record : entitiesSection->records) {
      ++weight_.statedEntities;
      if (record.entity) statedWeight += entityWeight(*record.entity);
    }
  if (blocksSection)
    for (const auto& block : blocksSection->blocks)
      for (const auto& reader : block->readers) {
        ++weight_.statedEntities;
        if (const CDxfEntity* e = reader->getEntity()) {
          statedWeight += entityWeight(*e);
          statedPoints += statedCurvePoints(outlineEstimate(*e));
        }
      }
  ExpansionSize budget;
  budget.maxEntities = kMaxExpandedEntities + weight_.statedEntities;
  budget.maxWeight = kMaxExpandedWeight + statedWeight;
  auto refuse = [&](std::size_t entities) {
    if (weight_.allowed.entities == 0)
      weight_.allowed = ImportAllowance::of(weight_.statedEntities, static_cast<std::size_t>(statedPoints),
                                            importMemoryShare());
    weight_.entities = entities;
    raiseDxfError(DxfErrTooLarge);
  };
  static const std::vector<std::unique_ptr<CBlockEntity>> kNoBlocks;
  const auto& blocks = blocksSection ? blocksSection->blocks : kNoBlocks;
  std::unordered_map<std::string_view, std::size_t> blockByName;
  for (std::size_t i = 0; i < blocks.size(); ++i) blockByName.emplace(blocks[i]->name, i);
  // How often the drawing itself inserts each block: only those blocks are expanded.
  std::vector<std::size_t> uses(blocks.size(), 0);
  if (entitiesSection) {
    for (const auto& record : entitiesSection->records) {
      if (const auto* insert = record.insert.get()) {
        auto it = blockByName.find(insert->blockName);
        if (it != blockByName.end()) ++uses[it->second];
      }
    }
  }
  try {
    if (blocksSection && !expandNestedBlocks(blocksSection->blocks, budget, &uses)) errorCode_ = DxfErrInvalidBlock;
  } catch (const CDxfFileParseException& e) {
    if (e.code == DxfErrTooLarge) refuse(weight_.statedEntities + budget.asked);
    throw;
  }

  // Layer indices: the first layer record of that name, 0 when there is none.
  std::unordered_map<std::string_view, int> layerIndex;
  for (std::size_t i = 0; i < layers_.size(); ++i) layerIndex.emplace(layers_[i].name, static_cast<int>(i));
  auto assignLayer = [&](const std::unique_ptr<CDxfEntityRW>& reader) {
    if (CDxfEntity* e = reader->getEntity()) {
      auto it = layerIndex.find(reader->getLayerName());
      e->layer = it == layerIndex.end() ? 0 : it->second;
    }
  };
  for (const auto& block : blocks)
    for (const auto& reader : block->readers) assignLayer(reader);
  if (entitiesSection) {
    for (auto& record : entitiesSection->records) {
      if (!record.entity) continue;
      auto it = layerIndex.find(record.layerName);
      record.entity->layer = it == layerIndex.end() ? 0 : it->second;
    }
  }

  if (!entitiesSection) return;
  // The copies below were sized with the blocks' expansion: within the limit. Each entity is
  // weighed as it is placed: a drawing whose outlines would sample beyond the allowance is
  // refused before anything is sampled.
  double points = 0;
  std::size_t primitives = 0;
  auto weigh = [&](const CDxfEntity& e, bool stated) {
    const double estimate = outlineEstimate(e);
    points += estimate;
    if (stated) statedPoints += statedCurvePoints(estimate);
    ++primitives;
  };
  std::vector<std::unique_ptr<CDxfEntity>> out;
  out.reserve(entitiesSection->records.size());
  std::size_t sinceStopCheck = 0;
  for (auto& record : entitiesSection->records) {
    if (stop_ && ++sinceStopCheck == DxfGroupReader::kLinesPerStopCheck) {
      sinceStopCheck = 0;
      if (stop_(stopContext_)) raiseDxfError(DxfErrCancelled);
    }
    if (const auto* insert = record.insert.get()) {
      auto it = blockByName.find(insert->blockName);
      if (it == blockByName.end()) {
        errorCode_ = DxfErrInvalidBlock;
        continue;
      }
      const CBlockEntity& block = *blocks[it->second];
      for (const auto& blockReader : block.readers) {
        std::unique_ptr<CDxfEntity> copy(blockReader->newEntityCopy());
        if (!copy) continue;
        placeEntity(*copy, block, *insert, budget);
        weigh(*copy, false);
        out.push_back(std::move(copy));
      }
    } else if (record.entity) {
      weigh(*record.entity, true);
      out.push_back(std::move(record.entity));
    }
  }
  weight_.statedPoints = static_cast<std::size_t>(statedPoints);
  weight_.allowed = ImportAllowance::of(weight_.statedEntities, weight_.statedPoints, importMemoryShare());
  weight_.entities = primitives;
  weight_.outlinePoints = points < 1e18 ? static_cast<std::size_t>(points) : std::size_t(1e18);
  if (primitives > weight_.allowed.entities || weight_.outlinePoints > weight_.allowed.points) refuse(primitives);
  entities_.reserve(entities_.size() + out.size());
  for (auto& e : out) entities_.push_back(e.release());
}

bool CDxfFileParse::save(const wchar_t* path, const std::vector<CDxfEntity*>& entities,
                         const std::vector<DxfLayer>& layers, const std::vector<DxfTextStyle>& textStyles) {
  try {
    DxfGroupReader tpl;
    tpl.load(templatePath());
    if (!path || !*path) raiseDxfError(DxfErrWriteFailed);
    DxfOutput out;
    out.buffer().reserve(tpl.size() + std::min<std::size_t>(entities.size(), 1u << 20) * 160);
    writeDxf(out, tpl, entities, layers, textStyles);
    if (!platform::writeFileAtomic(std::filesystem::path(platform::toUtf8(path)), out.buffer()))
      raiseDxfError(DxfErrWriteFailed);
  } catch (const CDxfFileParseException& e) {
    errorCode_ = e.code;
  } catch (const std::bad_alloc&) {
    errorCode_ = DxfErrNoMemory;
  } catch (...) {
    errorCode_ = DxfErrUnknown;
  }
  return true;
}

}  // namespace DxfParse
