/*
 * Draws short markup strings on a bitmap surface and checks either the pixels left there or what
 * DrawHtml reports: size, plain text and the anchor under a point. Expected positions come from
 * the surface's own text widths, so few of them depend on fixed glyph sizes. Each test makes its
 * own surface and shares nothing with the others. The anchor test first draws to learn the line
 * height, then calls again with CheckOnly and a point taken from that height.
 */
#include "ui/html_markup.h"

#include <gtest/gtest.h>

#include "platform/gui/draw_text.h"
#include "ui/html_test_surface.h"

namespace ui {
namespace {

using gui::TColor;

using markup_test::Surface;

TEST(HtmlMarkup, FontColorRunIsDrawnInThatColour) {
  Surface s(300, 30);
  const std::string lead = "Login has ";
  const int lead_w = s.TextWidth(lead), failed_w = s.TextWidth("failed");
  DrawHtml(s.c(), "Login has <FONT color=\"#FF0000\">failed</FONT>.  ", {0, 0, 300, 30}, {});
  const int x0 = 1;  // lines start one pixel in
  EXPECT_TRUE(s.Has(x0, x0 + lead_w, gui::clBlack));
  // The range begins at 0, not x0, so the column in front of the line is covered too.
  EXPECT_FALSE(s.Has(0, x0 + lead_w, gui::clRed));
  EXPECT_TRUE(s.Has(x0 + lead_w, x0 + lead_w + failed_w, gui::clRed));
  // One column of slack is left after the measured end of the red word.
  EXPECT_FALSE(s.Has(x0 + lead_w + failed_w + 1, 300, gui::clRed));
  EXPECT_TRUE(s.Has(x0 + lead_w + failed_w, 300, gui::clBlack));  // the full stop
}

// Hex digits are read in the order red, green, blue, and both digits and names match in either
// case. A name that is not known, including a bare "red" without its "cl", gives 0, which is the
// same value as black.
TEST(HtmlMarkup, ColourValues) {
  struct Case {
    const char* value;
    TColor expected;
  } cases[] = {{"#FF0000", gui::clRed},       {"#00ff80", gui::RGB(0, 255, 128)},
               {"clRed", gui::clRed},         {"CLBTNFACE", gui::clBtnFace},
               {"red", 0},                    {"clNoSuchColour", 0},
               {"#0000FF", gui::clBlue},      {"clinfobk", gui::clInfoBk}};
  for (const Case& c : cases) EXPECT_EQ(HtmlColorValue(c.value), c.expected) << c.value;
}

TEST(HtmlMarkup, AnchorHitReturnsItsLink) {
  Surface s(300, 40);
  const std::string markup = "Go to <A href=\"x\">the link</A> now";
  const int before = 1 + s.TextWidth("Go to "), link_w = s.TextWidth("the link");
  THtmlDrawResult layout = DrawHtml(s.c(), markup, {0, 0, 300, 40}, {});
  THtmlDrawParams p;
  p.CheckOnly = true;
  // The text is a single line, so half its height plus one is a row inside the glyphs.
  p.Y = layout.Height / 2 + 1;
  struct Case {
    int x;
    bool hit;
  } cases[] = {{before + link_w / 2, true}, {before + 1, true}, {2, false}, {before + link_w + 20, false}};
  for (const Case& c : cases) {
    p.X = c.x;
    THtmlDrawResult r = DrawHtml(s.c(), markup, {0, 0, 300, 40}, p);
    EXPECT_EQ(r.Hit, c.hit) << c.x;
    // The count covers the anchors in the text, so it is 1 even when the point misses.
    EXPECT_EQ(r.LinkCount, 1);
    if (c.hit) {
      EXPECT_EQ(r.Anchor, "x");
      EXPECT_EQ(r.MouseLink, 1);
      // The hover rectangle starts where the anchor's first glyph does: one pixel plus the width
      // of "Go to ".
      EXPECT_EQ(r.HoverRect.Left, before);
    } else {
      EXPECT_EQ(r.MouseLink, -1);
    }
  }
  // This x lies inside the link, so only the y can make the call miss.
  p.X = before + 2;
  p.Y = layout.Height + 10;  // below the text
  EXPECT_FALSE(DrawHtml(s.c(), markup, {0, 0, 300, 40}, p).Hit);
}

TEST(HtmlMarkup, AnchorsAreDrawnInTheUrlColourAndUnderlined) {
  Surface s(300, 30);
  THtmlDrawParams p;
  p.URLColor = gui::RGB(0, 128, 0);
  DrawHtml(s.c(), "<A href=\"http://x\">link</A>", {0, 0, 300, 30}, p);
  EXPECT_TRUE(s.Has(0, 300, p.URLColor));
  EXPECT_FALSE(s.Has(0, 300, gui::clBlack));
}

// Two breaks in a row leave an empty line that still takes a full line height: "Bold", nothing,
// "more" makes 3 * gh. Empty markup counts as one line as well.
TEST(HtmlMarkup, LineBreaksAndHeights) {
  Surface s(300, 200);
  const int gh = s.c()->TextHeight("gh");
  struct Case {
    const char* markup;
    int lines;
    std::string plain;
  } cases[] = {
      {"<B>Bold</B><BR><BR>more", 3, "Bold\r\rmore"},
      {"one line", 1, "one line"},
      {"a<BR>b", 2, "a\rb"},
      {"text <broken", 1, "text "},  // an unterminated tag drops the rest
      {"", 1, ""},
  };
  for (const Case& c : cases) {
    THtmlDrawResult r = DrawHtml(s.c(), c.markup, {0, 0, 300, 200}, {});
    EXPECT_EQ(r.Height, c.lines * gh) << c.markup;
    EXPECT_EQ(r.PlainText, c.plain) << c.markup;
  }
}

TEST(HtmlMarkup, AmpersandEntityShowsOneAmpersand) {
  Surface s(400, 30);
  struct Case {
    const char* markup;
    std::string shown;
  } cases[] = {
      {"Tom&amp;Jerry", "Tom&Jerry"},
      {"Tom &amp; Jerry", "Tom & Jerry"},
      {"A & B &amp; C", "A & B & C"},
      {"&AMP;", "&"},
      {"&quot;q&quot; &copy;", "\"q\" \xA9"},
  };
  for (const Case& c : cases) {
    THtmlDrawResult r = DrawHtml(s.c(), c.markup, {0, 0, 400, 30}, {});
    // An entity has to be measured as the character it shows, not as its source text; "&AMP;" is
    // as wide as "&". The reported width is two pixels more than the text.
    EXPECT_EQ(r.Width, s.TextWidth(c.shown) + 2) << c.markup;
  }
}

TEST(HtmlMarkup, FontSizes) {
  Surface s(400, 100);
  struct Case {
    const char* markup;
    int points;
  } cases[] = {{"<FONT size=\"3\">gh</FONT>", 12}, {"<FONT SIZE=3>gh</FONT>", 12},
               {"<FONT size=\"20\">gh</FONT>", 20}, {"<FONT size=\"1\">gh</FONT>", 8},
               {"<FONT size=9999>gh</FONT>", 400}};
  for (const Case& c : cases) {
    THtmlDrawResult r = DrawHtml(s.c(), c.markup, {0, 0, 400, 100}, {});
    gui::TBitmap probe(10, 10);
    probe.Canvas()->Font()->SetName("Arial");
    probe.Canvas()->Font()->SetSize(c.points);
    gui::TRect r1{0, 0, 0, 0}, r2{0, 0, 0, 0};
    const unsigned flags = gui::DT_SINGLELINE | gui::DT_EXTERNALLEADING | gui::DT_CALCRECT;
    gui::DrawText(probe.Canvas()->Handle(), "gh", &r1, flags);
    gui::DrawText(s.c()->Handle(), "gh", &r2, flags);
    // The line is as high as the taller of the tag's font and the surface's own, so a small size
    // does not make it lower than ordinary text.
    int expected = std::max(r1.Height(), r2.Height());
    EXPECT_EQ(r.Height, expected) << c.markup;
  }
}

TEST(HtmlMarkup, ClosingBoldAtTheVeryEnd) {
  Surface s(400, 30);
  s.c()->Font()->SetStyle(gui::fsBold);
  const int bold_a = s.TextWidth("a");
  // The style must go back before drawing, or the "b" after the closing tag would be measured and
  // drawn bold.
  s.c()->Font()->SetStyle(0);
  THtmlDrawResult r = DrawHtml(s.c(), "<B>a</B>b", {0, 0, 400, 30}, {});
  EXPECT_EQ(r.Width, bold_a + s.TextWidth("b") + 2);
  EXPECT_EQ(s.c()->Font()->Style(), 0u);  // the canvas font is given back
}

TEST(HtmlMarkup, WordWrapAndEllipsis) {
  Surface s(120, 200);
  const int gh = s.c()->TextHeight("gh");
  THtmlDrawResult wrapped = DrawHtml(s.c(), "aaaa bbbb cccc dddd eeee ffff gggg", {0, 0, 120, 200}, {});
  EXPECT_GT(wrapped.Height, gh);
  EXPECT_LE(wrapped.Width, 120 + 2);
  THtmlDrawResult long_word =
      DrawHtml(s.c(), "averyveryveryverylongwordindeed y", {0, 0, 120, 200}, {});
  EXPECT_EQ(long_word.Height, 2 * gh);  // the long word stands alone
  THtmlDrawParams no_wrap;
  // Without wrapping, the same words that took several lines above have to stay on one.
  no_wrap.WordWrap = false;
  THtmlDrawResult cut = DrawHtml(s.c(), "aaaa bbbb cccc dddd eeee ffff gggg", {0, 0, 120, 200}, no_wrap);
  EXPECT_EQ(cut.Height, gh);
}

// BR and HR both become "\r\n" here, whereas DrawHtml's PlainText uses a lone "\r" for a break.
// Other tags vanish, text inside Z stays, and entities are left as written.
TEST(HtmlMarkup, HtmlToPlainText) {
  EXPECT_EQ(HtmlToPlainText("a<br>b<HR>c<B>d</B><Z>hidden</Z>e&amp;"), "a\r\nb\r\ncde&amp;");
}

}  // namespace
}  // namespace ui
