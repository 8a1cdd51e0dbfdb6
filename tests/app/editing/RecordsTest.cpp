// Element records of the primitives in the drawing file, through real text record files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Samples.h"
#include "app/core/SerialEng.h"

namespace fs = std::filesystem;
using geo::kPi;

namespace {

class Records : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/k7m_records_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    fs::create_directories(dir / "exe");
    fs::create_directories(dir / "appdata");
    setenv("K7M_EXE_DIR", (dir / "exe").c_str(), 1);
    setenv("K7M_LOCAL_APPDATA", (dir / "appdata").c_str(), 1);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Writes the elements as a contour does: header line, direction, type, then the record.
  fs::path save(const std::vector<const IEditableGlyph*>& glyphs) {
    const fs::path path = dir / "drawing.jwd";
    CSerialEng out;
    EXPECT_TRUE(out.openWrite(path, false));
    int number = 1;
    for (const IEditableGlyph* g : glyphs) {
      out.writeTextInt("####Gly: ", number++);
      out.writeInt(1);
      out.writeInt(g->type);
      g->save(out, 0);
    }
    EXPECT_TRUE(out.closeWrite());
    return path;
  }

  // Reads one element back as a contour does.
  static std::unique_ptr<IEditableGlyph> loadElement(CSerialEng& in, int version) {
    int direction = 0, type = 0;
    if (!in.readLine() || !in.readInt(direction) || !in.readInt(type)) return nullptr;
    auto g = newEditableGlyph(type);
    if (!g || !g->load(in, version, false)) return nullptr;
    return g;
  }

  // A text record file of the given value lines.
  fs::path raw(const std::string& lines) {
    const fs::path path = dir / "raw.jwd";
    std::ofstream f(path, std::ios::binary);
    f << "KSevFlie\r\n" << lines << "eof\r\n";
    return path;
  }

  static std::string text(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }

  fs::path dir;
};

}  // namespace

TEST_F(Records, EveryKindRoundTrips) {
  auto samples = samplePrimitives();
  // Negative angles and bulges, small ones included, keep their sign.
  samples.push_back({"negative angles", [] {
                       return std::make_unique<CEditableArc>(ArcSpec{
                           ArcGeom::make({-5, 2}, 3.25, -0.0000003, -2.5), {0, 0, -1, -2, -3, -4}, {}});
                     }});
  samples.push_back({"negative bulges", [] {
                       return std::make_unique<CEditableLwpoly>(LwpolyRecord{
                           {{-0.4, 0, 0}, {-0.0000005, 10, 0}, {0, 10, -10}}, 1, {0, 0, 0, 0, 0, -90}});
                     }});
  std::vector<std::unique_ptr<IEditableGlyph>> glyphs;
  std::vector<const IEditableGlyph*> order;
  for (const auto& s : samples) {
    glyphs.push_back(s.make());
    order.push_back(glyphs.back().get());
  }
  const fs::path path = save(order);

  CSerialEng in;
  ASSERT_TRUE(in.openRead(path));
  for (size_t i = 0; i < glyphs.size(); ++i) {
    auto back = loadElement(in, 14);
    ASSERT_TRUE(back) << samples[i].name;
    EXPECT_EQ(back->type, glyphs[i]->type);
    EXPECT_TRUE(back->isSameAs(*glyphs[i], 1e-5)) << samples[i].name;
    EXPECT_NEAR(back->xyLength, glyphs[i]->xyLength, 1e-4) << samples[i].name;
  }
  EXPECT_TRUE(in.closeRead());
  EXPECT_EQ(in.getErrorCode(), 0);

  // The small negative values are written with ten decimals and read back exactly.
  const std::string file = text(path);
  EXPECT_NE(file.find("\r\n-0.0000003000\r\n"), std::string::npos);
  EXPECT_NE(file.find("\r\n-0.0000005000\r\n"), std::string::npos);
  CSerialEng again;
  ASSERT_TRUE(again.openRead(path));
  std::unique_ptr<IEditableGlyph> arc, poly;
  for (size_t i = 0; i < glyphs.size(); ++i) {
    auto g = loadElement(again, 14);
    if (i == glyphs.size() - 2) arc = std::move(g);
    if (i == glyphs.size() - 1) poly = std::move(g);
  }
  ASSERT_TRUE(arc && poly);
  EXPECT_DOUBLE_EQ(static_cast<CEditableArc&>(*arc).arc().startAngle, -0.0000003);
  EXPECT_DOUBLE_EQ(static_cast<CEditableLwpoly&>(*poly).polyVertices()[1].bulge, -0.0000005);
}

TEST_F(Records, SegmentElementLines) {
  const CEditableSegment s({1, 2, 3, 4, 5, 6}, {-1.5, 0, 0, 0, 0, 90});
  const fs::path path = save({&s});
  EXPECT_EQ(text(path),
            "KSevFlie\r\n####Gly: 1\r\n1\r\n2\r\n"
            "1.000000,2.000000,3.000000,4.000000,5.000000,6.000000\r\n"
            "-1.500000,0.000000,0.000000,0.000000,0.000000,90.000000\r\neof\r\n");
}

TEST_F(Records, ArcAnglesAndEndsComeFromTheRecord) {
  // Start angle 4 loads as 4 - 2 pi; the stored x/y (here wrong) are replaced from the angles.
  CSerialEng in;
  ASSERT_TRUE(in.openRead(raw("1.0,2.0\r\n2.0\r\n4.0\r\n5.0\r\n"
                              "99,99,1,0,0,0\r\n-99,7,2,0,0,0\r\n")));
  CEditableArc a;
  ASSERT_TRUE(a.load(in, 14, false));
  EXPECT_NEAR(a.arc().startAngle, 4 - 2 * kPi, 1e-12);
  EXPECT_NEAR(a.arc().endAngle, 5 - 2 * kPi, 1e-12);
  EXPECT_NEAR(a.startPos.x, 1 + 2 * std::cos(4.0), 1e-12);
  EXPECT_NEAR(a.endPos.y, 2 + 2 * std::sin(5.0), 1e-12);
  EXPECT_EQ(a.startPos.z, 1);
  EXPECT_EQ(a.endPos.z, 2);
}

TEST_F(Records, PolylineFormatVersions) {
  const std::string body = "1\r\n3\r\n0,0\r\n0.5\r\n10,0\r\n0\r\n10.005,0.004\r\n-0.25\r\n";
  {  // Version 6 ends after the last bulge: the next line belongs to the contour.
    CSerialEng in;
    ASSERT_TRUE(in.openRead(raw(body + "NEXT\r\n")));
    CEditableLwpoly p;
    ASSERT_TRUE(p.load(in, 6, false));
    EXPECT_TRUE(in.readLine());
    EXPECT_EQ(in.lastLine(), "NEXT");
    // The vertex within 0.01 of the one before merged into it, its bulge moved there.
    ASSERT_EQ(p.polyVertices().size(), 2u);
    EXPECT_EQ(p.polyVertices()[1].bulge, -0.25);
    EXPECT_EQ(p.polyVertices()[1].x, 10.005);
    EXPECT_TRUE(isNearAxis(p.start(), {0, 0, 0, 0, 0, 0}, 0));
    EXPECT_TRUE(p.isClosed());
  }
  {  // From version 7 on the start follows.
    CSerialEng in;
    ASSERT_TRUE(in.openRead(raw(body + "5,5,1,2,3,4\r\n")));
    CEditableLwpoly p;
    ASSERT_TRUE(p.load(in, 7, false));
    EXPECT_TRUE(isNearAxis(p.start(), {0, 0, 1, 2, 3, 4}, 0));  // x/y: the first vertex
  }
  {  // A count of 0 is an empty polyline.
    CSerialEng in;
    ASSERT_TRUE(in.openRead(raw("0\r\n0\r\n0,0,0,0,0,0\r\n")));
    CEditableLwpoly p(LwpolyRecord{{{0, 0, 0}, {0, 1, 1}}, 0, {}});
    ASSERT_TRUE(p.load(in, 14, false));
    EXPECT_TRUE(p.polyVertices().empty());
    EXPECT_TRUE(p.vertices.empty());
  }
}

TEST_F(Records, BrokenRecordsAreRefusedAndChangeNothing) {
  const struct {
    int type;
    std::string lines;
    int errorCode;
  } cases[] = {
      {GlyphType::Point, "", 0},  // missing line: the trailer is no position
      {GlyphType::Point, "x,y\r\n", 0},
      {GlyphType::Segment, "1,2,3,4,5,6\r\n", 0},
      {GlyphType::Arc, "1.0,2.0\r\n2.0\r\n4.0\r\n", 3},
      {GlyphType::Arc, "1.0,2.0\r\n2.x\r\n4.0\r\n5.0\r\n0,0,0,0,0,0\r\n0,0,0,0,0,0\r\n", 3},  // garbled
      {GlyphType::Arc, "1.0,2.0\r\n2.0\r\n0\r\n7.0\r\n0,0,0,0,0,0\r\n0,0,0,0,0,0\r\n", 0},   // sweep > one turn
      {GlyphType::Circle, "1.0,2.0\r\n-2.0\r\n0,0,0,0,0,0\r\n", 0},           // negative radius
      {GlyphType::Circle, "1.0\r\n2.0\r\n0,0,0,0,0,0\r\n", 0},                // not a point
      {GlyphType::Lwpoly, "0\r\n-3\r\n0,0\r\n0\r\n", 3},                      // negative count
      {GlyphType::Lwpoly, "0\r\n2000000000\r\n0,0\r\n0\r\n", 4},              // count beyond the file
      {GlyphType::Lwpoly, "0\r\n2\r\n0,0\r\n0\r\n1,1\r\n", 3},
      {GlyphType::Lwpoly, "0\r\n1\r\n0,0\r\n0\r\n", 0},  // version 14: start missing
      // Coordinates beyond 1000 km from the origin (x, y or z): the file is broken.
      {GlyphType::Point, "1000000000.5,0,0,0,0,0\r\n", 3},
      {GlyphType::Segment, "0,0,0,0,0,0\r\n0,0,-10000000000,0,0,0\r\n", 3},
      {GlyphType::Arc, "999999999.0,0.0\r\n2.0\r\n-0.1\r\n0.1\r\n0,0,0,0,0,0\r\n0,0,0,0,0,0\r\n", 3},  // reaches 1e9 + 1
      {GlyphType::Circle, "0.0,-999999999.0\r\n2.0\r\n0,0,0,0,0,0\r\n", 3},
      {GlyphType::Lwpoly, "0\r\n2\r\n999999990,999999990\r\n1\r\n999999999,999999999\r\n0\r\n0,0,0,0,0,0\r\n", 3},  // its arc
      {GlyphType::Spline, "0\r\n3\r\n4\r\n0,0,0\r\n1,1,0\r\n2,1,0\r\n3,0,0\r\n8\r\n0\r\n0\r\n0\r\n0\r\n1\r\n1\r\n1\r\n1\r\n"
                           "0,0,0,0,0,0\r\n2000000000,0,0,0,0,0\r\n", 3},
      // Curves larger than 200 m across, wherever they lie.
      {GlyphType::Circle, "5000000.0,0.0\r\n100001.0\r\n0,0,0,0,0,0\r\n", 3},
      {GlyphType::Arc, "0.0,0.0\r\n150000.0\r\n0\r\n3.1\r\n0,0,0,0,0,0\r\n0,0,0,0,0,0\r\n", 3},
      {GlyphType::Lwpoly, "0\r\n2\r\n0,0\r\n1\r\n210000,0\r\n0\r\n0,0,0,0,0,0\r\n", 3},
      {GlyphType::Spline, "0\r\n3\r\n4\r\n0,0,0\r\n1,1,0\r\n2,1,0\r\n3,-200001,0\r\n8\r\n0\r\n0\r\n0\r\n0\r\n1\r\n1\r\n1\r\n1\r\n"
                           "0,0,0,0,0,0\r\n3,-200001,0,0,0,0\r\n", 3},
      // A NUL inside a number would make 10 of 1 and 0.
      {GlyphType::Point, std::string("1\0" "0,0,0,0,0,0\r\n", 15), 3},
  };
  for (const auto& c : cases) {
    CSerialEng in;
    ASSERT_TRUE(in.openRead(raw(c.lines)));
    auto samples = samplePrimitives();
    std::unique_ptr<IEditableGlyph> g;
    for (const auto& s : samples) {
      auto candidate = s.make();
      if (candidate->type == c.type) {
        g = std::move(candidate);
        break;
      }
    }
    ASSERT_TRUE(g);
    auto before = g->clone();
    EXPECT_FALSE(g->load(in, 14, false)) << c.type << " " << c.lines;
    EXPECT_TRUE(g->isSameAs(*before, 1e-12)) << c.type << " " << c.lines;
    EXPECT_EQ(g->vertices, before->vertices);
    EXPECT_EQ(in.getErrorCode(), c.errorCode) << c.type << " " << c.lines;
  }
  EXPECT_EQ(newEditableGlyph(5), nullptr);
  EXPECT_EQ(newEditableGlyph(8), nullptr);
}

// Files the fuzz targets found: a spline whose first control point lies 1 km down (a second and
// 69 MB of samples before it was refused) and one whose first coordinate holds a NUL.
TEST_F(Records, FarAndNulElementFilesAreRefused) {
  const fs::path dir = fs::path(K7M_TEST_DATA_DIR) / "fuzz" / "regressions";
  for (const auto& [name, code] : {std::pair{"element_spline_far.jwd", 3}, std::pair{"element_spline_nul.jwd", 3}}) {
    CSerialEng in;
    ASSERT_TRUE(in.openRead(dir / name)) << name;
    EXPECT_FALSE(loadElement(in, 14)) << name;
    EXPECT_EQ(in.getErrorCode(), code) << name;
  }
}

// The seed files of the text record fuzz target (tests/data/fuzz/serialeng): drawings of the
// element records of every kind, and a last-state file, written by the program's own writers.
// They must keep reading whole; K7M_WRITE_FUZZ_SEEDS=1 writes them anew.
TEST_F(Records, FuzzSeedsAreRealFilesThatRead) {
  const fs::path seeds = fs::path(K7M_TEST_DATA_DIR) / "fuzz" / "serialeng";
  if (std::getenv("K7M_WRITE_FUZZ_SEEDS")) {
    fs::create_directories(seeds);
    std::vector<std::unique_ptr<IEditableGlyph>> all;
    for (const auto& s : samplePrimitives()) {
      auto g = s.make();
      std::string name = s.name;
      for (char& c : name) c = c == ' ' ? '_' : c;
      fs::copy_file(save({g.get()}), seeds / ("element_" + name + ".jwd"), fs::copy_options::overwrite_existing);
      all.push_back(std::move(g));
    }
    std::vector<const IEditableGlyph*> pointers;
    for (const auto& g : all) pointers.push_back(g.get());
    fs::copy_file(save(pointers), seeds / "elements_all.jwd", fs::copy_options::overwrite_existing);
    CSerialEng state;  // the last-state file: format, jog and repetition settings, workpieces
    ASSERT_TRUE(state.openWrite(seeds / "lastSysStute.txt", false));
    state.writeInt(1);
    state.writeBool(true);
    state.writeDouble(0.5);
    state.writeDouble(1.0);
    state.writeBool(false);
    state.writeDouble(50.0);
    state.writeDouble(5.0);
    state.writeInt(3);
    state.writeDouble(2.5);
    state.writeInt(17);
    ASSERT_TRUE(state.closeWrite());
  }
  const int kinds = static_cast<int>(samplePrimitives().size());
  int files = 0;
  for (const auto& e : fs::directory_iterator(seeds)) {
    const std::string name = e.path().filename().string();
    SCOPED_TRACE(name);
    CSerialEng in;
    ASSERT_TRUE(in.openRead(e.path()));
    ++files;
    if (e.path().extension() != ".jwd") continue;
    const int count = name == "elements_all.jwd" ? kinds : 1;
    for (int i = 0; i < count; ++i) EXPECT_TRUE(loadElement(in, 14)) << i;
    EXPECT_TRUE(in.readLine());
    EXPECT_EQ(in.lastLine(), "eof");
    EXPECT_EQ(in.getErrorCode(), 0);
  }
  EXPECT_EQ(files, kinds + 2);
}
