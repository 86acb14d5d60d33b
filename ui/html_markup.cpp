/*
 * Lays out label markup on a canvas and reports its size, plain text, links and any anchor under a
 * point. DrawHtml builds an Engine for one call; Run cleans up the text, then takes it line by
 * line, and RunLine walks the text pieces and tags of one line. The State at the end of a line
 * starts the next, while LineInfo hands the measured size of a line to its drawing or hit-testing
 * pass. Run borrows the canvas's font, brush and background mode and puts them back at the end.
 * Colour parsing, plain-text conversion and the banded gradient work without an Engine.
 */
#include "ui/html_markup.h"

#include <algorithm>
#include <cmath>

#include "platform/gui/dc.h"
#include "platform/gui/gdi_draw.h"
#include "ui/html_engine.h"
#include "ui/html_entities.h"

namespace ui {

using gui::clNone;
using gui::TColor;
using gui::TRect;

namespace {

struct NamedColor {
  const char* name;
  TColor value;
};
// Names are in lower case because HtmlColorValue lowers its input before comparing. Plain values
// hold blue in the high byte and red in the low one; those with 0xFF on top are system colours,
// which need ColorToRGB before their channels can be read.
constexpr NamedColor kColorNames[] = {
    {"clred", 0x0000FF},          {"clblack", 0x000000},         {"clblue", 0xFF0000},
    {"clgreen", 0x008000},        {"claqua", 0xFFFF00},          {"clyellow", 0x00FFFF},
    {"clfuchsia", 0xFF00FF},      {"clwhite", 0xFFFFFF},         {"cllime", 0x00FF00},
    {"clsilver", 0xC0C0C0},       {"clgray", 0x808080},          {"clolive", 0x008080},
    {"clnavy", 0x800000},         {"clpurple", 0x800080},        {"clteal", 0x808000},
    {"clmaroon", 0x000080},       {"clbackground", 0xFF000001},  {"clactivecaption", 0xFF000002},
    {"clinactivecaption", 0xFF000003}, {"clmenu", 0xFF000004},   {"clwindow", 0xFF000005},
    {"clwindowframe", 0xFF000006}, {"clmenutext", 0xFF000007},   {"clwindowtext", 0xFF000008},
    {"clcaptiontext", 0xFF000009}, {"clactiveborder", 0xFF00000A}, {"clinactiveborder", 0xFF00000B},
    {"clappworkspace", 0xFF00000C}, {"clhighlight", 0xFF00000D}, {"clhighlighttext", 0xFF00000E},
    {"clbtnface", 0xFF00000F},    {"clbtnshadow", 0xFF000010},   {"clgraytext", 0xFF000011},
    {"clbtntext", 0xFF000012},    {"clinactivecaptiontext", 0xFF000013},
    {"clbtnhighlight", 0xFF000014}, {"cl3ddkshadow", 0xFF000015}, {"cl3dlight", 0xFF000016},
    {"clinfotext", 0xFF000017},   {"clinfobk", 0xFF000018},
};

// Any other character counts as 0, so a malformed colour still gives a value instead of an error.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

// Replaces every occurrence of what (matched ignoring case when asked).
bool ReplaceAll(std::string& s, const std::string& what, const std::string& with, bool ignore_case) {
  // The text in what must not be empty, since an empty match is found again on each round and the
  // loop would not end.
  bool any = false;
  std::string upper_what = ignore_case ? rtl::AnsiUpperCase(what) : what;
  std::size_t i = 0;
  while (true) {
    // The folded copy is rebuilt after each replacement because s has changed. Positions found in
    // it are used on s, so folding must keep the byte count.
    std::string hay = ignore_case ? rtl::AnsiUpperCase(s) : s;
    std::size_t at = hay.find(upper_what, i);
    if (at == std::string::npos) break;
    s.replace(at, what.size(), with);
    // Searching resumes after the inserted text, so a replacement that contains the pattern is not
    // replaced again.
    i = at + with.size();
    any = true;
  }
  return any;
}

}  // namespace

void DrawMarkupGradient(gui::TCanvas* canvas, const TRect& rect, TColor from, TColor to, int steps,
                        bool horizontal) {
  // This also keeps a step count of 0 away from the divisions below.
  if (gui::IsRectEmpty(rect) || steps < 1) return;
  const TColor f = gui::ColorToRGB(from), t = gui::ColorToRGB(to);
  const gui::TBrushStyle old_style = canvas->Brush()->Style();
  canvas->Brush()->SetStyle(gui::bsSolid);
  for (int k = 0; k < steps; ++k) {
    // Band k has moved k / steps of the way, so the last band stops one step short of the target:
    // 0 to 100 in 4 steps gives 0, 25, 50 and 75.
    auto ch = [&](int a, int b) { return a + static_cast<int>(std::nearbyint(k * (b - a) / static_cast<double>(steps))); };
    canvas->Brush()->SetColor(gui::RGB(ch(gui::GetRValue(f), gui::GetRValue(t)), ch(gui::GetGValue(f), gui::GetGValue(t)),
                                       ch(gui::GetBValue(f), gui::GetBValue(t))));
    TRect band = rect;
    if (horizontal) {
      // Each band ends where the next begins, so no gap opens when the width does not divide
      // evenly: 10 pixels in 4 steps break at 0, 2, 5, 7 and 10. The wider type keeps the product
      // from overflowing.
      band.Left = rect.Left + static_cast<int>(static_cast<long long>(rect.Width()) * k / steps);
      band.Right = rect.Left + static_cast<int>(static_cast<long long>(rect.Width()) * (k + 1) / steps);
    } else {
      band.Top = rect.Top + static_cast<int>(static_cast<long long>(rect.Height()) * k / steps);
      band.Bottom = rect.Top + static_cast<int>(static_cast<long long>(rect.Height()) * (k + 1) / steps);
    }
    canvas->FillRect(band);
  }
  canvas->Brush()->SetStyle(old_style);
}

// Reads "#RRGGBB" or a name from the table. Missing hex digits count as 0, so "#FF8" gives red
// 255, green 128 and blue 0; an unknown name gives 0, which is black.
TColor HtmlColorValue(const std::string& value) {
  if (!value.empty() && value[0] == '#') {
    auto pair = [&](std::size_t i) {
      if (i + 1 >= value.size() + 0 && i >= value.size()) return 0;
      int hi = i < value.size() ? HexDigit(value[i]) : 0;
      int lo = i + 1 < value.size() ? HexDigit(value[i + 1]) : 0;
      return hi * 16 + lo;
    };
    return gui::RGB(pair(1), pair(3), pair(5));
  }
  std::string lower = rtl::AnsiLowerCase(value);
  for (const NamedColor& n : kColorNames)
    if (lower == n.name) return n.value;
  return 0;
}

// Line breaks are converted first, because the final loop drops every remaining tag. Entities such
// as &lt; stay as written.
std::string HtmlToPlainText(const std::string& markup) {
  std::string s = markup;
  ReplaceAll(s, "<BR>", "\r\n", true);
  ReplaceAll(s, "<HR>", "\r\n", true);
  for (const char* z : {"z", "Z"}) {
    std::string open = std::string("<") + z + ">", close = std::string("</") + z + ">";
    std::size_t a;
    // Removes the element together with its text: "a<z>b</z>c" becomes "ac". The closing tag must
    // have the same case as the opening one, and without it everything to the end goes. Each round
    // erases at least the opening tag, so the loop ends.
    while ((a = s.find(open)) != std::string::npos) {
      std::size_t b = s.find(close, a);
      s.erase(a, b == std::string::npos ? std::string::npos : b + close.size() - a);
    }
  }
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '<') {
      std::size_t e = s.find('>', i);
      // A "<" that is never closed drops the rest of the text.
      if (e == std::string::npos) break;
      i = e;
      continue;
    }
    out += s[i];
  }
  return out;
}

namespace html {

FontState Capture(gui::TFont* f) { return {f->Name(), f->Size(), f->Style(), f->Color(), f->Orientation()}; }

// Runs before each visible piece and each line-height query, often with nothing to change, so only
// properties that differ are written.
void Apply(gui::TFont* f, const FontState& s) {
  if (f->Name() != s.name) f->SetName(s.name);
  if (f->Size() != s.size) f->SetSize(s.size);
  if (f->Style() != s.style) f->SetStyle(s.style);
  if (f->Color() != s.color) f->SetColor(s.color);
  if (f->Orientation() != s.orientation) f->SetOrientation(s.orientation);
}

// Measures without drawing. Cutting with an ellipsis and bottom alignment need a real rectangle,
// so those flags are removed; the others stay, so that tabs and "&" measure as they will draw.
gui::TSize Engine::Extent(const std::string& s) {
  TRect r{0, 0, 0, 0};
  gui::DrawText(c_->Handle(), s, &r, (flags_ & ~(gui::DT_BOTTOM | gui::DT_END_ELLIPSIS)) | gui::DT_CALCRECT);
  return {r.Width(), r.Height()};
}

// clNone means no background. The brush is left clear again, the style Run sets for the whole
// layout.
void Engine::Fill(const TRect& r, TColor color) {
  if (color == clNone || gui::IsRectEmpty(r)) return;
  c_->Brush()->SetStyle(gui::bsSolid);
  c_->Brush()->SetColor(color);
  c_->FillRect(r);
  c_->Brush()->SetStyle(gui::bsClear);
}

void Engine::Run(const std::string& markup) {
  gui::HDC dc = c_->Handle();
  const int old_bk = gui::SetBkMode(dc, gui::TRANSPARENT);
  const gui::TBrushStyle old_brush_style = c_->Brush()->Style();
  initial_brush_ = c_->Brush()->Color();
  default_font_ = Capture(c_->Font());
  state_font_ = default_font_;

  // One free-standing "&" makes every "&" in the markup literal, as in "salt & pepper". Without it
  // "&" marks an accelerator, and the entity pass and the drawing flags must agree on this.
  const bool no_prefix = markup.find(" & ") != std::string::npos;
  flags_ = gui::DT_SINGLELINE | gui::DT_BOTTOM | gui::DT_EXPANDTABS | gui::DT_EXTERNALLEADING;
  if (no_prefix) flags_ |= gui::DT_NOPREFIX;
  if (!p_.WordWrap) flags_ |= gui::DT_END_ELLIPSIS;

  std::string text = ReplaceMarkupEntities(markup, no_prefix);
  // The first "<#" loses its "<" and the next ">", so "<#b>" is shown as the text "#b" instead of
  // being run as a tag.
  std::size_t hash = text.find("<#");
  if (hash != std::string::npos) {
    text.erase(hash, 1);
    std::size_t gt = text.find('>', hash);
    if (gt != std::string::npos) text.erase(gt, 1);
  }
  // Carriage returns become tags and line feeds vanish, so a CR LF pair gives one break, not two.
  ReplaceAll(text, "\r", "<BR>", false);
  text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
  text_ = std::move(text);

  c_->Brush()->SetStyle(gui::bsClear);
  State s;
  s.font = default_font_;
  std::size_t pos = 0;
  int top = rect_.Top;
  int max_width = 0;
  out_.Height = 0;
  while (pos < text_.size()) {
    // The second pass must start from the same state as the measuring pass, or its pieces would
    // differ from those measured.
    const State line_start = s;
    state_font_ = s.font;
    LineInfo li;
    // Starting from the current font's height gives a line without text some height too.
    li.height = Gh();
    li.top = top;
    State s1 = s;
    std::size_t end = pos;
    LineRun measure{li};
    RunLine(s1, end, std::string::npos, measure);
    if (end == pos) end = pos + 1;  // never stall on text that yields nothing
    // The spacing is added after measuring, so the second pass already sees the final line height.
    li.height += p_.LineSpacing;
    const int line_left = rect_.Left + 1;
    const int avail = rect_.Right - line_left;
    int x = line_left;
    // Alignment is read from the state at the line's end, so a tag in mid-line places the whole
    // line. A line too wide to move stays at the left; one 40 wide in 100 is centred by a shift of
    // 30.
    if (s1.align == TLineAlign::Right) {
      if (rect_.Right - li.width > x) x = rect_.Right - li.width;
    } else if (s1.align == TLineAlign::Center) {
      if ((avail - li.width) / 2 > 0) x = line_left + (avail - li.width) / 2;
    }
    x += s1.indent;
    // The offset set by OF on an earlier line moves the start of this one.
    li.left = x + line_start.offset;
    const int bottom = li.Bottom();
    max_width = std::max(max_width, li.width);
    if (!p_.HeightOnly) {
      State s2 = line_start;
      // The line's position was computed from these two values, so the second pass starts with
      // them instead of those from the line start.
      s2.align = s1.align;
      s2.indent = s1.indent;
      std::size_t p2 = pos;
      state_font_ = s2.font;
      LineRun place{li, true, !p_.CheckOnly, p_.CheckOnly};
      // Passing end as the limit makes this pass stop exactly where the first one did; it takes no
      // wrapping decision of its own.
      RunLine(s2, p2, end, place);
      s = s2;
    } else {
      s = s1;
    }
    pos = end;
    out_.Height += bottom - top;
    top = bottom;
    // Stops when another line of the current font would not fit, so the reported height covers
    // only the lines reached. In height-only mode the whole text is measured.
    if (!p_.HeightOnly && rect_.Bottom < top + Gh()) break;
  }
  // Markup that yields no line still reports the height of one.
  if (out_.Height == 0) out_.Height = Gh();
  out_.Width = max_width + 2;
  out_.LinkCount = std::max(out_.LinkCount, s.link);
  Apply(c_->Font(), default_font_);
  c_->Brush()->SetStyle(old_brush_style);
  c_->Brush()->SetColor(initial_brush_);
  gui::SetBkMode(dc, old_bk);
}

void Engine::RunLine(State& s, std::size_t& pos, std::size_t limit, LineRun& run) {
  LineInfo& li = run.li;
  const bool second = run.second, draw = run.draw, hit_test = run.hit_test;
  int& cw = run.cw;
  int& pieces = run.pieces;
  int trailing = 0;
  bool last_blank = false;
  const int available = Available(s);
  // The paragraph background spans the whole rectangle, so it must be painted before the pieces.
  if (draw && s.para_background) Fill({rect_.Left, li.top, rect_.Right, li.top + li.height}, s.brush);
  while (pos < text_.size() && pos < limit) {
    if (text_[pos] != '<') {
      std::size_t lt = text_.find('<', pos);
      std::size_t end = lt == std::string::npos ? text_.size() : lt;
      // A wrapping piece is one word with its blank: "one two" is taken as "one " and "two".
      if (p_.WordWrap) {
        std::size_t blank = text_.find(' ', pos);
        if (blank != std::string::npos && blank < end) end = blank + 1;
      }
      if (second) end = std::min(end, limit);
      std::string piece = text_.substr(pos, end - pos);
      // Entities are decoded only after splitting, so a decoded "<" is not taken for a tag and
      // "&nbsp;" offers no place to wrap.
      std::string shown = piece;
      ReplaceAll(shown, "&nbsp;", " ", false);
      ReplaceAll(shown, "&lt;", "<", false);
      ReplaceAll(shown, "&gt;", ">", false);
      // Hidden text reaches the plain text, once, from the measuring pass, but takes no width or
      // height.
      if (s.hidden) {
        if (!second) out_.PlainText += shown;
        pos = end;
        continue;
      }
      state_font_ = s.font;
      Apply(c_->Font(), s.font);
      gui::TSize ext = Extent(shown);
      const int pw = ext.cx;
      li.height = std::max(li.height, ext.cy);
      // Lowered and raised text reserve a quarter of their height: 4 pixels for text 16 high.
      if (s.sub) li.sub_allowance = std::max(li.sub_allowance, ext.cy / 4);
      if (s.sup) li.sup_allowance = std::max(li.sup_allowance, ext.cy / 4);
      // Wraps only after a blank, so a word with a tag inside it stays whole. With 100 available,
      // 80 used and a piece of 30, the line ends and pos stays put, so the piece opens the next
      // line. A piece too wide for any line is not moved.
      if (!second && p_.WordWrap && (pieces == 0 || last_blank) && cw + pw >= available &&
          pw < available && pieces > 0)
        break;
      const int line_bottom = li.Bottom();
      if (hit_test && s.anchor) {
        int dx = p_.X - li.left;
        // The anchor is reported anywhere below the line's top within the piece's width, but Hit
        // also needs the point within one text height of the bottom. For a bottom of 40 and a text
        // height of 13, that is y from 28 to 39.
        if (dx >= cw && dx <= cw + pw && p_.Y > li.top) {
          int band_bottom = line_bottom - li.image_offset;
          int band_top = band_bottom - c_->TextHeight("gh");
          s.anchor_under = true;
          out_.Anchor = s.anchor_value;
          if (p_.Y > band_top && p_.Y < band_bottom) out_.Hit = true;
        }
      }
      if (draw) {
        // This is the edge the text stands on. With a line bottom of 40 and both allowances 4,
        // normal text stands at 36, raised text at 32 and lowered text at 40, before any image
        // offset.
        int text_bottom = line_bottom - li.sub_allowance;
        if (s.sup) text_bottom -= li.sup_allowance;
        if (s.sub) text_bottom = std::min(text_bottom + li.sub_allowance, line_bottom);
        text_bottom -= li.image_offset;
        const int x = li.left + cw;
        Fill({x, li.top, x + pw, line_bottom}, s.brush);
        // The shadow is drawn first so that the text lies over it.
        if (s.shadow) {
          TRect sr{x + p_.ShadowOffset, li.top + p_.ShadowOffset, rect_.Right + p_.ShadowOffset,
                   text_bottom + p_.ShadowOffset};
          TColor keep = c_->Font()->Color();
          c_->Font()->SetColor(p_.ShadowColor);
          gui::DrawText(c_->Handle(), shown, &sr, flags_);
          c_->Font()->SetColor(keep);
        }
        // The right edge is that of the whole rectangle, so without word wrap the ellipsis appears
        // where the label ends.
        TRect tr{x, li.top, rect_.Right, text_bottom};
        gui::DrawText(c_->Handle(), shown, &tr, flags_);
        if (s.error) {
          c_->Pen()->SetColor(0x0000FF);
          c_->Pen()->SetStyle(gui::psSolid);
          // Starting the zigzag on an even x keeps its corners on the same grid from piece to
          // piece.
          int zx = x & ~1;
          c_->MoveTo(zx, line_bottom - 1);
          for (bool upper = true; zx < x + pw; upper = !upper) {
            zx += 2;
            c_->LineTo(zx, upper ? line_bottom - 2 : line_bottom);
          }
        }
      }
      if (!second) out_.PlainText += shown;
      cw += pw;
      ++pieces;
      last_blank = !piece.empty() && piece.back() == ' ';
      // A trailing blank is left out of the line's width, so right-aligned and centred lines are
      // placed by their visible text.
      trailing = last_blank ? c_->TextWidth(" ") : 0;
      pos = end;
      continue;
    }
    if (Tag(s, pos, run)) break;
  }
  if (!second) li.width = std::max(cw - trailing, 0);
}

// "IDX:3" gives 3. Anything else gives -1: another prefix, no digits, no image list, or an index
// outside the list.
int Engine::ImageListIndex(const std::string& src) const {
  if (src.size() < 5 || rtl::AnsiUpperCase(src.substr(0, 4)) != "IDX:") return -1;
  int n = 0;
  if (p_.Images == nullptr || !SignedNumber(src.substr(4), &n) || n < 0 || n >= p_.Images->Count()) return -1;
  return n;
}

int Engine::Dpi(bool vertical) const {
  int dpi = gui::GetDeviceCaps(c_->Handle(), vertical ? gui::LOGPIXELSY : gui::LOGPIXELSX);
  return dpi > 0 ? dpi : 96;
}

// An image of the list at its own size, or stretched to at through a
// transparent scratch copy when the layout size differs (print mode, DPI).
void Engine::DrawListImage(int index, const TRect& at) {
  const int lw = p_.Images->Width(), lh = p_.Images->Height();
  if (at.Width() == lw && at.Height() == lh) {
    p_.Images->Draw(c_, at.Left, at.Top, index);
    return;
  }
  gui::TBitmap scratch(lw, lh, gui::pf24bit);
  // This colour marks what the image leaves unpainted, so the stretched copy lets the background
  // show there.
  const TColor key = gui::clFuchsia;
  scratch.Canvas()->Brush()->SetColor(key);
  scratch.Canvas()->FillRect({0, 0, lw, lh});
  p_.Images->Draw(scratch.Canvas(), 0, 0, index);
  scratch.SetTransparentColor(key);
  scratch.SetTransparent(true);
  c_->StretchDraw(at, &scratch);
}

// BODY's pictures, clipped to the rectangle: BACKGROUND tiled from the top-left
// corner, BGTOPLEFT once at the top-left, BGTOPRIGHT once at the top-right.
void Engine::BodyPictures(const std::string& upper, const std::string& tag) {
  struct Slot {
    const char* name;
    int kind;  // 0 tiled, 1 top-left, 2 top-right
  };
  // The tiled background comes first so that the corner pictures lie over it.
  for (const Slot& slot : {Slot{"BACKGROUND", 0}, Slot{"BGTOPLEFT", 1}, Slot{"BGTOPRIGHT", 2}}) {
    std::string src;
    if (!Attribute(upper, tag, slot.name, &src, true) || src.empty()) continue;
    THtmlPictureRef ref = FindHtmlPicture(src, p_.PictureCache, p_.PictureContainer);
    if (ref.graphic == nullptr || ref.width <= 0 || ref.height <= 0) continue;
    // A picture draws at its size for the canvas's resolution; tiles follow it.
    const int w = ref.width * Dpi(false) / 96, h = ref.height * Dpi(true) / 96;
    // At low resolutions the scaling can round a tiny picture down to 0, and a tile of size 0
    // would never advance the loops below.
    if (w <= 0 || h <= 0) continue;
    gui::HDC dc = c_->Handle();
    // Restoring the saved state removes the clip, which would otherwise cut later drawing too.
    const int saved = gui::SaveDC(dc);
    gui::IntersectClipRect(dc, rect_.Left, rect_.Top, rect_.Right, rect_.Bottom);
    auto place = [&](int x, int y) { DrawHtmlPicture(c_, ref, {x, y, x + w, y + h}, false); };
    if (slot.kind == 0) {
      for (int y = rect_.Top; y < rect_.Bottom; y += h)
        for (int x = rect_.Left; x < rect_.Right; x += w) place(x, y);
    } else if (slot.kind == 1) {
      place(rect_.Left, rect_.Top);
    } else {
      place(rect_.Right - w, rect_.Top);
    }
    gui::RestoreDC(dc, saved);
  }
}

}  // namespace html

THtmlDrawResult DrawHtml(gui::TCanvas* canvas, const std::string& markup, const TRect& rect,
                         const THtmlDrawParams& params) {
  THtmlDrawResult out;
  // The engine keeps references to params and out, so it must not outlive this call.
  html::Engine engine(canvas, rect, params, out);
  engine.Run(markup);
  return out;
}

}  // namespace ui
