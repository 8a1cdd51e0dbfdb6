// A drawing written as DXF: the arc that closes a turn, circles as CIRCLEs, the eleven layer
// records, a failed write reported to the operator; the written file passes ezdxf's audit and
// imports again to the same primitives.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include "ImportTestSupport.h"
#include "app/core/Prompt.h"
#include "app/import/ImportErrors.h"
#include "app/import/GlyphDump.h"
#include "tests/drawing_reader/DxfTestSupport.h"

extern char** environ;

using namespace importtest;

namespace {

using Reader = dxftest::Reader;

class DxfExport : public dxftest::DxfFilesTest {
 protected:
  // Writes the primitives and reads the file back with the reader alone.
  Reader writeAndRead(const std::vector<const IEditableGlyph*>& glyphs, const std::string& name) {
    CDxfParse dxf;
    dxf.glyphs.assign(glyphs.begin(), glyphs.end());
    EXPECT_TRUE(dxf.write(work(name).wstring()));
    return dxftest::parsePath(work(name));
  }
};

int run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(DxfExport, ArcsCirclesAndLayers) {
  const AxisPosition o{};
  CEditableArc fullTurn(ArcSpec{ArcGeom::make({0, 0}, 10, 0.5, 0.5 + geo::kTwoPi), o, o});
  CEditableArc almost(ArcSpec{ArcGeom::make({0, 0}, 10, 0.5, 0.5 + geo::kTwoPi - 0.01), o, o});
  CEditableCircle circle({3, 4}, 2, o);
  circle.layer = 4;
  ASSERT_NEAR(fullTurn.arc().sweep(), geo::kTwoPi, 1e-12);
  const Reader r = writeAndRead({&fullTurn, &almost, &circle}, "arcs.dxf");
  ASSERT_EQ(r->getErrorCode(), 0);
  const auto entities = r->getEntities();
  ASSERT_EQ(entities.size(), 3u);
  // The full turn stops 0.01 mm short: end = start + 2 pi - 0.001; 2 pi - 0.01 stays as it is.
  const auto* a0 = dynamic_cast<const DxfParse::CDxfArc2d*>(entities[0]);
  const auto* a1 = dynamic_cast<const DxfParse::CDxfArc2d*>(entities[1]);
  ASSERT_TRUE(a0 && a1);
  EXPECT_NEAR(a0->endAngle - a0->startAngle, geo::kTwoPi - 0.001, 1e-7);
  EXPECT_NEAR(a0->startAngle, 0.5, 1e-7);
  EXPECT_NEAR(a1->endAngle - a1->startAngle, geo::kTwoPi - 0.01, 1e-7);
  const auto* c = dynamic_cast<const DxfParse::CDxfCircle2d*>(entities[2]);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->radius, 2);
  EXPECT_EQ(r->getLayers().at(static_cast<size_t>(c->layer)).name, "4");
  // Layers "0" to "10" with their colours, whatever the primitives use.
  const auto layers = r->getLayers();
  ASSERT_EQ(layers.size(), 11u);
  for (int i = 0; i <= 10; ++i) {
    EXPECT_EQ(layers[i].name, std::to_string(i));
    EXPECT_EQ(layers[i].colour, dxfLayerColours[i]);
    EXPECT_EQ(layers[i].lineType, "Continuous");
  }
  EXPECT_EQ(std::vector<int>(dxfLayerColours, dxfLayerColours + 11),
            (std::vector<int>{7, 3, 4, 211, 2, 150, 144, 125, 34, 240, 9}));
}

TEST_F(DxfExport, AFailedWriteIsShown) {
  std::vector<std::wstring> shown;
  setPromptHandler([&](const std::wstring& text, PromptButtons) {
    shown.push_back(text);
    return PromptAnswer::Ok;
  });
  CEditablePoint p(AxisPosition{1, 1, 0, 0, 0, 0});
  CDxfParse dxf;
  dxf.glyphs = {&p};
  EXPECT_FALSE(dxf.write((root_ / "no such folder" / "out.dxf").wstring()));
  setPromptHandler(nullptr);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], dxfErrorMessage(9) + L"\n" + (root_ / "no such folder" / "out.dxf").wstring());
}

// The corpus drawing imported, exported and imported again: the same primitives, and a file that
// ezdxf audits without findings.
TEST_F(DxfExport, RoundTrip) {
  const GlyphList first = importDxf(fs::path(K7M_TEST_DATA_DIR) / "dxf" / "ezdxf_r2018.dxf");
  ASSERT_GT(first.size(), 50u);
  CDxfParse dxf;
  for (const auto& g : first) dxf.glyphs.push_back(g.get());
  const fs::path out = work("roundtrip.dxf");
  ASSERT_TRUE(dxf.write(out.wstring()));
  const GlyphList second = importDxf(out);
  ASSERT_EQ(second.size(), first.size());
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_TRUE(first[i]->isSameAs(*second[i], 1e-6)) << i << "\n" << import::dumpGlyphLine(*first[i]) << "\n"
                                                       << import::dumpGlyphLine(*second[i]);
  }

  ASSERT_TRUE(fs::exists("/usr/bin/python3")) << "Debian's python3 with python3-ezdxf is needed (make deps)";
  const fs::path script = fs::path(K7M_TEST_DATA_DIR) / "dxf" / "audit_dxf.py";
  const fs::path report = work("audit.txt"), oracle = work("audit.oracle");
  ASSERT_EQ(run({"/usr/bin/python3", script.string(), out.string(), report.string(), oracle.string()}), 0);
  const std::string audit = dxftest::readAll(report);
  EXPECT_NE(audit.find("errors\t0\n"), std::string::npos) << audit;
  EXPECT_NE(audit.find("fixes\t0\n"), std::string::npos) << audit;
}

}  // namespace
