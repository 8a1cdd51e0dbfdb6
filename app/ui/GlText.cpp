#include "app/ui/GlText.h"

#include <GL/gl.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/font.h>
#include <wx/image.h>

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

// Compiles the bitmap of one character into a display list: its baseline at the raster
// position, which moves on by the character's width. False when no bitmap could be made.
bool compileGlyph(GLuint list, const wxFont& font, wchar_t ch) {
  if (!font.IsOk()) return false;
  wxBitmap probe(1, 1);
  wxMemoryDC dc(probe);
  dc.SetFont(font);
  const wxString text(ch);
  wxCoord w = 0, h = 0, descent = 0;
  dc.GetTextExtent(text, &w, &h, &descent);
  if (w < 0 || h <= 0 || w > 4096 || h > 4096) return false;
  std::vector<unsigned char> bits;
  const int rowBytes = (w + 7) / 8;
  if (w > 0) {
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
    bits.assign(static_cast<size_t>(rowBytes) * h, 0);
    for (int row = 0; row < h; ++row) {
      const int y = h - 1 - row;  // bottom row first
      for (int x = 0; x < w; ++x) {
        const int lum = image.GetRed(x, y) + image.GetGreen(x, y) + image.GetBlue(x, y);
        if (lum >= 3 * 110) bits[static_cast<size_t>(row * rowBytes + x / 8)] |= static_cast<unsigned char>(0x80 >> (x % 8));
      }
    }
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glNewList(list, GL_COMPILE);
  glBitmap(w, h, 0.0f, static_cast<GLfloat>(descent), static_cast<GLfloat>(w), 0.0f, bits.empty() ? nullptr : bits.data());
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

CWglFontBitmap::~CWglFontBitmap() {
  if (listBase_ >= 0 && glContextCurrent()) glDeleteLists(static_cast<GLuint>(listBase_), 1024);
}

void CWglFontBitmap::reset() {
  listBase_ = -100;
  initialised_ = false;
  index_.clear();
}

bool CWglFontBitmap::initialise() {
  if (listBase_ >= 0 && glContextCurrent()) glDeleteLists(static_cast<GLuint>(listBase_), 1024);
  listBase_ = -100;
  index_.clear();
  if (!glContextCurrent()) return false;
  const GLuint base = glGenLists(1024);
  if (base == 0) return false;
  listBase_ = static_cast<int>(base);
  face_.clear();
  fontHeight_ = 14;
  initialised_ = true;
  return true;
}

bool CWglFontBitmap::setFont(int height, const std::string& face, int /*charset*/) {
  if (!initialised_) return false;
  if (!fontFor(face, height, 500, false, false, false).IsOk()) return false;
  // Glyphs of the old face at that height would no longer match: start the cache over.
  if (face != face_) index_.clear();
  face_ = face;
  fontHeight_ = height;
  return true;
}

bool CWglFontBitmap::buildGlyph(unsigned list, int height, wchar_t ch) {
  if (height != fontHeight_) fontHeight_ = height;
  return compileGlyph(list, fontFor(face_, height, 500, false, false, false), ch);
}

bool CWglFontBitmap::drawText(const std::wstring& text, int height, double x, double y, double z) {
  if (!glContextCurrent()) return false;
  if (!initialised_ && !initialise()) return false;
  glRasterPos3d(x, y, z);
  glPushAttrib(GL_LIST_BIT);
  glListBase(0);
  for (wchar_t ch : text) {
    const GlyphCacheIndex::Slot slot = index_.find(height, ch);
    const GLuint list = static_cast<GLuint>(listBase_) + static_cast<GLuint>(slot.list);
    if (slot.build && !buildGlyph(list, height, ch)) {
      index_.forgetLast();
      continue;  // a character without a bitmap shows nothing
    }
    glCallList(list);
  }
  glPopAttrib();
  return true;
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
