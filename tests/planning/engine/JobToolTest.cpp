// k7m-job on a job drawing: the CSV of its items, and clear refusals of bad arguments.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <map>
#include <sstream>

#include "app/model/drawing/DrawingFile.h"
#include "app/model/drawing/GraphManager.h"
#include "tests/app/model/drawing/ContourFixtures.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestEnv.h"

namespace {

const std::string kTool = std::string(K7M_BIN_DIR) + "/k7m-job";

struct ToolRun {
  int code = 0;
  std::string output;
};

// The tool with the user's folder `appData` (a fresh one when empty).
ToolRun run(const std::vector<std::string>& args, const std::filesystem::path& appData = {}) {
  k7mtest::TempDir dir;
  const std::string out = (dir / "out.txt").string();
  std::vector<std::string> argv{kTool};
  argv.insert(argv.end(), args.begin(), args.end());
  const std::string data = appData.empty() ? (dir / "appdata").string() : appData.string();
  k7mtest::ChildProcess child(argv, {{"K7M_LOCAL_APPDATA", data}, {"K7M_NONINTERACTIVE", "1"}}, out);
  ToolRun r;
  r.code = child.wait(std::chrono::seconds(60));
  r.output = k7mtest::readAll(out);
  return r;
}

bool writeDrawing(CGraphManager& m, const std::filesystem::path& path) {
  SysParaBlock block;
  block.soft.IsSaveLayerParaWtihGraphFile = false;
  m.assignGraphIds();
  return writeDrawingFile(path, m, block, nullptr, DrawingSaveKind::Save);
}

// The sub-graph file list of the Sub-graph files dialog: one file for one id.
void writeSubGraphList(const std::filesystem::path& appData, int id, const std::filesystem::path& file) {
  std::filesystem::create_directories(appData / "K7M");
  k7mtest::writeAll(appData / "K7M" / "SubGraphFilePathPara.ini",
                    "KSevFlie\r\n0\r\nSubGraphFilePath\r\n#ParaItemNum\r\n1\r\n#ParaItem: 1\r\n" +
                        std::to_string(id) + "\r\n" + file.string() + "\r\neof\r\n");
}

}  // namespace

TEST(JobTool, PrintsTheItemsOfTheJob) {
  const ToolRun r = run({std::string(K7M_TEST_DATA_DIR) + "/jobs/tiny_plc.jwd", "--from", "-2,0.5"});
  ASSERT_EQ(r.code, 0) << r.output;
  std::istringstream in(r.output);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "block,last,context,kind,sx,sy,sz,sa,sb,sc,analogA,analogB,pwm,pwmFreq,auxPwm,auxPwmFreq,mask,value");
  std::vector<std::string> lines;
  while (std::getline(in, line)) lines.push_back(line);
  ASSERT_GT(lines.size(), 100u);
  EXPECT_EQ(lines.front(), "0,0,0,3,0,0,0,0,0,0,0,0,0,0,0,0,0,0");
  int previous = 0;
  for (const std::string& l : lines) {
    ASSERT_EQ(std::count(l.begin(), l.end(), ','), 17) << l;
    int block, last, context;
    ASSERT_EQ(std::sscanf(l.c_str(), "%d,%d,%d", &block, &last, &context), 3) << l;
    EXPECT_TRUE(block == previous || block == previous + 1) << l;
    EXPECT_EQ(last, block == 2 ? 1 : 0) << l;  // the return move is sent as last
    previous = block;
  }
  EXPECT_EQ(lines.back().substr(0, 6), "2,1,2,");
}

TEST(JobTool, RefusesBadArguments) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"a.jwd", "b.jwd"}, {"a.jwd", "--from", "1,x"}, {"a.jwd", "--from", "1,2,3,4,5"},
           {"a.jwd", "--station"}, {"a.jwd", "--station", "-1"}, {"a.jwd", "--bogus"}}) {
    const ToolRun r = run(args);
    EXPECT_EQ(r.code, 2) << r.output;
    EXPECT_NE(r.output.find("usage: k7m-job"), std::string::npos);
  }
  const ToolRun missing = run({"/nonexistent/drawing.jwd"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.output.find("cannot be read"), std::string::npos);
}

// A drawing whose two contours stand for sub-graph 4 (a 10 mm square): the tool loads the file
// of the user's sub-graph list and prints the passes of both copies, each at its contour's start.
// Without a readable file for id 4 it says which contours get nothing.
TEST(JobTool, WeldsTheCopiesOfTheSubGraphFilesOfTheUsersList) {
  k7mtest::TempDir dir;
  {
    CGraphManager sub;
    sub.graphs.push_back(fixtures::square(10).release());
    ASSERT_TRUE(writeDrawing(sub, dir / "sub.jwd"));
    CGraphManager main;
    for (const double x : {50.0, 120.0}) {
      auto standIn = fixtures::square(2);
      standIn->translateXY({x, 40});
      standIn->subGraphId = 4;
      main.graphs.push_back(standIn.release());
    }
    ASSERT_TRUE(writeDrawing(main, dir / "main.jwd"));
  }
  writeSubGraphList(dir / "appdata", 4, dir / "sub.jwd");
  // X and Y at 1000 pulses per mm, so the items' increments show where they go.
  k7mtest::writeAll(dir / "appdata" / "K7M" / "HardPara.xml",
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<K7MParameters format=\"1\" kind=\"0\">\n"
                    "  <Section name=\"AxisParam\">\n"
                    "    <Param key=\"A0.PulseNumMotorPreCycle\" value=\"10000\" />\n"
                    "    <Param key=\"A1.EnableType\" value=\"0\" />\n"
                    "    <Param key=\"A1.PulseNumMotorPreCycle\" value=\"10000\" />\n"
                    "  </Section>\n</K7MParameters>\n");
  const ToolRun r = run({(dir / "main.jwd").string()}, dir / "appdata");
  ASSERT_EQ(r.code, 0) << r.output;
  EXPECT_EQ(r.output.find("nothing to machine"), std::string::npos) << r.output;
  // Where the items go, summed from their increments: the passes (odd contexts: approach, pass,
  // move, pass, return) run round the two copies, each from its contour's start.
  std::istringstream in(r.output);
  std::string line;
  std::getline(in, line);
  std::map<int, std::array<double, 4>> box;  // per pass context: min x, min y, max x, max y
  double x = 0.0, y = 0.0;  // mm
  while (std::getline(in, line)) {
    std::vector<double> f;
    std::istringstream fields(line);
    for (std::string v; std::getline(fields, v, ',');) f.push_back(std::stod(v));
    ASSERT_EQ(f.size(), 18u) << line;
    if (f[3] != 0) continue;  // not a motion item
    x += f[4] / 1000.0;
    y += f[5] / 1000.0;
    const int context = static_cast<int>(f[2]);
    if (context % 2 == 0) continue;
    auto [at, added] = box.try_emplace(context, std::array<double, 4>{x, y, x, y});
    std::array<double, 4>& b = at->second;
    b = {std::min(b[0], x), std::min(b[1], y), std::max(b[2], x), std::max(b[3], y)};
  }
  ASSERT_EQ(box.size(), 2u);
  const double left[] = {50.0, 120.0};
  int k = 0;
  for (const auto& [context, b] : box) {
    SCOPED_TRACE(context);
    EXPECT_NEAR(b[0], left[k], 1e-3);
    EXPECT_NEAR(b[1], 40.0, 1e-3);
    EXPECT_NEAR(b[2], left[k] + 10.0, 1e-3);
    EXPECT_NEAR(b[3], 50.0, 1e-3);
    ++k;
  }

  for (const std::filesystem::path& file : {dir / "missing.jwd", dir / "appdata"}) {
    SCOPED_TRACE(file.string());
    writeSubGraphList(dir / "appdata", 4, file);
    const ToolRun none = run({(dir / "main.jwd").string()}, dir / "appdata");
    EXPECT_NE(none.output.find("nothing to machine"), std::string::npos) << none.output;
    EXPECT_NE(none.output.find("stand for a sub-graph whose file is not loaded"), std::string::npos) << none.output;
    EXPECT_NE(none.output.find("4: 1, 2"), std::string::npos) << none.output;
  }
}

// Memory that runs out while the sub-graph copies are made (100 contours placed by 450 vision
// nodes, within the import's budget, under an address-space limit of 110 MB; the copies share
// their outlines, and 160 MB holds them all): the tool says so and exits with 1, never by an abort.
TEST(JobTool, OutOfMemoryWhileTheSubGraphCopiesAreMadeIsAnError) {
  if (std::system("prlimit --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "prlimit (util-linux) is not installed";
  k7mtest::TempDir dir;
  {
    CGraphManager sub;
    for (int k = 0; k < 100; ++k) {
      auto s = fixtures::square(2);
      s->translateXY({k * 5.0, 0});
      sub.graphs.push_back(s.release());
    }
    ASSERT_TRUE(writeDrawing(sub, dir / "sub.jwd"));
    CGraphManager main;
    auto placing = fixtures::square(5);
    placing->extras().vision.subGraph = 4;
    placing->extras().vision.nodes.resize(450);
    main.graphs.push_back(placing.release());
    ASSERT_TRUE(writeDrawing(main, dir / "main.jwd"));
  }
  writeSubGraphList(dir / "appdata", 4, dir / "sub.jwd");
  const std::string out = (dir / "out.txt").string();
  k7mtest::ChildProcess child({"/usr/bin/prlimit", "--as=" + std::to_string(110u << 20), kTool, (dir / "main.jwd").string()},
                              {{"K7M_LOCAL_APPDATA", (dir / "appdata").string()}, {"K7M_NONINTERACTIVE", "1"}}, out);
  const int code = child.wait(std::chrono::seconds(120));
  const std::string output = k7mtest::readAll(out);
  EXPECT_EQ(code, 1) << output;
  // The shipped English text of the file errors' code 8.
  EXPECT_NE(output.find("k7m-job: " + (dir / "main.jwd").string() + " cannot be read: Not enough memory"),
            std::string::npos)
      << output;
}
