#pragma once
// The seven parameter tables of the program, the eleven per-layer copies of the layer table,
// the key maps and the captions of rows. Every row targets a field of the live parameter block
// (getSysParaBlock); the graph property table has no targets.
//
// The tables are built on first use, on the main thread, before any other thread starts; they
// never change afterwards. Row indices are part of the contract: dialogs show runs of rows
// between two keys and the graph property table's row index names a property.
//
// Parameter engine kinds: 0 the hardware table; 1 the work, graph and software tables;
// 2 the eleven per-layer tables (sections "LayerParam1" .. "LayerParam11"). The zoom and graph
// property tables are never stored.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "shared/ParaDef.h"

class IParamEngine;

// A run of rows: the first row and the row count.
struct ParaTableRef {
  const ParaDef* rows = nullptr;
  int count = 0;
};

using ParaKeyMap = std::map<std::wstring, int, std::less<>>;

const ParaDef* getWorkParaTable();
int getWorkParaCount();  // 28

int getLayerParaCount();  // 49, every per-layer table
// The eleven per-layer tables in layer order (table i belongs to layer i); built on first use.
const std::vector<const ParaDef*>& getLayerParaTables();
const ParaKeyMap& getLayerParaKeyMap();

const ParaDef* getHardParaTable();
int getHardParaCount();  // 208
const ParaKeyMap& getHardParaKeyMap();

const ParaDef* getSoftParaTable();
int getSoftParaCount();  // 18
const ParaKeyMap& getSoftParaKeyMap();

const ParaDef* getGraphParaTable();
int getGraphParaCount();  // 65
const ParaKeyMap& getGraphParaKeyMap();

const ParaDef* getGraphZoomParaTable();
int getGraphZoomParaCount();  // 7

const ParaDef* getGraphPropTable();
int getGraphPropCount();  // 48

// Build the key maps and the per-layer list. Each is built once (thread-safe), on the first of
// these calls or of the accessors above, so a lookup never meets an empty map; a later call
// changes nothing.
void buildHardParaKeyMap();
void buildLayerParaKeyMap();
void buildSoftParaKeyMap();
void buildGraphParaKeyMap();
void buildLayerParaTables();

// Row index of a key in its table; -1 when the table has no such key. Call them with a literal
// key (hardParaIndex(L"A0.AxisNO")): a test checks that every key looked up this way exists.
int findParaIndex(const ParaKeyMap& map, std::wstring_view key);
int hardParaIndex(std::wstring_view key);
int layerParaIndex(std::wstring_view key);
int softParaIndex(std::wstring_view key);
int graphParaIndex(std::wstring_view key);

// The tables a parameter engine kind stores, in the order the configuration applies them
// (kind 1: work, graph, software). Empty for any other kind.
std::vector<ParaTableRef> paraTablesOfKind(int kind);

// The save pattern of a kind: collect every table of the kind into the engine's store, then
// write the store to the main file and to the backup file. True only when every step
// succeeded (both files are attempted, but the hardware backup only after its main file was
// written). The hardware kind (0) is not saved, and the result is false, while its values are
// still the defaults (isHardParaDefault): nothing is written then.
bool saveParaKind(IParamEngine& engine, int kind, const std::wstring& mainFile,
                  const std::wstring& backupFile);

// A row's own unit text as captions show it: the tables keep "mm \°" (millimetres or degrees)
// as written, shown as "mm/°".
std::wstring shownUnitText(const std::wstring& unit);

// The unit suffix of a row's caption for the chosen display units (WorkSetting::speedUnit,
// WorkSetting::accUnit), and the whole caption: translated label followed by the suffix.
std::wstring paraUnitSuffix(const ParaDef& row, int speedUnit, int accUnit);
std::wstring paraCaption(const ParaDef& row, int speedUnit, int accUnit);
