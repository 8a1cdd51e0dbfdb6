// Reading DXF files through the library: file errors, line ends, sections and tables.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "DxfTestSupport.h"

using namespace dxftest;
using namespace DxfParse;

namespace {

// Runs whole DXF files through the library's public reader and checks the error code, the
// entities, and the layer and style lists that come out. Most tests build their file from lists of
// groups, write it to the work folder, parse it and look at the results. Two rules run through
// them: a file that fails adds no entities, even if some stood before the fault, and a reader
// keeps its error code and its entities from one parse to the next. That is why a case that needs
// a clean start takes a new reader. One test loads the shared library by hand to check what it
// exports.
class DxfReadFile : public DxfFilesTest {};

TEST_F(DxfReadFile, MissingAndEmptyFiles) {
  Reader fresh = newReader();
  EXPECT_EQ(fresh->getErrorCode(), 0);
  EXPECT_EQ(fresh->getErrorText(), L"无异常");

  Reader missing = parsePath(work("missing.dxf"));
  EXPECT_EQ(missing->getErrorCode(), DxfErrOpen);
  EXPECT_EQ(missing->getErrorText(), L"文件路径无效或文件被占用");
  EXPECT_TRUE(missing->getEntities().empty());

  Reader empty = parsePath(writeFile("empty.dxf", ""));
  EXPECT_EQ(empty->getErrorCode(), DxfErrEmpty);
  EXPECT_EQ(empty->getErrorText(), L"文件为空");
  EXPECT_TRUE(empty->getEntities().empty());

  Reader folder = parsePath(root_ / "work");
  EXPECT_EQ(folder->getErrorCode(), DxfErrOpen);

  Reader null = newReader();
  // parse returns true even for a null path, so its result does not tell success from failure;
  // callers have to ask getErrorCode.
  EXPECT_TRUE(null->parse(nullptr));
  EXPECT_EQ(null->getErrorCode(), DxfErrOpen);
}

TEST_F(DxfReadFile, TheLibraryExportsOnlyItsFactory) {
  const std::string lib = std::string(K7M_BIN_DIR) + "/libDrawingReader.so";
  // RTLD_NOW resolves the library's function references at once, so a missing one fails here and
  // not in the middle of a later call. RTLD_LOCAL keeps its symbols out of the lookups of other
  // libraries.
  void* handle = ::dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << ::dlerror();
  // The lookup uses the plain name, so the factory must keep C linkage; a C++ mangled name would
  // not be found.
  auto* factory = reinterpret_cast<IDxfFileParse* (*)()>(::dlsym(handle, "newDxfFileParse"));
  ASSERT_NE(factory, nullptr);
  IDxfFileParse* reader = factory();
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->getErrorCode(), 0);
  // The object has to go before dlclose, since the code of its destructor lies in the library.
  delete reader;
  // This is the mangled name of the internal function raiseDxfError(int). A null result is what is
  // wanted here: the function can be used inside the library but not from outside.
  EXPECT_EQ(::dlsym(handle, "_ZN8DxfParse13raiseDxfErrorEi"), nullptr) << "internal symbols stay inside";
  ::dlclose(handle);
}

TEST_F(DxfReadFile, TheTenErrorTexts) {
  const wchar_t* texts[] = {L"无异常",       L"未知错误",   L"文件路径无效或文件被占用", L"文件被损坏",
                            L"文件为空",     L"文件格式错误", L"出现非法数据",             L"出现无效块",
                            L"内存不足",     L"文件写入失败"};
  for (int code = 0; code < 10; ++code) {
    EXPECT_EQ(getDxfErrorText(code), texts[code]);
    EXPECT_EQ(std::wstring(dxfErrorTexts[code]), texts[code]);
  }
  // Codes outside 0 to 9, negative ones included, must not index the table; they get the text of
  // code 1, the unknown error.
  EXPECT_EQ(getDxfErrorText(10), texts[1]);
  EXPECT_EQ(getDxfErrorText(-1), texts[1]);
}

TEST_F(DxfReadFile, EveryLineEndReadsTheSameEntities) {
  const Groups entities = line(1, 2, 3, 4) + point(5, 6) + line(-1, -2, -3, -4);
  for (const char* eol : {"\n", "\r\n", "\n\r"}) {
    const auto path = writeFile("ends.dxf", dxfFile(entities, layerTable({"0"}), {}, eol));
    Reader r = parsePath(path);
    ASSERT_EQ(r->getErrorCode(), 0) << int(eol[0]);
    const auto list = r->getEntities();
    ASSERT_EQ(list.size(), 3u);
    // The last entity is the one to look at: a line end misread anywhere before it would shift
    // code and value lines against each other and spoil it.
    const auto* l = entityAs<CDxfSegment2d>(list[2]);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->x2, -3);
    EXPECT_EQ(l->y2, -4);
    EXPECT_EQ(entityAs<CDxfPoint2d>(list[1])->y, 6);
  }
}

TEST_F(DxfReadFile, FilesWithoutEntitiesReadWithCode0WhateverTheirLineEnds) {
  const Groups header = section("HEADER", {{9, "$ACADVER"}, {1, "AC1009"}});
  for (const char* eol : {"\n", "\r\n", "\n\r", "\r"}) {
    std::string text = toText(header + Groups{{0, "EOF"}}, eol);
    // The order matters: the pass with false cuts the line end off the same string, so the pass
    // with the full text has to come first. Searching for the last other character removes both
    // bytes of a two-byte line end.
    for (bool lastLineEnd : {true, false}) {
      if (!lastLineEnd) text.erase(text.find_last_not_of("\r\n") + 1);
      Reader r = parsePath(writeFile("noentities.dxf", text));
      EXPECT_EQ(r->getErrorCode(), 0) << int(eol[0]) << " " << lastLineEnd;
      EXPECT_TRUE(r->getEntities().empty());
    }
  }
}

// A copy that broke off leaves a file that ends early, often at a group boundary: it must reach
// its group 0 "EOF" (after ENDSEC, or closing the ENTITIES section itself), else it is refused as
// damaged with no entities at all, wherever it stops: before its ENTITIES section too.
TEST_F(DxfReadFile, AFileCutShortIsRefused) {
  const Groups entities = line(0, 0, 1, 1) + point(2, 2);
  const Groups head = section("HEADER", {{9, "$ACADVER"}, {1, "AC1015"}});
  struct Case {
    const char* what;
    std::string text;
    int code;
    // The count for a refused file is 0 even if entities were read in full. In "cut after ENDSEC"
    // both entities and the end of their section are there, yet without the EOF none of them is
    // handed out.
    std::size_t entities;
  } cases[] = {
      {"whole", toText(head + section("ENTITIES", entities) + Groups{{0, "EOF"}}), 0, 2},
      {"cut at an entity", toText(head + Groups{{0, "SECTION"}, {2, "ENTITIES"}} + entities), DxfErrDamaged, 0},
      {"cut before the first entity", toText(head + Groups{{0, "SECTION"}, {2, "ENTITIES"}}), DxfErrDamaged, 0},
      {"cut after ENDSEC", toText(head + section("ENTITIES", entities)), DxfErrDamaged, 0},
      {"cut inside OBJECTS", toText(head + section("ENTITIES", entities) + Groups{{0, "SECTION"}, {2, "OBJECTS"},
                                                                                  {0, "DICTIONARY"}, {5, "C"}}),
       DxfErrDamaged, 0},
      {"EOF closes the section", toText(head + Groups{{0, "SECTION"}, {2, "ENTITIES"}} + entities + Groups{{0, "EOF"}}),
       0, 2},
      {"EOF with blanks and no line end", toText(head + section("ENTITIES", entities)) + "  0\r\nEOF", 0, 2},
      {"cut in the BLOCKS section: no ENTITIES", toText(head + Groups{{0, "SECTION"}, {2, "BLOCKS"}} +
                                                       block("B", 0, 0, point(1, 1))),
       DxfErrDamaged, 0},
      {"cut in the HEADER", toText(Groups{{0, "SECTION"}, {2, "HEADER"}, {9, "$ACADVER"}, {1, "AC1015"}}),
       DxfErrDamaged, 0},
      {"cut after the HEADER", toText(head), DxfErrDamaged, 0},
      {"cut in the CLASSES", toText(head + Groups{{0, "SECTION"}, {2, "CLASSES"}, {0, "CLASS"}, {1, "X"}}),
       DxfErrDamaged, 0},
      {"cut in the TABLES", toText(head + Groups{{0, "SECTION"}, {2, "TABLES"}} + layerTable({"0", "A"})),
       DxfErrDamaged, 0},
      {"cut after the BLOCKS", toText(head + section("BLOCKS", block("B", 0, 0, point(1, 1)))), DxfErrDamaged, 0},
      {"no ENTITIES, whole", toText(head + section("BLOCKS", block("B", 0, 0, point(1, 1))) + Groups{{0, "EOF"}}),
       0, 0},
      {"cut in the OBJECTS, no ENTITIES", toText(head + Groups{{0, "SECTION"}, {2, "OBJECTS"}, {0, "DICTIONARY"}}),
       DxfErrDamaged, 0},
  };
  for (const Case& c : cases) {
    // Each case overwrites the same file and starts with a reader of its own, as an error code
    // left from an earlier case would stay.
    Reader r = parsePath(writeFile("cut.dxf", c.text));
    EXPECT_EQ(r->getErrorCode(), c.code) << c.what;
    EXPECT_EQ(r->getEntities().size(), c.entities) << c.what;
  }
}

// A real file cut at each of its first 40 entity starts: refused every time.
TEST_F(DxfReadFile, ACorpusFileCutAtItsEntitiesIsRefused) {
  const std::string text = readAll(fs::path(K7M_TEST_DATA_DIR) / "dxf" / "ezdxf_r2018.dxf");
  // The uncut text has to read without an error first; otherwise the refusals below would prove
  // nothing about the cuts.
  Reader whole = parsePath(writeFile("whole.dxf", text));
  ASSERT_EQ(whole->getErrorCode(), 0);
  const std::size_t entities = text.find("\nENTITIES\n");
  ASSERT_NE(entities, std::string::npos);
  std::size_t at = entities;
  int cuts = 0;
  for (; cuts < 40; ++cuts) {
    // Searching from at + 1 moves on to the next group 0, as a search from at would find the same
    // place again. The pattern relies on this file's layout: LF line ends and a code padded with
    // two blanks.
    at = text.find("\n  0\n", at + 1);
    ASSERT_NE(at, std::string::npos);
    if (text.compare(at, 14, "\n  0\nENDSEC\n") == 0) break;
    // The extra byte keeps the LF that closes the last value. The cut file therefore ends exactly
    // between two groups, where no half-read group gives the damage away and just the missing EOF
    // does.
    Reader r = parsePath(writeFile("cut.dxf", text.substr(0, at + 1)));
    EXPECT_EQ(r->getErrorCode(), DxfErrDamaged) << "cut at byte " << at;
    EXPECT_TRUE(r->getEntities().empty()) << "cut at byte " << at;
  }
  EXPECT_EQ(cuts, 40);
}

TEST_F(DxfReadFile, DataBrokenOffInsideAGroup) {
  // A code line without its value line: a format error where a search reads it, damage where
  // a record's groups are read to its end.
  const std::string head = toText(Groups{{0, "SECTION"}, {2, "ENTITIES"}} + line(0, 0, 1, 1));
  // The two codes match the two ways of reading a group: for a code line without its value
  // readGroup raises the format error and readGroupOrEnd the damage.
  Reader search = parsePath(writeFile("search.dxf", head + "0\nPOINT\n8\n0\n10\n"));
  EXPECT_EQ(search->getErrorCode(), DxfErrFormat);
  EXPECT_TRUE(search->getEntities().empty());
  Reader loop = parsePath(writeFile("loop.dxf", head + "0\nCIRCLE\n8\n0\n10\n1\n20\n"));
  EXPECT_EQ(loop->getErrorCode(), DxfErrDamaged);
  EXPECT_TRUE(loop->getEntities().empty());
  // The file cut inside its last value line: the value may be the start of another number.
  // Only a code-0 group's value may stand without a line end at the end.
  struct Cut {
    const char* tail;
    int code;
  };
  // The "2." could have been 2.5 and the "7" could have been 75, so neither number can be taken as
  // it stands. The third tail ends in "EOF" without a line end and is accepted: two entities, the
  // line from the head and the point.
  for (const Cut& c : {Cut{"0\nCIRCLE\n8\n0\n10\n1\n20\n1\n 40\n2.", DxfErrDamaged},
                       Cut{"0\nLINE\n8\n0\n10\n0\n20\n0\n11\n5\n21\n7", DxfErrFormat},
                       Cut{"0\nPOINT\n8\n0\n10\n3\n20\n4\n0\nEOF", 0}}) {
    Reader r = parsePath(writeFile("tail.dxf", head + c.tail));
    EXPECT_EQ(r->getErrorCode(), c.code) << c.tail;
    EXPECT_EQ(r->getEntities().size(), c.code == 0 ? 2u : 0u) << c.tail;
  }
}

TEST_F(DxfReadFile, CodeLinesAndLongLines) {
  // "  10" reads as 10.
  std::string text = dxfFile(point(7, 8));
  const auto at = text.find("\n10\n");
  std::string blanks = text;
  // The four characters replaced are the code line and the line ends on both sides, so the new
  // text has to bring its own line ends.
  blanks.replace(at, 4, "\n  10  \n");
  Reader ok = parsePath(writeFile("blanks.dxf", blanks));
  ASSERT_EQ(ok->getErrorCode(), 0);
  ASSERT_EQ(ok->getEntities().size(), 1u);
  EXPECT_EQ(entityAs<CDxfPoint2d>(ok->getEntities()[0])->x, 7);

  for (const char* bad : {"\n10a\n", "\n1O\n"}) {
    std::string t = text;
    // The position was found in text and holds for t because t is a fresh copy in each round.
    t.replace(at, 4, bad);
    Reader r = parsePath(writeFile("bad.dxf", t));
    EXPECT_EQ(r->getErrorCode(), DxfErrFormat) << bad;
    EXPECT_TRUE(r->getEntities().empty());
  }

  const std::string longText = dxfFile({{0, "TEXT"}, {8, "0"}, {10, "0"}, {20, "0"}, {40, "1"}, {1, std::string(2047, 'x')}});
  Reader accepted = parsePath(writeFile("long.dxf", longText));
  ASSERT_EQ(accepted->getErrorCode(), 0);
  EXPECT_EQ(entityAs<CDxfText>(accepted->getEntities()[0])->text.size(), 2047u);
  const std::string tooLong = dxfFile({{0, "TEXT"}, {8, "0"}, {10, "0"}, {20, "0"}, {40, "1"}, {1, std::string(2048, 'x')}});
  Reader refused = parsePath(writeFile("toolong.dxf", tooLong));
  // The limit seen at the group reader reaches the user of the library: one character more than
  // 2047 and the whole file is refused as damaged, not shortened.
  EXPECT_EQ(refused->getErrorCode(), DxfErrDamaged);
}

TEST_F(DxfReadFile, NumbersThatAreNotFiniteAreRefused) {
  for (const char* v : {"nan", "inf", "-1e999"}) {
    // A good point stands in front of the bad one, so the empty list shows that entities already
    // read are dropped along with the file. The third value is a plain number, but too large for a
    // double.
    Reader r = parsePath(writeFile("nan.dxf", dxfFile(point(1, 1) + Groups{{0, "POINT"}, {8, "0"}, {10, v}, {20, "1"}})));
    EXPECT_EQ(r->getErrorCode(), DxfErrIllegalData) << v;
    EXPECT_TRUE(r->getEntities().empty());
  }
  // A group nobody reads may hold anything.
  Reader r = parsePath(writeFile("z.dxf", dxfFile(Groups{{0, "POINT"}, {8, "0"}, {10, "1"}, {20, "1"}, {30, "nan"}})));
  // Numbers are checked when they are converted, not when their line is read. The 30 of a POINT is
  // not converted, so its "nan" does no harm.
  EXPECT_EQ(r->getErrorCode(), 0);
}

TEST_F(DxfReadFile, ErrorCodesStayAndEntitiesAccumulate) {
  Reader r = newReader();
  r->parse(work("missing.dxf").wstring().c_str());
  const auto good = writeFile("good.dxf", dxfFile(point(1, 1) + point(2, 2)));
  // The good file is still read in full and gives its two points, so a set error code does not
  // mean that the list is empty.
  r->parse(good.wstring().c_str());
  EXPECT_EQ(r->getErrorCode(), DxfErrOpen) << "a later success does not reset the code";
  ASSERT_EQ(r->getEntities().size(), 2u);

  const auto second = writeFile("second.dxf", dxfFile(point(3, 3)));
  Reader two = newReader();
  two->parse(good.wstring().c_str());
  two->parse(second.wstring().c_str());
  EXPECT_EQ(two->getErrorCode(), 0);
  const auto list = two->getEntities();
  // Two points from the first file and one from the second, in the order of the parse calls; the
  // second call appends and does not replace.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(entityAs<CDxfPoint2d>(list[0])->x, 1);
  EXPECT_EQ(entityAs<CDxfPoint2d>(list[2])->x, 3);

  // A damaged file leaves the list as it was.
  const auto broken = writeFile("broken.dxf", dxfFile(Groups{{0, "POINT"}, {8, "0"}, {10, "1"}}));
  // The point has its 10 but no 20. The fault turns the code from 0 to damaged, while the three
  // points of the earlier files stay.
  two->parse(broken.wstring().c_str());
  EXPECT_EQ(two->getErrorCode(), DxfErrDamaged);
  EXPECT_EQ(two->getEntities().size(), 3u);
}

TEST_F(DxfReadFile, AStopCheckEndsTheReadWithCode10) {
  Groups many;
  for (int i = 0; i < 2000; ++i) many = many + point(i, i);
  const auto large = writeFile("large.dxf", dxfFile(many));
  const auto good = writeFile("good.dxf", dxfFile(point(1, 1) + point(2, 2)));
  // Counts how often the reader asks and says stop at one chosen question. The reader gets a plain
  // function and a pointer to hand back to it, which is why ask is static and finds its counter
  // through self.
  struct Stop {
    int questions = 0;
    int stopAt = 0;  // 0: never
    static bool ask(void* self) {
      auto* s = static_cast<Stop*>(self);
      // Counting up comes before the comparison, so the first question is number 1 and a stopAt of
      // 0 is not matched.
      return ++s->questions == s->stopAt;
    }
  };

  Stop never;
  Reader whole = newReader();
  whole->setStopCheck(&Stop::ask, &never);
  whole->parse(large.wstring().c_str());
  EXPECT_EQ(whole->getErrorCode(), 0);
  EXPECT_EQ(whole->getEntities().size(), 2000u);
  EXPECT_GE(never.questions, 4);  // over 20000 lines: asked every few thousand

  // Stopped on the third question: what an earlier read gave stays, nothing of this file.
  Stop third{0, 3};
  Reader r = newReader();
  r->parse(good.wstring().c_str());
  // The check is set after the good file has been read, so the three questions all belong to the
  // large one.
  r->setStopCheck(&Stop::ask, &third);
  r->parse(large.wstring().c_str());
  EXPECT_EQ(r->getErrorCode(), DxfErrCancelled);
  // After the answer to stop the reader asks no further question; a fourth one would show that it
  // had gone on reading.
  EXPECT_EQ(third.questions, 3);
  EXPECT_EQ(r->getEntities().size(), 2u);
}

TEST_F(DxfReadFile, LayerAndStyleTables) {
  const Groups tables =
      Groups{{0, "TABLE"}, {2, "LAYER"}, {70, "5"}} +
      Groups{{0, "LAYER"}, {2, "0"}, {70, "0"}, {62, "7"}, {6, "CONTINUOUS"}} +
      Groups{{0, "LAYER"}, {5, "1A"}, {100, "AcDbLayerTableRecord"}, {2, "Weld"}, {70, "4"}, {62, "-3"}, {6, "DASHED"}} +
      Groups{{0, "LAYER"}, {2, "NoColour"}, {70, "0"}, {6, "CONTINUOUS"}} +  // group 62 left out
      Groups{{0, "ENDTAB"}} +                                                // 5 announced, 3 held
      Groups{{0, "TABLE"}, {2, "STYLE"}, {70, "1"}} +
      Groups{{0, "STYLE"}, {2, "Standard"}, {70, "0"}, {40, "0.0"}, {41, "1.0"}, {50, "15"}, {71, "2"},
             {42, "2.5"}, {3, "txt"}, {4, ""}} +
      Groups{{0, "ENDTAB"}};
  // The lines name their layers in another order than the table and one layer that it lacks, so a
  // mere count of entities cannot pass for the right index.
  Reader r = parsePath(writeFile("tables.dxf", dxfFile(line(0, 0, 1, 1, "NoColour") + line(0, 0, 1, 1, "Unknown") +
                                                           line(0, 0, 1, 1, "Weld"),
                                                       tables)));
  ASSERT_EQ(r->getErrorCode(), 0);
  const auto layers = r->getLayers();
  ASSERT_EQ(layers.size(), 3u);
  EXPECT_EQ(layers[1].name, "Weld");
  EXPECT_EQ(layers[1].flags, 4);
  // The sign of the colour is kept as it stands in the file; the reader does not turn -3 into 3.
  EXPECT_EQ(layers[1].colour, -3);
  EXPECT_EQ(layers[1].lineType, "DASHED");
  // Without a group 62 the colour is 7. The record before has -3, so the value is a default and
  // not left over from there.
  EXPECT_EQ(layers[2].colour, 7);
  const auto styles = r->getTextStyles();
  ASSERT_EQ(styles.size(), 1u);
  EXPECT_EQ(styles[0].name, "Standard");
  EXPECT_EQ(styles[0].obliqueAngle, 15);
  EXPECT_EQ(styles[0].generationFlags, 2);
  EXPECT_EQ(styles[0].lastHeight, 2.5);
  EXPECT_EQ(styles[0].fontFile, "txt");
  EXPECT_EQ(styles[0].bigFontFile, "");
  const auto list = r->getEntities();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]->layer, 2);
  // Index 0 is also that of the first record, here "0", so the index alone does not tell an
  // unknown layer from that one.
  EXPECT_EQ(list[1]->layer, 0) << "a layer without a record has index 0";
  EXPECT_EQ(list[2]->layer, 1);
}

TEST_F(DxfReadFile, TableCountsAreBoundsNotSizes) {
  // Announced counts beyond any reason allocate nothing; fewer records than announced are read.
  for (const char* count : {"2147483647", "-5", "0", "1"}) {
    const Groups tables = Groups{{0, "TABLE"}, {2, "LAYER"}, {70, count}} +
                          Groups{{0, "LAYER"}, {2, "A"}, {70, "0"}, {62, "1"}, {6, "C"}} +
                          Groups{{0, "LAYER"}, {2, "B"}, {70, "0"}, {62, "2"}, {6, "C"}} + Groups{{0, "ENDTAB"}};
    Reader r = parsePath(writeFile("count.dxf", dxfFile(point(0, 0), tables)));
    EXPECT_EQ(r->getErrorCode(), 0) << count;
    // The table holds A and B. The huge count reads both, 1 reads just A, and 0 and -5 read none;
    // in no case is the count itself an error.
    const std::size_t want = std::string(count) == "2147483647" ? 2 : std::string(count) == "1" ? 1 : 0;
    EXPECT_EQ(r->getLayers().size(), want) << count;
  }
  // A table without its count, or a record without a required group, is damage.
  const Groups noCount = Groups{{0, "TABLE"}, {2, "LAYER"}, {0, "LAYER"}, {2, "A"}, {70, "0"}, {6, "C"}, {0, "ENDTAB"}};
  // The record's own 70 must not stand in for the missing count: the "0" taken as a count would
  // give an empty list and no error.
  EXPECT_EQ(parsePath(writeFile("nocount.dxf", dxfFile(point(0, 0), noCount)))->getErrorCode(), DxfErrDamaged);
  const Groups noFlags = Groups{{0, "TABLE"}, {2, "LAYER"}, {70, "1"}, {0, "LAYER"}, {2, "A"}, {6, "C"}, {0, "ENDTAB"}};
  // The flags in group 70 are required in a layer record, whereas its colour may be left out, as
  // the test above shows.
  EXPECT_EQ(parsePath(writeFile("noflags.dxf", dxfFile(point(0, 0), noFlags)))->getErrorCode(), DxfErrDamaged);
}

TEST_F(DxfReadFile, WithoutTablesTheListsStayEmpty) {
  Reader r = parsePath(writeFile("plain.dxf", dxfFile(point(1, 2))));
  EXPECT_EQ(r->getErrorCode(), 0);
  // Callers must look at the size before they use an entity's layer index: a layer without a
  // record has index 0, and here not even that entry exists.
  EXPECT_TRUE(r->getLayers().empty());
  EXPECT_TRUE(r->getTextStyles().empty());
  ASSERT_EQ(r->getEntities().size(), 1u);
}

TEST_F(DxfReadFile, OtherSectionsAndEntitiesAreSkipped) {
  // The HATCH carries groups 10 and 20 just like a POINT, so a reader that went by the groups and
  // not by the entity's name would produce a third entity.
  const std::string text = toText(section("THUMBNAILIMAGE", {{90, "3"}, {310, "ABCDEF"}}) +
                                  section("HEADER", {{9, "$ACADVER"}, {1, "AC1015"}, {9, "$X"}, {70, "1"}}) +
                                  section("CLASSES", {{0, "CLASS"}, {1, "X"}}) +
                                  section("ENTITIES", Groups{{0, "HATCH"}, {8, "0"}, {10, "5"}, {20, "5"}} +
                                                          point(1, 1) + Groups{{0, "line"}, {8, "0"}, {10, "1"}} +
                                                          Groups{{999, "a comment"}} + point(2, 2)) +
                                  section("OBJECTS", {{0, "DICTIONARY"}}) + Groups{{0, "EOF"}});
  Reader r = parsePath(writeFile("sections.dxf", text));
  ASSERT_EQ(r->getErrorCode(), 0);
  const auto list = r->getEntities();
  ASSERT_EQ(list.size(), 2u) << "HATCH and the lower-case 'line' have no reader";
  // The second point follows the skipped entities and the comment group, so its x of 2 shows that
  // reading picks up again at the right place.
  EXPECT_EQ(entityAs<CDxfPoint2d>(list[1])->x, 2);
}

TEST_F(DxfReadFile, BinaryAndGarbageFilesGiveClearErrors) {
  std::string binary = "AutoCAD Binary DXF\r\n\x1a";
  // The zero byte is added by itself because appending a C string stops at the first zero and
  // would lose it.
  binary.push_back('\0');
  binary += "\x07SECTION";
  // The file is refused at its first line, which should hold a code but holds words; the "hello"
  // of the next file fails the same way.
  EXPECT_EQ(parsePath(writeFile("binary.dxf", binary))->getErrorCode(), DxfErrFormat);
  EXPECT_EQ(parsePath(writeFile("text.dxf", "hello\nworld\n"))->getErrorCode(), DxfErrFormat);
  // Just a comment: nothing to read, nothing wrong, once it ends with its EOF; without it, it
  // stops before its EOF like a cut copy.
  EXPECT_EQ(parsePath(writeFile("comment.dxf", "999\nnothing here\n0\nEOF\n"))->getErrorCode(), 0);
  EXPECT_EQ(parsePath(writeFile("comment.dxf", "999\nnothing here\n"))->getErrorCode(), DxfErrDamaged);
}

}  // namespace
