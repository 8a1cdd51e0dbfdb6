/*
 * Builds the parameter tables once, hands out pointers into them, and serves key lookup, saving
 * and captions from them. The rows hold addresses inside the live parameter block, so the block is
 * created before the first row and must outlive any use of a row's target. The per-layer tables
 * and the key maps derive from these base tables and are function-local statics, so asking for one
 * builds whatever it rests on. Saving goes from the kind to its tables, then into the engine's
 * store, then to the two files.
 */
#include "app/core/ParaTables.h"

#include <memory>
#include <new>

#include "app/core/AppServices.h"
#include "app/core/ParaTableRows.h"
#include "app/core/SysParaHost.h"
#include "shared/IParamEngine.h"

namespace {

// The seven tables, built in their fixed order once the live block exists.
struct Tables {
  std::vector<ParaDef> work, layer, hard, soft, graph, zoom, prop;

  Tables() {
    SysParaBlock* block = createSysParaBlock();
    // If the constructor throws, the static in tables() counts as not built, and the next call
    // tries again.
    if (!block) throw std::bad_alloc();
    work = paratables::buildWorkParaRows(*block);
    layer = paratables::buildLayerParaRows(*block);
    hard = paratables::buildHardParaRows(*block);
    soft = paratables::buildSoftParaRows(*block);
    graph = paratables::buildGraphParaRows(*block);
    zoom = paratables::buildGraphZoomParaRows(*block);
    prop = paratables::buildGraphPropRows();
  }
};

Tables& tables() {
  static Tables t;
  return t;
}

// Walks the rows in index order; a key met again keeps its first index.
ParaKeyMap makeKeyMap(const std::vector<ParaDef>& rows) {
  ParaKeyMap map;
  // For the keys a, b, a the map holds a at 0 and b at 1; the row at index 2 stays in the table
  // but no lookup by key returns it.
  for (size_t i = 0; i < rows.size(); ++i) map.emplace(rows[i].key, static_cast<int>(i));
  return map;
}

// The eleven per-layer tables: copies of the layer table, each with its own section and the
// targets moved to its layer's record.
struct LayerTables {
  // Owns the row arrays that list points into. Growing this vector moves the owners and not the
  // arrays, so the pointers in list stay valid.
  std::vector<std::unique_ptr<ParaDef[]>> storage;
  std::vector<const ParaDef*> list;

  LayerTables() {
    const std::vector<ParaDef>& tmpl = tables().layer;
    for (int layer = 0; layer < kLayerCount; ++layer) {
      auto table = std::make_unique<ParaDef[]>(tmpl.size());
      const std::wstring section = L"LayerParam" + std::to_wstring(layer + 1);
      for (size_t i = 0; i < tmpl.size(); ++i) {
        ParaDef row = tmpl[i];
        row.section = section;
        // Shifts the address by whole records: a field 16 bytes into layer 0 becomes the one 16
        // bytes into layer 2 after adding 2 * sizeof(LayerSetting). This needs the layer records
        // to lie side by side in one array, and each template row to target a field of layer 0.
        row.target = static_cast<char*>(tmpl[i].target) + layer * sizeof(LayerSetting);
        table[i] = std::move(row);
      }
      // Taken before the move below, after which table is null.
      list.push_back(table.get());
      storage.push_back(std::move(table));
    }
  }
};

int count(const std::vector<ParaDef>& rows) { return static_cast<int>(rows.size()); }

}  // namespace

const ParaDef* getWorkParaTable() { return tables().work.data(); }
int getWorkParaCount() { return count(tables().work); }

int getLayerParaCount() { return count(tables().layer); }

const std::vector<const ParaDef*>& getLayerParaTables() {
  static const LayerTables layerTables;
  return layerTables.list;
}

const ParaKeyMap& getLayerParaKeyMap() {
  static const ParaKeyMap map = makeKeyMap(tables().layer);
  return map;
}

const ParaDef* getHardParaTable() { return tables().hard.data(); }
int getHardParaCount() { return count(tables().hard); }
const ParaKeyMap& getHardParaKeyMap() {
  static const ParaKeyMap map = makeKeyMap(tables().hard);
  return map;
}

const ParaDef* getSoftParaTable() { return tables().soft.data(); }
int getSoftParaCount() { return count(tables().soft); }
const ParaKeyMap& getSoftParaKeyMap() {
  static const ParaKeyMap map = makeKeyMap(tables().soft);
  return map;
}

const ParaDef* getGraphParaTable() { return tables().graph.data(); }
int getGraphParaCount() { return count(tables().graph); }
const ParaKeyMap& getGraphParaKeyMap() {
  static const ParaKeyMap map = makeKeyMap(tables().graph);
  return map;
}

const ParaDef* getGraphZoomParaTable() { return tables().zoom.data(); }
int getGraphZoomParaCount() { return count(tables().zoom); }

const ParaDef* getGraphPropTable() { return tables().prop.data(); }
int getGraphPropCount() { return count(tables().prop); }

// Calling the accessor is enough to build the map, so the returned reference is dropped.
void buildHardParaKeyMap() { getHardParaKeyMap(); }
void buildLayerParaKeyMap() { getLayerParaKeyMap(); }
void buildSoftParaKeyMap() { getSoftParaKeyMap(); }
void buildGraphParaKeyMap() { getGraphParaKeyMap(); }
void buildLayerParaTables() { getLayerParaTables(); }

int findParaIndex(const ParaKeyMap& map, std::wstring_view key) {
  // The map's std::less<> comparator lets find take the view directly, without building a
  // std::wstring.
  const auto it = map.find(key);
  return it == map.end() ? -1 : it->second;
}

// Check for -1 before using the result as a row index.
int hardParaIndex(std::wstring_view key) { return findParaIndex(getHardParaKeyMap(), key); }
int layerParaIndex(std::wstring_view key) { return findParaIndex(getLayerParaKeyMap(), key); }
int softParaIndex(std::wstring_view key) { return findParaIndex(getSoftParaKeyMap(), key); }
int graphParaIndex(std::wstring_view key) { return findParaIndex(getGraphParaKeyMap(), key); }

std::vector<ParaTableRef> paraTablesOfKind(int kind) {
  switch (kind) {
    case 0:
      return {{getHardParaTable(), getHardParaCount()}};
    case 1:
      return {{getWorkParaTable(), getWorkParaCount()},
              {getGraphParaTable(), getGraphParaCount()},
              {getSoftParaTable(), getSoftParaCount()}};
    case 2: {
      std::vector<ParaTableRef> out;
      // One count fits all these tables, since they are copies of the same template.
      for (const ParaDef* table : getLayerParaTables()) out.push_back({table, getLayerParaCount()});
      return out;
    }
    default:
      return {};
  }
}

bool saveParaKind(IParamEngine& engine, int kind, const std::wstring& mainFile,
                  const std::wstring& backupFile) {
  const std::vector<ParaTableRef> refs = paraTablesOfKind(kind);
  // An unknown kind has no tables and ends here, with no file written.
  if (refs.empty()) return false;
  // Hardware values still at the rows' defaults (a failed read at start) never replace the
  // user's hardware files.
  if (kind == 0 && isHardParaDefault()) return false;
  // All tables are collected before the first write, so a failure here leaves both files as they
  // were.
  for (const ParaTableRef& ref : refs) {
    if (!engine.collectFromTable(kind, ref.rows, ref.count)) return false;
  }
  const bool mainOk = engine.saveFile(kind, mainFile);
  // A hardware backup is only ever a copy of a main file that was written.
  const bool backupOk = (kind != 0 || mainOk) && engine.saveFile(kind, backupFile);
  // For kinds 1 and 2 the backup is attempted even when the main file failed. The result is then
  // false although the backup may hold the new values.
  return mainOk && backupOk;
}

std::wstring shownUnitText(const std::wstring& unit) {
  // A backslash between two units, with the blanks around it, reads as a slash.
  std::wstring out;
  // For "mm \°" the blank before the backslash is removed from out, a slash is added and the
  // degree sign follows, giving "mm/°". A backslash at the very start finds out empty and simply
  // becomes a slash.
  for (size_t i = 0; i < unit.size(); ++i) {
    if (unit[i] != L'\\') {
      out += unit[i];
      continue;
    }
    while (!out.empty() && out.back() == L' ') out.pop_back();
    out += L'/';
    while (i + 1 < unit.size() && unit[i + 1] == L' ') ++i;
  }
  return out;
}

// The fixed suffixes bring their own leading blank and brackets. The Unit_ texts are returned just
// as translated, so the language texts must supply both themselves.
std::wstring paraUnitSuffix(const ParaDef& row, int speedUnit, int accUnit) {
  switch (row.unitKind) {
    case kUnitOwn:
      return row.unitText.empty() ? std::wstring() : L" (" + shownUnitText(row.unitText) + L")";
    case kUnitMm:
      return L" (mm)";
    case kUnitDegree:
      return L" (\u00b0)";
    case kUnitHz:
      return L" (Hz)";
    case kUnitPercent:
      return L" (%)";
    case kUnitPulsePerCycle:
      return tr(L"Unit_PulsePreCycle");
    case kUnitMs:
      return L" (ms)";
    case kUnitS:
      return L" (s)";
    case kUnitMin:
      return tr(L"Unit_Min");
    case kUnitMmPerS:
      return L" (mm/s)";
    case kUnitSpeed:
      // Any value other than 1 selects entry 0, so an out-of-range setting such as 7 or -1 cannot
      // index outside the unit names.
      return L" (" + tr(SpeedUnits[speedUnit == 1 ? 1 : 0]) + L")";
    case kUnitMmPerS2:
      return L" (mm/s\u00b2)";
    case kUnitAcc:
      return L" (" + tr(AccUnits[accUnit == 1 ? 1 : 0]) + L")";
    case kUnitBar:
      return L" (Bar)";
    case kUnitVolt:
      return L" (V)";
  }
  // Reached when unitKind matches none of the cases; the caption then shows the label alone.
  return {};
}

std::wstring paraCaption(const ParaDef& row, int speedUnit, int accUnit) {
  // Joined without a separator, because the blank belongs to the suffix and a row without a unit
  // gets no trailing blank.
  return tr(row.labelKey) + paraUnitSuffix(row, speedUnit, accUnit);
}
