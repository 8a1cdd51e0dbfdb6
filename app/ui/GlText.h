#pragma once
// Text in the OpenGL views, drawn at a raster position from display lists: the small number
// glyphs (glDrawNumberText) and two process-wide renderers whose glyph bitmaps come from the
// toolkit's fonts (fontconfig faces). They draw into the context current on the calling (UI)
// thread; without one they draw nothing and answer false.
#include <memory>
#include <string>
#include <vector>

#include "app/ui/viewcore/ViewTexts.h"

// The face the renderers use when none is named: it has the Latin and the Chinese characters.
inline constexpr const char* kDefaultFontFace = "WenQuanYi Micro Hei";

// The number glyphs of the characters '0'..'9', '-' and '.' (other characters are dropped, texts
// cut at 127 characters), each moving the raster position 7 pixels up: the text reads upwards.
void glDrawNumberText(const std::wstring& text, double x, double y, double z);

// Text renderer with a cache of one glyph per (height, character), kept in alpha textures,
// room for 1024 glyphs; when they are all taken the cache starts over.
class CWglFontBitmap {
 public:
  CWglFontBitmap();
  virtual ~CWglFontBitmap();
  CWglFontBitmap(const CWglFontBitmap&) = delete;
  CWglFontBitmap& operator=(const CWglFontBitmap&) = delete;

  // Only once initialised: the font of that height (face: the default when empty); the character
  // set is the toolkit's business here. True when the font could be made.
  bool setFont(int height, const std::string& face, int charset);
  // The text with its baseline at the raster position (x, y, z) in the current colour: nothing
  // when that position lies outside the view. With a backing colour (red, green, blue) the text
  // stands on a filled box of it, a pixel or two around the glyphs, over whatever was drawn
  // there before. False without a GL context.
  bool drawText(const std::wstring& text, int height, double x, double y, double z, const float* backing = nullptr);
  // Texts drawn as drawText draws each, in one pass: every backing first, then the glyphs (texts
  // that overlap show all their glyphs). For many labels in a frame.
  struct TextAt {
    std::wstring text;
    int height = 0;
    double x = 0, y = 0, z = 0;
  };
  bool drawTexts(const std::vector<TextAt>& texts, const float* backing = nullptr);
  // Forgets the glyphs (their context is gone); the next draw initialises again.
  void reset();
  // How many glyphs the cache holds.
  size_t cachedCount() const { return index_.size(); }
  int fontHeight() const { return fontHeight_; }
  bool initialised() const { return initialised_; }

 private:
  struct Glyph {
    size_t page = 0;
    int x = 0, y = 0, width = 0, height = 0, descent = 0, advance = 0;
  };
  struct Atlas;
  struct Pass;
  bool initialise();
  void emit(const Pass& pass, const float* backing);
  bool buildGlyph(Glyph& glyph, int height, wchar_t ch);

  int fontHeight_ = 0;
  bool initialised_ = false;
  std::string face_;
  GlyphCacheIndex index_;
  std::unique_ptr<Atlas> atlas_;
  std::vector<Glyph> glyphs_;
};

// The backing of labels: darker than the view's background.
inline constexpr float kLabelBacking[3] = {0.05f, 0.065f, 0.08f};

// Text renderer with one font of its own, drawn in its text colour (white).
class CGlFont3D {
 public:
  CGlFont3D() = default;
  virtual ~CGlFont3D();
  CGlFont3D(const CGlFont3D&) = delete;
  CGlFont3D& operator=(const CGlFont3D&) = delete;

  bool setFont(int height, const std::string& face, int weight, bool italic, bool underline, bool strikeOut);
  bool drawText(const std::wstring& text, double x, double y, double z);
  void reset();

  double red = 1.0, green = 1.0, blue = 1.0;

 private:
  int listBlock_ = -1;
  bool fontCreated_ = false;
  int height_ = 50;
  std::string face_ = "Arial";
  int weight_ = 400;
  bool italic_ = false;
  bool underline_ = false;
  bool strikeOut_ = false;
};

CWglFontBitmap& getWglFontBitmap();
CGlFont3D& getGlFont3D();

// True when a GL context is current on this thread.
bool glContextCurrent();
// Forgets every display list of the text renderers (their contexts are gone).
void resetGlTextLists();
