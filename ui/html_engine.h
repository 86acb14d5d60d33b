// The markup engine behind DrawHtml (internal to the HTML label).
//
// Each line runs twice: a measuring pass that finds where the line ends and
// its width and height, then a drawing (or hit-testing) pass at the line's
// aligned position.  The formatting carried from piece to piece is a State; a
// LineRun is the position within the line being run.  Tags are looked up in a
// table of names, each with its handler (html_tags.cpp); a handler reads the
// TagCall and answers whether the tag ends the line.
#pragma once

#include <string>

#include "platform/gui/canvas.h"
#include "platform/gui/draw_text.h"
#include "platform/rtl/ansi_case.h"
#include "ui/html_markup.h"
#include "ui/html_picture.h"

namespace ui::html {

// The largest point size a FONT tag sets.
constexpr int kMaxMarkupFontSize = 400;

struct FontState {
  std::string name;
  int size = 8;
  gui::TFontStyles style = 0;
  gui::TColor color = 0;
  int orientation = 0;  // tenths of a degree
};

FontState Capture(gui::TFont* f);
void Apply(gui::TFont* f, const FontState& s);

enum class TLineAlign { Left, Right, Center };

// Formatting state carried from piece to piece and line to line.
struct State {
  FontState font;
  gui::TColor brush = gui::clNone;
  bool anchor = false, sub = false, sup = false, shadow = false, hidden = false, error = false,
       para_background = false;
  int list_level = 0, link = 0, offset = 0, indent = 0, image_counter = 0;
  TLineAlign align = TLineAlign::Left;
  int saved_orientation = 0;  // the font's turn before the last R tag
  gui::TColor anchor_brush = gui::clNone, anchor_font = gui::clNone, font_brush = gui::clNone,
              hi_brush = gui::clNone, hi_font = gui::clNone, para_brush = gui::clNone;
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
  int Bottom() const { return top + height + sub_allowance + sup_allowance; }
};

// Where a pass stands within its line.
struct LineRun {
  LineInfo& li;
  bool second = false;    // the drawing or hit-testing pass
  bool draw = false;      // second pass, drawing
  bool hit_test = false;  // second pass, check only
  int cw = 0;             // current width: x of the next piece from the line's left
  int pieces = 0;         // pieces placed so far
  bool li_seen = false;   // a list item tag was met on this line
};

// One tag as its handler sees it.
struct TagCall {
  State& s;
  LineRun& run;
  const std::string& tag;    // as written, "<" to ">"
  const std::string& upper;  // the same upper-cased
  bool consume = true;       // false: the tag is left for the next line
  int LineBottom() const { return run.li.Bottom(); }
};

class Engine {
 public:
  Engine(gui::TCanvas* c, const gui::TRect& rect, const THtmlDrawParams& p, THtmlDrawResult& out)
      : c_(c), rect_(rect), p_(p), out_(out) {}

  void Run(const std::string& markup);

  // Tag handlers: each answers whether the tag ends the line.
  bool Anchor(TagCall& t);
  bool EndAnchor(TagCall& t);
  bool Bold(TagCall& t);
  bool EndBold(TagCall& t);
  bool Blink(TagCall& t);
  bool EndBlinkOrBody(TagCall& t);
  bool Body(TagCall& t);
  bool Break(TagCall& t);
  bool Error(TagCall& t);
  bool EndError(TagCall& t);
  bool Font(TagCall& t);
  bool EndFont(TagCall& t);
  bool Highlight(TagCall& t);
  bool EndHighlight(TagCall& t);
  bool Rule(TagCall& t);
  bool Italic(TagCall& t);
  bool EndItalic(TagCall& t);
  bool Indent(TagCall& t);
  bool Image(TagCall& t);
  bool ListItem(TagCall& t);
  bool EndLine(TagCall& t);
  bool Offset(TagCall& t);
  bool EndOffset(TagCall& t);
  bool Paragraph(TagCall& t);
  bool EndParagraph(TagCall& t);
  bool Rotate(TagCall& t);
  bool EndRotate(TagCall& t);
  bool Strike(TagCall& t);
  bool EndStrike(TagCall& t);
  bool Shadow(TagCall& t);
  bool EndShadow(TagCall& t);
  bool Subscript(TagCall& t);
  bool Superscript(TagCall& t);
  bool EndScript(TagCall& t);
  bool Underline(TagCall& t);
  bool List(TagCall& t);
  bool EndUnderlineOrList(TagCall& t);
  bool Hidden(TagCall& t);
  bool EndHidden(TagCall& t);

 private:
  int Gh() {
    Apply(c_->Font(), state_font_);
    return c_->TextHeight("gh");
  }
  gui::TSize Extent(const std::string& s);
  void Fill(const gui::TRect& r, gui::TColor color);
  void RunLine(State& s, std::size_t& pos, std::size_t limit, LineRun& run);
  // Processes the tag at pos; returns true when it ends the line.
  bool Tag(State& s, std::size_t& pos, LineRun& run);
  int ImageListIndex(const std::string& src) const;
  int Dpi(bool vertical) const;
  void BodyPictures(const std::string& upper, const std::string& tag);
  void DrawListImage(int index, const gui::TRect& at);
  int Available(const State& s) const { return rect_.Right - (rect_.Left + 1 + s.offset); }

  gui::TCanvas* c_;
  gui::TRect rect_;
  const THtmlDrawParams& p_;
  THtmlDrawResult& out_;
  std::string text_;
  unsigned flags_ = 0;
  FontState default_font_;
  FontState state_font_;
  gui::TColor initial_brush_ = 0;
};

// Attribute helpers over a tag's text.
int TagNumber(const std::string& tag);  // the number in the first double quotes, or -1
bool SignedNumber(const std::string& v, int* out);
std::string Quoted(const std::string& tag, std::size_t from);
// The quoted value after name in the upper-cased tag (from the original text
// when keep_case is set); false when the tag has no such name.
bool Attribute(const std::string& upper, const std::string& original, const char* name, std::string* value,
               bool keep_case = false);

}  // namespace ui::html
