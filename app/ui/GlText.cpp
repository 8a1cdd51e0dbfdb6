#include "app/ui/GlText.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/font.h>
#include <wx/image.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace {

// Rows bottom first, 2 bytes each, for '-' (45) to '9' (57).
constexpr unsigned char kNumberGlyphs[13][12] = {
    {0x08, 0x00, 0x08, 0x00, 0x08, 0x00, 0x08, 0x00, 0x08, 0x00, 0x08, 0x00},
    {0x00, 0x00, 0x00, 0xC0, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0x1F, 0x00, 0x20, 0x80, 0x40, 0x40, 0x40, 0x40, 0x20, 0x80, 0x1F, 0x00},
    {0x00, 0x00, 0x20, 0x40, 0x20, 0x40, 0x7F, 0xC0, 0x00, 0x40, 0x00, 0x40},
    {0x00, 0x00, 0x30, 0xC0, 0x41, 0x40, 0x42, 0x40, 0x44, 0x40, 0x38, 0xC0},
    {0x00, 0x00, 0x31, 0x80, 0x40, 0x40, 0x48, 0x40, 0x48, 0x40, 0x37, 0x80},
    {0x02, 0x00, 0x0D, 0x00, 0x11, 0x00, 0x21, 0x40, 0xFF, 0xC0, 0x01, 0x40},
    {0x00, 0x00, 0x7D, 0x80, 0x48, 0x40, 0x48, 0x40, 0x48, 0x40, 0x47, 0x80},
    {0x1F, 0x80, 0x24, 0x40, 0x48, 0x40, 0x48, 0x40, 0x48, 0x40, 0x67, 0x80},
    {0x00, 0x00, 0x70, 0x00, 0x40, 0x00, 0x47, 0xC0, 0x58, 0x00, 0x60, 0x00},
    {0x33, 0x80, 0x4C, 0x40, 0x44, 0x40, 0x44, 0x40, 0x4C, 0x40, 0x33, 0x80},
    {0x3C, 0xC0, 0x42, 0x40, 0x42, 0x40, 0x42, 0x40, 0x44, 0x80, 0x3F, 0x00},
};

int numberListBase = -1;

// Fonts made so far, by face, height, weight and style.
const wxFont& fontFor(const std::string& face, int height, int weight, bool italic, bool underline, bool strike) {
  static std::map<std::tuple<std::string, int, int, int>, wxFont> fonts;
  const int style = (italic ? 1 : 0) | (underline ? 2 : 0) | (strike ? 4 : 0);
  auto key = std::make_tuple(face, height, weight, style);
  auto it = fonts.find(key);
  if (it == fonts.end()) {
    wxFontInfo info(wxSize(0, std::max(height, 1)));
    info.FaceName(wxString::FromUTF8(face.empty() ? kDefaultFontFace : face.c_str()))
        .Family(wxFONTFAMILY_SWISS)
        .Weight(std::clamp(weight, 1, 1000))
        .Italic(italic)
        .Underlined(underline)
        .Strikethrough(strike);
    it = fonts.emplace(key, wxFont(info)).first;
  }
  return it->second;
}

// One character drawn by the toolkit: one byte per pixel (0 or 255), bottom row first; its
// baseline `descent` rows above the bottom; the pen moves on by `advance`.
struct GlyphImage {
  int width = 0, height = 0, descent = 0, advance = 0;
  std::vector<unsigned char> pixels;
};

bool renderGlyph(const wxFont& font, wchar_t ch, GlyphImage& out) {
  if (!font.IsOk()) return false;
  wxBitmap probe(1, 1);
  wxMemoryDC dc(probe);
  dc.SetFont(font);
  const wxString text(ch);
  wxCoord w = 0, h = 0, descent = 0;
  dc.GetTextExtent(text, &w, &h, &descent);
  if (w < 0 || h <= 0 || w > 1024 || h > 1024) return false;
  out.width = w;
  out.height = h;
  out.descent = descent;
  out.advance = w;
  out.pixels.assign(static_cast<size_t>(w) * h, 0);
  if (w == 0) return true;
  wxBitmap bitmap(w, h, 24);
  if (!bitmap.IsOk()) return false;
  dc.SelectObject(bitmap);
  dc.SetBackground(*wxBLACK_BRUSH);
  dc.Clear();
  dc.SetTextForeground(*wxWHITE);
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  dc.DrawText(text, 0, 0);
  dc.SelectObject(wxNullBitmap);
  const wxImage image = bitmap.ConvertToImage();
  if (!image.IsOk()) return false;
  for (int row = 0; row < h; ++row) {
    const int y = h - 1 - row;
    for (int x = 0; x < w; ++x) {
      const int lum = image.GetRed(x, y) + image.GetGreen(x, y) + image.GetBlue(x, y);
      if (lum >= 3 * 110) out.pixels[static_cast<size_t>(row) * w + x] = 255;
    }
  }
  return true;
}

// Compiles the bitmap of one character into a display list: its baseline at the raster
// position, which moves on by the character's width. False when no bitmap could be made.
bool compileGlyph(GLuint list, const wxFont& font, wchar_t ch) {
  GlyphImage g;
  if (!renderGlyph(font, ch, g)) return false;
  const int rowBytes = (g.width + 7) / 8;
  std::vector<unsigned char> bits(static_cast<size_t>(rowBytes) * g.height, 0);
  for (int row = 0; row < g.height; ++row)
    for (int x = 0; x < g.width; ++x)
      if (g.pixels[static_cast<size_t>(row) * g.width + x])
        bits[static_cast<size_t>(row * rowBytes + x / 8)] |= static_cast<unsigned char>(0x80 >> (x % 8));
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glNewList(list, GL_COMPILE);
  glBitmap(g.width, g.height, 0.0f, static_cast<GLfloat>(g.descent), static_cast<GLfloat>(g.advance), 0.0f,
           bits.empty() ? nullptr : bits.data());
  glEndList();
  return true;
}

}  // namespace

bool glContextCurrent() { return glGetString(GL_VERSION) != nullptr; }

void glDrawNumberText(const std::wstring& text, double x, double y, double z) {
  if (!glContextCurrent()) return;
  const std::wstring kept = numberTextChars(text);
  glRasterPos3d(x, y, z);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (numberListBase < 0) {
    const GLuint base = glGenLists(58);
    if (base == 0) return;
    numberListBase = static_cast<int>(base);
    for (int c = 0; c < 13; ++c) {
      glNewList(base + 45 + c, GL_COMPILE);
      glBitmap(10, 6, 0, 0, 0, 7, kNumberGlyphs[c]);
      glEndList();
    }
  }
  std::vector<GLubyte> codes;
  codes.reserve(kept.size());
  for (wchar_t c : kept) codes.push_back(static_cast<GLubyte>(c));
  glPushAttrib(GL_LIST_BIT);
  glListBase(static_cast<GLuint>(numberListBase));
  glCallLists(static_cast<GLsizei>(codes.size()), GL_UNSIGNED_BYTE, codes.data());
  glPopAttrib();
}

// ---- CWglFontBitmap ----

// The glyphs live in alpha textures of 512 x 512 pixels, packed in shelves; a text is drawn as
// one run of textured quads placed on whole pixels from its raster position.
struct CWglFontBitmap::Atlas {
  static constexpr int kSide = 512;
  std::vector<GLuint> pages;
  int x = 0, y = 0, shelf = 0;  // where the next glyph goes on the last page

  void release() {
    if (!pages.empty() && glContextCurrent()) glDeleteTextures(static_cast<GLsizei>(pages.size()), pages.data());
    pages.clear();
    x = y = shelf = 0;
  }
  // A place for a w x h image (with a pixel of room); false when it cannot be had.
  bool place(int w, int h, Glyph& g) {
    if (w + 1 > kSide || h + 1 > kSide) return false;
    if (!pages.empty() && x + w + 1 > kSide) {
      x = 0;
      y += shelf;
      shelf = 0;
    }
    if (pages.empty() || y + h + 1 > kSide) {
      GLuint tex = 0;
      glGenTextures(1, &tex);
      if (tex == 0) return false;
      glBindTexture(GL_TEXTURE_2D, tex);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
      std::vector<unsigned char> empty(static_cast<size_t>(kSide) * kSide, 0);
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA8, kSide, kSide, 0, GL_ALPHA, GL_UNSIGNED_BYTE, empty.data());
      pages.push_back(tex);
      x = y = shelf = 0;
    }
    g.page = pages.size() - 1;
    g.x = x;
    g.y = y;
    x += w + 1;
    shelf = std::max(shelf, h + 1);
    return true;
  }
};

CWglFontBitmap::CWglFontBitmap() : atlas_(std::make_unique<Atlas>()), glyphs_(index_.capacity()) {}

CWglFontBitmap::~CWglFontBitmap() { atlas_->release(); }

void CWglFontBitmap::reset() {
  atlas_->pages.clear();  // they went with their context
  atlas_->x = atlas_->y = atlas_->shelf = 0;
  initialised_ = false;
  index_.clear();
}

bool CWglFontBitmap::initialise() {
  atlas_->release();
  index_.clear();
  if (!glContextCurrent()) return false;
  face_.clear();
  fontHeight_ = 14;
  initialised_ = true;
  return true;
}

bool CWglFontBitmap::setFont(int height, const std::string& face, int /*charset*/) {
  if (!initialised_) return false;
  if (!fontFor(face, height, 500, false, false, false).IsOk()) return false;
  // Glyphs of the old face would no longer match: start the cache over.
  if (face != face_) {
    atlas_->release();
    index_.clear();
  }
  face_ = face;
  fontHeight_ = height;
  return true;
}

bool CWglFontBitmap::buildGlyph(Glyph& g, int height, wchar_t ch) {
  fontHeight_ = height;
  GlyphImage image;
  if (!renderGlyph(fontFor(face_, height, 500, false, false, false), ch, image)) return false;
  g.width = image.width;
  g.height = image.height;
  g.descent = image.descent;
  g.advance = image.advance;
  if (image.width == 0) {
    g.page = 0;
    return true;
  }
  if (!atlas_->place(image.width, image.height, g)) return false;
  glBindTexture(GL_TEXTURE_2D, atlas_->pages[g.page]);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, g.x, g.y, image.width, image.height, GL_ALPHA, GL_UNSIGNED_BYTE,
                  image.pixels.data());
  return true;
}

bool CWglFontBitmap::drawText(const std::wstring& text, int height, double x, double y, double z,
                              const float* backing) {
  return drawTexts({TextAt{text, height, x, y, z}}, backing);
}

namespace {

// A text placed on the screen: its pixel frame in world coordinates (origin and the vectors of one
// pixel along x and y at its depth), its backing box and its glyphs, in pixels from the origin.
struct PlacedText {
  GLdouble o[3], ax[3], ay[3];
  double left, bottom, right, top;
  size_t firstGlyph, glyphCount;
};

}  // namespace

struct CWglFontBitmap::Pass {
  std::vector<PlacedText> texts;
  struct At {
    const Glyph* glyph;
    double left, bottom;
  };
  std::vector<At> glyphs;
};

bool CWglFontBitmap::drawTexts(const std::vector<TextAt>& texts, const float* backing) {
  if (!glContextCurrent()) return false;
  if (!initialised_ && !initialise()) return false;
  GLdouble model[16], projection[16];
  GLint viewport[4];
  glGetDoublev(GL_MODELVIEW_MATRIX, model);
  glGetDoublev(GL_PROJECTION_MATRIX, projection);
  glGetIntegerv(GL_VIEWPORT, viewport);

  Pass pass;
  struct Placed {
    const Glyph* glyph;
    int pen;
  };
  std::vector<Placed> placed;
  for (const TextAt& t : texts) {
    placed.clear();
    int pen = 0;
    bool restarted = false;
    for (size_t k = 0; k < t.text.size(); ++k) {
      const wchar_t ch = t.text[k];
      const GlyphCacheIndex::Slot slot = index_.find(t.height, ch);
      if (slot.restart) {
        // The glyphs placed so far go with the atlas: what is placed of the texts before is drawn
        // first.
        emit(pass, backing);
        pass = Pass();
        atlas_->release();
      }
      Glyph& g = glyphs_[slot.list];
      if (slot.build && !buildGlyph(g, t.height, ch)) {
        index_.forgetLast();
        continue;  // a character without a bitmap shows nothing
      }
      if (slot.restart && !restarted) {
        // This text is placed again from its first character, in the new atlas.
        restarted = true;
        placed.clear();
        pen = 0;
        k = static_cast<size_t>(-1);
        continue;
      }
      placed.push_back({&g, pen});
      pen += g.advance;
    }
    // The raster position: a point outside the view leaves it invalid and draws nothing.
    GLdouble wx = 0, wy = 0, wz = 0;
    if (gluProject(t.x, t.y, t.z, model, projection, viewport, &wx, &wy, &wz) != GL_TRUE) continue;
    if (wx < viewport[0] || wx > viewport[0] + viewport[2] || wy < viewport[1] || wy > viewport[1] + viewport[3] ||
        wz < 0 || wz > 1)
      continue;
    // World vectors of one pixel along x and y at that depth.
    PlacedText p{};
    GLdouble* o = p.o;
    if (gluUnProject(0, 0, wz, model, projection, viewport, &o[0], &o[1], &o[2]) != GL_TRUE ||
        gluUnProject(1, 0, wz, model, projection, viewport, &p.ax[0], &p.ax[1], &p.ax[2]) != GL_TRUE ||
        gluUnProject(0, 1, wz, model, projection, viewport, &p.ay[0], &p.ay[1], &p.ay[2]) != GL_TRUE)
      continue;
    for (int i = 0; i < 3; ++i) {
      p.ax[i] -= o[i];
      p.ay[i] -= o[i];
    }
    // Corners on whole pixels, as a bitmap at the raster position lands.
    const double px0 = std::floor(wx), py0 = std::floor(wy);
    int ascent = 0, descent = 0;
    for (const Placed& q : placed) {
      ascent = std::max(ascent, q.glyph->height - q.glyph->descent);
      descent = std::max(descent, q.glyph->descent);
    }
    p.left = px0 - 2;
    p.right = px0 + pen + 2;
    p.bottom = py0 - descent - 1;
    p.top = py0 + ascent + 1;
    p.firstGlyph = pass.glyphs.size();
    p.glyphCount = placed.size();
    for (const Placed& q : placed) pass.glyphs.push_back({q.glyph, px0 + q.pen, py0 - q.glyph->descent});
    pass.texts.push_back(p);
  }
  emit(pass, backing);
  return true;
}

// The backings of the placed texts, then their glyphs page by page.
void CWglFontBitmap::emit(const Pass& pass, const float* backing) {
  if (pass.texts.empty()) return;
  auto vertex = [](const PlacedText& t, double px, double py) {
    glVertex3d(t.o[0] + t.ax[0] * px + t.ay[0] * py, t.o[1] + t.ax[1] * px + t.ay[1] * py,
               t.o[2] + t.ax[2] * px + t.ay[2] * py);
  };
  glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT);
  if (backing) {
    // The boxes over what lies there (lines at the same depth would win the depth test), then the
    // glyphs on them.
    GLfloat colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    glColor3f(backing[0], backing[1], backing[2]);
    glBegin(GL_QUADS);
    for (const PlacedText& t : pass.texts) {
      if (t.glyphCount == 0) continue;
      vertex(t, t.left, t.bottom);
      vertex(t, t.right, t.bottom);
      vertex(t, t.right, t.top);
      vertex(t, t.left, t.top);
    }
    glEnd();
    glColor4fv(colour);
  }
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_ALPHA_TEST);
  glAlphaFunc(GL_GREATER, 0.5f);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  const double inv = 1.0 / Atlas::kSide;
  for (size_t page = 0; page < atlas_->pages.size(); ++page) {
    bool begun = false;
    for (const PlacedText& t : pass.texts) {
      for (size_t i = t.firstGlyph; i < t.firstGlyph + t.glyphCount; ++i) {
        const Pass::At& at = pass.glyphs[i];
        const Glyph& g = *at.glyph;
        if (g.width == 0 || g.page != page) continue;
        if (!begun) {
          glBindTexture(GL_TEXTURE_2D, atlas_->pages[page]);
          glBegin(GL_QUADS);
          begun = true;
        }
        const double s0 = g.x * inv, s1 = (g.x + g.width) * inv, t0 = g.y * inv, t1 = (g.y + g.height) * inv;
        glTexCoord2d(s0, t0);
        vertex(t, at.left, at.bottom);
        glTexCoord2d(s1, t0);
        vertex(t, at.left + g.width, at.bottom);
        glTexCoord2d(s1, t1);
        vertex(t, at.left + g.width, at.bottom + g.height);
        glTexCoord2d(s0, t1);
        vertex(t, at.left, at.bottom + g.height);
      }
    }
    if (begun) glEnd();
  }
  glPopAttrib();
}

CWglFontBitmap& getWglFontBitmap() {
  static CWglFontBitmap renderer;
  return renderer;
}

// ---- CGlFont3D ----

CGlFont3D::~CGlFont3D() {
  if (listBlock_ >= 0 && glContextCurrent()) glDeleteLists(static_cast<GLuint>(listBlock_), 5000);
}

void CGlFont3D::reset() {
  listBlock_ = -1;
  fontCreated_ = false;
}

bool CGlFont3D::setFont(int height, const std::string& face, int weight, bool italic, bool underline, bool strikeOut) {
  if (listBlock_ < 0 && glContextCurrent()) {
    const GLuint block = glGenLists(5000);
    if (block != 0) listBlock_ = static_cast<int>(block);
  }
  height_ = height;
  face_ = face.substr(0, 31);
  weight_ = weight;
  italic_ = italic;
  underline_ = underline;
  strikeOut_ = strikeOut;
  fontCreated_ = fontFor(face_, height_, weight_, italic_, underline_, strikeOut_).IsOk();
  return fontCreated_;
}

bool CGlFont3D::drawText(const std::wstring& text, double x, double y, double z) {
  if (!fontCreated_ && !setFont(50, "Arial", 400, false, false, false)) return false;
  if (!glContextCurrent()) return false;
  glColor3d(red, green, blue);
  glRasterPos3d(x, y, z);
  const wxFont& font = fontFor(face_, height_, weight_, italic_, underline_, strikeOut_);
  for (wchar_t ch : text) {
    const GLuint list = glGenLists(1);
    if (list == 0) return false;
    if (compileGlyph(list, font, ch)) {
      glPushAttrib(GL_LIST_BIT);
      glListBase(list);
      glCallList(list);
      glPopAttrib();
    }
    glDeleteLists(list, 1);
  }
  return true;
}

CGlFont3D& getGlFont3D() {
  static CGlFont3D renderer;
  return renderer;
}

void resetGlTextLists() {
  numberListBase = -1;
  getWglFontBitmap().reset();
  getGlFont3D().reset();
}
