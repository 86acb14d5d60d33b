// Font realisation and the glyph cache (FreeType + fontconfig).
//
// A LOGFONT is realised once into a TRealizedFont: its face name is mapped onto
// the pinned Liberation families (Arial, MS Sans Serif, Tahoma and unknown
// proportional names: Liberation Sans; Courier New and fixed-pitch names:
// Liberation Mono; Times New Roman: Liberation Serif), the file is found through
// fontconfig with the wanted weight and slant, and the metrics are computed as
// GDI does for TrueType fonts: a negative height is the em size in pixels, a
// positive one the cell height (ascent + descent from the OS/2 Windows metrics).
// Glyphs are rendered hinted and monochrome (no anti-aliasing, so pixels are
// exact and repeatable) and cached per font for the 256 Windows-1252 codes.
// Realised fonts live for the life of the process; the engine is used from the
// GUI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/gdi_handles.h"

namespace gui {

struct TGlyph {
  int advance = 0;            // pixels (unrotated fonts)
  long advance_x26 = 0;       // 26.6 advance vector, y up (rotated fonts)
  long advance_y26 = 0;
  int left = 0;               // bitmap offset from the pen position
  int top = 0;                // rows above the baseline
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bits;  // width * height, 1 = ink
};

class TRealizedFont {
 public:
  ~TRealizedFont();
  int Height() const { return ascent_ + descent_; }
  int Ascent() const { return ascent_; }
  int Descent() const { return descent_; }
  int InternalLeading() const { return Height() - em_; }
  int ExternalLeading() const { return external_leading_; }
  int AveCharWidth() const { return ave_char_width_; }
  int MaxCharWidth() const { return max_char_width_; }
  int Em() const { return em_; }
  bool FixedPitch() const { return fixed_; }
  int Weight() const { return weight_; }
  bool Italic() const { return italic_; }
  bool Underline() const { return underline_; }
  bool StrikeOut() const { return strike_out_; }
  int Escapement() const { return escapement_; }
  int CharSet() const { return charset_; }
  // Underline: rows below the baseline of its top, and its thickness.
  int UnderlinePosition() const { return underline_pos_; }
  int UnderlineThickness() const { return underline_thickness_; }
  // Strike-out: rows above the baseline of its top, and its thickness.
  int StrikeOutPosition() const { return strike_pos_; }
  int StrikeOutThickness() const { return strike_thickness_; }
  const std::string& FileName() const { return file_; }
  const std::string& FamilyName() const { return family_; }

  const TGlyph& Glyph(unsigned char c) {
    if (!cache_[c]) Load(c);
    return *cache_[c];
  }
  int Advance(unsigned char c) { return Glyph(c).advance; }
  // Sum of advances of the text.
  int Width(const char* text, size_t length);

 private:
  friend class TFontEngine;
  TRealizedFont() = default;
  void Load(unsigned char c);

  void* face_ = nullptr;  // FT_Face
  std::string file_;
  std::string family_;
  int em_ = 0, ascent_ = 0, descent_ = 0, external_leading_ = 0;
  int ave_char_width_ = 0, max_char_width_ = 0;
  bool fixed_ = false;
  int weight_ = FW_NORMAL;
  bool italic_ = false, underline_ = false, strike_out_ = false;
  bool synthetic_bold_ = false;
  int escapement_ = 0;
  int charset_ = DEFAULT_CHARSET;
  int underline_pos_ = 1, underline_thickness_ = 1, strike_pos_ = 3, strike_thickness_ = 1;
  std::array<std::unique_ptr<TGlyph>, 256> cache_;
};

class TFontEngine {
 public:
  static TFontEngine& Instance();
  TRealizedFont& Realize(const LOGFONT& lf);
  // The pinned family a face name maps to.
  static std::string MappedFamily(const std::string& face, int pitch);
  // Font file for a family, weight and slant (fontconfig, then known paths).
  std::string FindFile(const std::string& family, bool bold, bool italic);
  ~TFontEngine();

 private:
  TFontEngine();
  TRealizedFont& RealizeUncached(const LOGFONT& lf);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace gui
