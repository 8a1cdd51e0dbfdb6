// k7m-job on a job drawing: the CSV of its items, and clear refusals of bad arguments.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/ChildProcess.h"
#include "tests/support/TestEnv.h"

namespace {

const std::string kTool = std::string(K7M_BIN_DIR) + "/k7m-job";

struct ToolRun {
  int code = 0;
  std::string output;
};

ToolRun run(const std::vector<std::string>& args) {
  k7mtest::TempDir dir;
  const std::string out = (dir / "out.txt").string();
  std::vector<std::string> argv{kTool};
  argv.insert(argv.end(), args.begin(), args.end());
  k7mtest::ChildProcess child(argv, {{"K7M_LOCAL_APPDATA", (dir / "appdata").string()}, {"K7M_NONINTERACTIVE", "1"}}, out);
  ToolRun r;
  r.code = child.wait(std::chrono::seconds(60));
  r.output = k7mtest::readAll(out);
  return r;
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
