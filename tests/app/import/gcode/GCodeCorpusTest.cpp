// The G-code corpus of tests/data/gcode. rs274/: programs in the dialect shared with RS-274,
// whose primitives must agree within 0.005 mm with what LinuxCNC's rs274 reads from them (run
// when installed, else the dumps recorded beside the files). dialect/: programs of this
// system's own dialect with their reviewed dumps.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/editing/EditableGlyph.h"
#include "app/import/GlyphDump.h"
#include "app/import/gcode/GCodeFileParse.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

const fs::path kCorpus = fs::path(K7M_TEST_DATA_DIR) / "gcode";

struct Prim {
  std::string kind;
  std::vector<double> v;  // the numbers after the layer
};

std::vector<Prim> parseDump(const std::string& text) {
  std::vector<Prim> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::istringstream fields(line);
    Prim p;
    std::string layer;
    fields >> p.kind >> layer;
    EXPECT_EQ(layer, "1") << line;
    double d;
    while (fields >> d) p.v.push_back(d);
    out.push_back(p);
  }
  return out;
}

std::string importDump(const fs::path& file) {
  CGCodeFileParse reader;
  std::vector<std::unique_ptr<IEditableGlyph>> glyphs;
  EXPECT_TRUE(reader.load(glyphs, file)) << file << ": code " << reader.errorCode();
  std::string text;
  for (const auto& g : glyphs) text += import::dumpGlyphLine(*g) + "\n";
  return text;
}

// The point of an arc dump (cx cy r start sweep) at a fraction of its sweep.
void arcPoint(const Prim& p, double t, double& x, double& y) {
  const double a = p.v[3] + t * p.v[4];
  x = p.v[0] + p.v[2] * std::cos(a);
  y = p.v[1] + p.v[2] * std::sin(a);
}

// Same kinds in the same order; segments' ends, arcs' centres, radii and their start, middle and
// end points within tol.
void expectSame(const std::vector<Prim>& ours, const std::vector<Prim>& theirs, double tol,
                const std::string& what) {
  ASSERT_EQ(ours.size(), theirs.size()) << what;
  for (size_t i = 0; i < ours.size(); ++i) {
    const Prim& a = ours[i];
    const Prim& b = theirs[i];
    ASSERT_EQ(a.kind, b.kind) << what << " #" << i;
    if (a.kind == "SEGMENT") {
      for (int k : {0, 1, 3, 4}) EXPECT_NEAR(a.v[k], b.v[k], tol) << what << " #" << i;
    } else {
      ASSERT_EQ(a.kind, "ARC") << what;
      for (int k : {0, 1, 2}) EXPECT_NEAR(a.v[k], b.v[k], tol) << what << " #" << i;
      for (double t : {0.0, 0.5, 1.0}) {
        double ax, ay, bx, by;
        arcPoint(a, t, ax, ay);
        arcPoint(b, t, bx, by);
        EXPECT_NEAR(std::hypot(ax - bx, ay - by), 0.0, tol) << what << " #" << i << " at " << t;
      }
    }
  }
}

std::vector<fs::path> programs(const std::string& folder) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(kCorpus / folder)) {
    if (e.path().extension() == ".nc") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

bool onPath(const char* program) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::istringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (!dir.empty() && ::access((fs::path(dir) / program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

std::string run(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  EXPECT_EQ(::pclose(p), 0) << command;
  return out;
}

}  // namespace

TEST(GCodeCorpus, AgreesWithRs274) {
  const bool live = onPath("rs274") && onPath("python3");
  if (!live) std::printf("rs274 not installed: comparing with the recorded dumps\n");
  const auto files = programs("rs274");
  ASSERT_GE(files.size(), 6u);
  for (const fs::path& file : files) {
    fs::path recordedPath = file;
    recordedPath.replace_extension(".rs274");
    const std::string recorded = k7mtest::readAll(recordedPath);
    ASSERT_FALSE(recorded.empty()) << recordedPath;
    std::string reference = recorded;
    if (live) {
      reference = run("python3 '" + (kCorpus / "rs274_dump.py").string() + "' '" + file.string() +
                      "'");
      // The recorded dumps stay what rs274 reads.
      expectSame(parseDump(recorded), parseDump(reference), 1e-9, recordedPath.string());
    }
    expectSame(parseDump(importDump(file)), parseDump(reference), 0.005, file.string());
  }
}

TEST(GCodeCorpus, DialectProgramsGiveTheirDumps) {
  const auto files = programs("dialect");
  ASSERT_GE(files.size(), 3u);
  for (const fs::path& file : files) {
    fs::path dumpPath = file;
    dumpPath.replace_extension(".dump");
    const std::vector<Prim> expected = parseDump(k7mtest::readAll(dumpPath));
    ASSERT_FALSE(expected.empty()) << dumpPath;
    expectSame(parseDump(importDump(file)), expected, 1e-6, file.string());
  }
}
