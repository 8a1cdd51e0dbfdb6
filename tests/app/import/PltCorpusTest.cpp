// PLT files written by other programs (pstoedit, Inkscape, plotutils) import to the geometry that
// hp2xx, an independent reader, draws of them; and one drawing exported by Inkscape both as DXF
// and as PLT imports to the same geometry (sampled point sets, Hausdorff distance).
#include <gtest/gtest.h>

#include "ImportTestSupport.h"
#include "app/import/PltFileParse.h"

using namespace importtest;

namespace {

const fs::path kDir = fs::path(K7M_TEST_DATA_DIR) / "plt";

GlyphList importPlt(const std::string& name, bool merge) {
  CPltFileParse plt;
  GlyphList out;
  int code = -1;
  plt.load(out, (kDir / name).wstring(), nullptr, merge, &code);
  EXPECT_EQ(code, 0) << name;
  return out;
}

class PltCorpus : public ::testing::TestWithParam<std::string> {};

TEST_P(PltCorpus, MatchesHp2xx) {
  const Traces reference(importDxf(kDir / (GetParam() + ".hp2xx.dxf")));
  ASSERT_FALSE(reference.empty());
  // As the preview reads it (every segment a segment: hp2xx's own rounding apart, the same), and
  // as the loaders do (chains merged into splines through their points, which round the
  // corners of short strokes a little).
  for (bool merge : {false, true}) {
    const Traces ours(importPlt(GetParam() + ".plt", merge));
    ASSERT_FALSE(ours.empty());
    const double there = ours.hausdorffTo(reference), back = reference.hausdorffTo(ours);
    EXPECT_LT(there, merge ? 0.15 : 0.03) << GetParam() << " merge " << merge;
    EXPECT_LT(back, merge ? 0.15 : 0.03) << GetParam() << " merge " << merge;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, PltCorpus, ::testing::Values("pstoedit_hpgl", "inkscape_hpgl", "plotutils_hpgl1"));

TEST(PltCorpusPair, InkscapeDxfAndPltAgree) {
  const Traces dxf(importDxf(kDir / "inkscape_dxf.dxf"));
  const Traces plt(importPlt("inkscape_hpgl.plt", true));
  const double there = plt.hausdorffTo(dxf), back = dxf.hausdorffTo(plt);
  EXPECT_LT(there, 0.1);
  EXPECT_LT(back, 0.1);
}

}  // namespace
