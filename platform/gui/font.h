// TFont: the canvas's typeface: name, height (negative: character height,
// positive: cell height, in pixels), size in points at the screen's pixels per inch,
// colour, style, pitch, character set and orientation (escapement, tenths of a
// degree counter-clockwise).  Handle gives a font handle owned by the font;
// SetHandle takes ownership of a handle and adopts its description.
#pragma once

#include <string>

#include "platform/gui/events.h"
#include "platform/gui/gdi_handles.h"

namespace gui {

enum TFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = unsigned;
enum TFontPitch { fpDefault, fpVariable, fpFixed };

class TFont : public rtl::TPersistent {
 public:
  TFont() = default;
  ~TFont() override;
  TFont(const TFont&) = delete;
  TFont& operator=(const TFont&) = delete;
  std::string ClassName() const override { return "TFont"; }
  void Assign(const rtl::TPersistent* source) override;

  const std::string& Name() const { return lf_.lfFaceName; }
  void SetName(const std::string& name);
  int Height() const { return lf_.lfHeight; }
  void SetHeight(int h);
  int Size() const;
  void SetSize(int points);
  TColor Color() const { return color_; }
  void SetColor(TColor c);
  TFontStyles Style() const;
  void SetStyle(TFontStyles s);
  TFontPitch Pitch() const;
  void SetPitch(TFontPitch p);
  int Charset() const { return lf_.lfCharSet; }
  void SetCharset(int c);
  int Orientation() const { return lf_.lfEscapement; }
  void SetOrientation(int tenths);
  int PixelsPerInch() const;

  HFONT Handle();
  void SetHandle(HFONT handle);
  const LOGFONT& LogFont() const { return lf_; }
  bool operator==(const TFont& other) const { return lf_ == other.lf_ && color_ == other.color_; }

  TNotifyEvent OnChange;

 private:
  void Changed();
  LOGFONT lf_ = [] {
    LOGFONT lf;
    lf.lfHeight = -11;
    lf.lfFaceName = "MS Sans Serif";
    return lf;
  }();
  TColor color_ = clWindowText;
  HFONT handle_ = nullptr;
};

}  // namespace gui
