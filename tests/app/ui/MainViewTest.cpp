// The main view in a real window with a real OpenGL context (Mesa under Xvfb): what it draws is
// read back pixel by pixel where its view box says it must be; wheel and pan through mouse
// events; the text renderers; a screenshot of a showcase drawing with the machine marks.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <wx/frame.h>
#include <wx/image.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "app/core/SysParaHost.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/ui/GlText.h"
#include "app/ui/MainView.h"
#include "tests/app/ui/ViewFixtures.h"
#include "tests/app/model/drawing/ContourFixtures.h"
#include "tests/support/InputSeen.h"
#include "tests/support/WxTestApp.h"

namespace {

struct Rgb {
  int r = 0, g = 0, b = 0;
};

class MainViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    app = new k7mtest::WxTestApp();
    if (!app->ok()) return;
    SysParaBlock* block = getSysParaBlock();
    block->axes[0].WorkTravel_min = 0;
    block->axes[0].WorkTravel_max = 1000;
    block->axes[1].WorkTravel_min = 0;
    block->axes[1].WorkTravel_max = 600;
    frame = new wxFrame(nullptr, wxID_ANY, "main view", wxDefaultPosition, wxSize(800, 600));
    view = new CMainView(frame);
    EXPECT_TRUE(k7mtest::showOnScreen(frame));
    EXPECT_TRUE(k7mtest::waitFor("the view laid out", [] { return k7mtest::laidOut(frame); }));
    k7mtest::runPendingEvents();  // what the first layout queued
  }

  static void TearDownTestSuite() {
    viewfixtures::load(getGraphManager(), {});
    if (frame) {
      EXPECT_TRUE(k7mtest::destroyTopLevel(frame));
    }
    delete app;
  }

  void SetUp() override {
    ASSERT_TRUE(app->ok());
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->makeCurrent()) << "no OpenGL context";
    getCmdDeque().clear();
    viewfixtures::load(getGraphManager(), {});
    view->clearSimTrack();
    view->clearRunTrace();
    view->showResumeMarks(false);
    view->setToolMode(ToolMode::Select);
    LayerStyle& style = getSysParaBlock()->layers[0].style;
    style.red = 1, style.green = 1, style.blue = 0;  // yellow paths
    view->initialUpdate();
  }

  // Draws a frame into the back buffer and reads it back.
  static void frameNow() {
    ASSERT_TRUE(view->makeCurrent());
    view->drawFrame();
    glFinish();
    const wxSize size = view->GetClientSize();
    width = size.x;
    height = size.y;
    pixels.assign(static_cast<size_t>(width) * height * 3, 0);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
  }
  // (x, y) from the bottom left, as GL counts.
  static Rgb pixel(int x, int y) {
    if (x < 0 || y < 0 || x >= width || y >= height) return {};
    const size_t i = (static_cast<size_t>(y) * width + x) * 3;
    return {pixels[i], pixels[i + 1], pixels[i + 2]};
  }
  // The last frame read, as build/screenshots/<name>.png.
  static bool saveFrame(const std::string& name) {
    wxImage image(width, height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const Rgb c = pixel(x, height - 1 - y);
        image.SetRGB(x, y, static_cast<unsigned char>(c.r), static_cast<unsigned char>(c.g),
                     static_cast<unsigned char>(c.b));
      }
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler());
    const std::filesystem::path dir = K7M_SCREENSHOT_DIR;
    std::filesystem::create_directories(dir);
    return image.SaveFile(wxString::FromUTF8((dir / (name + ".png")).string()), wxBITMAP_TYPE_PNG);
  }
  // The pixel of a world point.
  static std::pair<int, int> toPixel(const Point2d& p) {
    const Rect2d& b = view->viewBox;
    return {static_cast<int>(std::floor((p.x - b.minX) / b.width() * width)),
            static_cast<int>(std::floor((p.y - b.minY) / b.height() * height))};
  }
  // Some pixel within `r` of the world point satisfies the test.
  template <class Test>
  static bool near(const Point2d& p, int r, Test test) {
    const auto [x, y] = toPixel(p);
    for (int dy = -r; dy <= r; ++dy)
      for (int dx = -r; dx <= r; ++dx)
        if (test(pixel(x + dx, y + dy))) return true;
    return false;
  }
  static bool yellow(const Rgb& c) { return c.r > 200 && c.g > 200 && c.b < 80; }
  static bool red(const Rgb& c) { return c.r > 200 && c.g < 60 && c.b < 60; }
  static bool white(const Rgb& c) { return c.r > 200 && c.g > 200 && c.b > 200; }
  static bool background(const Rgb& c) { return c.r == 33 && c.g == 45 && c.b == 54; }

  static void add(std::vector<IGraph*> graphs) {
    viewfixtures::load(getGraphManager(), graphs);
  }

  static k7mtest::WxTestApp* app;
  static wxFrame* frame;
  static CMainView* view;
  static int width, height;
  static std::vector<unsigned char> pixels;
};

k7mtest::WxTestApp* MainViewTest::app = nullptr;
wxFrame* MainViewTest::frame = nullptr;
CMainView* MainViewTest::view = nullptr;
int MainViewTest::width = 0;
int MainViewTest::height = 0;
std::vector<unsigned char> MainViewTest::pixels;

}  // namespace

TEST_F(MainViewTest, EmptyDrawingShowsTheWorkAreaWithGridAndAxes) {
  EXPECT_EQ(getMainView(), view);
  // The work area (0, 0)-(1000, 600) grown by 10 %, then fitted to the window.
  const Rect2d b = view->viewBox;
  EXPECT_NEAR((b.minX + b.maxX) / 2, 500, 1e-6);
  EXPECT_NEAR((b.minY + b.maxY) / 2, 300, 1e-6);
  EXPECT_GE(b.width(), 1100 - 1e-6);
  EXPECT_GE(b.height(), 660 - 1e-6);
  EXPECT_NEAR(b.width() / b.height(), static_cast<double>(view->GetClientSize().x) / view->GetClientSize().y, 0.06);
  EXPECT_NEAR(view->catchTolerance(), b.height() * 8 / std::min(view->GetClientSize().y, 1000), 1e-9);

  frameNow();
  // A major grid line: a multiple of the major step inside the view, away from the axes.
  const CanvasGrid& grid = getGraphManager().canvasGrid;
  ASSERT_GT(grid.step, 0);
  const double x = std::ceil((b.minX + b.width() * 0.55) / grid.majorStep) * grid.majorStep;
  const auto [px, py] = toPixel({x, b.minY + b.height() * 0.4});
  bool major = false;
  for (int dx = -1; dx <= 1; ++dx) {
    const Rgb c = pixel(px + dx, py);
    major |= std::abs(c.r - 51) <= 2 && std::abs(c.g - 65) <= 2 && std::abs(c.b - 83) <= 2;
  }
  EXPECT_TRUE(major) << "no major grid line at x = " << x;
  // The x axis runs from the origin to the right: its colour on y = 0.
  EXPECT_TRUE(near({300, 0}, 1, [](const Rgb& c) { return c.r > c.g + 40 && c.r > 90; }));
  // The ruler band along the top.
  const Rgb band = pixel(width / 2, height - 3);
  EXPECT_NEAR(band.r, 169, 3);
}

TEST_F(MainViewTest, SegmentArcAndLabelWhereTheViewBoxSaysSo) {
  std::vector<std::unique_ptr<IEditableGlyph>> parts;
  parts.push_back(fixtures::seg(fixtures::xy(100, 100), fixtures::xy(500, 100)));
  auto segment = fixtures::chain(std::move(parts));
  std::vector<std::unique_ptr<IEditableGlyph>> arcParts;
  arcParts.push_back(fixtures::arc({700, 300}, 150, 0.0, geo::kPi));
  auto arc = fixtures::chain(std::move(arcParts));
  add({segment.release(), arc.release()});
  view->initialUpdate();
  frameNow();
  EXPECT_TRUE(near({300, 100}, 1, yellow));
  EXPECT_FALSE(near({300, 130}, 2, yellow));
  const double a = geo::kPi / 3;  // a point on the arc and one inside it
  EXPECT_TRUE(near({700 + 150 * std::cos(a), 300 + 150 * std::sin(a)}, 1, yellow));
  EXPECT_FALSE(near({700, 380}, 3, yellow));
  // Label "1" of the segment just above and right of its start.
  const double s = view->viewBox.height() * 8 / height;
  bool label = false;
  for (double dx = 0.5; dx < 3; dx += 0.25)
    for (double dy = 0.5; dy < 3; dy += 0.25) label |= near({100 + dx * s, 100 + dy * s}, 0, white);
  EXPECT_TRUE(label);
}

TEST_F(MainViewTest, MachineMarksAndSimulationTrack) {
  view->setBeamPosition({200, 200}, 0, 0);
  view->appendSimTrack({{100, 400}, {500, 400}, {500, 500}});
  view->appendSimTrack({{600, 500}, {900, 500}});
  frameNow();
  EXPECT_TRUE(near({200, 200}, 2, red));
  EXPECT_FALSE(near({300, 400}, 1, yellow));  // nothing played yet
  EXPECT_TRUE(view->advanceSimTrack(3));
  frameNow();
  EXPECT_TRUE(near({300, 400}, 1, yellow));
  EXPECT_FALSE(near({750, 500}, 1, yellow));
  EXPECT_TRUE(view->advanceSimTrack(10));
  EXPECT_FALSE(view->advanceSimTrack(1));
  frameNow();
  EXPECT_TRUE(near({750, 500}, 1, yellow));
  view->clearSimTrack();
}

// The loader's thread ends the load after it fitted the view to the drawing: the view leaves its
// loading state only once it shows that box, so that no frame draws the drawing where the read
// left the view (and the next one, at another scale, all of it again). An end handed over for one
// load does not end the next.
TEST_F(MainViewTest, ALoadEndsOnlyOnceTheViewShowsTheFittedDrawing) {
  view->setLoading(true);
  view->showBox(Rect2d(0, 0, 1000, 150));
  const Rect2d fitted(-50, -50, 1050, 700);
  std::thread([&] {
    view->showBox(fitted);
    view->setLoading(false);
  }).join();
  EXPECT_TRUE(view->isLoading());
  ASSERT_TRUE(k7mtest::waitFor("the load's end", [&] { return !view->isLoading(); }));
  const Rect2d shown = view->viewBox;
  EXPECT_TRUE(shown.minX <= fitted.minX && shown.maxX >= fitted.maxX && shown.minY <= fitted.minY && shown.maxY >= fitted.maxY)
      << shown.minX << " " << shown.minY << " " << shown.maxX << " " << shown.maxY;

  std::thread([&] { view->setLoading(false); }).join();
  view->setLoading(true);  // the next load starts before the window got to the end above
  k7mtest::runPendingEvents();
  EXPECT_TRUE(view->isLoading());
  view->setLoading(false);
  EXPECT_FALSE(view->isLoading());
}

// While a drawing loads, the view shows the outlines handed over so far, batch after batch, in
// layer 0's colour, and not the drawing; the box shown grows with the batches. The view keeps no
// outline: its preview is a grid of fixed size, freed (with its picture) when the load is over.
TEST_F(MainViewTest, TheLoadingPreviewShowsEveryBatchAndIsFreedWithTheLoad) {
  std::vector<std::unique_ptr<IEditableGlyph>> parts;
  parts.push_back(fixtures::seg(fixtures::xy(600, 500), fixtures::xy(900, 500)));
  auto drawn = fixtures::chain(std::move(parts));
  add({drawn.release()});
  view->setLoading(true);
  ASSERT_TRUE(view->loadingPreview().empty());
  // 40 batches of crossing lines over 440 x 600, the view box growing with them.
  Rect2d box(0, 0, 1000, 150);
  for (int batch = 0; batch < 40; ++batch) {
    std::vector<std::vector<Point2d>> outlines;
    const double y = batch * 15.0;
    for (int k = 0; k < 20; ++k) {
      outlines.push_back({{k * 20.0, y}, {k * 20.0 + 40, y + 14}});
      outlines.push_back({{k * 20.0 + 40, y}, {k * 20.0, y + 14}});
    }
    view->appendLoadingPreview(outlines);
    box.include(Point2d{1000, y + 14});
    view->showBox(box);
  }
  frameNow();
  for (const Point2d& p : {Point2d{210, 7}, Point2d{110, 307}, Point2d{390, 592}})
    EXPECT_TRUE(near(p, 2, yellow)) << p.x << " " << p.y;
  // Not the drawing: its segment at y = 500 from x = 600 is not shown.
  EXPECT_FALSE(near({750, 500}, 2, yellow));
  EXPECT_TRUE(saveFrame("main_view_loading_preview"));
  view->clearLoadingPreview();
  EXPECT_TRUE(view->loadingPreview().empty());
  view->setLoading(false);
  frameNow();
  EXPECT_TRUE(near({750, 500}, 1, yellow));
  EXPECT_FALSE(near({210, 7}, 1, yellow));
}

TEST_F(MainViewTest, WheelZoomsAboutTheCursorAndMiddleButtonPans) {
  frameNow();
  const wxPoint cursor(width / 3, height / 3);
  const Point2d under = viewbox::pixelToWorld(view->viewBox, view->clientRect, cursor.x, cursor.y);
  const Rect2d before = view->viewBox;
  wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
  wheel.SetPosition(cursor);
  wheel.m_wheelRotation = 240;
  wheel.m_wheelDelta = 120;
  wheel.m_wheelAxis = wxMOUSE_WHEEL_VERTICAL;
  view->GetEventHandler()->ProcessEvent(wheel);
  EXPECT_NEAR(view->viewBox.width(), before.width() * 0.9, before.width() * 0.06);  // one step
  const Point2d still = viewbox::pixelToWorld(view->viewBox, view->clientRect, cursor.x, cursor.y);
  EXPECT_NEAR(still.x, under.x, view->viewBox.width() * 0.03);
  EXPECT_NEAR(still.y, under.y, view->viewBox.height() * 0.03);

  const Rect2d start = view->viewBox;
  wxMouseEvent down(wxEVT_MIDDLE_DOWN), move(wxEVT_MOTION), up(wxEVT_MIDDLE_UP);
  down.SetPosition({300, 300});
  move.SetPosition({310, 300});
  up.SetPosition({320, 300});
  view->GetEventHandler()->ProcessEvent(down);
  view->GetEventHandler()->ProcessEvent(move);
  EXPECT_NEAR(view->viewBox.minX, start.minX - 10 * start.width() / width, 1e-9);
  view->GetEventHandler()->ProcessEvent(up);
  EXPECT_NEAR(view->viewBox.minX, start.minX - 20 * start.width() / width, start.width() * 0.03);
  EXPECT_FALSE(view->panning);
}

TEST_F(MainViewTest, FitsAndToolModes) {
  add({viewfixtures::moved(fixtures::square(100), 150, 100)});
  view->zoomExtents();
  EXPECT_NEAR((view->viewBox.minX + view->viewBox.maxX) / 2, 200, 1e-6);
  EXPECT_NEAR(view->viewBox.height(), 120, 1e-6);  // the square with the margin 0.2
  view->fitToGraphsAndPoint({900, 500});
  EXPECT_GE(view->viewBox.maxX, 900);
  const Rect2d kept = view->viewBox;
  view->ensureVisible({kept.minX + 1, kept.minY + 1});
  EXPECT_EQ(view->viewBox, kept);

  std::vector<std::wstring> log;
  view->logSink = [&log](const std::wstring& text, uint32_t, bool, bool) { log.push_back(text); };
  getGraphManager().manualSortCursor = 0;
  view->setToolMode(ToolMode::ManualSort);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].back(), L'0');
  EXPECT_EQ(view->core().savedOrder.size(), 1u);
  getGraphManager().manualSortCursor = 0;
  view->setToolMode(ToolMode::Select);
  EXPECT_EQ(getGraphManager().manualSortCursor, -1);
  view->logSink = nullptr;
  EXPECT_TRUE(view->editingAllowed());
  view->setSimulating(true);
  EXPECT_FALSE(view->editingAllowed());
  view->setSimulating(false);
}

TEST_F(MainViewTest, TextRenderers) {
  frameNow();  // leaves the view's projection in place
  CWglFontBitmap& font = getWglFontBitmap();
  ASSERT_TRUE(font.drawText(L"AA", 14, view->viewBox.minX, view->viewBox.minY, 0));
  const size_t after14 = font.cachedCount();
  ASSERT_TRUE(font.drawText(L"AA", 14, view->viewBox.minX, view->viewBox.minY, 0));
  EXPECT_EQ(font.cachedCount(), after14);  // built once, called again
  ASSERT_TRUE(font.drawText(L"AA", 16, view->viewBox.minX, view->viewBox.minY, 0));
  EXPECT_EQ(font.cachedCount(), after14 + 1);

  glClearColor(0, 0, 0, 1);
  glDisable(GL_DEPTH_TEST);
  glColor3d(1, 1, 1);
  const Point2d at{view->viewBox.minX + view->viewBox.width() / 2, view->viewBox.minY + view->viewBox.height() / 2};
  const auto [x0, y0] = toPixel(at);
  std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
  // Lit pixels: how many, and the highest and rightmost.
  auto lit = [&](int& top, int& right) {
    glFinish();
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    int n = 0;
    top = right = -1;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (rgb[(static_cast<size_t>(y) * width + x) * 3] > 128) {
          ++n;
          top = std::max(top, y);
          right = std::max(right, x);
        }
    return n;
  };
  int top = 0, right = 0;
  // A text stands on its baseline from the raster position to the right.
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  ASSERT_TRUE(font.drawText(L"WW", 20, at.x, at.y, 0));
  EXPECT_GT(lit(top, right), 20);
  EXPECT_GT(top, y0 + 8);
  EXPECT_GT(right, x0 + 15);
  EXPECT_LT(right, x0 + 60);
  // Its raster position outside the view: nothing at all.
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  ASSERT_TRUE(font.drawText(L"WW", 20, view->viewBox.minX - 1, at.y, 0));
  EXPECT_EQ(lit(top, right), 0);

  // The number glyphs read upwards from the raster position.
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glDrawNumberText(L"X=-12.5\n", at.x, at.y, 0);
  EXPECT_GT(lit(top, right), 10);
  EXPECT_NEAR(top - y0, 5 * 7 - 3, 4);  // five characters 7 pixels apart
  EXPECT_LE(right - x0, 10);            // each 10 pixels wide at most
}

// A frame's labels drawn in one pass show what drawing them one by one shows, also when the
// glyph cache fills and starts over in the middle of the pass, and of a text: 6 heights of 188
// characters (the printable ones of ASCII and Latin-1) are more glyphs than the cache holds. (A
// text in which the cache started over lost the characters before that one.)
TEST_F(MainViewTest, LabelsInOnePassDrawWhatOneByOneDraws) {
  frameNow();  // leaves the view's projection in place
  CWglFontBitmap& font = getWglFontBitmap();
  const Rect2d b = view->viewBox;
  std::wstring characters;
  for (int c = 33; c < 127; ++c) characters += static_cast<wchar_t>(c);
  for (int c = 0xA1; c < 0x100; ++c) characters += static_cast<wchar_t>(c);
  // Eight characters a text, in 8 columns and 18 rows that do not meet.
  std::vector<CWglFontBitmap::TextAt> texts;
  for (int h = 10; h < 16; ++h) {
    for (size_t first = 0; first < characters.size(); first += 8) {
      const int i = static_cast<int>(texts.size());
      const double px = 4 + (i % 8) * (width / 8.0), py = 8 + (i / 8) * ((height - 16) / 18.0);
      texts.push_back({characters.substr(first, 8), h, b.minX + px * b.width() / width,
                       b.minY + py * b.height() / height, 0});
    }
  }
  ASSERT_EQ(texts.size(), 144u);
  ASSERT_GE((height - 16) / 18, 24) << "a row of the texts needs 24 pixels";

  glClearColor(0, 0, 0, 1);
  glDisable(GL_DEPTH_TEST);
  glColor3d(1, 1, 1);
  auto shot = [&] {
    glFinish();
    std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    return rgb;
  };
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  for (const auto& t : texts) ASSERT_TRUE(font.drawText(t.text, t.height, t.x, t.y, t.z, kLabelBacking));
  const std::vector<unsigned char> oneByOne = shot();
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  ASSERT_TRUE(font.drawTexts(texts, kLabelBacking));
  const std::vector<unsigned char> onePass = shot();
  EXPECT_LT(font.cachedCount(), 6u * 188u) << "the cache did not start over";
  size_t lit = 0;
  for (size_t i = 0; i < onePass.size(); i += 3) lit += onePass[i] > 128;
  EXPECT_GT(lit, 144u * 40u);
  EXPECT_TRUE(onePass == oneByOne);
}

TEST_F(MainViewTest, ShowcaseScreenshot) {
  add(viewfixtures::showcase());
  view->initialUpdate();
  view->setBeamPosition({450, 320}, 0, 0);
  view->setResumePoint({300, 140}, true);
  view->setBreakPoint({380, 60}, true);
  view->appendSimTrack({{0, 0}, {300, 60}, {460, 60}, {460, 220}});
  view->appendSimTrack({{460, 220}, {600, 60}, {700, 60}, {700, 160}});
  view->advanceSimTrack(6);
  {
    std::lock_guard<std::mutex> lock(getGraphManager().lock);
    getGraphManager().selectOnly(1);
  }
  frameNow();
  EXPECT_TRUE(near({450, 320}, 2, red));
  EXPECT_TRUE(near({150, 380}, 1, yellow));  // the segment

  EXPECT_TRUE(saveFrame("main_view"));
}

// The kept picture of the paths (any drawing size here): every frame equals the frame the paths
// drawn directly give, after whole-pixel pans in all directions (moved picture and fresh strips)
// and after each change that must show at once: an edit, a selection, a layer style, a zoom.
// The points lie at 2 or 4 pixels a unit off pixel centres and edges by fixed fractions, and the
// pans happen with nothing selected, so that a direct draw itself moves exactly with a pan:
// elsewhere it may gain or lose a pixel at the end of a segment or of a stipple dash from one pan
// to the next, where a point lies within rounding of a pixel boundary.
TEST_F(MainViewTest, PathPictureShowsWhatADirectDrawShows) {
  // Zigzags in two layers.
  std::vector<IGraph*> graphs;
  for (int c = 0; c < 48; ++c) {
    LwpolyRecord r;
    const double x0 = 32.0 * (c % 12) + 5.0 / 64, y0 = 60.0 * (c / 12) + 7.0 / 64;
    for (int i = 0; i <= 96; ++i) r.vertices.push_back({0, x0 + 0.25 * i, y0 + (i % 2) * 40.0 + (i % 7)});
    graphs.push_back(viewfixtures::polylineContour(r));
    if (c % 3 == 0) graphs.back()->setLayer(1);
  }
  add(graphs);
  LayerStyle& second = getSysParaBlock()->layers[1].style;
  second.red = 0, second.green = 1, second.blue = 1;
  const auto scale = [&](double pixelsPerUnit) {
    view->viewBox = Rect2d(-20, -10, -20 + width / pixelsPerUnit, -10 + height / pixelsPerUnit);
  };
  frameNow();
  scale(2);
  GlPathPicture& picture = view->pathPicture();
  picture.minVertices = 0;
  picture.invalidate();

  std::vector<unsigned char> last;
  // One frame through the picture (whole, in strips, or the boxes of restyled paths, as
  // expected) against one drawn directly.
  enum Drawn { Whole = 1, Strips = 2, Restyled = 4 };
  const auto check = [&](const char* step, int drawn) {
    SCOPED_TRACE(step);
    const uint64_t wholeBefore = picture.wholeDraws(), stripsBefore = picture.stripDraws();
    const uint64_t restyledBefore = picture.regionDraws();
    frameNow();
    const std::vector<unsigned char> kept = pixels;
    EXPECT_EQ(picture.wholeDraws() - wholeBefore, drawn & Whole ? 1u : 0u);
    EXPECT_EQ(picture.stripDraws() - stripsBefore, drawn & Strips ? 1u : 0u);
    EXPECT_EQ(picture.regionDraws() - restyledBefore, drawn & Restyled ? 1u : 0u);
    picture.enabled = false;
    frameNow();
    picture.enabled = true;
    size_t differ = 0, first = 0;
    for (size_t i = 0; i < pixels.size(); i += 3)
      if (std::memcmp(&pixels[i], &kept[i], 3) != 0 && differ++ == 0) first = i / 3;
    EXPECT_EQ(differ, 0u) << "first at (" << first % width << ", " << first / width << ")";
    EXPECT_NE(kept, last) << "the frame did not change";
    last = kept;
  };
  const auto pan = [&](int dx, int dy) {
    const double px = view->viewBox.width() / width, py = view->viewBox.height() / height;
    Rect2d& b = view->viewBox;
    ASSERT_EQ(px, py);
    b = Rect2d(b.minX + dx * px, b.minY + dy * py, b.maxX + dx * px, b.maxY + dy * py);
  };

  check("first frame", Whole);
  pan(7, 0);
  check("pan right", Strips);
  pan(0, -5);
  check("pan down", Strips);
  pan(-13, 9);
  check("pan up left", Strips);
  pan(width + 3, 0);
  check("pan beyond the window", Whole);
  pan(-width - 3, 0);
  check("back", Whole);
  CGraphManager& manager = getGraphManager();
  const auto edit = [&](const std::function<void()>& change) {
    std::lock_guard<std::mutex> lock(manager.lock);
    change();
  };
  edit([&] { manager.selectOnly(4); });
  check("selection (stippled)", Restyled);
  second.red = 1, second.green = 0.5;
  check("layer colour", Whole);
  edit([&] { manager.translateXY({6, 3}, true); });
  check("selected graph moved", Whole);
  edit([&] { manager.deselectAll(); });
  check("deselected", Restyled);
  edit([&] { manager.graphs[7]->setLayer(1); });
  pan(5, -3);
  check("a layer, panned", Strips | Restyled);
  pan(3, 4);
  check("pan after the edit", Strips);
  scale(4);
  check("zoomed in", Whole);
  pan(-11, -2);
  check("pan after the zoom", Strips);
  picture.minVertices = GlPathPicture().minVertices;
}

// A drawing too large to go into the paths' picture in one frame comes in over several, each
// going on where the last stopped, and then shows what the paths drawn directly show.
TEST_F(MainViewTest, ALargeDrawingComesInOverFramesAsADirectDrawShowsIt) {
  std::vector<IGraph*> graphs;
  for (int c = 0; c < 64; ++c) {
    LwpolyRecord r;
    const double x0 = 40.0 * (c % 8) + 5.0 / 64, y0 = 40.0 * (c / 8) + 7.0 / 64;
    for (int i = 0; i <= 4000; ++i) r.vertices.push_back({0, x0 + 0.0075 * i, y0 + (i % 2) * 30.0 + (i % 7)});
    graphs.push_back(viewfixtures::polylineContour(r));
    if (c % 3 == 0) graphs.back()->setLayer(1);
  }
  add(graphs);
  GlPathPicture& picture = view->pathPicture();
  picture.minVertices = 0;
  frameNow();  // the window's size
  view->viewBox = Rect2d(-10, -10, -10 + width / 1.5, -10 + height / 1.5);
  picture.invalidate();
  setGlStripBatchSlice(std::chrono::milliseconds(0));  // one tile a frame
  int frames = 0;
  do {
    frameNow();
    ++frames;
  } while (view->drawingPending() && frames < 100);
  setGlStripBatchSlice(std::chrono::milliseconds(30));
  EXPECT_FALSE(view->drawingPending());
  EXPECT_GE(frames, 3);
  // The picture's tiles were drawn from the outlines: no copy of them is kept.
  EXPECT_EQ(glStripBatchLists(), 0u);
  EXPECT_EQ(glStripBatchPieces(), 0u);
  const std::vector<unsigned char> sliced = pixels;
  picture.enabled = false;
  frameNow();
  picture.enabled = true;
  EXPECT_GT(glStripBatchLists(), 0u);  // drawn directly, the tiles are kept for the next frame
  EXPECT_GT(glStripBatchPieces(), 0u);
  size_t differ = 0, first = 0;
  for (size_t i = 0; i < pixels.size(); i += 3)
    if (std::memcmp(&pixels[i], &sliced[i], 3) != 0 && differ++ == 0) first = i / 3;
  EXPECT_EQ(differ, 0u) << "first at (" << first % width << ", " << first / width << ")";
  picture.minVertices = GlPathPicture().minVertices;
}

// A drawing that comes in over several frames (zigzags, whose every vertex shows, and dense rings,
// whose thinned tiles the picture keeps): a contour put on another layer without a command
// midway, then wheel notches in and out; each time the frames end on the picture a direct draw
// gives.
TEST_F(MainViewTest, ALookChangedMidwayAndWheelNotchesEndOnThePictureADirectDrawGives) {
  const auto zigzags = [] {
    std::vector<IGraph*> graphs;
    for (int c = 0; c < 64; ++c) {
      LwpolyRecord r;
      const double x0 = 40.0 * (c % 8) + 5.0 / 64, y0 = 40.0 * (c / 8) + 7.0 / 64;
      for (int i = 0; i <= 4000; ++i) r.vertices.push_back({0, x0 + 0.0075 * i, y0 + (i % 2) * 30.0 + (i % 7)});
      graphs.push_back(viewfixtures::polylineContour(r));
    }
    return graphs;
  };
  struct Case {
    const char* name;
    std::vector<IGraph*> graphs;
    Point2d onFive;  // on contour 5
    bool keepsTiles;
  };
  const std::vector<Case> cases = {{"zigzags", zigzags(), {40.0 * 5 + 10, 20}, false},
                                   {"rings", viewfixtures::rings(400, 2000), {25.0 * 5 + 10, 0}, true}};
  LayerStyle& second = getSysParaBlock()->layers[1].style;
  second.red = 0, second.green = 1, second.blue = 1;
  GlPathPicture& picture = view->pathPicture();
  picture.minVertices = 0;
  setGlStripBatchSlice(std::chrono::milliseconds(0));  // one tile a frame
  const auto untilWhole = [] {
    int frames = 0;
    do {
      frameNow();
      ++frames;
    } while (view->drawingPending() && frames < 300);
    return frames;
  };
  const auto asDrawnDirectly = [] {
    EXPECT_FALSE(view->drawingPending());
    const std::vector<unsigned char> kept = pixels;
    view->pathPicture().enabled = false;
    frameNow();
    view->pathPicture().enabled = true;
    size_t differ = 0, first = 0;
    for (size_t i = 0; i < pixels.size(); i += 3)
      if (std::memcmp(&pixels[i], &kept[i], 3) != 0 && differ++ == 0) first = i / 3;
    EXPECT_EQ(differ, 0u) << "first at (" << first % width << ", " << first / width << ")";
  };
  const auto cyan = [](const Rgb& c) { return c.r < 60 && c.g > 200 && c.b > 200; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    add(c.graphs);
    frameNow();  // the window's size
    view->viewBox = Rect2d(-10, -10, -10 + width / 1.5, -10 + height / 1.5);
    picture.invalidate();
    frameNow();
    ASSERT_TRUE(view->drawingPending());
    {
      std::lock_guard<std::mutex> lock(getGraphManager().lock);
      getGraphManager().graphs[5]->setLayer(1);
    }
    EXPECT_GE(untilWhole(), 2);
    EXPECT_TRUE(near(c.onFive, 20, cyan));
    // The tiles thinned to a small part of their vertices are kept for the next picture.
    EXPECT_EQ(glStripBatchPieces() > 0, c.keepsTiles);
    {
      SCOPED_TRACE("a layer changed midway");
      asDrawnDirectly();
    }
    for (const int notch : {120, 120, 120, 120, 120, -120, -120}) {
      SCOPED_TRACE(notch > 0 ? "a wheel notch in" : "a wheel notch out");
      wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
      wheel.SetPosition(wxPoint(width / 2, height / 2));
      wheel.m_wheelRotation = notch;
      wheel.m_wheelDelta = 120;
      wheel.m_wheelAxis = wxMOUSE_WHEEL_VERTICAL;
      const Rect2d before = view->viewBox;
      view->GetEventHandler()->ProcessEvent(wheel);
      ASSERT_NE(view->viewBox.width(), before.width());
      untilWhole();
      asDrawnDirectly();
    }
  }
  setGlStripBatchSlice(std::chrono::milliseconds(30));
  picture.minVertices = GlPathPicture().minVertices;
}

// A drawing whose whole picture takes many frames (dense rings, with long zigzags over them in
// other colours): a selection, a layer or a step of the manual sort redraws only the part of the
// picture the restyled paths cover, in one frame, remaking only the tiles that hold them; the
// picture is then the one a batch made anew and a whole picture give, pixel for pixel.
TEST_F(MainViewTest, ARestyleRedrawsOnlyItsPartOfThePictureAsAWholeRedrawShowsIt) {
  std::vector<IGraph*> graphs = viewfixtures::rings(400, 2000);
  for (size_t k = 0; k < graphs.size(); ++k) graphs[k]->setLayer(static_cast<int>(k % 2));
  for (int z = 0; z < 12; ++z) {
    LwpolyRecord r;
    for (int i = 0; i <= 60; ++i) r.vertices.push_back({0, 16.5 * i + 0.3 * z, 20.0 * z + (i % 2) * 35.0});
    graphs.push_back(viewfixtures::polylineContour(r));
    graphs.back()->setLayer(z % 3);
  }
  add(graphs);
  LayerStyle& second = getSysParaBlock()->layers[1].style;
  second.red = 0, second.green = 1, second.blue = 1;
  LayerStyle& third = getSysParaBlock()->layers[2].style;
  third.red = 1, third.green = 0, third.blue = 1;
  GlPathPicture& picture = view->pathPicture();
  picture.minVertices = 0;
  CGraphManager& manager = getGraphManager();
  frameNow();  // the window's size
  // 1.5 units a pixel: a pan by whole pixels maps every point exactly as a view drawn anew.
  view->viewBox = Rect2d(-16, -16, -16 + width * 1.5, -16 + height * 1.5);
  const auto untilWhole = [] {
    for (int frames = 0; frames < 300; ++frames) {
      frameNow();
      if (!view->drawingPending()) return;
    }
    ADD_FAILURE() << "the picture did not come whole";
  };
  // The pixels that differ, and where the first is.
  const auto differing = [](const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    size_t differ = 0, first = 0;
    for (size_t i = 0; i < a.size(); i += 3)
      if (std::memcmp(&a[i], &b[i], 3) != 0 && differ++ == 0) first = i / 3;
    return testing::Message() << differ << " differ, the first at (" << first % width << ", " << first / width << ")";
  };
  picture.invalidate();
  untilWhole();
  struct Step {
    const char* name;
    std::function<void()> change;
    int panX = 0;  // pixels, with the change
  };
  const std::vector<Step> steps = {
      {"a ring selected", [&] { manager.selectOnly(45); }},
      {"the selection moves to a zigzag", [&] { manager.selectOnly(400 + 7); }},
      {"a ring's layer", [&] { manager.graphs[121]->setLayer(2); }},
      {"two steps of the manual sort", [&] { manager.manualSortCursor = 1; }},
      {"the sort back and a ring selected, panned", [&] {
         manager.manualSortCursor = -1;
         manager.selectOnly(302);
       }, 9},
      {"nothing selected", [&] { manager.deselectAll(); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const uint64_t whole = picture.wholeDraws(), regions = picture.regionDraws();
    const uint64_t builds = manager.drawCache.builds(), tiles = glStripBatchTilesRestyled();
    {
      std::lock_guard<std::mutex> lock(manager.lock);
      step.change();
    }
    if (step.panX != 0) {
      const double px = view->viewBox.width() / width;
      Rect2d& b = view->viewBox;
      b = Rect2d(b.minX + step.panX * px, b.minY, b.maxX + step.panX * px, b.maxY);
    }
    frameNow();  // one frame: the restyled part alone
    EXPECT_FALSE(view->drawingPending());
    EXPECT_EQ(picture.wholeDraws(), whole);
    EXPECT_EQ(picture.regionDraws(), regions + 1);
    EXPECT_EQ(manager.drawCache.builds(), builds);
    EXPECT_GE(glStripBatchTilesRestyled() - tiles, 1u);
    EXPECT_LE(glStripBatchTilesRestyled() - tiles, 2u);
    const std::vector<unsigned char> restyled = pixels;
    // The same through a batch made anew and a whole picture.
    {
      std::lock_guard<std::mutex> lock(manager.lock);
      manager.drawCache.drop();
    }
    picture.invalidate();
    untilWhole();
    EXPECT_EQ(manager.drawCache.builds(), builds + 1);
    EXPECT_TRUE(restyled == pixels) << differing(restyled, pixels);
    if (step.panX != 0) saveFrame("main_view_restyled_picture");
  }
  manager.manualSortCursor = -1;
  picture.minVertices = GlPathPicture().minVertices;
}

// While a job or a simulation holds the drawing, a picture of the paths too large for one frame
// comes in over several frames, each stopping half the refresh period after the frame's start (the
// job's marks come with the frames), and ends on the pixels the idle view draws in one frame.
TEST_F(MainViewTest, DuringAJobALargePictureComesInShortSlicesToTheSamePixels) {
  // 100 000 lines of 5 to 40 mm strewn over the work area at about a pixel a millimetre (a few
  // tiles, none of which thins away).
  std::vector<IGraph*> graphs;
  uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<double>(seed >> 8) / (1 << 24);
  };
  for (int i = 0; i < 100000; ++i) {
    LwpolyRecord r;
    const double x = 1000 * next(), y = 600 * next(), a = geo::kTwoPi * next(), length = 5 + 35 * next();
    r.vertices = {{0, x, y}, {0, x + length * std::cos(a), y + length * std::sin(a)}};
    graphs.push_back(viewfixtures::polylineContour(r));
  }
  add(graphs);
  SysParaBlock& block = *getSysParaBlock();
  const int refresh = block.soft.UIRefreshCycle;
  block.soft.UIRefreshCycle = 10;
  GlPathPicture& picture = view->pathPicture();
  picture.minVertices = 0;
  setGlStripBatchSlice(std::chrono::minutes(1));  // without a job: the whole picture in one frame
  frameNow();
  const auto framesToWhole = [&picture] {
    picture.invalidate();
    int frames = 0;
    do {
      frameNow();
      ++frames;
    } while (view->drawingPending() && frames < 2000);
    EXPECT_FALSE(view->drawingPending());
    return frames;
  };
  EXPECT_EQ(framesToWhole(), 1);
  const std::vector<unsigned char> idle = pixels;
  struct Case {
    const char* name;
    int jobState;
  };
  for (const Case& c : {Case{"running", kJobRunning}, Case{"paused", kJobPaused}, Case{"simulating", kJobSimulating}}) {
    SCOPED_TRACE(c.name);
    block.work.JobState = c.jobState;
    const int frames = framesToWhole();
    block.work.JobState = kJobIdle;
    EXPECT_GE(frames, 3);  // at least two slices and the frame that shows them whole
    size_t differ = 0, first = 0;
    for (size_t i = 0; i < pixels.size(); i += 3)
      if (std::memcmp(&pixels[i], &idle[i], 3) != 0 && differ++ == 0) first = i / 3;
    EXPECT_EQ(differ, 0u) << "first at (" << first % width << ", " << first / width << ")";
  }
  block.soft.UIRefreshCycle = refresh;
  setGlStripBatchSlice(std::chrono::milliseconds(30));
  picture.minVertices = GlPathPicture().minVertices;
}

// A patch of 900 small squares (10 mm at a pitch of 12 mm, 1 mm a pixel) and one square on its
// own in an otherwise empty view: the numbers are drawn where they do not cover one another, so
// only some of the patch's are; the lone square's number is drawn.
TEST_F(MainViewTest, NumbersOfADensePatchDoNotCoverEachOther) {
  // A window of its own, large enough for all the numbers of the patch side by side.
  auto* large = new wxFrame(nullptr, wxID_ANY, "dense patch", wxDefaultPosition, wxSize(1240, 1000));
  CMainView* const kept = view;
  view = new CMainView(large);
  ASSERT_TRUE(k7mtest::showOnScreen(large));
  ASSERT_TRUE(k7mtest::waitFor("the view laid out", [&] { return k7mtest::laidOut(large); }));
  k7mtest::runPendingEvents();  // what the first layout queued
  ASSERT_TRUE(view->makeCurrent());
  std::vector<IGraph*> graphs;
  for (int i = 0; i < 900; ++i) {
    auto c = fixtures::square(10);
    c->translateXY({200.0 + 12 * (i % 30), 100.0 + 12 * (i / 30)});
    graphs.push_back(c.release());
  }
  auto lone = fixtures::square(10);
  lone->translateXY({800, 600});
  graphs.push_back(lone.release());
  add(graphs);
  view->initialUpdate();
  const wxSize size = view->GetClientSize();
  view->showBox(Rect2d(380 - size.x / 2.0, 300 - size.y / 2.0, 380 + size.x / 2.0, 300 + size.y / 2.0));
  frameNow();
  const size_t labels = getGraphManager().drawCache.labelsDrawn;
  const double s = view->viewBox.height() * 8 / height;
  bool loneLabel = false;
  for (double dx = 0.5; dx < 3; dx += 0.25)
    for (double dy = 0.5; dy < 3; dy += 0.25) loneLabel |= near({800 + dx * s, 600 + dy * s}, 0, white);

  EXPECT_TRUE(saveFrame("dense_contour_numbers"));
  EXPECT_TRUE(k7mtest::destroyTopLevel(large));
  view = kept;

  EXPECT_TRUE(loneLabel);
  EXPECT_GT(labels, 30u);
  EXPECT_LT(labels, 400u) << "the patch's numbers cover each other";
}

// A contour's number stands on a small dark backing: the lines under it are hidden, so no digit
// merges with a line. The number of the eleventh contour stands on a hatch of lines 3 px apart.
TEST_F(MainViewTest, ContourNumbersStandOnADarkBacking) {
  std::vector<IGraph*> graphs;
  for (int i = 0; i < 9; ++i) graphs.push_back(viewfixtures::moved(fixtures::square(1), 5000 + 3 * i, 5000));
  // The hatch: one polyline from (400, 300), then to and fro between x = 90 and x = 200 every 3
  // units from y = 95 up to y = 143.
  std::vector<LwpolyVertex> hatch = {{0, 400, 300}};
  for (int k = 0; k <= 16; ++k) {
    const double y = 95 + 3 * k;
    hatch.push_back({0, k % 2 ? 200.0 : 90.0, y});
    hatch.push_back({0, k % 2 ? 90.0 : 200.0, y});
  }
  std::vector<std::unique_ptr<IEditableGlyph>> hatchParts;
  hatchParts.push_back(std::make_unique<CEditableLwpoly>(LwpolyRecord{hatch, 0, {}}));
  graphs.push_back(fixtures::chain(std::move(hatchParts)).release());
  // The eleventh: a segment from (110, 101) down to the left; its number above and right of its
  // start, on the hatch.
  std::vector<std::unique_ptr<IEditableGlyph>> parts;
  parts.push_back(fixtures::seg(fixtures::xy(110, 101), fixtures::xy(40, 40)));
  graphs.push_back(fixtures::chain(std::move(parts)).release());
  add(graphs);
  view->initialUpdate();
  // One world unit a pixel: the box the size of the window from (0, 0).
  const wxSize size = view->GetClientSize();
  view->showBox(Rect2d(0, 0, size.x, size.y));
  frameNow();
  ASSERT_NEAR(view->viewBox.width(), width, 1.0);
  EXPECT_TRUE(saveFrame("contour_numbers_backing"));

  // The white pixels of "11" above and right of the segment's start (its number stands half a
  // catch size, 4 px, off it; the white start mark is left out), and their box.
  const auto [sx, sy] = toPixel({110, 101});
  int left = width, right = -1, bottom = height, top = -1, lit = 0;
  for (int y = sy + 3; y < sy + 40; ++y)
    for (int x = sx + 4; x < sx + 50; ++x) {
      if (!white(pixel(x, y))) continue;
      ++lit;
      left = std::min(left, x);
      right = std::max(right, x);
      bottom = std::min(bottom, y);
      top = std::max(top, y);
    }
  ASSERT_GT(lit, 6) << "no number beside the start";
  ASSERT_GT(top - bottom, 5);
  // Within the digits' box: no line, and the backing between the strokes.
  int lines = 0, backing = 0;
  for (int y = bottom; y <= top; ++y)
    for (int x = left; x <= right; ++x) {
      const Rgb c = pixel(x, y);
      lines += yellow(c);
      backing += c.r < 25 && c.g < 30 && c.b < 35;
    }
  EXPECT_EQ(lines, 0) << "a line runs through the number (box " << left << "," << bottom << " to " << right << ","
                      << top << ")";
  EXPECT_GT(backing, 0);
  // Beside the number the hatch is drawn as before.
  EXPECT_TRUE(near({180, 98}, 1, yellow));
}

// "Show the whole drawing" and the fit to the drawing and the machine (at Start) frame the copy of
// a sub-graph that is welded beside its base point, not the base point alone.
TEST_F(MainViewTest, TheWholeDrawingShownHoldsTheWeldedCopyOfASubGraph) {
  auto standIn = fixtures::square(1);
  standIn->translateXY({100, 100});
  standIn->subGraphId = 1;
  standIn->extras().subGraphPlacements = {{0, 0}};
  standIn->subGraphCopies.resize(1);
  standIn->subGraphCopies[0].push_back(fixtures::square(300));  // welded from (100, 100) to (400, 400)
  add({standIn.release()});
  const auto holdsCopy = [] {
    const Rect2d& b = view->viewBox;
    return b.minX <= 100 && b.minY <= 100 && b.maxX >= 400 && b.maxY >= 400;
  };
  view->zoomExtents();
  EXPECT_TRUE(holdsCopy()) << view->viewBox.minX << " " << view->viewBox.minY << " " << view->viewBox.maxX << " "
                           << view->viewBox.maxY;
  view->fitToGraphsAndPoint({100, 100});
  EXPECT_TRUE(holdsCopy());
  frameNow();
  EXPECT_TRUE(near({400, 250}, 1, yellow));  // the copy's far side is drawn
}
