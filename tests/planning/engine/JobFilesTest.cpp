// The job drawings of tests/data/jobs/ read back as they were built, and the golden item lists of
// two tiny jobs. K7M_REWRITE_GOLDEN=1 writes the drawings and the golden lists from the code.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/planning/engine/JobCsv.h"
#include "tests/planning/engine/EngineFixture.h"
#include "tests/planning/engine/JobDrawings.h"

using namespace enginetest;

namespace {

const std::filesystem::path kJobs = std::filesystem::path(K7M_TEST_DATA_DIR) / "jobs";

}  // namespace

// Both routes to a CSV text, from code and from file, refill the same manager and configure the
// block first, then end in jobCsv, so the two texts differ only by what the file round trip
// changes.
class JobFiles : public EngineTest {
 protected:
  // The job of the drawing now in the manager as CSV lines.
  std::string jobCsv() {
    engine_.loadMotionParams();
    engine_.buildJob(0);
    std::ostringstream out;
    out << CsvBlockSink::header() << '\n';
    CsvBlockSink sink(out);
    // EXPECT rather than ASSERT: a fatal assertion returns without a value, which a function
    // returning a string cannot do. After a failure the text written so far is still returned.
    EXPECT_EQ(engine_.buildJobBlocks(sink), kEngineOk);
    return out.str();
  }
  std::string fromCode(const jobdrawings::Drawing& d) {
    manager().clear();
    configureBlock(block());
    d.configure(block());
    d.fill(manager());
    manager().assignGraphIds();
    return jobCsv();
  }
  std::string fromFile(const jobdrawings::Drawing& d) {
    manager().clear();
    configureBlock(block());
    d.configure(block());
    block().soft.IsSaveLayerParaWtihGraphFile = true;  // the file's layers, without asking
    EXPECT_TRUE(readDrawingFile(kJobs / (d.name + ".jwd"), manager(), block(), nullptr)) << d.name;
    return jobCsv();
  }
  void rewrite(const jobdrawings::Drawing& d) {
    manager().clear();
    configureBlock(block());
    d.configure(block());
    d.fill(manager());
    manager().assignGraphIds();
    block().soft.IsSaveLayerParaWtihGraphFile = true;
    std::filesystem::create_directories(kJobs);
    ASSERT_TRUE(writeDrawingFile(kJobs / (d.name + ".jwd"), manager(), block(), nullptr, DrawingSaveKind::Save));
  }
};

TEST_F(JobFiles, DrawingsReadBackAsBuilt) {
  // Only the presence of the variable counts: K7M_REWRITE_GOLDEN=0 rewrites the files too.
  const bool again = std::getenv("K7M_REWRITE_GOLDEN") != nullptr;
  for (const auto& d : jobdrawings::all()) {
    if (again) rewrite(d);
    CGraphManager built;
    d.fill(built);
    manager().clear();
    block().soft.IsSaveLayerParaWtihGraphFile = true;
    ASSERT_TRUE(readDrawingFile(kJobs / (d.name + ".jwd"), manager(), block(), nullptr)) << d.name;
    // Fatal, because the loop below indexes both lists with the same k.
    ASSERT_EQ(manager().graphs.size(), built.graphs.size()) << d.name;
    EXPECT_EQ(manager().headPlcNodes, built.headPlcNodes) << d.name;
    EXPECT_EQ(manager().tailPlcNodes, built.tailPlcNodes) << d.name;
    for (size_t k = 0; k < built.graphs.size(); ++k) {
      // The cast on the built side is unchecked, so the drawings in code may hold contours only;
      // the read side has its type asserted before its geometry is used.
      const auto* a = static_cast<const CGlyContour*>(built.graphs[k]);
      const auto* b = static_cast<const CGlyContour*>(manager().graphs[k]);
      ASSERT_EQ(b->type, GlyphType::Contour);
      AxisPosition pa, pb, ea, eb;
      a->getStartPosition(pa);
      b->getStartPosition(pb);
      a->getPathEnd(ea);
      b->getPathEnd(eb);
      EXPECT_TRUE(isNearAxis(pa, pb, 1e-6) && isNearAxis(ea, eb, 1e-6)) << d.name;
      EXPECT_NEAR(a->pathLength, b->pathLength, 1e-5) << d.name;
      EXPECT_EQ(a->headPlcNodes, b->headPlcNodes) << d.name;
      EXPECT_EQ(a->tailPlcNodes, b->tailPlcNodes) << d.name;
      // Only the counts of switch points and power entries are compared, not their contents.
      ASSERT_EQ(a->openCrafts().size(), b->openCrafts().size()) << d.name;
      ASSERT_EQ(a->laserPower().size(), b->laserPower().size()) << d.name;
    }
    // The job of the file is the job of the drawing built in code, up to the file's precision.
    const std::string code = fromCode(d);
    // Both calls clear and refill the shared manager, so the geometry checks on the read drawing
    // have to come before them.
    const std::string file = fromFile(d);
    const auto lines = [](const std::string& t) { return static_cast<double>(std::count(t.begin(), t.end(), '\n')); };
    EXPECT_GT(lines(code), 100) << d.name;
    // The allowance is 0.2 percent plus two lines: with 1000 lines from code, the file may give
    // 996 to 1004.
    EXPECT_NEAR(lines(file), lines(code), 0.002 * lines(code) + 2) << d.name;
  }
}

TEST_F(JobFiles, GoldenItemsOfTinyJobs) {
  const bool again = std::getenv("K7M_REWRITE_GOLDEN") != nullptr;
  for (const auto& d : jobdrawings::tiny()) {
    // The drawing must be written before fromFile reads it, so that the golden list matches the
    // new file.
    if (again) rewrite(d);
    const std::string csv = fromFile(d);
    const auto golden = kJobs / (d.name + ".csv");
    // In a rewriting run the comparison below only meets the text just written; a run without the
    // variable does the real check.
    if (again) k7mtest::writeAll(golden, csv);
    const std::string expected = k7mtest::readAll(golden);
    ASSERT_FALSE(expected.empty()) << golden << " (K7M_REWRITE_GOLDEN=1 writes it)";
    // Comparing inside EXPECT_TRUE keeps the two whole CSV texts out of the failure message.
    EXPECT_TRUE(csv == expected) << d.name << " differs from " << golden;
  }
}
