// The tags of the markup: a table from tag names to handlers, and the handlers.
#include <algorithm>
#include <string_view>

#include "platform/gui/dc.h"
#include "ui/html_engine.h"

namespace ui::html {

using gui::clNone;
using gui::TColor;
using gui::TRect;

namespace {

using Handler = bool (Engine::*)(TagCall&);

// A tag matches the first entry whose name starts the text after "<" or "</".
// A name ending in "*" needs one more letter A-Z after its stem ("U*" is UL but
// not "U>").
struct TagEntry {
  std::string_view name;
  Handler handler;
};

// Names with ">" match only the bare tag, so "<B>" is bold while "<BODY ...>" reaches the "BO"
// entry. Names without it accept whatever follows: "<FONT ...>" matches "F".
constexpr TagEntry kOpening[] = {
    {"A", &Engine::Anchor},       {"B>", &Engine::Bold},       {"BR", &Engine::Break},
    {"BL", &Engine::Blink},       {"BO", &Engine::Body},       {"E", &Engine::Error},
    {"F", &Engine::Font},         {"HI", &Engine::Highlight},  {"HR", &Engine::Rule},
    {"I>", &Engine::Italic},      {"IN", &Engine::Indent},     {"IM", &Engine::Image},
    {"LI", &Engine::ListItem},    {"OF", &Engine::Offset},     {"P", &Engine::Paragraph},
    {"R", &Engine::Rotate},       {"S>", &Engine::Strike},     {"SH", &Engine::Shadow},
    {"SUB>", &Engine::Subscript}, {"SUP>", &Engine::Superscript}, {"U>", &Engine::Underline},
    {"U*", &Engine::List},        {"Z", &Engine::Hidden},
};

// Order matters here: "B>" must precede "B", and "SU" and "SH" must precede "S", or "</SUB>" would
// end strike-out instead of the subscript. "</U>" and "</UL>" share one entry, and its handler
// tells them apart.
constexpr TagEntry kClosing[] = {
    {"A", &Engine::EndAnchor},     {"B>", &Engine::EndBold},      {"B", &Engine::EndBlinkOrBody},
    {"E", &Engine::EndError},      {"F", &Engine::EndFont},       {"H", &Engine::EndHighlight},
    {"I", &Engine::EndItalic},     {"L", &Engine::EndLine},       {"O", &Engine::EndOffset},
    {"P", &Engine::EndParagraph},  {"R", &Engine::EndRotate},     {"SU", &Engine::EndScript},
    {"SH", &Engine::EndShadow},    {"S", &Engine::EndStrike},     {"U", &Engine::EndUnderlineOrList},
    {"Z", &Engine::EndHidden},
};

bool Matches(std::string_view rest, std::string_view name) {
  if (!name.empty() && name.back() == '*') {
    const std::string_view stem = name.substr(0, name.size() - 1);
    return rest.size() > stem.size() && rest.substr(0, stem.size()) == stem && rest[stem.size()] >= 'A' &&
           rest[stem.size()] <= 'Z';
  }
  // A text shorter than the name compares unequal, so a cut-off tag does not match a longer entry.
  return rest.substr(0, std::min(rest.size(), name.size())) == name;
}

template <std::size_t N>
Handler Find(const TagEntry (&table)[N], std::string_view rest) {
  for (const TagEntry& e : table)
    if (Matches(rest, e.name)) return e.handler;
  return nullptr;
}

// Changes one bit and leaves the others, so bold and italic can close in either order. Nothing is
// counted: after "<B><B>", one "</B>" ends bold.
void SetStyle(State& s, gui::TFontStyles bit, bool on) {
  s.font.style = on ? (s.font.style | bit) : (s.font.style & ~bit);
}

}  // namespace

// Reads the first quoted value in the string, so "<IND x=\"40\">" gives 40. Missing quotes, an
// empty value, a character other than a digit, or a number above 100000 give -1. Signs are refused
// too; SignedNumber takes those.
int TagNumber(const std::string& tag) {
  std::size_t q = tag.find('"');
  if (q == std::string::npos) return -1;
  std::size_t e = tag.find('"', q + 1);
  std::string v = tag.substr(q + 1, e == std::string::npos ? std::string::npos : e - q - 1);
  if (v.empty()) return -1;
  int n = 0;
  for (char ch : v) {
    if (ch < '0' || ch > '9') return -1;
    n = n * 10 + (ch - '0');
    // Checked after each digit: n is at most 100000 before the next one, so it never passes
    // 1000009 and cannot overflow.
    if (n > 100000) return -1;
  }
  return n;
}

// Returns false for an empty value, a sign alone, a stray character or a magnitude above 100000,
// and then leaves *out untouched.
bool SignedNumber(const std::string& v, int* out) {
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

// Returns the text between the first pair of quotes at or after from. With no opening quote the
// result is empty; with no closing one it runs to the end of the string.
std::string Quoted(const std::string& tag, std::size_t from) {
  std::size_t q = tag.find('"', from);
  if (q == std::string::npos) return "";
  std::size_t e = tag.find('"', q + 1);
  return tag.substr(q + 1, e == std::string::npos ? std::string::npos : e - q - 1);
}

// Finds the name in the upper-case copy and reads the value at the same index in either copy, so
// both must have the same length. The search is for a plain substring, and the value is the next
// quoted text after it. A name with no quotes after it still returns true, with an empty value.
bool Attribute(const std::string& upper, const std::string& original, const char* name, std::string* value,
               bool keep_case) {
  std::size_t at = upper.find(name);
  if (at == std::string::npos) return false;
  *value = Quoted(keep_case ? original : upper, at);
  return true;
}

// Handles the tag at pos, which points at its "<", and returns true when the current line ends
// there. Normally pos moves past the ">" before the handler runs, so an unknown tag is simply
// skipped.
bool Engine::Tag(State& s, std::size_t& pos, LineRun& run) {
  std::size_t gt = text_.find('>', pos);
  if (gt == std::string::npos) {  // an unterminated tag ends the text
    pos = text_.size();
    return true;
  }
  const std::size_t start = pos;
  const std::string tag = text_.substr(pos, gt - pos + 1);
  const std::string upper = rtl::AnsiUpperCase(tag);
  pos = gt + 1;
  const bool closing = upper.size() > 1 && upper[1] == '/';
  // A closing tag counts only with at least four characters left from its "<".
  if (closing && text_.size() - start < 4) return false;
  // The ">" stays in the text to match, which lets table names such as "B>" ask for a complete
  // tag.
  const std::string_view rest = std::string_view(upper).substr(closing ? 2 : 1);
  const Handler handler = closing ? Find(kClosing, rest) : Find(kOpening, rest);
  if (handler == nullptr) return false;
  TagCall call{s, run, tag, upper};
  const bool ends = (this->*handler)(call);
  // A handler that clears consume wants its tag on the next line: pos goes back to the "<", so the
  // tag is read again there.
  if (!call.consume) pos = start;
  return ends;
}

bool Engine::Anchor(TagCall& t) {
  State& s = t.s;
  ++s.link;
  // Holds the highest link number reached, so meeting the same anchor again in another pass does
  // not raise it.
  out_.LinkCount = std::max(out_.LinkCount, s.link);
  s.anchor = true;
  s.anchor_value = Quoted(t.tag, 0);
  // The anchor's start is kept for EndAnchor, which needs it for the hover and focus rectangles.
  s.anchor_start_x = t.run.li.left + t.run.cw;
  s.anchor_start_top = t.run.li.top;
  s.anchor_under = false;
  if (s.link == p_.FocusLink) out_.FocusAnchor = s.anchor_value;
  // With Hover off every anchor gets this styling; with it on, only the one numbered HoverLink.
  // EndAnchor tests the same condition, so it puts back only colours that were saved here.
  const bool styled = !p_.Hover || s.link == p_.HoverLink;
  if (styled) SetStyle(s, gui::fsUnderline, true);
  if (styled && t.run.draw) {
    s.anchor_brush = s.brush;
    if (p_.HoverColor != clNone) s.brush = p_.HoverColor;
    s.anchor_font = s.font.color;
    if (p_.HoverFontColor != clNone) s.font.color = p_.HoverFontColor;
  }
  // This comes last and so overrides the hover font colour set above, except on the hovered link
  // while Hover is on. Selected text keeps its colour.
  if (!p_.Selected && !(p_.Hover && s.link == p_.HoverLink && p_.HoverFontColor != clNone))
    s.font.color = p_.URLColor;
  return false;
}

bool Engine::EndAnchor(TagCall& t) {
  State& s = t.s;
  const bool styled = !p_.Hover || s.link == p_.HoverLink;
  if (styled) SetStyle(s, gui::fsUnderline, false);
  if (styled && t.run.draw) {
    s.brush = s.anchor_brush;
    if (s.anchor_font != clNone) s.font.color = s.anchor_font;
  }
  // Text after the anchor takes the default colour; the colour saved at its start survives only
  // for selected text.
  if (!p_.Selected) s.font.color = default_font_.color;
  const int right = t.run.li.left + t.run.cw;
  // The rectangle can be closed only here, where the anchor's right edge is known, and only if
  // something inside the anchor was found under the point.
  if (t.run.second && s.anchor_under) {
    out_.HoverRect = {s.anchor_start_x, s.anchor_start_top, right, t.LineBottom()};
    out_.MouseLink = s.link;
  }
  if (t.run.draw && s.link == p_.FocusLink)
    c_->DrawFocusRect({s.anchor_start_x, s.anchor_start_top, right, t.LineBottom()});
  s.anchor = false;
  s.anchor_under = false;
  return false;
}

bool Engine::Bold(TagCall& t) {
  SetStyle(t.s, gui::fsBold, true);
  return false;
}
bool Engine::EndBold(TagCall& t) {
  SetStyle(t.s, gui::fsBold, false);
  return false;
}
// Colour is all that Blink changes, so going back to the default colour ends it.
bool Engine::EndBlinkOrBody(TagCall& t) {
  t.s.font.color = default_font_.color;
  return false;
}

bool Engine::Break(TagCall& t) {
  // Recorded outside the second pass only, or each break would appear twice in the plain text.
  out_.PlainText += t.run.second ? "" : "\r";
  return true;
}

bool Engine::Blink(TagCall& t) {
  // In the off phase the text takes the colour of initial_brush_ but is still laid out, so the
  // words around it do not move.
  if (!p_.BlinkPhase) t.s.font.color = initial_brush_;
  return false;
}

bool Engine::Body(TagCall& t) {
  if (!t.run.draw || p_.Selected) return false;
  std::string v;
  if (Attribute(t.upper, t.tag, "BGCOLOR", &v)) {
    const TRect body{rect_.Left - 2, rect_.Top, rect_.Right, rect_.Bottom};
    std::string to;
    if (Attribute(t.upper, t.tag, "BGCOLORTO", &to)) {
      std::string dir;
      // Horizontal is the default when DIR is absent. The value arrives in upper case, so "h"
      // works as well.
      const bool horizontal = !Attribute(t.upper, t.tag, "DIR", &dir) || dir == "H";
      DrawMarkupGradient(c_, body, HtmlColorValue(v), HtmlColorValue(to), 64, horizontal);
      // A clear brush keeps text drawn afterwards from painting a solid box over the gradient;
      // Paragraph does the same.
      c_->Brush()->SetStyle(gui::bsClear);
    } else {
      Fill(body, HtmlColorValue(v));
    }
  }
  BodyPictures(t.upper, t.tag);
  return false;
}

bool Engine::Error(TagCall& t) {
  t.s.error = true;
  return false;
}
bool Engine::EndError(TagCall& t) {
  t.s.error = false;
  return false;
}

bool Engine::Font(TagCall& t) {
  State& s = t.s;
  std::string v;
  if (Attribute(t.upper, t.tag, "FACE", &v)) s.font.name = v;
  // The leading space keeps this from finding the COLOR inside BGCOLOR.
  if (Attribute(t.upper, t.tag, " COLOR", &v) && !p_.Selected) s.font.color = HtmlColorValue(v);
  if (Attribute(t.upper, t.tag, "BGCOLOR", &v) && t.run.draw && !p_.Selected) {
    s.font_brush = s.brush;
    s.brush = HtmlColorValue(v);
  }
  std::size_t at = t.upper.find("SIZE");
  if (at != std::string::npos) {
    // Takes the first digit after SIZE, so the value may stand with or without quotes.
    std::size_t d = t.upper.find_first_of("0123456789", at);
    if (d != std::string::npos) {
      int n = 0;
      // Stops as soon as n passes the limit, so a long row of digits cannot overflow.
      while (d < t.upper.size() && t.upper[d] >= '0' && t.upper[d] <= '9' && n <= kMaxMarkupFontSize)
        n = n * 10 + (t.upper[d++] - '0');
      static const int kSizes[] = {8, 10, 12, 14, 16};
      // Sizes beyond what any screen shows are held at the largest one, so a
      // stray digit cannot make every glyph cost seconds.
      s.font.size = n >= 1 && n <= 5 ? kSizes[n - 1] : std::min(n, kMaxMarkupFontSize);
    }
  }
  return false;
}

// Face and size affect text widths, so they go back in measuring passes too; the colours matter
// only when drawing.
bool Engine::EndFont(TagCall& t) {
  State& s = t.s;
  s.font.name = default_font_.name;
  s.font.size = default_font_.size;
  if (t.run.draw && !p_.Selected) {
    s.font.color = default_font_.color;
    s.brush = s.font_brush;
  }
  return false;
}

// Saves both colours so that EndHighlight can restore what was in force, where EndFont returns the
// text colour to the default.
bool Engine::Highlight(TagCall& t) {
  if (t.run.draw) {
    t.s.hi_font = t.s.font.color;
    t.s.hi_brush = t.s.brush;
    t.s.brush = gui::clHighlight;
    t.s.font.color = gui::clHighlightText;
  }
  return false;
}
bool Engine::EndHighlight(TagCall& t) {
  if (t.run.draw) {
    t.s.font.color = t.s.hi_font;
    t.s.brush = t.s.hi_brush;
  }
  return false;
}

// Ends the line as Break does but adds nothing to the plain text. The stroke lies one pixel below
// the line's bottom and runs to the rectangle's right edge.
bool Engine::Rule(TagCall& t) {
  if (t.run.draw) {
    c_->Pen()->SetStyle(gui::psSolid);
    c_->Pen()->SetColor(0);
    c_->MoveTo(t.run.li.left, t.LineBottom() + 1);
    c_->LineTo(rect_.Right, t.LineBottom() + 1);
  }
  return true;
}

bool Engine::Italic(TagCall& t) {
  SetStyle(t.s, gui::fsItalic, true);
  return false;
}
bool Engine::EndItalic(TagCall& t) {
  SetStyle(t.s, gui::fsItalic, false);
  return false;
}

bool Engine::Indent(TagCall& t) {
  // Continues at the rectangle's left + n (the line itself starts one pixel in
  // and after the paragraph indent); the first pass measures from the start a
  // left-aligned line would have.
  const int n = TagNumber(t.tag);
  // An indent only moves forward: if the line is already n or more pixels along, nothing changes.
  if (n < 0 || n <= t.run.cw) return false;
  const int line_left = t.run.second ? t.run.li.left : rect_.Left + 1 + t.s.indent + t.s.offset;
  // With the rectangle at 5 and the line at 6, n = 40 gives cw = 5 + 40 - 6 = 39, so the next
  // piece starts at 45. A paragraph indent of 10 moves the line to 16 and cw becomes 29, again 45.
  t.run.cw = std::max(t.run.cw, rect_.Left + n - line_left);
  return false;
}

bool Engine::Image(TagCall& t) {
  State& s = t.s;
  LineRun& run = t.run;
  LineInfo& li = run.li;
  // Counted before the early returns, so an image that cannot be found still uses up its number.
  ++s.image_counter;
  std::string src;
  // The source keeps its case, since paths and names may depend on it.
  if (!Attribute(t.upper, t.tag, "SRC", &src, true)) return false;
  // An image under the point inside an anchor shows its ALT picture.
  std::string alt;
  if (run.second && li.alt_image == s.image_counter && Attribute(t.upper, t.tag, "ALT", &alt)) src = alt;
  // Three kinds of source are tried in turn: the image list, the system icons, then the container
  // and cache. An image not found in them takes no room on the line.
  const int list_index = ImageListIndex(src);
  THtmlPictureRef ref;
  THtmlSystemIcon icon;
  int w = 0, h = 0;
  bool stretch = false;
  // Sizes are at 96 dots per inch and grow with the canvas's resolution.
  if (list_index >= 0) {
    // Multiplying first matters in whole numbers: 16 pixels at 120 dots per inch give 16 * 120 /
    // 96 = 20, while 120 / 96 alone would round down to 1.
    w = p_.Images->Width() * Dpi(false) / 96;
    h = p_.Images->Height() * Dpi(true) / 96;
    if (p_.PrintMode) {
      w = static_cast<int>(w * p_.ResizeFactor);
      h = static_cast<int>(h * p_.ResizeFactor);
    }
  } else if ((icon = FindSystemIcon(src)).system) {
    if (icon.graphic == nullptr) return false;
    w = icon.pixels * Dpi(false) / 96;
    h = icon.pixels * Dpi(true) / 96;
  } else {
    ref = FindHtmlPicture(src, p_.PictureCache, p_.PictureContainer);
    if (ref.graphic == nullptr) return false;
    std::string wv, hv;
    // TagNumber looks for quotes, so the bare value is wrapped in a pair again. An invalid number
    // gives -1, the same as a missing attribute.
    w = Attribute(t.upper, t.tag, "WIDTH", &wv) ? TagNumber("\"" + wv + "\"") : -1;
    h = Attribute(t.upper, t.tag, "HEIGHT", &hv) ? TagNumber("\"" + hv + "\"") : -1;
    // Both sizes must be given and be at least 1; with only one of them the picture keeps its
    // natural width and height.
    stretch = w >= 1 && h >= 1;
    if (!stretch) {
      w = ref.width;
      h = ref.height;
    }
    w = w * Dpi(false) / 96;
    h = h * Dpi(true) / 96;
  }
  const int available = Available(s);
  // A picture that does not fit moves to the next line, but only if this line already has a piece
  // and the picture would fit on a line at all. Without those two conditions, a picture wider than
  // the line would be put back again and again.
  if (!run.second && run.pieces > 0 && run.cw + w > available && w <= available) {
    t.consume = false;
    return true;
  }
  li.height = std::max(li.height, h);
  // ALIGN="TOP" / "MIDDLE" lift the line's text to the picture's top or
  // middle; WRAP lets the text keep its own line height.
  if (t.upper.find("\"TOP") != std::string::npos) li.image_offset = li.height - Gh();
  else if (t.upper.find("\"MIDDLE") != std::string::npos) li.image_offset = (li.height - Gh()) / 2;
  if (t.upper.find("WRAP") != std::string::npos) {
    li.height = Gh();
    li.image_offset = 0;
  }
  const int line_bottom = t.LineBottom();
  if (s.anchor) {
    if (run.second) {
      const int dx = p_.X - li.left;
      // The second pass tests the picture's own box, standing on the line's bottom; its edges do
      // not count as inside.
      if (dx > run.cw && dx < run.cw + w && p_.Y > line_bottom - h && p_.Y < line_bottom) {
        out_.Hit = true;
        out_.Anchor = s.anchor_value;
        s.anchor_under = true;
      }
    } else {
      // The line is not placed yet: measure from its left-aligned start.
      const int dx = p_.X - (rect_.Left + 1 + s.indent + s.offset);
      // The first pass tests the whole line height and only notes the image's number, which lets
      // the second pass choose the ALT picture.
      if (dx > run.cw && dx < run.cw + w && p_.Y > li.top && p_.Y < li.top + li.height)
        li.alt_image = s.image_counter;
    }
  }
  if (run.draw) {
    const TRect at{li.left + run.cw, line_bottom - h, li.left + run.cw + w, line_bottom};
    if (list_index >= 0) DrawListImage(list_index, at);
    else if (icon.graphic != nullptr) icon.graphic->Draw(c_, at);
    else DrawHtmlPicture(c_, ref, at, stretch);
  }
  run.cw += w;
  ++run.pieces;
  return false;
}

bool Engine::ListItem(TagCall& t) {
  LineRun& run = t.run;
  // A line holds one item: a second LI ends the line and is read again at the start of the next.
  if (run.li_seen) {
    t.consume = false;
    return true;
  }
  run.li_seen = true;
  // At level 2 the text moves 24 pixels and the bullet stands at 12; at level 0 the text stays put
  // and the bullet stands at -12.
  const int indent = 12 * t.s.list_level;
  if (run.draw) {
    // The bullet stands 12 pixels left of the item's text, also at level 0.
    FontState bullet = t.s.font;
    bullet.name = "Symbol";
    Apply(c_->Font(), bullet);
    TRect br{run.li.left + run.cw + indent - 12, run.li.top, rect_.Right, t.LineBottom()};
    // Odd levels use the Symbol font's round bullet, even ones the letter "o" in the same font.
    gui::DrawText(c_->Handle(), t.s.list_level % 2 == 1 ? "\xB7" : "o", &br, flags_ | gui::DT_NOPREFIX);
    // The item's own font must return before its text is drawn, or that would come out in Symbol.
    Apply(c_->Font(), t.s.font);
  }
  run.cw += indent;
  return false;
}

bool Engine::EndLine(TagCall&) { return true; }

// Sets the position instead of adding to it, so the next piece starts n pixels from the line's
// start even if text already went further. The stored offset carries over to later lines.
bool Engine::Offset(TagCall& t) {
  const int n = TagNumber(t.tag);
  if (n >= 0) {
    t.run.cw = n;
    t.s.offset = n;
  }
  return false;
}
bool Engine::EndOffset(TagCall& t) {
  // Affects the lines that follow; the position in the current line stays where it is.
  t.s.offset = 0;
  return false;
}

bool Engine::Paragraph(TagCall& t) {
  State& s = t.s;
  std::string v;
  if (Attribute(t.upper, t.tag, "ALIGN", &v)) {
    if (v.find("RIGHT") != std::string::npos) s.align = TLineAlign::Right;
    else if (v.find("CENTER") != std::string::npos) s.align = TLineAlign::Center;
    else if (v.find("LEFT") != std::string::npos) s.align = TLineAlign::Left;
  }
  if (Attribute(t.upper, t.tag, "INDENT", &v)) {
    // An invalid indent gives -1 and leaves the earlier one in force.
    int n = TagNumber("\"" + v + "\"");
    if (n >= 0) s.indent = n;
  }
  if (Attribute(t.upper, t.tag, "BGCOLOR", &v) && t.run.draw) {
    s.para_background = true;
    // Kept for EndParagraph, which puts this brush back when drawing.
    s.para_brush = s.brush;
    s.brush = HtmlColorValue(v);
    const LineInfo& li = t.run.li;
    std::string to;
    if (Attribute(t.upper, t.tag, "BGCOLORTO", &to)) {
      DrawMarkupGradient(c_, {rect_.Left, li.top, rect_.Right, li.top + li.height + 2}, s.brush,
                         HtmlColorValue(to), 64, true);
      c_->Brush()->SetStyle(gui::bsClear);
    } else {
      Fill({rect_.Left, li.top, rect_.Right, li.top + li.height}, s.brush);
    }
  }
  return false;
}
// Closing a paragraph also ends its line, while opening one does not.
bool Engine::EndParagraph(TagCall& t) {
  if (t.run.draw) t.s.brush = t.s.para_brush;
  t.s.para_background = false;
  return true;
}

bool Engine::Rotate(TagCall& t) {
  // The number in the first quotes after the first "A" (the angle).
  std::size_t a = t.upper.find('A', 2);
  if (a == std::string::npos) return false;
  int degrees = 0;
  if (!SignedNumber(Quoted(t.upper, a), &degrees)) return false;
  t.s.saved_orientation = t.s.font.orientation;
  // Font orientation is in tenths of a degree, so 45 becomes 450. The previous value is kept so
  // that EndRotate can return to it.
  t.s.font.orientation = degrees * 10;
  return false;
}
bool Engine::EndRotate(TagCall& t) {
  t.s.font.orientation = t.s.saved_orientation;
  return false;
}

bool Engine::Strike(TagCall& t) {
  SetStyle(t.s, gui::fsStrikeOut, true);
  return false;
}
bool Engine::EndStrike(TagCall& t) {
  SetStyle(t.s, gui::fsStrikeOut, false);
  return false;
}
// This handler and those for subscript, superscript and hidden text only switch a flag in the
// state; they draw and measure nothing themselves.
bool Engine::Shadow(TagCall& t) {
  t.s.shadow = true;
  return false;
}
bool Engine::EndShadow(TagCall& t) {
  t.s.shadow = false;
  return false;
}
bool Engine::Subscript(TagCall& t) {
  t.s.sub = true;
  return false;
}
bool Engine::Superscript(TagCall& t) {
  t.s.sup = true;
  return false;
}
// One closing handler serves both scripts, so "</SUB>" also ends a superscript.
bool Engine::EndScript(TagCall& t) {
  t.s.sub = t.s.sup = false;
  return false;
}

bool Engine::Underline(TagCall& t) {
  SetStyle(t.s, gui::fsUnderline, true);
  return false;
}
// Ends the current line, so the first item starts on a new one. The level decides the item's
// indent and which bullet it gets.
bool Engine::List(TagCall& t) {
  ++t.s.list_level;
  return true;
}
bool Engine::EndUnderlineOrList(TagCall& t) {
  // A closing list lowers the level while there is one; otherwise, and for a
  // list closed at level 0, underline goes off.
  const std::string_view rest = std::string_view(t.upper).substr(2);
  // For "</UL>" the text is "UL>" and its second character is a letter, which marks a list; for
  // "</U>" that character is ">".
  const bool list = rest.size() > 1 && rest[1] >= 'A' && rest[1] <= 'Z';
  if (list && t.s.list_level > 0) --t.s.list_level;
  else SetStyle(t.s, gui::fsUnderline, false);
  return false;
}

bool Engine::Hidden(TagCall& t) {
  t.s.hidden = true;
  return false;
}
bool Engine::EndHidden(TagCall& t) {
  t.s.hidden = false;
  return false;
}

}  // namespace ui::html
