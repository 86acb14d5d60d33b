#include "ui/html_markup.h"

#include <algorithm>
#include <cmath>

#include "platform/gui/dc.h"
#include "platform/gui/draw_text.h"
#include "platform/gui/gdi_draw.h"
#include "platform/rtl/ansi_case.h"
#include "ui/html_picture.h"

namespace ui {

using gui::clNone;
using gui::TColor;
using gui::TRect;

namespace {

struct NamedColor {
  const char* name;
  TColor value;
};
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

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

// Replaces every occurrence of what (matched ignoring case when asked).
bool ReplaceAll(std::string& s, const std::string& what, const std::string& with, bool ignore_case) {
  bool any = false;
  std::string upper_what = ignore_case ? rtl::AnsiUpperCase(what) : what;
  std::size_t i = 0;
  while (true) {
    std::string hay = ignore_case ? rtl::AnsiUpperCase(s) : s;
    std::size_t at = hay.find(upper_what, i);
    if (at == std::string::npos) break;
    s.replace(at, what.size(), with);
    i = at + with.size();
    any = true;
  }
  return any;
}

struct FontState {
  std::string name;
  int size = 8;
  gui::TFontStyles style = 0;
  TColor color = 0;
  int orientation = 0;  // tenths of a degree
};

FontState Capture(gui::TFont* f) {
  return {f->Name(), f->Size(), f->Style(), f->Color(), f->Orientation()};
}

void Apply(gui::TFont* f, const FontState& s) {
  if (f->Name() != s.name) f->SetName(s.name);
  if (f->Size() != s.size) f->SetSize(s.size);
  if (f->Style() != s.style) f->SetStyle(s.style);
  if (f->Color() != s.color) f->SetColor(s.color);
  if (f->Orientation() != s.orientation) f->SetOrientation(s.orientation);
}

// Formatting state carried from piece to piece and line to line.
struct State {
  FontState font;
  TColor brush = clNone;
  bool anchor = false, sub = false, sup = false, shadow = false, hidden = false, error = false,
       para_background = false;
  int list_level = 0, link = 0, offset = 0, align = 0, indent = 0, image_counter = 0;
  int saved_orientation = 0;  // the font's turn before the last R tag
  TColor anchor_brush = clNone, anchor_font = clNone, font_brush = clNone, hi_brush = clNone,
         hi_font = clNone, para_brush = clNone;
  std::string anchor_value;
  int anchor_start_x = 0, anchor_start_top = 0;
  bool anchor_under = false;
};

struct LineInfo {
  int left = 0;  // x of the line's start (second pass)
  int top = 0;
  int height = 0;
  int width = 0;
  int sub_allowance = 0;
  int sup_allowance = 0;
  int image_offset = 0;
  int alt_image = 0;  // number of the image the first pass found under the point in an anchor
};

class Engine {
 public:
  Engine(gui::TCanvas* c, const TRect& rect, const THtmlDrawParams& p, THtmlDrawResult& out)
      : c_(c), rect_(rect), p_(p), out_(out) {}

  void Run(std::string text);

 private:
  int Gh() {
    Apply(c_->Font(), state_font_);
    return c_->TextHeight("gh");
  }
  gui::TSize Extent(const std::string& s) {
    TRect r{0, 0, 0, 0};
    gui::DrawText(c_->Handle(), s, &r, (flags_ & ~(gui::DT_BOTTOM | gui::DT_END_ELLIPSIS)) | gui::DT_CALCRECT);
    return {r.Width(), r.Height()};
  }
  void Fill(const TRect& r, TColor color) {
    if (color == clNone || gui::IsRectEmpty(r)) return;
    c_->Brush()->SetStyle(gui::bsSolid);
    c_->Brush()->SetColor(color);
    c_->FillRect(r);
    c_->Brush()->SetStyle(gui::bsClear);
  }
  void RunLine(State& s, std::size_t& pos, std::size_t limit, bool second, LineInfo& li);
  // Returns true when the tag ends the line (consumed or not, see consume).
  bool Tag(State& s, std::size_t& pos, bool second, LineInfo& li, int& cw, int& pieces, bool& li_seen,
           bool& consume);
  static int Number(const std::string& tag) {
    std::size_t q = tag.find('"');
    if (q == std::string::npos) return -1;
    std::size_t e = tag.find('"', q + 1);
    std::string v = tag.substr(q + 1, e == std::string::npos ? std::string::npos : e - q - 1);
    if (v.empty()) return -1;
    int n = 0;
    for (char ch : v) {
      if (ch < '0' || ch > '9') return -1;
      n = n * 10 + (ch - '0');
      if (n > 100000) return -1;
    }
    return n;
  }
  static bool SignedNumber(const std::string& v, int* out) {
    std::size_t i = !v.empty() && (v[0] == '-' || v[0] == '+') ? 1 : 0;
    if (i >= v.size()) return false;
    int n = 0;
    for (; i < v.size(); ++i) {
      if (v[i] < '0' || v[i] > '9') return false;
      n = n * 10 + (v[i] - '0');
      if (n > 100000) return false;
    }
    *out = v[0] == '-' ? -n : n;
    return true;
  }
  // "IDX:n": the image's index in the list, or -1 when the source is not one
  // or names no image of it.
  int ImageListIndex(const std::string& src) const {
    if (src.size() < 5 || rtl::AnsiUpperCase(src.substr(0, 4)) != "IDX:") return -1;
    int n = 0;
    if (p_.Images == nullptr || !SignedNumber(src.substr(4), &n) || n < 0 || n >= p_.Images->Count())
      return -1;
    return n;
  }
  int Dpi(bool vertical) const {
    int dpi = gui::GetDeviceCaps(c_->Handle(), vertical ? gui::LOGPIXELSY : gui::LOGPIXELSX);
    return dpi > 0 ? dpi : 96;
  }
  void BodyPictures(const std::string& upper, const std::string& tag);
  void DrawListImage(int index, const TRect& at);
  static std::string Quoted(const std::string& tag, std::size_t from) {
    std::size_t q = tag.find('"', from);
    if (q == std::string::npos) return "";
    std::size_t e = tag.find('"', q + 1);
    return tag.substr(q + 1, e == std::string::npos ? std::string::npos : e - q - 1);
  }
  // Attribute value after name in the upper-cased tag, or nullopt.
  static bool Attribute(const std::string& upper, const std::string& original, const char* name,
                        std::string* value, bool keep_case = false) {
    std::size_t at = upper.find(name);
    if (at == std::string::npos) return false;
    *value = Quoted(keep_case ? original : upper, at);
    return true;
  }

  gui::TCanvas* c_;
  TRect rect_;
  const THtmlDrawParams& p_;
  THtmlDrawResult& out_;
  std::string text_;
  unsigned flags_ = 0;
  FontState default_font_;
  FontState state_font_;
  TColor initial_brush_ = 0;
};

bool StartsWithUpper(const std::string& upper_tag, std::size_t i, const char* what) {
  return upper_tag.compare(i, std::char_traits<char>::length(what), what) == 0;
}

}  // namespace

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

std::string HtmlToPlainText(const std::string& markup) {
  std::string s = markup;
  ReplaceAll(s, "<BR>", "\r\n", true);
  ReplaceAll(s, "<HR>", "\r\n", true);
  for (const char* z : {"z", "Z"}) {
    std::string open = std::string("<") + z + ">", close = std::string("</") + z + ">";
    std::size_t a;
    while ((a = s.find(open)) != std::string::npos) {
      std::size_t b = s.find(close, a);
      s.erase(a, b == std::string::npos ? std::string::npos : b + close.size() - a);
    }
  }
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '<') {
      std::size_t e = s.find('>', i);
      if (e == std::string::npos) break;
      i = e;
      continue;
    }
    out += s[i];
  }
  return out;
}

void Engine::Run(std::string text) {
  gui::HDC dc = c_->Handle();
  const int old_bk = gui::SetBkMode(dc, gui::TRANSPARENT);
  const gui::TBrushStyle old_brush_style = c_->Brush()->Style();
  initial_brush_ = c_->Brush()->Color();
  default_font_ = Capture(c_->Font());
  state_font_ = default_font_;

  const bool no_prefix = text.find(" & ") != std::string::npos;
  flags_ = gui::DT_SINGLELINE | gui::DT_BOTTOM | gui::DT_EXPANDTABS | gui::DT_EXTERNALLEADING;
  if (no_prefix) flags_ |= gui::DT_NOPREFIX;
  if (!p_.WordWrap) flags_ |= gui::DT_END_ELLIPSIS;

  // "&amp;" shows one ampersand: doubled where "&" marks accelerators.
  static const std::pair<const char*, const char*> kEntities[] = {
      {"&quot;", "\""}, {"&sect;", "\xA7"}, {"&permil;", "\x89"}, {"&reg;", "\xAE"},
      {"&copy;", "\xA9"}, {"&para;", "\xB6"}, {"&trade;", "\x99"}, {"&euro;", "\x80"}};
  for (bool again = true; again;) {
    again = ReplaceAll(text, "&amp;", no_prefix ? "&" : "&&", true);
    for (const auto& [from, to] : kEntities) again = ReplaceAll(text, from, to, true) || again;
  }
  std::size_t hash = text.find("<#");
  if (hash != std::string::npos) {
    text.erase(hash, 1);
    std::size_t gt = text.find('>', hash);
    if (gt != std::string::npos) text.erase(gt, 1);
  }
  ReplaceAll(text, "\r", "<BR>", false);
  text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
  text_ = text;

  c_->Brush()->SetStyle(gui::bsClear);
  State s;
  s.font = default_font_;
  std::size_t pos = 0;
  int top = rect_.Top;
  int max_width = 0;
  out_.Height = 0;
  while (pos < text_.size()) {
    const State line_start = s;
    state_font_ = s.font;
    LineInfo li;
    li.height = Gh();
    li.top = top;
    State s1 = s;
    std::size_t end = pos;
    RunLine(s1, end, std::string::npos, false, li);
    if (end == pos) end = pos + 1;  // never stall on text that yields nothing
    li.height += p_.LineSpacing;
    const int line_left = rect_.Left + 1;
    const int avail = rect_.Right - line_left;
    int x = line_left;
    if (s1.align == 1) {
      if (rect_.Right - li.width > x) x = rect_.Right - li.width;
    } else if (s1.align == 2) {
      if ((avail - li.width) / 2 > 0) x = line_left + (avail - li.width) / 2;
    }
    x += s1.indent;
    li.left = x;
    const int bottom = top + li.height + li.sub_allowance + li.sup_allowance;
    max_width = std::max(max_width, li.width);
    if (!p_.HeightOnly) {
      State s2 = line_start;
      s2.align = s1.align;
      s2.indent = s1.indent;
      std::size_t p2 = pos;
      state_font_ = s2.font;
      RunLine(s2, p2, end, true, li);
      s = s2;
    } else {
      s = s1;
    }
    pos = end;
    out_.Height += bottom - top;
    top = bottom;
    if (!p_.HeightOnly && rect_.Bottom < top + Gh()) break;
  }
  if (out_.Height == 0) out_.Height = Gh();
  out_.Width = max_width + 2;
  out_.LinkCount = std::max(out_.LinkCount, s.link);
  Apply(c_->Font(), default_font_);
  c_->Brush()->SetStyle(old_brush_style);
  c_->Brush()->SetColor(initial_brush_);
  gui::SetBkMode(dc, old_bk);
}

void Engine::RunLine(State& s, std::size_t& pos, std::size_t limit, bool second, LineInfo& li) {
  const bool draw = second && !p_.CheckOnly;
  const bool hit_test = second && p_.CheckOnly;
  int cw = 0;
  int trailing = 0;
  int pieces = 0;
  bool last_blank = false;
  bool li_seen = false;
  if (second) cw = 0;
  const int available = rect_.Right - (rect_.Left + 1 + s.offset);
  if (draw && s.para_background) Fill({rect_.Left, li.top, rect_.Right, li.top + li.height}, s.brush);
  while (pos < text_.size() && pos < limit) {
    if (text_[pos] != '<') {
      std::size_t lt = text_.find('<', pos);
      std::size_t end = lt == std::string::npos ? text_.size() : lt;
      if (p_.WordWrap) {
        std::size_t blank = text_.find(' ', pos);
        if (blank != std::string::npos && blank < end) end = blank + 1;
      }
      if (second) end = std::min(end, limit);
      std::string piece = text_.substr(pos, end - pos);
      std::string shown = piece;
      ReplaceAll(shown, "&nbsp;", " ", false);
      ReplaceAll(shown, "&lt;", "<", false);
      ReplaceAll(shown, "&gt;", ">", false);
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
      if (s.sub) li.sub_allowance = std::max(li.sub_allowance, ext.cy / 4);
      if (s.sup) li.sup_allowance = std::max(li.sup_allowance, ext.cy / 4);
      if (!second && p_.WordWrap && (pieces == 0 || last_blank) && cw + pw >= available &&
          pw < available && pieces > 0)
        break;
      const int line_bottom = li.top + li.height + li.sub_allowance + li.sup_allowance;
      if (hit_test && s.anchor) {
        int dx = p_.X - li.left;
        if (dx >= cw && dx <= cw + pw && p_.Y > li.top) {
          int band_bottom = line_bottom - li.image_offset;
          int band_top = band_bottom - c_->TextHeight("gh");
          s.anchor_under = true;
          out_.Anchor = s.anchor_value;
          if (p_.Y > band_top && p_.Y < band_bottom) out_.Hit = true;
        }
      }
      if (draw) {
        int text_bottom = line_bottom - li.sub_allowance;
        if (s.sup) text_bottom -= li.sup_allowance;
        if (s.sub) text_bottom = std::min(text_bottom + li.sub_allowance, line_bottom);
        text_bottom -= li.image_offset;
        const int x = li.left + cw;
        Fill({x, li.top, x + pw, line_bottom}, s.brush);
        if (s.shadow) {
          TRect sr{x + p_.ShadowOffset, li.top + p_.ShadowOffset, rect_.Right + p_.ShadowOffset,
                   text_bottom + p_.ShadowOffset};
          TColor keep = c_->Font()->Color();
          c_->Font()->SetColor(p_.ShadowColor);
          gui::DrawText(c_->Handle(), shown, &sr, flags_);
          c_->Font()->SetColor(keep);
        }
        TRect tr{x, li.top, rect_.Right, text_bottom};
        gui::DrawText(c_->Handle(), shown, &tr, flags_);
        if (s.error) {
          c_->Pen()->SetColor(0x0000FF);
          c_->Pen()->SetStyle(gui::psSolid);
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
      trailing = last_blank ? c_->TextWidth(" ") : 0;
      pos = end;
      continue;
    }
    bool consume = true;
    std::size_t before = pos;
    bool ends = Tag(s, pos, second, li, cw, pieces, li_seen, consume);
    if (!consume) pos = before;
    if (ends) break;
  }
  if (!second) li.width = std::max(cw - trailing, 0);
}

bool Engine::Tag(State& s, std::size_t& pos, bool second, LineInfo& li, int& cw, int& pieces,
                 bool& li_seen, bool& consume) {
  const bool draw = second && !p_.CheckOnly;
  std::size_t gt = text_.find('>', pos);
  if (gt == std::string::npos) {  // an unterminated tag ends the text
    pos = text_.size();
    return true;
  }
  const std::string tag = text_.substr(pos, gt - pos + 1);
  const std::string upper = rtl::AnsiUpperCase(tag);
  pos = gt + 1;
  const std::size_t remaining = text_.size() - (pos - tag.size());
  const bool closing = upper.size() > 1 && upper[1] == '/';
  const std::size_t i = closing ? 2 : 1;
  const char first = i < upper.size() ? upper[i] : '\0';
  const char second_letter = i + 1 < upper.size() ? upper[i + 1] : '\0';
  const int line_bottom = li.top + li.height + li.sub_allowance + li.sup_allowance;
  auto set_style = [&](gui::TFontStyles bit, bool on) {
    s.font.style = on ? (s.font.style | bit) : (s.font.style & ~bit);
  };
  if (closing) {
    if (remaining < 4) return false;
    switch (first) {
      case 'A': {
        const bool styled = !p_.Hover || s.link == p_.HoverLink;
        if (styled) set_style(gui::fsUnderline, false);
        if (styled && draw) {
          s.brush = s.anchor_brush;
          if (s.anchor_font != clNone) s.font.color = s.anchor_font;
        }
        if (!p_.Selected) s.font.color = default_font_.color;
        if (second && s.anchor_under) {
          out_.HoverRect = {s.anchor_start_x, s.anchor_start_top, li.left + cw, line_bottom};
          out_.MouseLink = s.link;
        }
        if (draw && s.link == p_.FocusLink)
          c_->DrawFocusRect({s.anchor_start_x, s.anchor_start_top, li.left + cw, line_bottom});
        s.anchor = false;
        s.anchor_under = false;
        return false;
      }
      case 'B':
        if (second_letter == '>') set_style(gui::fsBold, false);
        else s.font.color = default_font_.color;
        return false;
      case 'E': s.error = false; return false;
      case 'F':
        s.font.name = default_font_.name;
        s.font.size = default_font_.size;
        if (draw && !p_.Selected) {
          s.font.color = default_font_.color;
          s.brush = s.font_brush;
        }
        return false;
      case 'H':
        if (draw) {
          s.font.color = s.hi_font;
          s.brush = s.hi_brush;
        }
        return false;
      case 'I': set_style(gui::fsItalic, false); return false;
      case 'L': return true;
      case 'O': s.offset = 0; return false;
      case 'P':
        if (draw) s.brush = s.para_brush;
        s.para_background = false;
        return true;
      case 'R': s.font.orientation = s.saved_orientation; return false;
      case 'S':
        if (second_letter == 'U') s.sub = s.sup = false;
        else if (second_letter == 'H') s.shadow = false;
        else set_style(gui::fsStrikeOut, false);
        return false;
      case 'U':
        if (second_letter >= 'A' && second_letter <= 'Z') {
          if (s.list_level > 0) --s.list_level;
        } else {
          set_style(gui::fsUnderline, false);
        }
        return false;
      case 'Z': s.hidden = false; return false;
      default: return false;
    }
  }
  switch (first) {
    case 'A': {
      ++s.link;
      out_.LinkCount = std::max(out_.LinkCount, s.link);
      s.anchor = true;
      s.anchor_value = Quoted(tag, 0);
      s.anchor_start_x = li.left + cw;
      s.anchor_start_top = li.top;
      s.anchor_under = false;
      if (s.link == p_.FocusLink) out_.FocusAnchor = s.anchor_value;
      const bool styled = !p_.Hover || s.link == p_.HoverLink;
      if (styled) set_style(gui::fsUnderline, true);
      if (styled && draw) {
        s.anchor_brush = s.brush;
        if (p_.HoverColor != clNone && p_.Hover) s.brush = p_.HoverColor;
        s.anchor_font = s.font.color;
        if (p_.HoverFontColor != clNone && p_.Hover) s.font.color = p_.HoverFontColor;
      }
      if (!p_.Selected && !(p_.Hover && s.link == p_.HoverLink && p_.HoverFontColor != clNone))
        s.font.color = p_.URLColor;
      return false;
    }
    case 'B':
      if (second_letter == '>') {
        set_style(gui::fsBold, true);
      } else if (second_letter == 'R') {
        out_.PlainText += second ? "" : "\r";
        return true;
      } else if (second_letter == 'L') {
        if (!p_.BlinkPhase) s.font.color = initial_brush_;
      } else if (second_letter == 'O' && draw && !p_.Selected) {
        std::string v;
        if (Attribute(upper, tag, "BGCOLOR", &v)) {
          TColor from = HtmlColorValue(v);
          std::string to;
          TRect body{rect_.Left - 2, rect_.Top, rect_.Right, rect_.Bottom};
          if (Attribute(upper, tag, "BGCOLORTO", &to)) {
            TColor t = gui::ColorToRGB(HtmlColorValue(to)), f = gui::ColorToRGB(from);
            std::string dir;
            bool horizontal = !Attribute(upper, tag, "DIR", &dir) || dir == "H";
            const int n = 64;
            for (int k = 0; k < n; ++k) {
              auto ch = [&](int a, int b) {
                return a + static_cast<int>(std::nearbyint(k * (b - a) / static_cast<double>(n)));
              };
              TColor band = gui::RGB(ch(gui::GetRValue(f), gui::GetRValue(t)),
                                     ch(gui::GetGValue(f), gui::GetGValue(t)),
                                     ch(gui::GetBValue(f), gui::GetBValue(t)));
              TRect r = body;
              if (horizontal) {
                r.Left = body.Left + body.Width() * k / n;
                r.Right = body.Left + body.Width() * (k + 1) / n;
              } else {
                r.Top = body.Top + body.Height() * k / n;
                r.Bottom = body.Top + body.Height() * (k + 1) / n;
              }
              Fill(r, band);
            }
          } else {
            Fill(body, from);
          }
        }
        BodyPictures(upper, tag);
      }
      return false;
    case 'E': s.error = true; return false;
    case 'F': {
      std::string v;
      if (Attribute(upper, tag, "FACE", &v)) s.font.name = v;
      if (Attribute(upper, tag, " COLOR", &v) && !p_.Selected) s.font.color = HtmlColorValue(v);
      if (Attribute(upper, tag, "BGCOLOR", &v) && draw && !p_.Selected) {
        s.font_brush = s.brush;
        s.brush = HtmlColorValue(v);
      }
      std::size_t at = upper.find("SIZE");
      if (at != std::string::npos) {
        std::size_t d = upper.find_first_of("0123456789", at);
        if (d != std::string::npos) {
          int n = 0;
          while (d < upper.size() && upper[d] >= '0' && upper[d] <= '9' && n < 1000)
            n = n * 10 + (upper[d++] - '0');
          static const int kSizes[] = {8, 10, 12, 14, 16};
          s.font.size = n >= 1 && n <= 5 ? kSizes[n - 1] : n;
        }
      }
      return false;
    }
    case 'H':
      if (second_letter == 'I') {
        if (draw) {
          s.hi_font = s.font.color;
          s.hi_brush = s.brush;
          s.brush = gui::clHighlight;
          s.font.color = gui::clHighlightText;
        }
        return false;
      }
      if (second_letter == 'R') {
        if (draw) {
          c_->Pen()->SetStyle(gui::psSolid);
          c_->Pen()->SetColor(0);
          c_->MoveTo(li.left, line_bottom + 1);
          c_->LineTo(rect_.Right, line_bottom + 1);
        }
        return true;
      }
      return false;
    case 'I':
      if (second_letter == '>') {
        set_style(gui::fsItalic, true);
      } else if (second_letter == 'N') {
        int n = Number(tag);
        if (n >= 0 && n > cw) cw = n;
      } else if (second_letter == 'M') {
        ++s.image_counter;
        std::string src;
        if (!Attribute(upper, tag, "SRC", &src, true)) return false;
        // An image under the point inside an anchor shows its ALT picture.
        std::string alt;
        if (second && li.alt_image == s.image_counter && Attribute(upper, tag, "ALT", &alt)) src = alt;
        const int list_index = ImageListIndex(src);
        THtmlPictureRef ref;
        int w = 0, h = 0;
        bool stretch = false;
        if (list_index >= 0) {
          w = p_.Images->Width() * Dpi(false) / 96;
          h = p_.Images->Height() * Dpi(true) / 96;
          if (p_.PrintMode) {
            w = static_cast<int>(w * p_.ResizeFactor);
            h = static_cast<int>(h * p_.ResizeFactor);
          }
        } else {
          ref = FindHtmlPicture(src, p_.PictureCache, p_.PictureContainer);
          if (ref.graphic == nullptr) return false;
          std::string wv, hv;
          w = Attribute(upper, tag, "WIDTH", &wv) ? Number("\"" + wv + "\"") : -1;
          h = Attribute(upper, tag, "HEIGHT", &hv) ? Number("\"" + hv + "\"") : -1;
          stretch = w >= 1 && h >= 1;
          if (!stretch) {
            w = ref.width;
            h = ref.height;
          }
        }
        const int available = rect_.Right - (rect_.Left + 1 + s.offset);
        if (!second && pieces > 0 && cw + w > available && w <= available) {
          consume = false;
          return true;
        }
        li.height = std::max(li.height, h);
        // ALIGN="TOP" / "MIDDLE" lift the line's text to the picture's top or
        // middle; WRAP lets the text keep its own line height.
        if (upper.find("\"TOP") != std::string::npos) li.image_offset = li.height - Gh();
        else if (upper.find("\"MIDDLE") != std::string::npos) li.image_offset = (li.height - Gh()) / 2;
        if (upper.find("WRAP") != std::string::npos) {
          li.height = Gh();
          li.image_offset = 0;
        }
        if (s.anchor) {
          if (second) {
            const int dx = p_.X - li.left;
            if (dx > cw && dx < cw + w && p_.Y > line_bottom - h && p_.Y < line_bottom) {
              out_.Hit = true;
              out_.Anchor = s.anchor_value;
              s.anchor_under = true;
            }
          } else {
            // The line is not placed yet: measure from its left-aligned start.
            const int dx = p_.X - (rect_.Left + 1 + s.indent);
            if (dx > cw && dx < cw + w && p_.Y > li.top && p_.Y < li.top + li.height)
              li.alt_image = s.image_counter;
          }
        }
        if (draw) {
          const TRect at{li.left + cw, line_bottom - h, li.left + cw + w, line_bottom};
          if (list_index < 0) DrawHtmlPicture(c_, ref, at, stretch);
          else DrawListImage(list_index, at);
        }
        cw += w;
        ++pieces;
      }
      return false;
    case 'L':
      if (second_letter == 'I') {
        if (li_seen) {
          consume = false;
          return true;
        }
        li_seen = true;
        const int indent = 12 * s.list_level;
        if (draw && s.list_level > 0) {
          FontState bullet = s.font;
          bullet.name = "Symbol";
          Apply(c_->Font(), bullet);
          TRect br{li.left + cw + indent - 12, li.top, rect_.Right, line_bottom};
          gui::DrawText(c_->Handle(), s.list_level % 2 == 1 ? "\xB7" : "o", &br,
                        flags_ | gui::DT_NOPREFIX);
          Apply(c_->Font(), s.font);
        }
        cw += indent;
      }
      return false;
    case 'O':
      if (second_letter == 'F') {
        int n = Number(tag);
        if (n >= 0) {
          cw = n;
          s.offset = n;
        }
      }
      return false;
    case 'P': {
      std::string v;
      if (Attribute(upper, tag, "ALIGN", &v)) {
        if (v.find("RIGHT") != std::string::npos) s.align = 1;
        else if (v.find("CENTER") != std::string::npos) s.align = 2;
        else if (v.find("LEFT") != std::string::npos) s.align = 0;
      }
      if (Attribute(upper, tag, "INDENT", &v)) {
        int n = Number("\"" + v + "\"");
        if (n >= 0) s.indent = n;
      }
      if (Attribute(upper, tag, "BGCOLOR", &v) && draw) {
        s.para_background = true;
        s.para_brush = s.brush;
        s.brush = HtmlColorValue(v);
        Fill({rect_.Left, li.top, rect_.Right, li.top + li.height}, s.brush);
      }
      return false;
    }
    case 'R': {
      // The number in the first quotes after the first "A" (the angle).
      std::size_t a = upper.find('A', 2);
      if (a == std::string::npos) return false;
      int degrees = 0;
      if (!SignedNumber(Quoted(upper, a), &degrees)) return false;
      s.saved_orientation = s.font.orientation;
      s.font.orientation = degrees * 10;
      return false;
    }
    case 'S':
      if (second_letter == '>') set_style(gui::fsStrikeOut, true);
      else if (second_letter == 'H') s.shadow = true;
      else if (StartsWithUpper(upper, 0, "<SUB>")) s.sub = true;
      else if (StartsWithUpper(upper, 0, "<SUP>")) s.sup = true;
      return false;
    case 'U':
      if (second_letter == '>') {
        set_style(gui::fsUnderline, true);
        return false;
      }
      if (second_letter >= 'A' && second_letter <= 'Z') {
        ++s.list_level;
        return true;
      }
      return false;
    case 'Z': s.hidden = true; return false;
    default: return false;
  }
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
  for (const Slot& slot : {Slot{"BACKGROUND", 0}, Slot{"BGTOPLEFT", 1}, Slot{"BGTOPRIGHT", 2}}) {
    std::string src;
    if (!Attribute(upper, tag, slot.name, &src, true) || src.empty()) continue;
    THtmlPictureRef ref = FindHtmlPicture(src, p_.PictureCache, p_.PictureContainer);
    if (ref.graphic == nullptr || ref.width <= 0 || ref.height <= 0) continue;
    gui::HDC dc = c_->Handle();
    const int saved = gui::SaveDC(dc);
    gui::IntersectClipRect(dc, rect_.Left, rect_.Top, rect_.Right, rect_.Bottom);
    auto place = [&](int x, int y) { DrawHtmlPicture(c_, ref, {x, y, x + ref.width, y + ref.height}, false); };
    if (slot.kind == 0) {
      for (int y = rect_.Top; y < rect_.Bottom; y += ref.height)
        for (int x = rect_.Left; x < rect_.Right; x += ref.width) place(x, y);
    } else if (slot.kind == 1) {
      place(rect_.Left, rect_.Top);
    } else {
      place(rect_.Right - ref.width, rect_.Top);
    }
    gui::RestoreDC(dc, saved);
  }
}

THtmlDrawResult DrawHtml(gui::TCanvas* canvas, const std::string& markup, const TRect& rect,
                         const THtmlDrawParams& params) {
  THtmlDrawResult out;
  Engine engine(canvas, rect, params, out);
  engine.Run(markup);
  return out;
}

}  // namespace ui
