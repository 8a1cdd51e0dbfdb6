/*
 * Builds small DXF drawings in memory, writes them to disk and hands them to the library's parser,
 * so that a test can state its input as pairs of group code and value. The entity helpers return
 * Groups, operator+ joins them, and dxfFile wraps the result in sections and turns it into text.
 * DxfFilesTest gives each test its own folder tree and names it to the library through two
 * environment variables, which SetUp sets before the test body runs. writeFile puts the text into
 * that tree and parsePath reads it into an owned Reader.
 */
#pragma once
// Shared helpers of the drawing reader tests: fresh temp folders (the program folder with the
// writer's template in File/), DXF text built from groups, and reading files through the
// library's export.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shared/DxfErrorTexts.h"
#include "shared/DxfFileParse.h"

namespace dxftest {

namespace fs = std::filesystem;

inline std::string readAll(const fs::path& p) {
  // Binary mode keeps the bytes as they are, so the line ends in a file come back unchanged.
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeAll(const fs::path& p, std::string_view data) {
  // An existing file of the same name is cut to nothing first, so a shorter second text leaves no
  // tail of a longer one.
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// Groups as DXF text: code line, value line, each ended by `eol`.
using Groups = std::vector<std::pair<int, std::string>>;

inline std::string toText(const Groups& groups, std::string_view eol = "\n") {
  std::string out;
  for (const auto& [code, value] : groups) {
    out += std::to_string(code);
    out += eol;
    out += value;
    out += eol;
  }
  return out;
}

// Both operands are standard library types, so argument-dependent lookup does not search this
// namespace; code outside it needs the using directive to join groups with +.
inline Groups operator+(Groups a, const Groups& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline Groups section(const std::string& name, const Groups& body) {
  return Groups{{0, "SECTION"}, {2, name}} + body + Groups{{0, "ENDSEC"}};
}

// A whole file: optional TABLES and BLOCKS sections, the ENTITIES section, EOF.
inline std::string dxfFile(const Groups& entities, const Groups& tables = {}, const Groups& blocks = {},
                           std::string_view eol = "\n") {
  Groups all;
  // An empty list leaves the section out altogether instead of writing one without content.
  if (!tables.empty()) all = all + section("TABLES", tables);
  if (!blocks.empty()) all = all + section("BLOCKS", blocks);
  all = all + section("ENTITIES", entities) + Groups{{0, "EOF"}};
  return toText(all, eol);
}

// A LAYER table with the given names (colour 7, line type CONTINUOUS).
inline Groups layerTable(const std::vector<std::string>& names) {
  Groups g{{0, "TABLE"}, {2, "LAYER"}, {70, std::to_string(names.size())}};
  for (const auto& n : names) g = g + Groups{{0, "LAYER"}, {2, n}, {70, "0"}, {62, "7"}, {6, "CONTINUOUS"}};
  return g + Groups{{0, "ENDTAB"}};
}

inline Groups block(const std::string& name, double baseX, double baseY, const Groups& body) {
  // std::to_string writes six decimals, so 0.1234567 reaches the file as 0.123457.
  return Groups{{0, "BLOCK"}, {8, "0"}, {2, name}, {70, "0"}, {10, std::to_string(baseX)}, {20, std::to_string(baseY)},
                {30, "0.0"}} +
         body + Groups{{0, "ENDBLK"}, {8, "0"}};
}

inline Groups line(double x1, double y1, double x2, double y2, const std::string& layer = "0") {
  return {{0, "LINE"},
          {8, layer},
          {10, std::to_string(x1)},
          {20, std::to_string(y1)},
          {30, "0.0"},
          {11, std::to_string(x2)},
          {21, std::to_string(y2)},
          {31, "0.0"}};
}

inline Groups point(double x, double y, const std::string& layer = "0") {
  return {{0, "POINT"}, {8, layer}, {10, std::to_string(x)}, {20, std::to_string(y)}, {30, "0.0"}};
}

inline Groups insert(const std::string& blockName, double x, double y, double sx = 1, double sy = 1,
                     double rotation = 0) {
  return {{0, "INSERT"},
          {8, "0"},
          {2, blockName},
          {10, std::to_string(x)},
          {20, std::to_string(y)},
          {30, "0.0"},
          {41, std::to_string(sx)},
          {42, std::to_string(sy)},
          {50, std::to_string(rotation)}};
}

// A fresh program folder and local data folder for every test; the writer's template is copied
// into <program folder>/File/.
class DxfFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "k7m_dxf_XXXXXX").string();
    // mkdtemp replaces the six X characters inside the string itself, so the pattern must be a
    // writable buffer and holds the real folder name only after the call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    exeDir_ = root_ / "exe";
    fs::create_directories(exeDir_ / "File");
    fs::create_directories(root_ / "appdata");
    fs::create_directories(root_ / "work");
    fs::copy_file(fs::path(K7M_SOURCE_DIR) / "runtime" / "File" / "dxfTemplate.dxf",
                  exeDir_ / "File" / "dxfTemplate.dxf");
    ::setenv("K7M_EXE_DIR", exeDir_.c_str(), 1);
    ::setenv("K7M_LOCAL_APPDATA", (root_ / "appdata").c_str(), 1);
  }

  void TearDown() override {
    ::unsetenv("K7M_EXE_DIR");
    ::unsetenv("K7M_LOCAL_APPDATA");
    // With an error code argument remove_all reports a failure there and does not throw, so a
    // folder that cannot be removed does not fail the test.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  fs::path work(const std::string& name) const { return root_ / "work" / name; }

  fs::path writeFile(const std::string& name, std::string_view content) const {
    const fs::path p = work(name);
    writeAll(p, content);
    return p;
  }

  fs::path root_;
  fs::path exeDir_;
};

struct ReaderDeleter {
  void operator()(IDxfFileParse* p) const { delete p; }
};
using Reader = std::unique_ptr<IDxfFileParse, ReaderDeleter>;

inline Reader newReader() { return Reader(newDxfFileParse()); }

inline Reader parsePath(const fs::path& p) {
  Reader r = newReader();
  // True is expected for damaged drawings as well; what went wrong with the content is told by
  // getErrorCode().
  EXPECT_TRUE(r->parse(p.wstring().c_str()));
  return r;
}

template <class T>
const T* entityAs(const DxfParse::CDxfEntity* e) {
  // The result is null when the entity is of another class, so check the kind or the pointer
  // before using it.
  return dynamic_cast<const T*>(e);
}

}  // namespace dxftest
