/*
 * Breaks a text into lines and then either measures them or paints them on a device context.
 * DrawTextEx works in stages: it splits the text at line breaks, strips the prefix marks from each
 * piece, wraps it, shortens what is still too wide, and last computes the rectangle or draws. The
 * stages share one Layout, so wrapping, ellipsis and alignment agree on every width. A Line
 * travels through them with one underline flag per character, so a step that cuts or extends the
 * text must do the same to the flags. DrawText runs the same path on a private copy of the text.
 */
#include "platform/gui/draw_text.h"

#include <vector>

#include "platform/gui/canvas.h"
#include "platform/gui/font_engine.h"
#include "platform/gui/text_out.h"

namespace gui {

namespace {

struct Line {
  std::string text;
  std::vector<bool> underline;  // per character of text
};

// font is borrowed from the font engine, not owned. tab_width is in pixels, while extra is added
// to every character that is not an expanded tab.
struct Layout {
  TRealizedFont* font;
  HDC dc;
  int tab_width;
  bool expand_tabs;
  int extra;

  int CharWidth(unsigned char c) const { return font->Advance(c) + extra; }
  // Width of text starting at pixel offset x0 (for tab positions).
  int Width(std::string_view s, int x0 = 0) const {
    // Tab stops count from the line's start, so a tab's width depends on x0. With a tab_width of
    // 40, a tab at 39 goes to 40 and one at 40 goes to 80. A tab_width of 0 gives tabs no width.
    int x = x0;
    for (unsigned char c : s) {
      if (c == '\t' && expand_tabs)
        x = tab_width > 0 ? ((x / tab_width) + 1) * tab_width : x;
      else
        x += CharWidth(c);
    }
    return x - x0;
  }
};

// Strips prefix marks; returns the display text and its underline flags.
Line StripPrefixes(std::string_view s, bool prefixes) {
  Line out;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    // "A&&B &Cut" becomes "A&B Cut" with the C flagged. A single mark at the very end has nothing
    // to flag and is dropped.
    if (prefixes && c == '&') {
      if (i + 1 < s.size() && s[i + 1] == '&') {
        out.text.push_back('&');
        out.underline.push_back(false);
        ++i;
        continue;
      }
      if (i + 1 < s.size()) {
        out.text.push_back(s[i + 1]);
        out.underline.push_back(true);
        ++i;
      }
      continue;
    }
    out.text.push_back(c);
    out.underline.push_back(false);
  }
  return out;
}

Line Sub(const Line& l, size_t from, size_t to) {
  Line r;
  r.text = l.text.substr(from, to - from);
  // substr would shorten a count that is too large, but the iterators do not, so from <= to <= the
  // text's size must hold.
  r.underline.assign(l.underline.begin() + static_cast<long>(from), l.underline.begin() + static_cast<long>(to));
  return r;
}

// Returns at least one line, even for an empty one. Each pass moves start forward by a character
// or more, which is what ends the loop.
std::vector<Line> WrapLine(const Line& line, const Layout& lay, int width, bool break_words) {
  std::vector<Line> out;
  const std::string& s = line.text;
  size_t start = 0;
  while (true) {
    // Skip nothing at the start of the first piece; later pieces drop leading spaces.
    if (lay.Width(std::string_view(s).substr(start)) <= width) {
      out.push_back(Sub(line, start, s.size()));
      return out;
    }
    // Longest run of whole words that fits.
    size_t end = start, last_fit = std::string::npos;
    while (end < s.size()) {
      size_t word_end = end;
      while (word_end < s.size() && s[word_end] == ' ') ++word_end;
      while (word_end < s.size() && s[word_end] != ' ') ++word_end;
      // The measure runs from start, not from this word, so the spaces between words and the
      // position of tabs are counted.
      if (lay.Width(std::string_view(s).substr(start, word_end - start)) <= width) {
        last_fit = word_end;
        end = word_end;
      } else {
        break;
      }
    }
    size_t brk;
    if (last_fit == std::string::npos || last_fit == start) {
      // The first word alone is too wide.
      size_t word_end = start;
      while (word_end < s.size() && s[word_end] == ' ') ++word_end;
      while (word_end < s.size() && s[word_end] != ' ') ++word_end;
      if (break_words) {
        // Starting one past start takes at least one character even when it is wider than the
        // width; otherwise the loop would not advance.
        size_t k = start + 1;
        while (k < word_end && lay.Width(std::string_view(s).substr(start, k + 1 - start)) <= width) ++k;
        word_end = k;
      }
      brk = word_end;
    } else {
      brk = last_fit;
    }
    size_t trim = brk;
    while (trim > start && s[trim - 1] == ' ') --trim;
    out.push_back(Sub(line, start, trim));
    start = brk;
    while (start < s.size() && s[start] == ' ') ++start;
    // Only spaces were left after the break, so no empty line is added for them.
    if (start >= s.size()) return out;
  }
}

Line EndEllipsis(const Line& l, const Layout& lay, int width, bool word) {
  Line r;
  const int dots = lay.Width("...");
  // n ends as the longest prefix that fits together with the dots. If the dots alone are too wide,
  // n reaches 0 and the result is still "...".
  size_t n = l.text.size();
  while (n > 0 && lay.Width(std::string_view(l.text).substr(0, n)) + dots > width) --n;
  if (word) {
    // Goes back to the end of an earlier word: "open file" cut at n = 7 finds k = 5, then loses
    // the space and gives "open...". Without a space before n, k is 0 and the word itself is cut.
    size_t k = n;
    while (k > 0 && l.text[k - 1] != ' ') --k;
    if (k > 0 && k < l.text.size()) n = k;
    while (n > 0 && l.text[n - 1] == ' ') --n;
  }
  r = Sub(l, 0, n);
  r.text += "...";
  r.underline.insert(r.underline.end(), 3, false);
  return r;
}

Line PathEllipsis(const Line& l, const Layout& lay, int width) {
  size_t sep = l.text.find_last_of("\\/");
  if (sep == std::string::npos) return EndEllipsis(l, lay, width, false);
  // The tail keeps its separator, so a long path can become "C:\d...\report.txt".
  Line tail = Sub(l, sep, l.text.size());
  const int dots = lay.Width("...");
  int tail_w = lay.Width(tail.text);
  // No room for any of the front part: the tail itself is cut at its end and has dots on both
  // sides.
  if (dots + tail_w > width) {
    Line t;
    t.text = "..." + tail.text;
    t.underline.assign(3, false);
    t.underline.insert(t.underline.end(), tail.underline.begin(), tail.underline.end());
    return EndEllipsis(t, lay, width, false);
  }
  size_t n = sep;
  while (n > 0 && lay.Width(std::string_view(l.text).substr(0, n)) + dots + tail_w > width) --n;
  Line r = Sub(l, 0, n);
  r.text += "...";
  r.underline.insert(r.underline.end(), 3, false);
  r.text += tail.text;
  r.underline.insert(r.underline.end(), tail.underline.begin(), tail.underline.end());
  return r;
}

}  // namespace

int DrawTextEx(HDC dc, std::string& text, TRect* rect, unsigned format, DRAWTEXTPARAMS* params) {
  if (!dc || !rect) return 0;
  TRealizedFont& font = TFontEngine::Instance().Realize(dc->State().lfont);
  int tab_len = 8;
  // A format with 0x480 gives tabs of 4 average widths. The count must be read before its bits are
  // cleared below; a positive iTabLength overrides it.
  if (format & DT_TABSTOP) tab_len = (format >> 8) & 0xFF;
  if (params && params->iTabLength > 0) tab_len = params->iTabLength;
  // With DT_TABSTOP, bits 8 to 15 hold the tab length instead of flags.
  if (format & DT_TABSTOP) format &= ~0xFF00u;
  Layout lay{&font, dc, tab_len * font.AveCharWidth(), (format & DT_EXPANDTABS) != 0,
             dc->State().char_extra};
  TRect r = *rect;
  if (params) {
    // Margins narrow the copy r; the caller's rectangle changes only under DT_CALCRECT.
    r.Left += params->iLeftMargin;
    r.Right -= params->iRightMargin;
    params->uiLengthDrawn = static_cast<unsigned>(text.size());
  }
  const int width = r.Right - r.Left;
  const int line_h = font.Height() + ((format & DT_EXTERNALLEADING) ? font.ExternalLeading() : 0);
  const bool prefixes = !(format & DT_NOPREFIX);
  const bool single = format & DT_SINGLELINE;

  // Split into source lines.
  std::vector<std::string> raw;
  if (single) {
    raw.emplace_back(text);
  } else {
    size_t start = 0;
    // Runs one step past the end so that the last line, which has no break after it, is also
    // taken.
    for (size_t i = 0; i <= text.size(); ++i) {
      if (i == text.size() || text[i] == '\r' || text[i] == '\n') {
        raw.push_back(text.substr(start, i - start));
        if (i + 1 < text.size() && text[i] == '\r' && text[i + 1] == '\n') ++i;
        start = i + 1;
      }
    }
    // A final break ends a line and does not open another: "a\n" is one line, not two.
    if (!text.empty() && (text.back() == '\n' || text.back() == '\r')) raw.pop_back();
  }
  std::vector<Line> lines;
  for (const std::string& s : raw) {
    Line l = StripPrefixes(s, prefixes);
    if ((format & DT_WORDBREAK) && !single && width > 0) {
      for (Line& w : WrapLine(l, lay, width, (format & DT_EDITCONTROL) != 0)) lines.push_back(std::move(w));
    } else {
      lines.push_back(std::move(l));
    }
  }
  if (text.empty()) lines.clear();
  const unsigned ellipsis = format & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS);
  if (ellipsis) {
    for (Line& l : lines) {
      if (lay.Width(l.text) <= width) continue;
      // The path form wins when several ellipsis flags are set.
      if (format & DT_PATH_ELLIPSIS)
        l = PathEllipsis(l, lay, width);
      else
        l = EndEllipsis(l, lay, width, (format & DT_WORD_ELLIPSIS) != 0);
    }
    if ((format & DT_MODIFYSTRING) && lines.size() == 1) text = lines[0].text;
  }

  int max_w = 0;
  for (const Line& l : lines) max_w = std::max(max_w, lay.Width(l.text));
  int total_h = static_cast<int>(lines.size()) * line_h;
  if (format & DT_CALCRECT) {
    rect->Right = rect->Left + max_w + (params ? params->iLeftMargin + params->iRightMargin : 0);
    rect->Bottom = rect->Top + total_h;
    return total_h;
  }

  int y = r.Top;
  if (single) {
    if (format & DT_VCENTER)
      y = r.Top + (r.Height() - line_h) / 2;
    else if (format & DT_BOTTOM)
      y = r.Bottom - line_h;
  }
  int result_top = y;
  TDCState& st = dc->State();
  // The positions below are left and top corners, so the context's own alignment is set aside
  // until the loop is done.
  unsigned saved_align = st.text_align;
  st.text_align = TA_LEFT | TA_TOP;
  unsigned options = (format & DT_NOCLIP) ? 0u : static_cast<unsigned>(ETO_CLIPPED);
  for (const Line& l : lines) {
    int w = lay.Width(l.text);
    int x = (format & DT_CENTER) ? r.Left + (width - w) / 2 : (format & DT_RIGHT) ? r.Right - w : r.Left;
    if (!(format & DT_PREFIXONLY)) {
      // Segments between tabs go to their expanded positions.
      int pos = 0;
      size_t start = 0;
      for (size_t i = 0; i <= l.text.size(); ++i) {
        if (i < l.text.size() && !(l.text[i] == '\t' && lay.expand_tabs)) continue;
        std::string_view seg = std::string_view(l.text).substr(start, i - start);
        ExtTextOut(dc, x + pos, y, options, &r, seg, nullptr);
        // With stops every 40 pixels and "ab" 14 wide, the tab in "ab\tc" adds 26 and "c" lands at
        // 40.
        pos += lay.Width(seg);
        if (i < l.text.size()) pos += lay.Width("\t", pos);
        start = i + 1;
      }
    }
    if (!(format & DT_HIDEPREFIX)) {
      for (size_t i = 0; i < l.text.size(); ++i) {
        if (!l.underline[i]) continue;
        int cx = x + lay.Width(std::string_view(l.text).substr(0, i));
        int cw = lay.CharWidth(static_cast<unsigned char>(l.text[i]));
        int uy = y + font.Ascent() + font.UnderlinePosition();
        int sl = dc->SX(cx), sy = dc->SY(uy);
        // The underline is written straight to the surface, past ExtTextOut, so the rectangle is
        // moved to surface coordinates and tested for each pixel.
        TRect clip = r;
        OffsetRect(clip, dc->SX(0), dc->SY(0));
        for (int t = 0; t < font.UnderlineThickness(); ++t)
          for (int px = sl; px < sl + cw; ++px)
            if ((options == 0 || PtInRect(clip, {px, sy + t})) && dc->Visible(px, sy + t))
              dc->Surface()->Set(px, sy + t, st.text_color);
      }
    }
    y += line_h;
  }
  st.text_align = saved_align;
  if (single && (format & (DT_VCENTER | DT_BOTTOM))) return result_top - r.Top + total_h;
  return total_h;
}

int DrawText(HDC dc, std::string_view text, TRect* rect, unsigned format) {
  std::string copy(text);
  return DrawTextEx(dc, copy, rect, format & ~DT_MODIFYSTRING, nullptr);
}

}  // namespace gui
