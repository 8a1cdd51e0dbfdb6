// The parameter engine: stores per kind, their files, applying with checks, import and export.
// Files live in fresh temp folders; the tables are the program's own, targeting the live block.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "app/core/ModuleManager.h"
#include "app/core/ParaTables.h"
#include "app/core/SysParaHost.h"
#include "modules/paramengine/ParamStore.h"
#include "platform/Text.h"
#include "shared/IParamEngine.h"
#include "shared/ISystemLog.h"
#include "shared/ModuleNames.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

// Writes a number straight into a row's field, bypassing the limits.
void setNumber(const ParaDef& r, double v) {
  if (isIntParaType(r.type)) {
    *static_cast<int*>(r.target) = static_cast<int>(v);
  } else if (r.type == kParaBool) {
    *static_cast<bool*>(r.target) = v != 0;
  } else if (r.type == kParaDouble || r.type == kParaPulse) {
    *static_cast<double*>(r.target) = v;
  }
}

std::string utf8(const std::vector<std::wstring>& lines) {
  std::string out;
  for (const auto& l : lines) out += platform::toUtf8(l) + "\n";
  return out;
}

class ParamEngineTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = *getSysParaBlock(); }
  void TearDown() override { *getSysParaBlock() = saved_; }

  SysParaBlock& block() { return *getSysParaBlock(); }
  fs::path path(const std::string& name) const { return dirs_.appData() / name; }
  std::wstring file(const std::string& name) const { return path(name).wstring(); }

  // A core whose error lines are kept.
  std::unique_ptr<ParamEngineCore> newCore() {
    return std::make_unique<ParamEngineCore>([this](const std::wstring& l) { errors_.push_back(l); });
  }

  // Every row of every table of a kind, in order.
  static std::vector<const ParaDef*> rowsOf(int kind) {
    std::vector<const ParaDef*> out;
    for (const ParaTableRef& t : paraTablesOfKind(kind))
      for (int i = 0; i < t.count; ++i) out.push_back(&t.rows[i]);
    return out;
  }
  static std::vector<std::wstring> valuesOf(int kind) {
    std::vector<std::wstring> out;
    for (const ParaDef* r : rowsOf(kind)) out.push_back(readParaText(*r));
    return out;
  }
  static void applyDefaults(int kind) {
    for (const ParaDef* r : rowsOf(kind)) applyParaDefault(*r);
  }
  static std::vector<std::wstring> defaultsOf(int kind) {
    SysParaBlock& b = *getSysParaBlock();
    const SysParaBlock keep = b;
    applyDefaults(kind);
    std::vector<std::wstring> out = valuesOf(kind);
    b = keep;
    return out;
  }
  // Sets every numeric row to its maximum and every text to "x": values no default has.
  static void scramble(int kind) {
    for (const ParaDef* r : rowsOf(kind)) {
      if (r->type == kParaText) {
        *static_cast<std::wstring*>(r->target) = L"x";
      } else {
        setNumber(*r, r->maxValue == 0 ? 1 : r->maxValue);
      }
    }
  }
  static void applyAll(ParamEngineCore& core, int kind) {
    for (const ParaTableRef& t : paraTablesOfKind(kind)) core.applyToTable(kind, t.rows, t.count);
  }
  static bool collectAll(ParamEngineCore& core, int kind) {
    for (const ParaTableRef& t : paraTablesOfKind(kind))
      if (!core.collectFromTable(kind, t.rows, t.count)) return false;
    return true;
  }
  // A saved file of the software table alone (kind 1).
  std::string savedSoftFile() {
    auto core = newCore();
    EXPECT_TRUE(core->collectFromTable(1, getSoftParaTable(), getSoftParaCount()));
    EXPECT_TRUE(core->saveFile(1, file("soft.xml")));
    return k7mtest::readAll(path("soft.xml"));
  }

  k7mtest::ScopedAppDirs dirs_;
  SysParaBlock saved_;
  std::vector<std::wstring> errors_;
};

// Every value of every stored table comes back from its file: at the minimum, at the maximum,
// at the default (even where it lies outside the limits), and texts XML must escape.
TEST_F(ParamEngineTest, EveryTableRoundTripsThroughItsFile) {
  enum Pass { kMin, kMax, kDefault };
  for (int kind = 0; kind < 3; ++kind) {
    for (Pass pass : {kMin, kMax, kDefault}) {
      SCOPED_TRACE("kind " + std::to_string(kind) + " pass " + std::to_string(pass));
      int n = 0;
      for (const ParaDef* r : rowsOf(kind)) {
        ++n;
        if (pass == kDefault) {
          ASSERT_TRUE(applyParaDefault(*r)) << r->key;
        } else if (r->type == kParaText) {
          *static_cast<std::wstring*>(r->target) =
              pass == kMin ? std::wstring()
                           : L"<a b=\"1\"> & 'x'\n\t\r\\ \u00b0 \u4e2d " + std::to_wstring(n);
        } else {
          setNumber(*r, pass == kMin ? r->minValue : r->maxValue);
        }
      }
      const std::vector<std::wstring> expected = valuesOf(kind);
      auto writer = newCore();
      ASSERT_TRUE(collectAll(*writer, kind));
      ASSERT_TRUE(writer->saveFile(kind, file("kind.xml")));

      // Another engine, as after a restart, with the block holding other values.
      scramble(kind);
      auto reader = newCore();
      ASSERT_TRUE(reader->loadFile(kind, file("kind.xml")));
      applyAll(*reader, kind);
      EXPECT_EQ(valuesOf(kind), expected);
      EXPECT_TRUE(errors_.empty()) << utf8(errors_);
    }
  }
}

TEST_F(ParamEngineTest, KindsKeepSeparateStoresAndFilesOfOneKindOnly) {
  auto core = newCore();
  ASSERT_TRUE(collectAll(*core, 0));
  ASSERT_TRUE(collectAll(*core, 1));
  ASSERT_TRUE(core->saveFile(0, file("HardPara.xml")));
  ASSERT_TRUE(core->saveFile(1, file("ManuPara.xml")));
  EXPECT_TRUE(core->store(2).empty());
  // A file of another kind is refused.
  EXPECT_FALSE(core->loadFile(1, file("HardPara.xml")));
  EXPECT_TRUE(core->store(1).empty());
  EXPECT_FALSE(core->store(0).empty());
  EXPECT_TRUE(core->loadFile(0, file("HardPara.xml")));
  // Bad kinds do nothing.
  EXPECT_FALSE(core->loadFile(3, file("HardPara.xml")));
  EXPECT_FALSE(core->loadFile(-1, file("HardPara.xml")));
  EXPECT_FALSE(core->saveFile(3, file("x.xml")));
  EXPECT_FALSE(fs::exists(path("x.xml")));
  EXPECT_FALSE(core->collectFromTable(7, getWorkParaTable(), getWorkParaCount()));
  // Rows that cannot be stored: none, or without target.
  EXPECT_FALSE(core->collectFromTable(1, nullptr, 5));
  EXPECT_FALSE(core->collectFromTable(1, getWorkParaTable(), 0));
  EXPECT_FALSE(core->collectFromTable(1, getGraphPropTable(), getGraphPropCount()));
  // The sections of the hardware table are filed once each, in the order first met.
  std::vector<std::wstring> sections;
  const ParamStore hard = core->store(0);
  for (const auto& s : hard.sections()) sections.push_back(s.name);
  EXPECT_EQ(sections, (std::vector<std::wstring>{L"AxisParam", L"FindOriginParam", L"LaserParam",
                                                 L"GasParam", L"SwingHeadP", L"WireFeedP", L"DOParam",
                                                 L"DIParam", L"SystemParam", L"SoftParam",
                                                 L"GraphParam", L"AHParam", L"VisionParam", L"ADParam"}));
}

TEST_F(ParamEngineTest, AppliedValuesAreCheckedAgainstTheirRows) {
  // A file written by hand: one good value, one out of range, one malformed, one for a row that
  // does not exist, the rest missing.
  k7mtest::writeAll(path("ManuPara.xml"),
                    "<?xml version=\"1.0\"?>\n"
                    "<K7MParameters format=\"1\" kind=\"1\">\n"
                    " <Section name=\"WorkParam\">\n"
                    "  <Param key=\"WCP.MoveAcc\" value=\"2500\"/>\n"
                    "  <Param key=\"WCP.PtLaserPeakPower\" value=\"150\"/>\n"
                    "  <Param key=\"WCP.GasPressure\" value=\"5,5\"/>\n"
                    "  <Param key=\"WCP.Retired\" value=\"1\"/>\n"
                    " </Section>\n"
                    " <Section name=\"SoftParam\">\n"
                    "  <Param key=\"WCP.EmptyMoveSpeed\" value=\"99\"/>\n"
                    " </Section>\n"
                    "</K7MParameters>\n");
  scramble(1);
  auto core = newCore();
  ASSERT_TRUE(core->loadFile(1, file("ManuPara.xml")));
  core->applyToTable(1, getWorkParaTable(), getWorkParaCount());
  const WorkSetting& w = block().work;
  EXPECT_EQ(w.MoveAcc, 2500.0);
  EXPECT_EQ(w.PtLaserPeakPower, 100);  // default
  EXPECT_EQ(w.GasPressure, 5.0);       // default
  EXPECT_EQ(w.EmptyMoveSpeed, 30.0);   // filed under another section: missing, default
  EXPECT_EQ(w.AccTime, 200);           // missing: default
  EXPECT_EQ(block().workpieceCounter.WorkpieceCount_PlanNum, 1);
  ASSERT_EQ(errors_.size(), 2u) << utf8(errors_);
  EXPECT_NE(errors_[0].find(L"WCP.PtLaserPeakPower"), std::wstring::npos);
  EXPECT_NE(errors_[0].find(L"0..100"), std::wstring::npos);
  EXPECT_NE(errors_[1].find(L"WCP.GasPressure"), std::wstring::npos);

  // Values the program does not know survive a save.
  ASSERT_TRUE(core->collectFromTable(1, getWorkParaTable(), getWorkParaCount()));
  ASSERT_TRUE(core->saveFile(1, file("ManuPara.xml")));
  EXPECT_NE(k7mtest::readAll(path("ManuPara.xml")).find("WCP.Retired"), std::string::npos);
}

TEST_F(ParamEngineTest, AMissingFileLoadsNothingAndTheRowsGetTheirDefaults) {
  scramble(2);
  auto core = newCore();
  EXPECT_FALSE(core->loadFile(2, file("LayerPara.xml")));
  EXPECT_FALSE(core->loadFile(2, L""));
  EXPECT_FALSE(core->loadFile(2, dirs_.appData().wstring()));  // a folder
  applyAll(*core, 2);
  EXPECT_EQ(valuesOf(2), defaultsOf(2));
  EXPECT_TRUE(errors_.empty()) << utf8(errors_);  // a first start is not an error
}

// Whatever the damage, a file is refused as a whole: the store is left empty, so applying gives
// every row its default and nothing of the file.
TEST_F(ParamEngineTest, DamagedFilesLoadNothing) {
  const std::string good = savedSoftFile();
  const size_t end = good.rfind("</K7MParameters>") + std::string("</K7MParameters>").size();
  std::vector<std::pair<std::string, std::string>> cases = {
      {"empty", ""},
      {"zeros", std::string(64, '\0')},
      {"garbage", "\x89PNG\r\n\x1a\n binary"},
      {"other XML", "<?xml version=\"1.0\"?><html><body/></html>"},
      {"format 2", "<K7MParameters format=\"2\" kind=\"1\"/>"},
      {"no format", "<K7MParameters kind=\"1\"/>"},
      {"no kind", "<K7MParameters format=\"1\"/>"},
      {"two roots", "<K7MParameters format=\"1\" kind=\"1\"/><K7MParameters format=\"1\" kind=\"1\"/>"},
      {"text after root", "<K7MParameters format=\"1\" kind=\"1\"/>junk"},
      {"stray text", "<K7MParameters format=\"1\" kind=\"1\">junk</K7MParameters>"},
      {"unnamed section", "<K7MParameters format=\"1\" kind=\"1\"><Section><Param key=\"SP.Lang\" value=\"1\"/></Section></K7MParameters>"},
      {"param without value", "<K7MParameters format=\"1\" kind=\"1\"><Section name=\"SoftParam\"><Param key=\"SP.Lang\"/></Section></K7MParameters>"},
      {"param without key", "<K7MParameters format=\"1\" kind=\"1\"><Section name=\"SoftParam\"><Param value=\"1\"/></Section></K7MParameters>"},
      {"unknown node", "<K7MParameters format=\"1\" kind=\"1\"><Section name=\"SoftParam\"><Value key=\"SP.Lang\" value=\"1\"/></Section></K7MParameters>"},
      {"twice", "<K7MParameters format=\"1\" kind=\"1\"><Section name=\"SoftParam\"><Param key=\"SP.Lang\" value=\"1\"/><Param key=\"SP.Lang\" value=\"0\"/></Section></K7MParameters>"},
      {"open quote", "<K7MParameters format=\"1\" kind=\"1\"><Section name=\"SoftParam\"><Param key=\"SP.Lang\" value=\"1/></Section></K7MParameters>"},
  };
  // Every truncation of a real file before its end.
  for (size_t n = 0; n < end; n += (n < 160 ? 1 : 11)) cases.push_back({"cut at " + std::to_string(n), good.substr(0, n)});
  // A byte flipped inside the markup.
  std::string flipped = good;
  flipped[good.find("<Section")] = '(';
  cases.push_back({"flipped", flipped});

  std::vector<std::wstring> defaults;
  for (int i = 0; i < getSoftParaCount(); ++i) defaults.push_back(getSoftParaTable()[i].defaultText);
  for (const auto& [what, data] : cases) {
    SCOPED_TRACE(what);
    auto core = newCore();
    // A good load first, so that a refused file also drops earlier values.
    ASSERT_TRUE(core->loadFile(1, file("soft.xml")));
    k7mtest::writeAll(path("damaged.xml"), data);
    errors_.clear();
    EXPECT_FALSE(core->loadFile(1, file("damaged.xml")));
    EXPECT_TRUE(core->store(1).empty());
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_NE(errors_[0].find(L"damaged.xml"), std::wstring::npos);
    scramble(1);
    core->applyToTable(1, getSoftParaTable(), getSoftParaCount());
    for (int i = 0; i < getSoftParaCount(); ++i) {
      double value = 0, def = 0;
      ASSERT_TRUE(parseParaNumber(getSoftParaTable()[i], readParaText(getSoftParaTable()[i]), &value));
      ASSERT_TRUE(parseParaNumber(getSoftParaTable()[i], defaults[i], &def));
      EXPECT_EQ(value, def) << getSoftParaTable()[i].key;
    }
  }
  // The last newline is not part of the document.
  k7mtest::writeAll(path("whole.xml"), good.substr(0, end));
  EXPECT_TRUE(newCore()->loadFile(1, file("whole.xml")));
}

TEST_F(ParamEngineTest, AnOversizedFileIsNotRead) {
  {
    std::ofstream big(path("big.xml"), std::ios::binary);
    big << "<K7MParameters format=\"1\" kind=\"0\">";
  }
  fs::resize_file(path("big.xml"), ParamEngineCore::kMaxFileSize + 1);  // sparse
  auto core = newCore();
  EXPECT_FALSE(core->loadFile(0, file("big.xml")));
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_NE(errors_[0].find(L"larger"), std::wstring::npos);
}

TEST_F(ParamEngineTest, SavingIsAtomicAndReportsFailure) {
  auto core = newCore();
  ASSERT_TRUE(collectAll(*core, 0));
  ASSERT_TRUE(core->saveFile(0, file("HardPara.xml")));
  const std::string first = k7mtest::readAll(path("HardPara.xml"));
  EXPECT_EQ(first.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);

  // No folder: false, reported, nothing written.
  EXPECT_FALSE(core->saveFile(0, file("missing/HardPara.xml")));
  EXPECT_FALSE(fs::exists(path("missing")));
  ASSERT_EQ(errors_.size(), 1u);
  // A read-only folder: the existing file stays whole and no temporary file is left.
  fs::create_directory(path("ro"));
  ASSERT_TRUE(core->saveFile(0, file("ro/HardPara.xml")));
  fs::permissions(path("ro"), fs::perms::owner_read | fs::perms::owner_exec);
  block().axes[2].ScrewPitch = 42.0;
  ASSERT_TRUE(collectAll(*core, 0));
  const bool written = core->saveFile(0, file("ro/HardPara.xml"));
  fs::permissions(path("ro"), fs::perms::owner_all);
  if (::geteuid() != 0) {
    EXPECT_FALSE(written);
    EXPECT_EQ(k7mtest::readAll(path("ro/HardPara.xml")), first);
    EXPECT_EQ(std::distance(fs::directory_iterator(path("ro")), fs::directory_iterator()), 1);
  }
}

TEST_F(ParamEngineTest, ExportedTablesImportOnAnotherMachine) {
  applyDefaults(0);  // as after a start
  block().axes[1].ScrewPitch = 5.0;
  block().vision.VisionEthernerIPAddr = L"10.0.0.7";
  block().doGroup.doPorts[kDoLaser].port = 9;
  auto here = newCore();
  ASSERT_TRUE(here->exportTable(getHardParaTable(), getHardParaCount(), file("machine.xml")));
  const std::vector<std::wstring> exported = valuesOf(0);

  // Another machine: its own folder, its own engine, other values.
  k7mtest::TempDir other;
  fs::copy_file(path("machine.xml"), other / "machine.xml");
  scramble(0);
  auto there = newCore();
  ASSERT_TRUE(there->importTable(getHardParaTable(), getHardParaCount(), (other / "machine.xml").wstring()));
  EXPECT_EQ(valuesOf(0), exported);
  EXPECT_EQ(block().doGroup.doPorts[kDoLaser].port, 9);
  EXPECT_TRUE(errors_.empty()) << utf8(errors_);
  // An import does not touch the stores.
  EXPECT_TRUE(there->store(0).empty());
}

// The main window exports every table one after another to one file and imports them back
// from it in the same order.
TEST_F(ParamEngineTest, AllTablesShareOneExportFile) {
  for (int kind = 0; kind < 3; ++kind) applyDefaults(kind);
  for (int n = 0; n < kLayerCount; ++n) {
    block().layers[n].MaunSpeed = 10.0 + n;
    block().layers[n].Note = L"layer " + std::to_wstring(n);
  }
  block().axes[3].ScrewPitch = 7.0;
  block().soft.Lang = 1;
  block().graph.ArrayRowNum = 12;
  std::vector<ParaTableRef> order = {{getHardParaTable(), getHardParaCount()},
                                     {getWorkParaTable(), getWorkParaCount()},
                                     {getGraphParaTable(), getGraphParaCount()},
                                     {getSoftParaTable(), getSoftParaCount()}};
  for (const ParaDef* t : getLayerParaTables()) order.push_back({t, getLayerParaCount()});
  // An old export at the path is brought up to date, not left beside the new values.
  block().axes[3].ScrewPitch = 8.0;
  ASSERT_TRUE(newCore()->exportTable(getHardParaTable(), getHardParaCount(), file("all.xml")));
  block().axes[3].ScrewPitch = 7.0;

  auto core = newCore();
  for (const ParaTableRef& t : order) ASSERT_TRUE(core->exportTable(t.rows, t.count, file("all.xml")));
  std::vector<std::vector<std::wstring>> expected;
  for (int kind = 0; kind < 3; ++kind) expected.push_back(valuesOf(kind));

  for (int kind = 0; kind < 3; ++kind) scramble(kind);
  for (const ParaTableRef& t : order) ASSERT_TRUE(core->importTable(t.rows, t.count, file("all.xml")));
  for (int kind = 0; kind < 3; ++kind) EXPECT_EQ(valuesOf(kind), expected[kind]) << kind;
  EXPECT_EQ(block().layers[9].MaunSpeed, 19.0);
  EXPECT_EQ(block().axes[3].ScrewPitch, 7.0);
  EXPECT_TRUE(errors_.empty()) << utf8(errors_);
}

// A row whose own section is in the file never takes a value of another section.
TEST_F(ParamEngineTest, ARowTakesItsOwnSectionFirst) {
  k7mtest::writeAll(path("layers.xml"),
                    "<K7MParameters format=\"1\">\n"
                    " <Section name=\"LayerParam1\"><Param key=\"LP.PeakPower\" value=\"11\"/>"
                    "<Param key=\"LP.PWMDuty\" value=\"12\"/></Section>\n"
                    " <Section name=\"LayerParam2\"><Param key=\"LP.PeakPower\" value=\"21\"/></Section>\n"
                    "</K7MParameters>\n");
  auto core = newCore();
  ASSERT_TRUE(core->importTable(getLayerParaTables()[1], getLayerParaCount(), file("layers.xml")));
  EXPECT_EQ(block().layers[1].PeakPower, 21);
  EXPECT_EQ(block().layers[1].PWMDuty, 30);  // not layer 1's 12: the row default
  // A layer without a section of its own takes the first one.
  ASSERT_TRUE(core->importTable(getLayerParaTables()[8], getLayerParaCount(), file("layers.xml")));
  EXPECT_EQ(block().layers[8].PeakPower, 11);
  EXPECT_EQ(block().layers[8].PWMDuty, 12);
}

TEST_F(ParamEngineTest, ALayerExportImportsIntoAnyLayer) {
  const auto& layers = getLayerParaTables();
  block().layers[2].MaunSpeed = 77.0;
  block().layers[2].Note = L"thin sheet";
  auto core = newCore();
  ASSERT_TRUE(core->exportTable(layers[2], getLayerParaCount(), file("layer3.xml")));
  const LayerSetting before5 = block().layers[5];
  ASSERT_TRUE(core->importTable(layers[6], getLayerParaCount(), file("layer3.xml")));
  EXPECT_EQ(block().layers[6].MaunSpeed, 77.0);
  EXPECT_EQ(block().layers[6].Note, L"thin sheet");
  EXPECT_FALSE(block().layers[5] != before5);
}

TEST_F(ParamEngineTest, ImportsThatCannotBeUsedChangeNothing) {
  auto core = newCore();
  ASSERT_TRUE(core->exportTable(getWorkParaTable(), getWorkParaCount(), file("work.xml")));
  k7mtest::writeAll(path("cut.xml"), k7mtest::readAll(path("work.xml")).substr(0, 300));
  const SysParaBlock before = block();
  // A file of another table holds none of the rows; a damaged file is refused; a missing one too.
  EXPECT_FALSE(core->importTable(getHardParaTable(), getHardParaCount(), file("work.xml")));
  EXPECT_FALSE(core->importTable(getWorkParaTable(), getWorkParaCount(), file("cut.xml")));
  EXPECT_FALSE(core->importTable(getWorkParaTable(), getWorkParaCount(), file("none.xml")));
  EXPECT_FALSE(core->importTable(nullptr, 3, file("work.xml")));
  EXPECT_FALSE(block().work != before.work);
  EXPECT_FALSE(block().axes[0] != before.axes[0]);
  EXPECT_FALSE(block().doGroup != before.doGroup);
  EXPECT_EQ(errors_.size(), 2u) << utf8(errors_);
  // Nothing to export: rows without target, or no rows.
  EXPECT_FALSE(core->exportTable(getGraphPropTable(), getGraphPropCount(), file("prop.xml")));
  EXPECT_FALSE(core->exportTable(getWorkParaTable(), 0, file("prop.xml")));
  EXPECT_FALSE(fs::exists(path("prop.xml")));
}

TEST_F(ParamEngineTest, ImportedValuesAreCheckedLikeLoadedOnes) {
  k7mtest::writeAll(path("edited.xml"),
                    "<K7MParameters format=\"1\">\n"
                    " <Section name=\"anything\">\n"
                    "  <Param key=\"LP.MaunSpeed\" value=\"900\"/>\n"
                    "  <Param key=\"LP.PeakPower\" value=\"55\"/>\n"
                    " </Section>\n"
                    "</K7MParameters>\n");
  block().layers[0].FocusPos = 3.0;
  auto core = newCore();
  ASSERT_TRUE(core->importTable(getLayerParaTables()[0], getLayerParaCount(), file("edited.xml")));
  EXPECT_EQ(block().layers[0].PeakPower, 55);
  EXPECT_EQ(block().layers[0].MaunSpeed, 20.0);  // outside 0.1..500: default
  EXPECT_EQ(block().layers[0].FocusPos, 0.0);    // missing: default
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_NE(errors_[0].find(L"LP.MaunSpeed"), std::wstring::npos);
}

// The module as the program loads it, logging on the "Error" channel of the system log.
TEST_F(ParamEngineTest, TheModuleSavesBothFilesAndLogsOnTheErrorChannel) {
  CLeanModuleManager host(fs::path(K7M_BIN_DIR) / "Module");
  ASSERT_TRUE(host.LoadModules());
  auto* engine = static_cast<IParamEngine*>(host.FindModule(kModuleParamEngine));
  auto* log = static_cast<ISystemLog*>(host.FindModule(kModuleSystemLog));
  ASSERT_NE(engine, nullptr);
  ASSERT_NE(log, nullptr);
  ASSERT_TRUE(log->openChannel("Error", (dirs_.appData() / "Log/").string(), "day.log", 1));

  block().layers[4].PWMFreq = 4321;
  ASSERT_TRUE(saveParaKind(*engine, 2, file("LayerPara.xml"), file("BkLayerPara.xml")));
  EXPECT_EQ(k7mtest::readAll(path("LayerPara.xml")), k7mtest::readAll(path("BkLayerPara.xml")));
  EXPECT_FALSE(saveParaKind(*engine, 2, file("LayerPara.xml"), file("gone/BkLayerPara.xml")));
  EXPECT_FALSE(saveParaKind(*engine, 5, file("x.xml"), file("y.xml")));

  // Hardware values still at their defaults (a failed read at start) never replace the user's
  // hardware files; real values are saved.
  k7mtest::writeAll(path("HardPara.xml"), "the user's hardware file");
  block().axes[0].AxisNO = 1;
  block().axes[0].PulseNumMotorPreCycle = 1.0;
  EXPECT_FALSE(saveParaKind(*engine, 0, file("HardPara.xml"), file("BkHardPara.xml")));
  EXPECT_EQ(k7mtest::readAll(path("HardPara.xml")), "the user's hardware file");
  EXPECT_FALSE(fs::exists(path("BkHardPara.xml")));
  for (AxisSetting& axis : block().axes) axis.PulseNumMotorPreCycle = 10000.0;
  // A hardware main file that cannot be written leaves the backup alone.
  EXPECT_FALSE(saveParaKind(*engine, 0, file("gone/HardPara.xml"), file("BkHardPara.xml")));
  EXPECT_FALSE(fs::exists(path("BkHardPara.xml")));
  EXPECT_TRUE(saveParaKind(*engine, 0, file("HardPara.xml"), file("BkHardPara.xml")));
  EXPECT_NE(k7mtest::readAll(path("HardPara.xml")).find("A0.PulseNumMotorPreCycle"), std::string::npos);

  // An edited value outside its limits: the default, and a line in the log.
  std::string text = k7mtest::readAll(path("LayerPara.xml"));
  const std::string from = "key=\"LP.PWMFreq\" value=\"4321\"";
  ASSERT_NE(text.find(from), std::string::npos);
  text.replace(text.find(from), from.size(), "key=\"LP.PWMFreq\" value=\"70000\"");
  k7mtest::writeAll(path("LayerPara.xml"), text);
  ASSERT_TRUE(engine->loadFile(2, file("LayerPara.xml")));
  for (const ParaTableRef& t : paraTablesOfKind(2)) engine->applyToTable(2, t.rows, t.count);
  EXPECT_EQ(block().layers[4].PWMFreq, 1000);
  const std::string logged = k7mtest::readAll(dirs_.appData() / "Log/day.log");
  EXPECT_NE(logged.find("LP.PWMFreq [LayerParam5]: \"70000\""), std::string::npos) << logged;
}

}  // namespace

namespace {

// The seed files of the parameter file fuzz target (tests/data/fuzz/paramxml): a store file of
// every kind and an export file, written by the engine from a machine's settings. They must keep
// reading without a complaint; K7M_WRITE_FUZZ_SEEDS=1 writes them anew.
TEST_F(ParamEngineTest, FuzzSeedsAreRealFilesThatRead) {
  const fs::path seeds = fs::path(K7M_TEST_DATA_DIR) / "fuzz" / "paramxml";
  const char* names[] = {"HardPara.xml", "ManuPara.xml", "LayerPara.xml"};
  if (std::getenv("K7M_WRITE_FUZZ_SEEDS")) {
    fs::create_directories(seeds);
    block() = SysParaBlock();
    for (int kind = 0; kind < ParamEngineCore::kKindCount; ++kind) {
      for (const ParaTableRef& t : paraTablesOfKind(kind))
        for (int i = 0; i < t.count; ++i) applyParaDefault(t.rows[i]);
    }
    for (int a = 0; a < 4; ++a) {
      block().axes[a].PulseNumMotorPreCycle = 10000;
      block().axes[a].ScrewPitch = 5 + a;
    }
    block().work.LaserType = 2;
    block().work.LaserControlType = 1;
    block().layers[3].PeakPower = 65;
    block().layers[3].Note = L"seam <3> & \"quotes\"";
    block().soft.Lang = 1;
    auto core = newCore();
    for (int kind = 0; kind < ParamEngineCore::kKindCount; ++kind) {
      for (const ParaTableRef& t : paraTablesOfKind(kind)) ASSERT_TRUE(core->collectFromTable(kind, t.rows, t.count));
      ASSERT_TRUE(core->saveFile(kind, (seeds / names[kind]).wstring()));
    }
    fs::remove(seeds / "Export.xml");
    ASSERT_TRUE(core->exportTable(getHardParaTable(), getHardParaCount(), (seeds / "Export.xml").wstring()));
    ASSERT_TRUE(core->exportTable(getLayerParaTables()[3], getLayerParaCount(), (seeds / "Export.xml").wstring()));
    // A small export file (one short table), whole within the fuzz target's usual input size.
    fs::remove(seeds / "SoftExport.xml");
    ASSERT_TRUE(core->exportTable(getSoftParaTable(), getSoftParaCount(), (seeds / "SoftExport.xml").wstring()));
  }
  // The store files, and the first forty values of each (cut by hand, within the fuzz target's
  // usual input size).
  const char* small[] = {"HardParaSmall.xml", "ManuParaSmall.xml", "LayerParaSmall.xml"};
  for (int kind = 0; kind < ParamEngineCore::kKindCount; ++kind) {
    for (const char* name : {small[kind], names[kind]}) {
      SCOPED_TRACE(name);
      auto core = newCore();
      ASSERT_TRUE(core->loadFile(kind, (seeds / name).wstring()));
      for (const ParaTableRef& t : paraTablesOfKind(kind)) core->applyToTable(kind, t.rows, t.count);
    }
    EXPECT_LT(fs::file_size(seeds / small[kind]), 4096u);
  }
  auto core = newCore();
  EXPECT_TRUE(core->importTable(getHardParaTable(), getHardParaCount(), (seeds / "Export.xml").wstring()));
  EXPECT_EQ(block().axes[2].ScrewPitch, 7.0);
  EXPECT_EQ(block().layers[3].Note, L"seam <3> & \"quotes\"");
  EXPECT_TRUE(core->importTable(getSoftParaTable(), getSoftParaCount(), (seeds / "SoftExport.xml").wstring()));
  EXPECT_LT(fs::file_size(seeds / "SoftExport.xml"), 4096u);
  EXPECT_TRUE(errors_.empty()) << utf8(errors_);
}

}  // namespace
