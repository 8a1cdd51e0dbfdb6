// The drawing helpers and the primitives drawn into a real OpenGL canvas, probed pixel by pixel.
// One world unit is one pixel: the pixel (x, y) is centred on (x + 0.5, y + 0.5).
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <wx/frame.h>
#include <wx/glcanvas.h>

#include <cmath>

#include "app/core/SysParaHost.h"
#include "app/editing/EditableArc.h"
#include "app/editing/EditableLwpoly.h"
#include "app/editing/EditablePoint.h"
#include "app/editing/EditableSegment.h"
#include "app/model/GlyphPainter.h"
#include "app/ui/GlDraw.h"
#include "tests/support/InputSeen.h"
#include "tests/support/WxTestApp.h"

namespace {

// Draws lines, shapes, handles and editable primitives into one OpenGL window and checks single
// pixels or counts of lit ones. The window and its context are created once for the suite, and the
// set-up before each test puts projection, line state, colour and buffers back to known values.
// Drawing and reading both use the back buffer, which is never swapped to the screen. World
// coordinates ending in .5 therefore hit pixel centres, and a test that draws twice clears in
// between where old pixels would disturb the count.
struct Rgb {
  int r = 0, g = 0, b = 0;
};

class GlCanvas : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    app = new k7mtest::WxTestApp();
    // Without a working application the window, canvas and context stay null; the assertions in
    // SetUp then stop each test before it touches them.
    if (!app->ok()) return;
    frame = new wxFrame(nullptr, wxID_ANY, "gl", wxDefaultPosition, wxSize(320, 320));
    wxGLAttributes attrs;
    attrs.PlatformDefaults().RGBA().DoubleBuffer().EndList();
    canvas = new wxGLCanvas(frame, attrs, wxID_ANY, wxDefaultPosition, wxSize(240, 240));
    // The window must be on screen before SetCurrent below, because a context can only be made
    // current on a shown canvas.
    EXPECT_TRUE(k7mtest::showOnScreen(frame));
    EXPECT_TRUE(k7mtest::waitFor("the canvas laid out", [] { return k7mtest::laidOut(frame); }));
    context = new wxGLContext(canvas);
    current = context->IsOK() && canvas->SetCurrent(*context);
    installGlGlyphPainter();
  }

  static void TearDownTestSuite() {
    // The painter is removed while its context still exists; then the context, the window and
    // finally the application go, the reverse of their creation.
    setGlyphPainter(nullptr);
    delete context;
    if (frame) {
      EXPECT_TRUE(k7mtest::destroyTopLevel(frame));
    }
    delete app;
  }

  void SetUp() override {
    ASSERT_TRUE(app->ok());
    ASSERT_TRUE(current) << "no OpenGL context";
    const wxSize size = canvas->GetClientSize();
    // The tests probe coordinates up to 200, so a smaller canvas would make them read outside the
    // window.
    ASSERT_GE(size.x, 200);
    ASSERT_GE(size.y, 200);
    glViewport(0, 0, size.x, size.y);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, size.x, 0, size.y, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    // Stippling and width are reset here because a test that failed midway could leave them
    // changed in the shared context.
    glDisable(GL_LINE_STIPPLE);
    glLineWidth(1);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3d(1, 1, 1);
    glDrawBuffer(GL_BACK);
    glReadBuffer(GL_BACK);
  }

  static Rgb pixel(int x, int y) {
    glFinish();
    unsigned char rgb[3] = {0, 0, 0};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    return {rgb[0], rgb[1], rgb[2]};
  }
  // Looks at red alone, so something drawn in pure blue does not count as lit here, though it does
  // in litCount.
  static bool lit(int x, int y) { return pixel(x, y).r > 128; }
  // Lit within one pixel: rasterisers differ in the last pixel of a slanted line.
  static bool litNear(int x, int y) { return litCount(x - 1, y - 1, x + 2, y + 2) > 0; }
  // Counts over a half-open box: (40, 100, 104, 101) is one row of 64 pixels. Pack alignment 1
  // keeps the rows tightly packed, as the buffer has no room for padding to four bytes.
  static int litCount(int x0, int y0, int x1, int y1) {
    glFinish();
    const int w = x1 - x0, h = y1 - y0;
    std::vector<unsigned char> buf(static_cast<size_t>(w) * h * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x0, y0, w, h, GL_RGB, GL_UNSIGNED_BYTE, buf.data());
    int n = 0;
    for (size_t i = 0; i < buf.size(); i += 3) n += buf[i] > 128 || buf[i + 2] > 128;
    return n;
  }
  static void clear() { glClear(GL_COLOR_BUFFER_BIT); }

  static k7mtest::WxTestApp* app;
  static wxFrame* frame;
  static wxGLCanvas* canvas;
  static wxGLContext* context;
  static bool current;
};

k7mtest::WxTestApp* GlCanvas::app = nullptr;
wxFrame* GlCanvas::frame = nullptr;
wxGLCanvas* GlCanvas::canvas = nullptr;
wxGLContext* GlCanvas::context = nullptr;
bool GlCanvas::current = false;

const Rect2d kView(0, 0, 200, 200);

}  // namespace

TEST_F(GlCanvas, HelperShapes) {
  glDrawLine({10.5, 50.5}, {190.5, 50.5});
  EXPECT_TRUE(lit(100, 50));
  EXPECT_FALSE(lit(100, 52));
  glFillSquare({100.5, 100.5}, 20);
  // A side of 20 about 100.5 covers 90.5 to 110.5, so 108 and 92 are inside and 113 is outside.
  EXPECT_TRUE(lit(100, 100));
  EXPECT_TRUE(lit(108, 92));
  EXPECT_FALSE(lit(113, 100));
  glFillCircle({50.5, 150.5}, 10);
  EXPECT_TRUE(lit(50, 150));
  EXPECT_TRUE(lit(58, 150));
  EXPECT_FALSE(lit(62, 150));
  EXPECT_FALSE(lit(58, 158));  // outside the 16-gon near the diagonal
  glFillDiamond({150.5, 150.5}, 10);
  EXPECT_TRUE(lit(155, 150));
  EXPECT_FALSE(lit(157, 157));

  clear();
  glDrawCross({50.5, 50.5}, 20);
  EXPECT_TRUE(lit(42, 50));
  EXPECT_TRUE(lit(50, 58));
  EXPECT_FALSE(lit(55, 55));
  glDrawSquare({150.5, 50.5}, 20);
  EXPECT_TRUE(lit(160, 50));
  EXPECT_FALSE(lit(150, 50));
  glDrawRectOutline({100.5, 100.5}, {180.5, 180.5});
  EXPECT_TRUE(lit(140, 100));
  EXPECT_TRUE(lit(180, 140));
  EXPECT_FALSE(lit(140, 140));
  glDrawCircle12({50.5, 150.5}, 30);
  EXPECT_TRUE(lit(80, 150));
  EXPECT_TRUE(lit(50, 180));
  EXPECT_FALSE(lit(50, 150));
}

TEST_F(GlCanvas, ArrowHeadKeepsTheLineAttributes) {
  glLineWidth(1);
  glDrawArrowHead({150.5, 50.5}, {1, 0}, 30);
  // The two lines end at the tip minus 28.19 along x and -+10.26 across.
  EXPECT_TRUE(litNear(136, 55));
  // At x = 136.5, 14 behind the tip, each line is 14 x 10.26 / 28.19 = 5.1 off the axis, hence the
  // probes at y = 55 and 45.
  EXPECT_TRUE(litNear(136, 45));
  EXPECT_TRUE(litNear(129, 58));
  EXPECT_FALSE(lit(129, 50));  // between the two lines
  EXPECT_FALSE(litNear(118, 62));  // beyond their ends
  GLfloat width = 0;
  glGetFloatv(GL_LINE_WIDTH, &width);
  EXPECT_EQ(width, 1.0f);
}

TEST_F(GlCanvas, PointListsAreIssuedFromTheLast) {
  // The feedback buffer reports the vertices in the order they were issued.
  GLfloat feedback[64];
  glFeedbackBuffer(64, GL_2D, feedback);
  // In feedback mode nothing is rasterised; switching back to GL_RENDER returns how many values
  // were written.
  glRenderMode(GL_FEEDBACK);
  glDrawPointList({{10.5, 10.5}, {20.5, 20.5}, {30.5, 30.5}}, GlMode::Points);
  const GLint n = glRenderMode(GL_RENDER);
  // Three values a point: a token, x and y. So the x values sit at indices 1, 4 and 7.
  ASSERT_EQ(n, 9);
  EXPECT_NEAR(feedback[1], 30.5f, 1e-3);
  EXPECT_NEAR(feedback[4], 20.5f, 1e-3);
  EXPECT_NEAR(feedback[7], 10.5f, 1e-3);

  // The projection keeps depths from -1 to 1 only, so a vertex at depth 7 would be clipped; the
  // lit line shows that the third value is not used as depth.
  glDrawPointList24({{10.5, 100.5, 7}, {190.5, 100.5, 7}}, GlMode::LineStrip);
  EXPECT_TRUE(lit(100, 100));
}

TEST_F(GlCanvas, SelectedPrimitivesAreStippledByTheirLayer) {
  SysParaBlock* block = getSysParaBlock();
  ASSERT_NE(block, nullptr);
  block->layers[3].style.stippleFactor = 1;
  block->layers[3].style.stipplePattern = 0x0F0F;  // four on, four off

  CEditableSegment s({20.5, 100.5, 0, 0, 0, 0}, {180.5, 100.5, 0, 0, 0, 0});
  s.layer = 3;
  s.draw(kView, 1);
  EXPECT_EQ(litCount(40, 100, 104, 101), 64);
  clear();
  s.selected = true;
  s.draw(kView, 1);
  // The pattern repeats every 8 pixels with 4 lit, so half of the 64 remain.
  EXPECT_NEAR(litCount(40, 100, 104, 101), 32, 2);
  EXPECT_FALSE(glIsEnabled(GL_LINE_STIPPLE));  // switched off again
}

TEST_F(GlCanvas, HandlesOnlyWhenSelected) {
  CEditableSegment s({40.5, 100.5, 0, 0, 0, 0}, {160.5, 100.5, 0, 0, 0, 0});
  s.drawHandles(kView, 10);
  EXPECT_FALSE(lit(40, 104));
  s.selected = true;
  s.drawHandles(kView, 10);
  EXPECT_TRUE(lit(40, 104));
  EXPECT_TRUE(lit(160, 96));
  EXPECT_FALSE(lit(100, 104));

  // A drag preview only while a handle is grabbed.
  clear();
  s.drawDragPreview(kView, 1);
  EXPECT_EQ(litCount(0, 0, 200, 200), 0);
  ASSERT_TRUE(s.beginDrag({160.5, 100.5}, 2));
  // The grabbed end moves up by 60 while the other stays at (40.5, 100.5), so the preview passes
  // through (100.5, 130.5).
  ASSERT_TRUE(s.setHandleTarget({160.5, 160.5}));
  s.drawDragPreview(kView, 1);
  EXPECT_TRUE(lit(100, 130));
  EXPECT_FALSE(lit(100, 100));  // the segment itself is not drawn by the preview
}

TEST_F(GlCanvas, ArcCircleAndPointMarker) {
  const CEditableArc a(ArcSpec{ArcGeom::make({100.5, 100.5}, 60, 0, geo::kPi / 2), {}, {}});
  a.draw(kView, 1);
  EXPECT_TRUE(litNear(100 + 42, 100 + 42));  // 60 / sqrt 2
  EXPECT_FALSE(litNear(100 - 42, 100 + 42));
  EXPECT_FALSE(lit(100, 100));

  clear();
  CEditablePoint p({50.5, 50.5, 0, 0, 0, 0});
  p.selected = true;
  ASSERT_TRUE(p.beginDrag({50.5, 50.5}, 1));
  ASSERT_TRUE(p.setHandleTarget({150.5, 150.5}));
  // White is set again so that the marker can be told from the blue preview, which is why both are
  // read as colours and not through lit.
  glColor3d(1, 1, 1);
  p.draw(kView, 6);
  const Rgb marker = pixel(50, 50);
  EXPECT_GT(marker.r, 200);
  const Rgb preview = pixel(150, 150);  // the grabbed point's preview in blue
  EXPECT_LT(preview.r, 30);
  EXPECT_GT(preview.b, 200);
}

TEST_F(GlCanvas, DirectionArrowsOnlyWhenTheyFit) {
  const CEditableCircle c({100.5, 100.5}, 60, {});
  c.draw(kView, 1);
  const int bare = litCount(0, 0, 200, 200);
  clear();
  c.draw(kView, 1);
  // The bounds are 120 wide: 4 x 31 = 124 exceeds that, while 4 x 12 = 48 in the second try leaves
  // room for the arrows.
  c.drawDirection(kView, 31, 1, true);  // 4 x size above the larger side of the bounds: nothing
  EXPECT_EQ(litCount(0, 0, 200, 200), bare);
  clear();
  c.draw(kView, 1);
  c.drawDirection(kView, 12, 1, true);
  EXPECT_GT(litCount(0, 0, 200, 200), bare + 10);
}

TEST_F(GlCanvas, PolylineEdgeMarksAreWideAndLeaveTheWidth) {
  // The parameter block outlives a test, so the layer's style is put back to its default before
  // the stipple is checked.
  getSysParaBlock()->layers[0].style = LayerStyle{};  // not filled in: the default stipple
  CEditableLwpoly p(LwpolyRecord{{{0, 40.5, 100.5}, {0, 160.5, 100.5}}, 0, {}});
  p.selected = true;
  p.drawHandles(kView, 12);
  EXPECT_TRUE(lit(40, 100));    // vertex square
  EXPECT_TRUE(lit(100, 102));   // the edge mark at the middle is 5 pixels wide
  EXPECT_FALSE(lit(100, 104));
  EXPECT_FALSE(lit(110, 102));  // and 12 long
  GLfloat width = 0;
  glGetFloatv(GL_LINE_WIDTH, &width);
  EXPECT_EQ(width, 1.0f);
  clear();
  p.draw(kView, 1);  // selected: factor 2, pattern 0x3333
  // Pattern 0x3333 is two on, two off; factor 2 doubles that to four and four, so about 32 of 64
  // pixels are lit.
  EXPECT_NEAR(litCount(40, 100, 104, 101), 32, 2);
  // A width of 5 left over from the edge mark would light this pixel, two rows above the line.
  EXPECT_FALSE(lit(130, 102));
}
