// The parameter tables as a whole: counts, keys, targets, per-layer copies, key maps, the axis
// row pattern and captions. The rows one by one are printed by k7m-paratables for review.
#include "app/core/ParaTables.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "app/core/SysParaHost.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

// Borrows a table's rows with their count. The name serves failure messages only, and all eleven
// layer copies carry the same one, so a message does not tell which layer failed.
struct Table {
  const char* name;
  const ParaDef* rows;
  int count;
};

// Every table with targets; the layer table as its eleven per-layer copies.
std::vector<Table> targetTables() {
  // The order of this list matters: RowShapes compares collected keys and descriptions as ordered
  // vectors, so moving a table here can change the expected sequences.
  std::vector<Table> out = {{"WorkParaTable", getWorkParaTable(), getWorkParaCount()},
                            {"HardParaTable", getHardParaTable(), getHardParaCount()},
                            {"SoftParaTable", getSoftParaTable(), getSoftParaCount()},
                            {"GraphParaTable", getGraphParaTable(), getGraphParaCount()},
                            {"GraphZoomParaTable", getGraphZoomParaTable(), getGraphZoomParaCount()}};
  // The layer tables all have the same number of rows, so one count serves each pointer.
  for (const ParaDef* t : getLayerParaTables()) out.push_back({"LayerParaTable", t, getLayerParaCount()});
  return out;
}

// Adds the graph property table, whose rows have null targets. Tests that look at targets as
// addresses must go through targetTables() instead, and those that read only the row's own data
// can use this list.
std::vector<Table> allTables() {
  std::vector<Table> out = targetTables();
  out.push_back({"GraphPropTable", getGraphPropTable(), getGraphPropCount()});
  return out;
}

// Gives the bytes a row's field takes in the block, chosen by the row's type. The result 0 marks a
// type without a known field, which EveryTargetLiesInTheBlockAndEditsItsOwnField rejects before it
// relies on the width.
size_t widthOf(ParaType type) {
  if (isIntParaType(type)) return sizeof(int);
  switch (type) {
    case kParaDouble:
    case kParaPulse:
      return sizeof(double);
    case kParaBool:
      return sizeof(bool);
    case kParaText:
      return sizeof(std::wstring);
    default:
      return 0;
  }
}

// Byte pointers make differences between addresses count bytes, whatever the type of the field
// behind them.
const char* addr(const void* p) { return static_cast<const char*>(p); }

// Checks that the whole field, not just its first byte, lies inside the record. The end may touch
// the record's end: in a 16-byte record a double at offset 8 ends at 16 and passes, while one at
// offset 12 would end at 20 and fail.
template <class Record>
bool within(const ParaDef& row, const Record& record) {
  return addr(row.target) >= addr(&record) &&
         addr(row.target) + widthOf(row.type) <= addr(&record) + sizeof(Record);
}

// Looks a row up by key in the hardware table. An unknown key records a failure and falls back to
// row 0, so the caller still gets a valid reference and the test runs on; further failures after
// that one may just be about the wrong row.
const ParaDef& hardRow(const wchar_t* key) {
  const int i = hardParaIndex(key);
  EXPECT_GE(i, 0) << key;
  return getHardParaTable()[i < 0 ? 0 : i];
}

// Restores the live block after a test that writes through rows.
class LiveBlock : public ::testing::Test {
 protected:
  // Takes a full copy of the block, because every test reaches the same block through
  // getSysParaBlock() and several expect particular values from it.
  void SetUp() override { saved_ = *getSysParaBlock(); }
  // GoogleTest runs this even after a failed ASSERT has left the test body early, so a failing
  // test does not pass its edits on to the next one.
  void TearDown() override { *getSysParaBlock() = saved_; }
  SysParaBlock& block() { return *getSysParaBlock(); }
  SysParaBlock saved_;
};

// Other tests here address rows by number, so a changed count usually means that their indices and
// section ranges have to move too.
TEST(ParaTables, RowCounts) {
  EXPECT_EQ(getWorkParaCount(), 28);
  EXPECT_EQ(getLayerParaCount(), 49);
  EXPECT_EQ(getHardParaCount(), 208);
  EXPECT_EQ(getSoftParaCount(), 18);
  EXPECT_EQ(getGraphParaCount(), 65);
  EXPECT_EQ(getGraphZoomParaCount(), 7);
  EXPECT_EQ(getGraphPropCount(), 48);
  EXPECT_EQ(getLayerParaTables().size(), 11u);
}

TEST(ParaTables, KeysAreUniqueAndTheKeyMapsFindEveryRow) {
  for (const Table& t : allTables()) {
    // The set is made anew for each table: a key must be unique within its table, but may return
    // in another, as it does in the eleven layer copies.
    std::set<std::wstring> keys;
    for (int i = 0; i < t.count; ++i) {
      EXPECT_TRUE(keys.insert(t.rows[i].key).second) << t.name << " " << t.rows[i].key;
      EXPECT_FALSE(t.rows[i].labelKey.empty()) << t.name << " " << i;
    }
  }
  // One layer key map serves all the layer tables, since their rows have the same keys in the same
  // order. Any copy can therefore stand for the rest; here it is the one for layer index 4.
  const std::pair<const ParaKeyMap*, Table> keyed[] = {
      {&getHardParaKeyMap(), {"HardParaTable", getHardParaTable(), getHardParaCount()}},
      {&getSoftParaKeyMap(), {"SoftParaTable", getSoftParaTable(), getSoftParaCount()}},
      {&getGraphParaKeyMap(), {"GraphParaTable", getGraphParaTable(), getGraphParaCount()}},
      {&getLayerParaKeyMap(), {"LayerParaTable", getLayerParaTables()[4], getLayerParaCount()}}};
  for (const auto& [map, t] : keyed) {
    // Equal sizes together with the lookup of every row show that the map holds nothing beyond the
    // table's own keys.
    EXPECT_EQ(static_cast<int>(map->size()), t.count) << t.name;
    for (int i = 0; i < t.count; ++i) EXPECT_EQ(findParaIndex(*map, t.rows[i].key), i) << t.rows[i].key;
    EXPECT_EQ(findParaIndex(*map, L"NoSuch.Key"), -1);
    EXPECT_EQ(findParaIndex(*map, L""), -1);
  }
  // Building again changes nothing.
  buildHardParaKeyMap();
  // A second build that appended its copies would leave 22 tables instead of 11.
  buildLayerParaTables();
  EXPECT_EQ(getHardParaKeyMap().size(), 208u);
  EXPECT_EQ(getLayerParaTables().size(), 11u);
}

// Pins the positions of single rows. The round trip in the test above still passes when rows are
// reordered, because the map follows the table; these fixed numbers do not.
TEST(ParaTables, GraphKeyMapSpotChecks) {
  const std::pair<const wchar_t*, int> cases[] = {
      {L"GRP.IsShowEnvelopBox", 0}, {L"GRP.LoopGapLength", 15}, {L"GRP.OverCutLength", 16},
      {L"GRP.OffsetType", 20},      {L"GRP.RotateAngle_deg", 29}, {L"GRP.ContourOffsetType", 30},
      {L"GRP.OffsetDist", 31},      {L"GRP.CtPosPointNum", 43},   {L"GBPP.VisionCalibVctX", 60},
      {L"GBPP.HeightCalibK", 64}};
  for (const auto& [key, index] : cases) EXPECT_EQ(graphParaIndex(key), index) << key;
  EXPECT_EQ(softParaIndex(L"SP.EnableRuler"), 11);
  EXPECT_EQ(softParaIndex(L"SP.ShowManufacturerName"), 12);
  EXPECT_EQ(softParaIndex(L"SP.SysParaVer"), 17);
  EXPECT_EQ(layerParaIndex(L"LP.NoManu"), 0);
  EXPECT_EQ(hardParaIndex(L"AHP.SensorZPos"), 206);
  EXPECT_EQ(graphParaIndex(L"GRP.NoSuchKey"), -1);
}

TEST(ParaTables, EveryTargetLiesInTheBlockAndEditsItsOwnField) {
  const SysParaBlock& b = *getSysParaBlock();
  // Being sorted by address, the map lets the overlap check below compare each field with its
  // direct neighbour only.
  std::map<const char*, const ParaDef*> starts;  // first byte of a field -> its row
  for (const Table& t : targetTables()) {
    for (int i = 0; i < t.count; ++i) {
      const ParaDef& r = t.rows[i];
      // These two must be ASSERTs: a null target or a zero width would make the address arithmetic
      // that follows meaningless.
      ASSERT_NE(r.target, nullptr) << t.name << " " << r.key;
      ASSERT_GT(widthOf(r.type), 0u) << r.key;
      EXPECT_TRUE(within(r, b)) << r.key;
      // When the address is already present, emplace keeps the earlier row and returns it, so both
      // rows of a shared field are at hand for the comparison.
      const auto [it, fresh] = starts.emplace(addr(r.target), &r);
      if (!fresh) {
        // Only the gap-seal and over-weld lengths share their field.
        const std::set<std::wstring> pair = {it->second->key, r.key};
        // Comparing sets makes the check independent of which of the two rows comes first in the
        // table.
        EXPECT_EQ(pair, (std::set<std::wstring>{L"GRP.LoopGapLength", L"GRP.OverCutLength"}));
      }
    }
  }
  // Fields do not overlap one another.
  const char* end = nullptr;
  // Walks the fields in address order, keeping the end of the previous one. After a 4-byte field
  // at offset 0 the next may start at 4 or later, since gaps are allowed, but a start at 2 would
  // fail.
  for (const auto& [start, row] : starts) {
    EXPECT_TRUE(end == nullptr || start >= end) << row->key;
    end = start + widthOf(row->type);
  }
  for (int i = 0; i < getGraphPropCount(); ++i) EXPECT_EQ(getGraphPropTable()[i].target, nullptr);
}

// Ties each key prefix to the record its rows must edit, whichever table the row is in. This
// catches a row that points to a valid field of the wrong record, which the test above would let
// through.
TEST(ParaTables, KeyGroupsTargetTheirRecords) {
  const SysParaBlock& b = *getSysParaBlock();
  for (const Table& t : targetTables()) {
    for (int i = 0; i < t.count; ++i) {
      const ParaDef& r = t.rows[i];
      const std::wstring& k = r.key;
      if (k.rfind(L"SP.", 0) == 0) {
        EXPECT_TRUE(within(r, b.soft)) << k;
      }
      if (k.rfind(L"IGP.", 0) == 0) {
        EXPECT_TRUE(within(r, b.graph.importGraph)) << k;
      }
      if (k.rfind(L"WPC.", 0) == 0) {
        EXPECT_TRUE(within(r, b.workpieceCounter)) << k;
      }
      // The camera trigger port carries the VP prefix but is exempt from having to lie in the
      // vision record.
      if (k.rfind(L"VP.", 0) == 0 && k != L"VP.TriggerCameraDOPort") {
        EXPECT_TRUE(within(r, b.vision)) << k;
      }
      if (k.rfind(L"AHP.", 0) == 0) {
        EXPECT_TRUE(within(r, b.autoHeight)) << k;
      }
      if (k.rfind(L"GRP.Zoom", 0) == 0 || k.rfind(L"GRP.IsShow", 0) == 0) {
        EXPECT_TRUE(within(r, b.graph)) << k;
      }
      for (int a = 0; a < kAxisCount; ++a) {
        // The dot closes the axis number, so "A1." cannot match a longer number, and keys starting
        // with "AHP." are not taken for axis keys.
        if (k.rfind(L"A" + std::to_wstring(a) + L".", 0) == 0) {
          EXPECT_TRUE(within(r, b.axes[a])) << k;
        }
        if (k.rfind(L"FZA" + std::to_wstring(a) + L".", 0) == 0) {
          // Homing rows must lie in the homing part of their own axis, a tighter bound than the
          // axis record as a whole.
          EXPECT_TRUE(within(r, b.axes[a].homing)) << k;
        }
      }
      // The prefix alone does not decide here: HSP.ServoBrakeServoPort, for one, targets a DI
      // slot, so the section has to match as well.
      if (k.rfind(L"HSP.", 0) == 0 && r.section == L"GraphParam") {
        EXPECT_TRUE(within(r, b.handwheel)) << k;
      }
    }
  }
}

TEST(ParaTables, EveryPortSlotHasOneRow) {
  const SysParaBlock& b = *getSysParaBlock();
  // Counts how many hardware rows edit each address. Reading an address that no row edits creates
  // an entry with 0, so a slot without a row shows up as a wrong count.
  std::map<const void*, int> edits;
  for (int i = 0; i < getHardParaCount(); ++i) edits[getHardParaTable()[i].target]++;
  for (int k = 0; k < kDoSlotCount; ++k) {
    EXPECT_EQ(edits[&b.doGroup.doPorts[k].port], 1) << "DO slot " << k;
  }
  for (int k = 0; k < kDiSlotCount; ++k) {
    // DI slots 18 to 21 must have no row at all; each of the others must have exactly one.
    EXPECT_EQ(edits[&b.diGroup.diPorts[k].port], k >= 18 && k <= 21 ? 0 : 1) << "DI slot " << k;
  }
  for (int k = 0; k < kDaSlotCount; ++k) EXPECT_EQ(edits[&b.daGroup.daPorts[k].port], 1) << "DA " << k;
  for (int k = 0; k < kAdSlotCount; ++k) EXPECT_EQ(edits[&b.adGroup.adPorts[k].port], 1) << "AD " << k;
  // Port rows of a type target the port of a slot of that type.
  for (int i = 0; i < getHardParaCount(); ++i) {
    const ParaDef& r = getHardParaTable()[i];
    // Takes the slot array as a generic parameter, so one lambda serves the DO, DI, DA and AD
    // slots although their element types may differ.
    auto isPortOf = [&](const auto& slots, int n) {
      for (int k = 0; k < n; ++k)
        if (r.target == &slots[k].port) return true;
      return false;
    };
    // The loops above show that the slots are covered; these checks show that a row's type agrees
    // with the kind of slot it edits. They run from type to slot only, because a slot's port may
    // also be edited by a row of another type, as the last lines of this test show.
    if (r.type == kParaDo) {
      EXPECT_TRUE(isPortOf(b.doGroup.doPorts, kDoSlotCount)) << r.key;
    }
    if (r.type == kParaDi) {
      EXPECT_TRUE(isPortOf(b.diGroup.diPorts, kDiSlotCount)) << r.key;
    }
    if (r.type == kParaDa) {
      EXPECT_TRUE(isPortOf(b.daGroup.daPorts, kDaSlotCount)) << r.key;
    }
    if (r.type == kParaAd) {
      EXPECT_TRUE(isPortOf(b.adGroup.adPorts, kAdSlotCount)) << r.key;
    }
  }
  // Edited as a whole number, yet the port of DI slot 26.
  EXPECT_EQ(hardRow(L"HSP.ServoBrakeServoPort").type, kParaInt);
  EXPECT_EQ(hardRow(L"HSP.ServoBrakeServoPort").target, &b.diGroup.diPorts[kDiServoBrakeServoPort].port);
}

// The hardware table starts with 14 rows per axis (0 to 55), followed by 8 homing rows per axis
// (56 to 87). Each row is compared with the X axis row at the same place in its group, so a new
// row in either group shifts every index after it.
TEST(ParaTables, AxisAndHomingRowsFollowTheirPattern) {
  const ParaDef* hard = getHardParaTable();
  // Holds one letter per axis in axis order, and is indexed up to kAxisCount.
  const wchar_t* const letters[] = {L"X", L"Y", L"Z", L"A"};
  // Replaces the first occurrence only. If the pattern is absent it records a failure and returns
  // the text unchanged, so the comparison that uses it has a value to work with.
  auto replaced = [](std::wstring text, const std::wstring& from, const std::wstring& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::wstring::npos) << text;
    if (at != std::wstring::npos) text.replace(at, from.size(), to);
    return text;
  };
  for (int a = 0; a < kAxisCount; ++a) {
    const std::wstring n = std::to_wstring(a);
    for (int j = 0; j < 14; ++j) {
      const ParaDef& r = hard[14 * a + j];
      const ParaDef& x = hard[j];
      // For axis 2 and j = 1 this is row 14 * 2 + 1 = 29, whose key must be "A2.EnableType", made
      // from the X row's "A0.EnableType".
      EXPECT_EQ(r.key, replaced(x.key, L"A0.", L"A" + n + L".")) << a << "," << j;
      EXPECT_EQ(r.labelKey, replaced(x.labelKey, L"_X_", L"_" + std::wstring(letters[a]) + L"_"));
      EXPECT_EQ(r.section, L"AxisParam");
      EXPECT_TRUE(within(r, getSysParaBlock()->axes[a])) << r.key;
      // Both rows have passed the key, label, section and target checks by now; only the
      // comparison of type, default, limits and options is skipped.
      if (j == 0 || j == 1) continue;  // port default and axis type differ per axis
      EXPECT_EQ(r.type, x.type) << r.key;
      EXPECT_EQ(r.defaultText, x.defaultText) << r.key;
      EXPECT_EQ(r.minValue, x.minValue) << r.key;
      EXPECT_EQ(r.maxValue, x.maxValue) << r.key;
      // Compares pointers, so the axes must use the very same option array and not just equal
      // texts.
      EXPECT_EQ(r.options, x.options) << r.key;
    }
    // The default ports count from 1: axis 0 has "1" and axis 3 has "4".
    EXPECT_EQ(hard[14 * a].defaultText, std::to_wstring(a + 1));
    for (int j = 0; j < 8; ++j) {
      const ParaDef& r = hard[56 + 8 * a + j];
      const ParaDef& x = hard[56 + j];
      EXPECT_EQ(r.key, replaced(x.key, L"FZA0.", L"FZA" + n + L".")) << a << "," << j;
      EXPECT_EQ(r.labelKey, replaced(x.labelKey, L"_X_", L"_" + std::wstring(letters[a]) + L"_"));
      EXPECT_EQ(r.section, L"FindOriginParam");
      EXPECT_EQ(r.type, x.type) << r.key;
    }
  }
  // The spot checks: row 29 is the Z axis type, row 81 the A axis home signal.
  EXPECT_EQ(hard[29].key, L"A2.EnableType");
  EXPECT_EQ(hard[29].labelKey, L"ph_Axis_Z_Type");
  EXPECT_EQ(hard[29].defaultText, L"1");
  EXPECT_EQ(hard[29].optionCount, 4);
  EXPECT_EQ(hard[81].key, L"FZA3.SampleSignal");
  EXPECT_EQ(hard[81].defaultText, L"1");
  // Only the X axis is linear only.
  EXPECT_EQ(hard[1].optionCount, 1);
  EXPECT_EQ(hard[1].maxValue, 0);
  EXPECT_EQ(hardRow(L"FZA1.FindOriginOffset").minValue, -99999);
  EXPECT_EQ(hardRow(L"FZA1.FindOriginOffset").maxValue, 999999);
  // All limit, alarm and home switch rows share one option array.
  const ParaDef& shared = hardRow(L"A0.LimitTriggerLogicType");
  // Rows 6 and 13 of each axis group and row 2 of each homing group; for axis 3 these are rows 48,
  // 55 and 82.
  for (int a = 0; a < kAxisCount; ++a) {
    EXPECT_EQ(hard[14 * a + 6].options, shared.options);
    EXPECT_EQ(hard[14 * a + 13].options, shared.options);
    EXPECT_EQ(hard[56 + 8 * a + 2].options, shared.options);
  }
}

TEST(ParaTables, HardwareSectionsByRow) {
  // First row, last row (inclusive) and section. A section may come back in several ranges, as
  // DOParam does, because its rows are not all adjacent.
  const std::tuple<int, int, const wchar_t*> ranges[] = {
      {0, 55, L"AxisParam"},     {56, 87, L"FindOriginParam"}, {88, 104, L"LaserParam"},
      {105, 112, L"GasParam"},   {113, 115, L"SwingHeadP"},    {116, 122, L"WireFeedP"},
      {123, 129, L"DOParam"},    {130, 152, L"DIParam"},       {153, 153, L"SystemParam"},
      {154, 155, L"DOParam"},    {156, 160, L"SoftParam"},     {161, 161, L"DIParam"},
      {162, 165, L"GraphParam"}, {166, 168, L"AHParam"},       {169, 175, L"DOParam"},
      {176, 198, L"VisionParam"}, {199, 199, L"DOParam"},      {200, 202, L"DIParam"},
      {203, 204, L"ADParam"},    {205, 207, L"AHParam"}};
  int next = 0;
  for (const auto& [first, last, section] : ranges) {
    // Each range must start right after the one before, so the list can neither skip a row nor
    // name one twice. The check after the loop makes it end at the table's last row.
    EXPECT_EQ(first, next);
    for (int i = first; i <= last; ++i) EXPECT_EQ(getHardParaTable()[i].section, section) << i;
    next = last + 1;
  }
  EXPECT_EQ(next, getHardParaCount());
}

TEST(ParaTables, RowShapes) {
  std::vector<std::wstring> outsideLimits;
  int degreeUnits = 0;
  for (const Table& t : allTables()) {
    for (int i = 0; i < t.count; ++i) {
      const ParaDef& r = t.rows[i];
      EXPECT_LE(r.minValue, r.maxValue) << r.key;
      // Enum rows and option counts imply each other: an enum without choices fails, and so does a
      // plain number that has some.
      EXPECT_EQ(r.type == kParaEnum, r.optionCount > 0) << r.key;
      EXPECT_EQ(r.options != nullptr, r.optionCount > 0) << r.key;
      // Text rows have no numeric limits, so both stay 0. Rows without a target are exempt from
      // this.
      if (r.type == kParaText && r.target) {
        EXPECT_EQ(r.minValue, 0) << r.key;
        EXPECT_EQ(r.maxValue, 0) << r.key;
      }
      if (r.type != kParaText) {
        double v = 0;
        // Each default has to parse under its own row's rules. The ASSERT keeps v from being
        // compared when parsing failed.
        ASSERT_TRUE(parseParaNumber(r, r.defaultText, &v)) << r.key << " '" << r.defaultText << "'";
        // Keys are collected instead of failing at once, so that the known exceptions can be
        // compared as an exact list: one more fails the test, and so does one fewer.
        if (v < r.minValue || v > r.maxValue) outsideLimits.push_back(r.key);
      }
      // The literal is "mm ", a backslash and the degree sign, which is the raw text in the table
      // and not what a caption shows.
      if (r.unitText == L"mm \\\u00b0") ++degreeUnits;
      EXPECT_TRUE(r.unitKind >= kUnitOwn && r.unitKind <= kUnitVolt) << r.key;
      // No row uses this kind, although captions support it; CaptionsCarryTheUnitOfTheirKind
      // covers it with a row built by hand.
      EXPECT_NE(r.unitKind, kUnitMin) << r.key;
    }
  }
  // The defaults below their minimum: the measured sensor position and the sub-graph id.
  EXPECT_EQ(outsideLimits, (std::vector<std::wstring>{L"AHP.SensorZPos", L"SubGraphId"}));
  EXPECT_EQ(degreeUnits, 12);
  // Descriptions only on three work rows.
  std::vector<std::wstring> described;
  for (const Table& t : allTables())
    for (int i = 0; i < t.count; ++i)
      if (!t.rows[i].description.empty()) described.push_back(t.rows[i].description);
  EXPECT_EQ(described, (std::vector<std::wstring>{L"de0_1", L"de3", L"de4"}));
}

TEST(ParaTables, OptionArraysKeepTheirEmptyTexts) {
  const ParaDef& laser = hardRow(L"IO.LaserType");
  EXPECT_EQ(laser.optionCount, 3);
  // The limit can reach past the option count: value 3 is within range here although only 0 to 2
  // are counted options. Deriving one number from the other would change which values are
  // accepted.
  EXPECT_EQ(laser.maxValue, 3);
  EXPECT_EQ(std::wstring(laser.options[3]), L"");  // the array holds a fourth, empty text
  const ParaDef& camera = hardRow(L"VP.CameraType");
  EXPECT_EQ(camera.optionCount, 5);
  EXPECT_EQ(std::wstring(camera.options[5]), L"");
  const ParaDef& vision = hardRow(L"VP.VisionType");
  ASSERT_EQ(vision.optionCount, 4);
  EXPECT_EQ(std::wstring(vision.options[0]), L"ph_VisionmType_RM500");
  // These three choices are counted as options even though their texts are empty.
  for (int k = 1; k < 4; ++k) EXPECT_EQ(std::wstring(vision.options[k]), L"");
  const ParaDef& graphType = getGraphPropTable()[0];
  ASSERT_EQ(graphType.optionCount, 14);
  // The opposite case to the laser type: 14 options are counted, but the limit ends at value 10.
  EXPECT_EQ(graphType.maxValue, 10);
  EXPECT_EQ(std::wstring(graphType.options[10]), L"");
  const ParaDef* graph = getGraphParaTable();
  EXPECT_EQ(graph[graphParaIndex(L"GRP.StartPositionAngle")].maxValue, 4);
  // The two ramp type rows share their choices.
  const ParaDef* layer = getLayerParaTables()[0];
  EXPECT_EQ(layer[layerParaIndex(L"LP.SlowStartType")].options, layer[layerParaIndex(L"LP.SlowEndType")].options);
}

TEST(ParaTables, PerLayerTablesCopyTheTemplateForTheirLayer) {
  const SysParaBlock& b = *getSysParaBlock();
  const auto& tables = getLayerParaTables();
  ASSERT_EQ(tables.size(), static_cast<size_t>(kLayerCount));
  const ParaDef* first = tables[0];
  for (int n = 0; n < kLayerCount; ++n) {
    for (int i = 0; i < getLayerParaCount(); ++i) {
      const ParaDef& r = tables[n][i];
      const ParaDef& x = first[i];
      // Layer indices start at 0 and section names at 1, so index 0 is "LayerParam1" and index 10
      // is "LayerParam11".
      EXPECT_EQ(r.section, L"LayerParam" + std::to_wstring(n + 1));
      EXPECT_TRUE(within(r, b.layers[n])) << n << " " << r.key;
      // Equal offsets show that the row edits the same field as in the first layer. The check
      // above alone would accept a pointer to some other field of the right layer.
      EXPECT_EQ(addr(r.target) - addr(&b.layers[n]), addr(x.target) - addr(&b.layers[0])) << r.key;
      EXPECT_EQ(r.key, x.key);
      EXPECT_EQ(r.labelKey, x.labelKey);
      EXPECT_EQ(r.type, x.type);
      EXPECT_EQ(r.defaultText, x.defaultText);
      EXPECT_EQ(r.unitText, x.unitText);
      EXPECT_EQ(r.minValue, x.minValue);
      EXPECT_EQ(r.maxValue, x.maxValue);
      EXPECT_EQ(r.options, x.options);
      EXPECT_EQ(r.optionCount, x.optionCount);
      EXPECT_EQ(r.unitKind, x.unitKind);
    }
  }
  EXPECT_EQ(tables[0][0].key, L"LP.NoManu");
  EXPECT_EQ(tables[0][0].target, &b.layers[0].NoManu);
  EXPECT_EQ(tables[10][0].section, L"LayerParam11");
  EXPECT_EQ(tables[10][0].target, &b.layers[10].NoManu);
}

TEST_F(LiveBlock, WritingThroughARowChangesOnlyItsField) {
  // Layer 10's speed row leaves layers 0 to 9 alone.
  const ParaDef& speed10 = getLayerParaTables()[10][layerParaIndex(L"LP.MaunSpeed")];
  // A full copy taken before the first write, so that the fields which must stay untouched have a
  // reference.
  const SysParaBlock before = block();
  ASSERT_EQ(writeParaText(speed10, L"123.5"), ParaWriteResult::ok);
  EXPECT_EQ(block().layers[10].MaunSpeed, 123.5);
  for (int n = 0; n < 10; ++n) EXPECT_FALSE(block().layers[n] != before.layers[n]) << n;

  // The slow-end time delay and length are separate fields.
  const ParaDef* layer3 = getLayerParaTables()[3];
  const ParaDef& delay = layer3[layerParaIndex(L"LP.SlowEndTimeDelay")];
  const ParaDef& length = layer3[layerParaIndex(L"LP.SlowEndLen")];
  // The length is written first and the delay second: if both rows shared a field, the 250 would
  // overwrite the 12.5 and the length check below would fail.
  ASSERT_EQ(writeParaText(length, L"12.5"), ParaWriteResult::ok);
  ASSERT_EQ(writeParaText(delay, L"250"), ParaWriteResult::ok);
  EXPECT_EQ(block().layers[3].slowEnd.timeDelay, 250);
  EXPECT_EQ(block().layers[3].slowEnd.length, 12.5);
  EXPECT_EQ(block().layers[3].slowStart.timeDelay, before.layers[3].slowStart.timeDelay);

  // A pressure row writes the DA slot's full-scale value and leaves its port.
  block().daGroup.daPorts[kDaJointProtectGas].port = 2;
  ASSERT_EQ(writeParaText(hardRow(L"IO.JointProtectGasMaxVal"), L"7.5"), ParaWriteResult::ok);
  EXPECT_EQ(block().daGroup.daPorts[kDaJointProtectGas].maxValue, 7.5);
  EXPECT_EQ(block().daGroup.daPorts[kDaJointProtectGas].port, 2);
  ASSERT_EQ(writeParaText(hardRow(L"IO.SwingHeadStandbyVal"), L"900"), ParaWriteResult::ok);
  EXPECT_EQ(block().daGroup.daPorts[kDaSwingHead].standbyValue, 900);

  // The over-weld length is the gap-seal length.
  const ParaDef* graph = getGraphParaTable();
  // Writes through one row and reads through the other, which only agrees because both have the
  // same target.
  ASSERT_EQ(writeParaText(graph[graphParaIndex(L"GRP.OverCutLength")], L"4.5"), ParaWriteResult::ok);
  EXPECT_EQ(readParaText(graph[graphParaIndex(L"GRP.LoopGapLength")]), L"4.5");
}

// Runs texts at and around the limits through writeParaText(). Accepted ones really land in the
// live block, hence the fixture that restores it.
TEST_F(LiveBlock, LimitsTheDialogsAndTheEngineApply) {
  struct Case {
    const ParaDef* row;
    const wchar_t* text;
    ParaWriteResult expected;
  };
  const ParaDef* work = getWorkParaTable();
  const ParaDef* layer = getLayerParaTables()[0];
  // Three outcomes are told apart: "12.5" for the rotate angle is malformed because the row does
  // not take a fraction, whereas a number that parses but breaks the limits is outOfRange. The
  // sensor position takes -9999.0 yet refuses -1, so its minimum is not the only rule; RowShapes
  // shows that its default lies outside its limits.
  const Case cases[] = {
      {&work[25], L"9999999", ParaWriteResult::ok},  // WPC.WorkpieceCount_PlanNum
      {&work[25], L"0", ParaWriteResult::outOfRange},
      {&work[26], L"10000000", ParaWriteResult::outOfRange},
      {&layer[layerParaIndex(L"LP.FocusPos")], L"-100", ParaWriteResult::ok},
      {&layer[layerParaIndex(L"LP.FocusPos")], L"100.5", ParaWriteResult::outOfRange},
      {&hardRow(L"A0.EnableType"), L"1", ParaWriteResult::outOfRange},
      {&hardRow(L"A1.EnableType"), L"3", ParaWriteResult::ok},
      {&hardRow(L"IO.WireFeedAxisEQ"), L"9.99", ParaWriteResult::outOfRange},
      {&hardRow(L"VP.VisionEthernerAppPort"), L"999999", ParaWriteResult::ok},
      {&hardRow(L"VP.VisionEthernerAppPort"), L"1023", ParaWriteResult::outOfRange},
      {&hardRow(L"VP.VisionEthernerIPAddr"), L"192.168.1.20", ParaWriteResult::ok},
      {&hardRow(L"VP.IsSwitchXY"), L"false", ParaWriteResult::ok},
      {&hardRow(L"AHP.SensorZPos"), L"-9999.0", ParaWriteResult::ok},
      {&hardRow(L"AHP.SensorZPos"), L"-1", ParaWriteResult::outOfRange},
      {&getSoftParaTable()[softParaIndex(L"IGP.AutoSortType")], L"7", ParaWriteResult::ok},
      {&getSoftParaTable()[softParaIndex(L"IGP.AutoSortType")], L"8", ParaWriteResult::outOfRange},
      {&getGraphParaTable()[graphParaIndex(L"GRP.RotateAngle_deg")], L"-180", ParaWriteResult::ok},
      {&getGraphParaTable()[graphParaIndex(L"GRP.RotateAngle_deg")], L"12.5", ParaWriteResult::malformed},
  };
  for (const Case& c : cases) EXPECT_EQ(writeParaText(*c.row, c.text), c.expected) << c.row->key << " " << c.text;
}

TEST(ParaTables, CaptionsCarryTheUnitOfTheirKind) {
  const ParaDef* work = getWorkParaTable();
  // Without a language pack a text key shows as itself.
  EXPECT_EQ(paraUnitSuffix(work[14], 0, 0), L" (mm/s\u00b2)");  // not its own "mm/s2"
  EXPECT_EQ(paraUnitSuffix(work[11], 0, 0), L" (Bar)");
  EXPECT_EQ(paraCaption(work[0], 0, 0), L"pr_Maun_Laser_PeakPower (%)");
  // The table keeps the unit text "mm \°" as written; the caption shows no backslash.
  EXPECT_EQ(hardRow(L"A0.WorkTravel_min").unitText, L"mm \\\u00b0");
  EXPECT_EQ(paraUnitSuffix(hardRow(L"A0.WorkTravel_min"), 0, 0), L" (mm/\u00b0)");
  EXPECT_EQ(paraUnitSuffix(hardRow(L"FZA0.FindOriginOffset"), 0, 0), L" (mm/\u00b0)");
  // A backslash becomes a slash and the space before it goes, so "mm \°" is shown as "mm/°". Text
  // without a backslash, including the empty text, comes back unchanged.
  for (const auto& [unit, shown] : std::vector<std::pair<std::wstring, std::wstring>>{
           {L"mm \\\u00b0", L"mm/\u00b0"}, {L"mm\\s", L"mm/s"}, {L"mm/s", L"mm/s"}, {L"", L""}, {L"\\", L"/"}})
    EXPECT_EQ(shownUnitText(unit), shown) << unit.size();
  // A row without a unit adds nothing to the caption, not even empty brackets.
  EXPECT_EQ(paraUnitSuffix(hardRow(L"A0.GearReducerRatio"), 0, 0), L"");
  // Here the unit is a text key, shown as itself and without added brackets; the kUnitMin case
  // below behaves the same way.
  EXPECT_EQ(paraUnitSuffix(hardRow(L"A0.PulseNumMotorPreCycle"), 0, 0), L"Unit_PulsePreCycle");
  EXPECT_EQ(paraUnitSuffix(getGraphPropTable()[1], 0, 0), L" (1)");

  struct Case {
    ParaUnitKind kind;
    int speedUnit, accUnit;
    const wchar_t* suffix;
  };
  // The two unit settings must affect only their own kinds: kUnitMm ignores both, and kUnitMmPerS
  // stays at mm/s with speed unit 1, where kUnitSpeed changes to m/min.
  const Case cases[] = {
      {kUnitMm, 1, 1, L" (mm)"},      {kUnitDegree, 0, 0, L" (\u00b0)"}, {kUnitHz, 0, 0, L" (Hz)"},
      {kUnitMs, 0, 0, L" (ms)"},      {kUnitS, 0, 0, L" (s)"},          {kUnitMin, 0, 0, L"Unit_Min"},
      {kUnitMmPerS, 1, 0, L" (mm/s)"}, {kUnitSpeed, 0, 0, L" (mm/s)"},   {kUnitSpeed, 1, 0, L" (m/min)"},
      {kUnitAcc, 0, 0, L" (mm/s\u00b2)"}, {kUnitAcc, 0, 1, L" (G)"},     {kUnitVolt, 0, 0, L" (V)"},
  };
  for (const Case& c : cases) {
    ParaDef r;
    r.unitKind = c.kind;
    // Every kind in the list has a fixed suffix, so the row's own unit text must not appear in the
    // result.
    r.unitText = L"ignored";
    EXPECT_EQ(paraUnitSuffix(r, c.speedUnit, c.accUnit), c.suffix) << c.kind;
  }
}

// Kind 0 is the hardware table, 1 the work, graph and soft tables in that order, and 2 the layer
// tables by layer index. Any other number tested gives an empty list, not an error.
TEST(ParaTables, KindsListTheirTables) {
  const auto hard = paraTablesOfKind(0);
  ASSERT_EQ(hard.size(), 1u);
  EXPECT_EQ(hard[0].rows, getHardParaTable());
  const auto manu = paraTablesOfKind(1);
  ASSERT_EQ(manu.size(), 3u);
  EXPECT_EQ(manu[0].rows, getWorkParaTable());
  EXPECT_EQ(manu[1].rows, getGraphParaTable());
  EXPECT_EQ(manu[2].rows, getSoftParaTable());
  const auto layers = paraTablesOfKind(2);
  ASSERT_EQ(layers.size(), 11u);
  for (size_t n = 0; n < layers.size(); ++n) EXPECT_EQ(layers[n].rows, getLayerParaTables()[n]);
  EXPECT_TRUE(paraTablesOfKind(3).empty());
  EXPECT_TRUE(paraTablesOfKind(-1).empty());
  // Within a kind no section holds a key twice, so the engine's store keeps every row.
  for (int kind = 0; kind < 3; ++kind) {
    // Uniqueness is judged by section and key together. The eleven layer tables repeat their keys,
    // but each has its own section name, so their pairs still differ.
    std::set<std::pair<std::wstring, std::wstring>> seen;
    for (const ParaTableRef& t : paraTablesOfKind(kind))
      for (int i = 0; i < t.count; ++i) {
        if (t.rows[i].key == L"GRP.OverCutLength") continue;  // shares its field, own key
        EXPECT_TRUE(seen.insert({t.rows[i].section, t.rows[i].key}).second) << t.rows[i].key;
      }
  }
}

// Every key the code looks up by a literal key (through hardParaIndex and its siblings) is in
// its table. Tests look up keys holding "NoSuch" on purpose.
TEST(ParaTables, EveryKeyLookedUpInTheCodeExists) {
  // Captures the table name and the key. This searches text and does not parse code: a call inside
  // a comment counts too, while a key passed as a variable is not seen.
  const std::regex call(R"(\b(hard|layer|soft|graph)ParaIndex\(\s*L"([^"]*)\"\s*\))");
  std::vector<std::string> missing;
  for (const char* dir : {"app", "modules", "shared", "drawing_reader", "handwheel", "tests"}) {
    const fs::path root = fs::path(K7M_SOURCE_DIR) / dir;
    // The directory iterator would throw on a folder that does not exist, so an absent one is
    // passed over.
    if (!fs::exists(root)) continue;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      const auto ext = e.path().extension();
      if (ext != ".cpp" && ext != ".h") continue;
      const std::string text = k7mtest::readAll(e.path());
      // The iterator refers to text and call without copying them, so both must be named objects
      // that outlive the loop.
      for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it) {
        const std::string table = (*it)[1];
        const std::string key = (*it)[2];
        // Widens byte by byte, which gives the right key only for plain ASCII.
        const std::wstring wkey(key.begin(), key.end());
        // The expression allows just four names, so whatever is left at the end of this chain is
        // "graph".
        const ParaKeyMap& map = table == "hard"    ? getHardParaKeyMap()
                                : table == "layer" ? getLayerParaKeyMap()
                                : table == "soft"  ? getSoftParaKeyMap()
                                                   : getGraphParaKeyMap();
        // The "tests" folder is searched as well, this source included, so the lookups that are
        // meant to miss have to be let through.
        if (findParaIndex(map, wkey) < 0 && key.find("NoSuch") == std::string::npos)
          missing.push_back(table + ":" + key + " (" + fs::relative(e.path(), K7M_SOURCE_DIR).string() + ")");
      }
    }
  }
  // Reports all missing keys in one run, each with its table and its path relative to the source
  // folder.
  EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);
}

}  // namespace
