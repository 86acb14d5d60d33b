/*
 * Turns a LOGFONT into a FreeType face with pixel metrics, then rasterises its characters on
 * demand. A request passes the last-font shortcut, then the map of realised fonts, and only then
 * maps the name to a family, finds a file and opens it. References handed out stay valid because
 * entries leave the map only when the engine is destroyed. Each font fills its own glyph cache
 * through Load, so text measuring and drawing share the same bitmaps and advances.
 */
#include "platform/gui/font_engine.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <map>
#include <sys/stat.h>
#include <tuple>

#include "platform/gui/graphic.h"
#include "platform/gui/text_out.h"
#include "platform/rtl/ansi_case.h"

namespace gui {

namespace {

// Rounds to the nearest integer with halves away from zero, working on the magnitude because C++
// division truncates: -7 / 2 gives -((7 + 1) / 2) = -4. A zero or negative divisor yields 0.
int RoundDiv(long long num, long long den) {
  if (den <= 0) return 0;
  return static_cast<int>(num >= 0 ? (num + den / 2) / den : -((-num + den / 2) / den));
}

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

using FontKey = std::tuple<std::string, int, int, int, bool, bool, bool, int, int, int>;

// Requests with equal keys share one realised font, so every LOGFONT field that RealizeUncached
// reads must be represented here. Weights collapse to bold or not at 600, so 400 and 500 share an
// entry. Underline and strike-out count although the face is the same, because the realised font
// carries those flags.
FontKey KeyOf(const LOGFONT& lf) {
  return {rtl::AnsiUpperCase(lf.lfFaceName), lf.lfHeight, lf.lfWidth, lf.lfEscapement,
          lf.lfWeight >= 600, lf.lfItalic, lf.lfUnderline || lf.lfStrikeOut ? true : false,
          (lf.lfUnderline ? 1 : 0) | (lf.lfStrikeOut ? 2 : 0), lf.lfPitchAndFamily & 3, lf.lfCharSet};
}

}  // namespace

struct TFontEngine::Impl {
  FT_Library library = nullptr;
  FcConfig* config = nullptr;
  std::map<FontKey, std::unique_ptr<TRealizedFont>> fonts;
  // Holds successful lookups only, so a family that was not found is searched for again next time.
  std::map<std::tuple<std::string, bool, bool>, std::string> files;
  // The font asked for last: most text output repeats it.
  LOGFONT last_lf;
  // Points into fonts and does not own the font.
  TRealizedFont* last = nullptr;
};

TFontEngine& TFontEngine::Instance() {
  static TFontEngine engine;
  return engine;
}

// A null fontconfig configuration is tolerated: FindFile then goes straight to the known path.
TFontEngine::TFontEngine() : impl_(std::make_unique<Impl>()) {
  if (FT_Init_FreeType(&impl_->library) != 0) throw EInvalidGraphic("Cannot start FreeType");
  impl_->config = FcInitLoadConfigAndFonts();
}

TFontEngine::~TFontEngine() {
  // The faces must be closed while the library still exists; left to the map's own destruction,
  // FT_Done_Face would run after FT_Done_FreeType.
  impl_->fonts.clear();
  if (impl_->config) FcConfigDestroy(impl_->config);
  FT_Done_FreeType(impl_->library);
}

TRealizedFont::~TRealizedFont() {
  if (face_) FT_Done_Face(static_cast<FT_Face>(face_));
}

// Exact names are tried before the pitch, so a listed serif name stays serif even when fixed pitch
// is requested.
std::string TFontEngine::MappedFamily(const std::string& face, int pitch) {
  std::string f = rtl::AnsiUpperCase(face);
  static const char* kMono[] = {"COURIER NEW", "COURIER", "FIXEDSYS", "TERMINAL",
                                "LUCIDA CONSOLE", "CONSOLAS", "LIBERATION MONO"};
  static const char* kSerif[] = {"TIMES NEW ROMAN", "TIMES", "MS SERIF", "GEORGIA",
                                 "LIBERATION SERIF"};
  for (const char* m : kMono)
    if (f == m) return "Liberation Mono";
  for (const char* s : kSerif)
    if (f == s) return "Liberation Serif";
  // The two sans names are exempt from the pitch rule and stay proportional.
  if ((pitch & 3) == FIXED_PITCH && f != "ARIAL" && f != "MS SANS SERIF") return "Liberation Mono";
  return "Liberation Sans";
}

std::string TFontEngine::FindFile(const std::string& family, bool bold, bool italic) {
  auto key = std::make_tuple(family, bold, italic);
  auto it = impl_->files.find(key);
  if (it != impl_->files.end()) return it->second;
  std::string file;
  if (impl_->config) {
    FcPattern* pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcConfigSubstitute(impl_->config, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result;
    FcPattern* match = FcFontMatch(impl_->config, pat, &result);
    if (match) {
      FcChar8* path = nullptr;
      FcChar8* fam = nullptr;
      // FcFontMatch returns the closest font even when the family is absent, so the family name is
      // compared and a substitute rejected. The strings belong to the match, hence the copy before
      // it is destroyed.
      if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch &&
          FcPatternGetString(match, FC_FAMILY, 0, &fam) == FcResultMatch &&
          family == reinterpret_cast<const char*>(fam))
        file = reinterpret_cast<const char*>(path);
      FcPatternDestroy(match);
    }
    FcPatternDestroy(pat);
  }
  if (file.empty()) {
    // Known location of the Debian package fonts-liberation.
    std::string base = family;
    // Bold italic "Liberation Sans" becomes LiberationSans-BoldItalic.ttf.
    base.erase(std::remove(base.begin(), base.end(), ' '), base.end());
    std::string style = bold && italic ? "BoldItalic" : bold ? "Bold" : italic ? "Italic" : "Regular";
    std::string path = "/usr/share/fonts/truetype/liberation/" + base + "-" + style + ".ttf";
    if (FileExists(path)) file = path;
  }
  if (file.empty()) throw EInvalidGraphic("Font " + family + " is not installed");
  impl_->files[key] = file;
  return file;
}

TRealizedFont& TFontEngine::Realize(const LOGFONT& lf) {
  if (impl_->last && lf == impl_->last_lf) return *impl_->last;
  TRealizedFont& f = RealizeUncached(lf);
  // Updated only after success, so an exception leaves the previous pair consistent.
  impl_->last_lf = lf;
  impl_->last = &f;
  return f;
}

TRealizedFont& TFontEngine::RealizeUncached(const LOGFONT& lf) {
  FontKey key = KeyOf(lf);
  auto it = impl_->fonts.find(key);
  if (it != impl_->fonts.end()) return *it->second;
  // The constructor is private, so make_unique cannot be used; the pointer also closes the face if
  // a later step throws.
  std::unique_ptr<TRealizedFont> f(new TRealizedFont);
  bool bold = lf.lfWeight >= 600;
  f->family_ = MappedFamily(lf.lfFaceName, lf.lfPitchAndFamily);
  f->file_ = FindFile(f->family_, bold, lf.lfItalic);
  FT_Face face = nullptr;
  if (FT_New_Face(impl_->library, f->file_.c_str(), 0, &face) != 0)
    throw EInvalidGraphic("Cannot open font " + f->file_);
  f->face_ = face;
  int upem = face->units_per_EM ? face->units_per_EM : 2048;
  auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
  int win_ascent = os2 ? os2->usWinAscent : face->ascender;
  int win_descent = os2 ? os2->usWinDescent : -face->descender;
  // With 2048 units per em, ascent 1854 and descent 434, a cell height of 16 gives 16 * 2048 /
  // 2288 = 14.3, so em 14. Ascent and descent then scale to 13 and 3, which add up to 16 again.
  int em;
  if (lf.lfHeight < 0)
    em = -lf.lfHeight;
  else if (lf.lfHeight > 0)
    em = std::max(1, RoundDiv(static_cast<long long>(lf.lfHeight) * upem, win_ascent + win_descent));
  else
    em = 12;
  FT_Set_Pixel_Sizes(face, 0, em);
  f->em_ = em;
  f->ascent_ = RoundDiv(static_cast<long long>(win_ascent) * em, upem);
  f->descent_ = RoundDiv(static_cast<long long>(win_descent) * em, upem);
  if (hhea) {
    // The part of the line gap already covered by Windows metrics larger than the hhea ones is
    // subtracted; a negative remainder becomes 0. The hhea descender is negative, so subtracting
    // it adds.
    int line_gap = hhea->Line_Gap - ((win_ascent + win_descent) - (hhea->Ascender - hhea->Descender));
    f->external_leading_ = std::max(0, RoundDiv(static_cast<long long>(line_gap) * em, upem));
  }
  f->ave_char_width_ = os2 ? RoundDiv(static_cast<long long>(os2->xAvgCharWidth) * em, upem) : em / 2;
  f->max_char_width_ = RoundDiv(static_cast<long long>(face->max_advance_width) * em, upem);
  f->fixed_ = FT_IS_FIXED_WIDTH(face);
  f->weight_ = bold ? FW_BOLD : FW_NORMAL;
  // Emboldening is needed only when the file found is not itself bold.
  f->synthetic_bold_ = bold && !(face->style_flags & FT_STYLE_FLAG_BOLD);
  f->italic_ = lf.lfItalic;
  f->underline_ = lf.lfUnderline;
  f->strike_out_ = lf.lfStrikeOut;
  f->escapement_ = lf.lfEscapement;
  f->charset_ = lf.lfCharSet;
  f->underline_thickness_ = std::max(1, RoundDiv(static_cast<long long>(face->underline_thickness) * em, upem));
  // Font units count upwards, so a position below the baseline is negative and is negated into
  // rows downwards, at least one.
  f->underline_pos_ = std::max(1, RoundDiv(-static_cast<long long>(face->underline_position) * em, upem));
  if (os2) {
    f->strike_thickness_ = std::max(1, RoundDiv(static_cast<long long>(os2->yStrikeoutSize) * em, upem));
    f->strike_pos_ = std::max(1, RoundDiv(static_cast<long long>(os2->yStrikeoutPosition) * em, upem));
  } else {
    f->strike_pos_ = std::max(1, f->ascent_ / 3);
  }
  // The angle is in tenths of a degree, so 900 means 90 degrees, and the matrix is 16.16 fixed
  // point. The transform stays with the face and rotates both outlines and advance vectors of
  // glyphs loaded later. Whole turns need none.
  if (f->escapement_ % 3600 != 0) {
    double a = (f->escapement_ / 10.0) * M_PI / 180.0;
    FT_Matrix m;
    m.xx = static_cast<FT_Fixed>(std::lround(std::cos(a) * 65536));
    m.xy = static_cast<FT_Fixed>(std::lround(-std::sin(a) * 65536));
    m.yx = static_cast<FT_Fixed>(std::lround(std::sin(a) * 65536));
    m.yy = static_cast<FT_Fixed>(std::lround(std::cos(a) * 65536));
    FT_Set_Transform(face, &m, nullptr);
  }
  TRealizedFont& ref = *f;
  impl_->fonts[key] = std::move(f);
  return ref;
}

// Stores a glyph even when loading fails: it is empty with zero advance, so Glyph can dereference
// the entry and does not try again.
void TRealizedFont::Load(unsigned char c) {
  auto glyph = std::make_unique<TGlyph>();
  FT_Face face = static_cast<FT_Face>(face_);
  char32_t u = AnsiToUnicode(c);
  FT_UInt index = FT_Get_Char_Index(face, u);
  if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO) == 0) {
    FT_GlyphSlot slot = face->glyph;
    if (synthetic_bold_ && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
      // In 26.6 units 1 << 6 is one pixel; the advance grows equally so that thickened letters do
      // not touch.
      FT_Outline_Embolden(&slot->outline, 1 << 6);
      slot->advance.x += 1 << 6;
    }
    FT_Render_Glyph(slot, FT_RENDER_MODE_MONO);
    glyph->advance_x26 = slot->advance.x;
    glyph->advance_y26 = slot->advance.y;
    // Rounds 26.6 to whole pixels: 480 (7.5 pixels) gives 512 >> 6 = 8.
    glyph->advance = static_cast<int>((slot->advance.x + 32) >> 6);
    glyph->left = slot->bitmap_left;
    glyph->top = slot->bitmap_top;
    glyph->width = static_cast<int>(slot->bitmap.width);
    glyph->height = static_cast<int>(slot->bitmap.rows);
    glyph->bits.assign(static_cast<size_t>(glyph->width) * glyph->height, 0);
    for (int y = 0; y < glyph->height; ++y) {
      const unsigned char* row = slot->bitmap.buffer + y * slot->bitmap.pitch;
      for (int x = 0; x < glyph->width; ++x) {
        // Monochrome rows are packed with the leftmost pixel in the highest bit: x = 10 is bit 5
        // of byte 1.
        bool on = slot->bitmap.pixel_mode == FT_PIXEL_MODE_MONO ? ((row[x >> 3] >> (7 - (x & 7))) & 1)
                                                                 : row[x] >= 128;
        glyph->bits[static_cast<size_t>(y) * glyph->width + x] = on ? 1 : 0;
      }
    }
  }
  cache_[c] = std::move(glyph);
}

// Sums advances already rounded per glyph. The unsigned cast keeps codes above 127 from becoming
// negative cache indexes.
int TRealizedFont::Width(const char* text, size_t length) {
  int w = 0;
  for (size_t i = 0; i < length; ++i) w += Glyph(static_cast<unsigned char>(text[i])).advance;
  return w;
}

}  // namespace gui
