// Benchmarks of the control library and the wizard window: DrawHtml layout and
// drawing of 2 KB of markup, a full repaint of the 682 x 407 wizard window on
// the headless back end, and controls against raw drawing, plain text passes
// and plain rectangle tests.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/gui/application.h"
#include "platform/gui/backend_headless.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/edit.h"
#include "platform/gui/font_engine.h"
#include "platform/gui/form.h"
#include "platform/gui/gdi_blit.h"
#include "platform/gui/text_out.h"
#include "platform/gui/window_manager.h"
#include "ui/check_list.h"
#include "ui/glyph_paint.h"
#include "ui/html_entities.h"
#include "ui/html_markup.h"
#include "ui/tab_control.h"
#ifdef FERROVANE_WITH_APP
#include "app/main_form.h"
#endif

namespace {

// Times the control library's drawing, text and hit-testing code, mostly next to a simpler peer
// that does the same job by hand. The fixtures CheckListForm, MemoForm and TabStripForm each set
// up a headless back end, an application and a shown form holding one control. Several benchmarks
// first compare the control's result with the peer's and call SkipWithError if they differ, so
// that two times are not compared for unequal work. Peers take their sizes, fonts and positions
// from the live control, so a change in its layout has to be matched in the peer's code.
std::string TwoKilobytesOfMarkup() {
  const std::string piece =
      "Login has <FONT color=\"#FF0000\">failed</FONT>.  Please check the <B>user name</B> and "
      "<U>password</U> and try again; see <A href=\"http://larkspan.example/help\">help</A>.<BR>";
  // Grows by whole pieces so that no tag is cut in half. The result is therefore somewhat longer
  // than 2048 bytes, and the throughput is computed from its real size.
  std::string markup;
  while (markup.size() < 2048) markup += piece;
  return markup;
}

void BM_DrawHtml2K(benchmark::State& state) {
  const std::string markup = TwoKilobytesOfMarkup();
  gui::TBitmap bitmap(520, 600, gui::pf24bit);
  gui::TCanvas* canvas = bitmap.Canvas();
  canvas->Font()->SetName("MS Sans Serif");
  canvas->Font()->SetSize(8);
  for (auto _ : state) {
    // The same bitmap is drawn over in every iteration; allocating it and choosing the font are
    // not timed.
    ui::THtmlDrawResult result = ui::DrawHtml(canvas, markup, {0, 0, 520, 600}, {});
    benchmark::DoNotOptimize(result.Height);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * markup.size()));
}
BENCHMARK(BM_DrawHtml2K)->Unit(benchmark::kMicrosecond);

// The entity pass over 20,000 "&quot;" entities in text, against one plain pass
// over the same text that knows only that entity (the floor of any pass that
// looks at every byte once).  Target: at most 2x.
std::string QuotedMarkup() {
  // A piece is 19 bytes and holds two entities, so the text is 380,000 bytes with 40,000 entities.
  // Each entity shrinks by five bytes, which leaves 180,000 bytes after replacement.
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "say &quot;hi&quot; ";
  return text;
}

std::string OnePassQuotes(const std::string& text) {
  std::string out;
  // The output is never longer than the input, so this one reservation is enough.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // compare stops at the end of the string, so a cut-off "&quo" at the end does not match and is
    // copied as it is.
    if (text[i] == '&' && text.compare(i, 6, "&quot;") == 0) {
      out += '"';
      // With the loop's own ++i this steps over the six bytes of the entity.
      i += 5;
    } else {
      out += text[i];
    }
  }
  return out;
}

void BM_MarkupEntityPass(benchmark::State& state) {
  const std::string text = QuotedMarkup();
  // Checked once before timing. After SkipWithError the loop below does not run its body, so no
  // return is needed.
  if (ui::ReplaceMarkupEntities(text, true) != OnePassQuotes(text)) state.SkipWithError("results differ");
  for (auto _ : state) benchmark::DoNotOptimize(ui::ReplaceMarkupEntities(text, true));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_MarkupEntityPass)->Unit(benchmark::kMicrosecond);

void BM_MarkupOnePassBaseline(benchmark::State& state) {
  const std::string text = QuotedMarkup();
  for (auto _ : state) benchmark::DoNotOptimize(OnePassQuotes(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_MarkupOnePassBaseline)->Unit(benchmark::kMicrosecond);

// A FONT size far beyond any screen is held at the largest size, so one draw
// stays short.
void BM_DrawHtmlHugeFont(benchmark::State& state) {
  gui::TBitmap bitmap(400, 200, gui::pf24bit);
  bitmap.Canvas()->Font()->SetName("Arial");
  for (auto _ : state) {
    ui::THtmlDrawResult result = ui::DrawHtml(bitmap.Canvas(), "<FONT size=9999>Huge text</FONT>", {0, 0, 400, 200}, {});
    benchmark::DoNotOptimize(result.Height);
  }
}
BENCHMARK(BM_DrawHtmlHugeFont)->Unit(benchmark::kMillisecond);

#ifdef FERROVANE_WITH_APP
void BM_WizardWindowRepaint(benchmark::State& state) {
  gui::THeadlessBackend backend;
  gui::TApplication application(&backend);
  auto* form = application.CreateForm<app::TfrmMain>();
  form->Show();
  // Handles the messages left by Show before timing starts, so they are not counted in the first
  // repaint.
  application.ProcessMessages();
  for (auto _ : state) {
    form->Invalidate();
    gui::TBitmap image = gui::RenderWindow(form);
    benchmark::DoNotOptimize(image.Width());
  }
}
BENCHMARK(BM_WizardWindowRepaint)->Unit(benchmark::kMicrosecond);
#endif

// ---- controls against raw drawing and plain text passes ----

// A shown form with a check list of count items, 200 x 300.
struct CheckListForm {
  // The back end comes first because application is built with its address and must be destroyed
  // before it. form and list are plain pointers that this struct does not delete: the form comes
  // from the application and the list is given the form as its owner.
  gui::THeadlessBackend backend;
  gui::TApplication application{&backend};
  gui::TForm* form = nullptr;
  ui::TVnCheckList* list = nullptr;
  explicit CheckListForm(int count) {
    form = application.CreateForm<gui::TForm>();
    form->SetBounds(0, 0, 240, 340);
    list = new ui::TVnCheckList(form);
    list->SetParent(form);
    list->SetBounds(10, 10, 200, 300);
    // The items are added as one update, so the list need not react to each of up to 10,000
    // additions.
    list->Items()->BeginUpdate();
    for (int i = 0; i < count; ++i) list->Items()->Add("Contact number " + std::to_string(i));
    list->Items()->EndUpdate();
    // Items 0, 3, 6 and so on are checked, so both box glyphs occur among the visible rows and the
    // pixel comparison covers both.
    for (int i = 0; i < count; i += 3) list->SetItemChecked(i, true);
    form->Show();
    // The image is discarded; this gets the first drawing done before anything is timed.
    gui::RenderWindow(form);
  }
};

// The visible rows drawn directly: fill, the box glyph blitted, the text.
void PaintRawRows(gui::TCanvas* c, ui::TVnCheckList* list, std::vector<gui::TBitmap>& glyphs) {
  // The numbers below repeat the list's own layout: a 13-pixel box at x = 4, the row's text area
  // from x = 21 and the text at x = 23. If the control's layout moves, these must follow or the
  // pixel comparison fails.
  const int ih = list->ItemHeight(), w = list->ClientWidth(), h = list->ClientHeight();
  c->Brush()->SetColor(gui::clWindow);
  c->FillRect({0, 0, w, h});
  c->Font()->Assign(list->Font());
  // Measured after the font is assigned, since the height depends on it. It centres the text: a
  // row of 16 with text 13 high gives an offset of 1.
  const int offset = (ih - c->TextHeight("Pp")) / 2;
  // Stops at the bottom edge, not at the last item, so the work depends on the visible rows and
  // not on the item count. With h = 300 and rows of 16, 19 rows are drawn and the last is cut off.
  for (int i = list->TopIndex(), y = 0; i < list->Items()->Count() && y < h; ++i, y += ih) {
    c->Brush()->SetColor(gui::clWindow);
    c->FillRect({13 + 8, y, w, y + ih});
    gui::TBitmap& g = glyphs[list->ItemChecked(i) ? 1 : 0];
    gui::BitBlt(c->Handle(), 4, y + (ih - 13) / 2, 13, 13, g.Canvas()->Handle(), 0, 0, gui::SRCCOPY);
    // Text is drawn with a clear brush so that it has no background box; the brush is made solid
    // again for the next row's fill.
    c->Brush()->SetStyle(gui::bsClear);
    gui::TextOut(c->Handle(), 13 + 8 + 2, y + offset, list->Items()->Get(i));
    c->Brush()->SetStyle(gui::bsSolid);
  }
}

std::vector<gui::TBitmap> BoxGlyphs() {
  std::vector<gui::TBitmap> glyphs;
  // The order matters: PaintRawRows takes index 0 for an unchecked item and 1 for a checked one.
  for (ui::TCheckBoxState s : {ui::cbUnchecked, ui::cbChecked}) {
    gui::TBitmap b(13, 13, gui::pf24bit);
    ui::TCheckMarkBox box;
    box.State = s;
    box.FrameColor = gui::clBtnShadow;
    box.MarkColor = gui::clHighlight;
    box.FillColor = gui::clWindow;
    box.FocusColor = gui::clWindow;
    box.DisabledColor = gui::clBtnFace;
    box.ReadOnlyColor = gui::clWindow;
    ui::PaintCheckMarkBox(b.Canvas(), {0, 0, 13, 13}, box);
    glyphs.push_back(std::move(b));
  }
  return glyphs;
}

// The list's client area as the form shows it.
std::vector<gui::COLORREF> ClientPixels(CheckListForm& f) {
  gui::TBitmap shown = gui::RenderWindow(f.form);
  // The list's client origin in the form's client coordinates, used as the offset of the list
  // within the rendered image.
  gui::TPoint o = f.form->ScreenToClient(f.list->ClientToScreen({0, 0}));
  std::vector<gui::COLORREF> out;
  for (int y = 0; y < f.list->ClientHeight(); ++y)
    for (int x = 0; x < f.list->ClientWidth(); ++x) out.push_back(shown.Pixels().Get(o.X + x, o.Y + y));
  // Pixels are in rows from the top, left to right within a row, as in RawPixels, so comparing the
  // two vectors compares pixel with pixel.
  return out;
}

std::vector<gui::COLORREF> RawPixels(CheckListForm& f) {
  gui::TBitmap raw(f.list->ClientWidth(), f.list->ClientHeight(), gui::pf24bit);
  std::vector<gui::TBitmap> glyphs = BoxGlyphs();
  PaintRawRows(raw.Canvas(), f.list, glyphs);
  std::vector<gui::COLORREF> out;
  for (int y = 0; y < raw.Height(); ++y)
    for (int x = 0; x < raw.Width(); ++x) out.push_back(raw.Pixels().Get(x, y));
  return out;
}

void BM_CheckListPaint(benchmark::State& state) {
  CheckListForm f(static_cast<int>(state.range(0)));
  if (ClientPixels(f) != RawPixels(f)) {
    state.SkipWithError("the check list and the raw rows differ");
    return;
  }
  for (auto _ : state) {
    // Marks the list for repainting, so that PaintAll has something to draw in every iteration.
    f.list->Invalidate();
    gui::TWindowManager::Instance().PaintAll();
  }
}
BENCHMARK(BM_CheckListPaint)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_CheckListPaintRawPeer(benchmark::State& state) {
  // The form is needed here too, because the raw drawing reads its rows, font, sizes and checked
  // states from the list. The glyphs are painted once, outside the timing.
  CheckListForm f(static_cast<int>(state.range(0)));
  if (ClientPixels(f) != RawPixels(f)) {
    state.SkipWithError("the check list and the raw rows differ");
    return;
  }
  gui::TBitmap raw(f.list->ClientWidth(), f.list->ClientHeight(), gui::pf24bit);
  std::vector<gui::TBitmap> glyphs = BoxGlyphs();
  for (auto _ : state) PaintRawRows(raw.Canvas(), f.list, glyphs);
}
BENCHMARK(BM_CheckListPaintRawPeer)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// A shown form with a word-wrapping memo, 300 x 200.
struct MemoForm {
  gui::THeadlessBackend backend;
  gui::TApplication application{&backend};
  gui::TForm* form = nullptr;
  gui::TMemo* memo = nullptr;
  MemoForm() {
    form = application.CreateForm<gui::TForm>();
    form->SetBounds(0, 0, 340, 240);
    memo = new gui::TMemo(form);
    memo->SetParent(form);
    memo->SetBounds(10, 10, 300, 200);
    form->Show();
  }
};

std::string TenThousandLines() {
  std::string text;
  // The last line ends in a line break as well, so the memo's text must also end in one to pass
  // the check in BM_MemoLinesAdd10k.
  for (int i = 0; i < 10000; ++i) text += "Imported contact " + std::to_string(i) + " into the address book\r\n";
  return text;
}

void BM_MemoLinesAdd10k(benchmark::State& state) {
  const std::string expected = TenThousandLines();
  for (auto _ : state) {
    // A new form for each iteration, so that lines are always added to an empty memo. Building the
    // form is timed here and in BM_MemoSetTextPeer alike.
    MemoForm f;
    for (int i = 0; i < 10000; ++i) f.memo->Lines()->Add("Imported contact " + std::to_string(i) + " into the address book");
    benchmark::DoNotOptimize(f.memo->Lines()->Count());
    if (f.memo->Text() != expected) state.SkipWithError("Lines.Add built another text");
  }
}
BENCHMARK(BM_MemoLinesAdd10k)->Unit(benchmark::kMillisecond);

void BM_MemoSetTextPeer(benchmark::State& state) {
  const std::string expected = TenThousandLines();
  for (auto _ : state) {
    MemoForm f;
    f.memo->SetText(expected);
    benchmark::DoNotOptimize(f.memo->Lines()->Count());
  }
}
BENCHMARK(BM_MemoSetTextPeer)->Unit(benchmark::kMillisecond);

// One pass over the glyph advances of text, counting the lines a wrap at
// width gives (no spaces: each line takes what fits).
int WrappedLineCount(const std::string& text, const gui::TFont* font, int width) {
  gui::TRealizedFont& f = gui::TFontEngine::Instance().Realize(font->LogFont());
  // Starts at one, so empty text counts as one line. With advances of 4 and a width of 10, five
  // characters make three lines: two, two and one.
  int lines = 1, w = 0;
  // Read as unsigned so that bytes above 127 do not become negative character codes.
  for (unsigned char c : text) {
    const int cw = f.Advance(c);
    // The test on w keeps a glyph wider than the whole line on a line of its own, without counting
    // an empty line before it.
    if (w + cw > width && w > 0) {
      ++lines;
      w = 0;
    }
    w += cw;
  }
  return lines;
}

void BM_MemoWrapMegabyte(benchmark::State& state) {
  const std::string text(1 << 20, 'x');
  MemoForm f;
  f.memo->SetWordWrap(true);
  // The width is two pixels less than the memo's client width; the count matches the memo only if
  // both wrap at the same width.
  const int peer = WrappedLineCount(text, f.memo->Font(), f.memo->ClientWidth() - 2);
  for (auto _ : state) {
    f.memo->SetText(text);
    const int lines = f.memo->Lines()->Count();
    if (lines != peer) state.SkipWithError("the memo wraps into another number of lines");
    // Clears the memo so that the next iteration sets its text from empty again. The clearing is
    // part of the time.
    f.memo->SetText("");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_MemoWrapMegabyte)->Unit(benchmark::kMillisecond);

void BM_GlyphAdvancePassPeer(benchmark::State& state) {
  const std::string text(1 << 20, 'x');
  MemoForm f;
  // The form only supplies the font and the width; the memo holds no text here.
  for (auto _ : state) benchmark::DoNotOptimize(WrappedLineCount(text, f.memo->Font(), f.memo->ClientWidth() - 2));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_GlyphAdvancePassPeer)->Unit(benchmark::kMillisecond);

// A shown tab control with 200 tabs in rows (all of them shown), and the centre
// of each tab.
struct TabStripForm {
  gui::THeadlessBackend backend;
  gui::TApplication application{&backend};
  gui::TForm* form = nullptr;
  ui::TVnCustomTabControl* tabs = nullptr;
  std::vector<gui::TPoint> centres;
  TabStripForm() {
    form = application.CreateForm<gui::TForm>();
    form->SetBounds(0, 0, 640, 480);
    tabs = new ui::TVnCustomTabControl(form);
    tabs->SetParent(form);
    tabs->SetBounds(0, 0, 620, 460);
    tabs->SetMultiLine(true);
    for (int i = 0; i < 200; ++i) {
      auto tab = std::make_unique<ui::TVnTabData>();
      tab->Caption = "Tab " + std::to_string(i);
      tabs->Tabs().push_back(std::move(tab));
    }
    // The tabs were put straight into the vector, so the control is told of them once, after the
    // last one.
    tabs->TabsChanged();
    form->Show();
    gui::RenderWindow(form);
    for (int i = 0; i < 200; ++i) {
      const gui::TRect r = tabs->TabClientRect(i);
      // The centres are taken after the form has been shown and rendered, from the layout that
      // will be hit-tested. Halves round down: edges 10 and 61 give 35.
      centres.push_back({(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2});
    }
  }
};

// The peer: the same walk (the selected tab first, then from the first tab
// shown) with PtInRect on the same client rectangles.
int RectWalk(const std::vector<gui::TRect>& rects, int selected, int first, gui::TPoint p) {
  // Needs at least one rectangle and first within 0 to n - 1. The selected tab wins where
  // rectangles overlap; a negative selected means that there is none.
  const int n = static_cast<int>(rects.size());
  if (selected >= 0 && gui::PtInRect(rects[static_cast<size_t>(selected)], p)) return selected;
  int i = first;
  do {
    if (i != selected && gui::PtInRect(rects[static_cast<size_t>(i)], p)) return i;
    // Wraps past the last tab: with 200 tabs and first = 198 the order is 198, 199, 0, 1 and so on
    // until 198 comes round again. A point in no rectangle gives -1.
    i = (i + 1) % n;
  } while (i != first);
  return -1;
}

std::vector<gui::TRect> TabRects(TabStripForm& f) {
  std::vector<gui::TRect> rects;
  // The count must match the 200 tabs added by TabStripForm.
  for (int i = 0; i < 200; ++i) rects.push_back(f.tabs->TabClientRect(i));
  return rects;
}

bool SameHits(TabStripForm& f) {
  // Agreement is tested at the tab centres only, which are the same points that both benchmarks
  // time.
  const std::vector<gui::TRect> rects = TabRects(f);
  for (const gui::TPoint& p : f.centres)
    if (f.tabs->TabAtPos(p.X, p.Y) != RectWalk(rects, f.tabs->TabIndex(), f.tabs->FirstTab(), p)) return false;
  return true;
}

void BM_TabAtPos200(benchmark::State& state) {
  TabStripForm f;
  if (!SameHits(f)) {
    state.SkipWithError("TabAtPos and the rectangle walk disagree");
    return;
  }
  for (auto _ : state)
    for (const gui::TPoint& p : f.centres) benchmark::DoNotOptimize(f.tabs->TabAtPos(p.X, p.Y));
  // One iteration tests all 200 centres, so the rate is per hit test and not per pass.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * f.centres.size()));
}
BENCHMARK(BM_TabAtPos200)->Unit(benchmark::kMicrosecond);

void BM_TabRectWalkPeer(benchmark::State& state) {
  TabStripForm f;
  if (!SameHits(f)) {
    state.SkipWithError("TabAtPos and the rectangle walk disagree");
    return;
  }
  const std::vector<gui::TRect> rects = TabRects(f);
  // Read once before timing, as nothing in the loop changes the selection or the first tab; the
  // loop then times the rectangle tests alone.
  const int selected = f.tabs->TabIndex(), first = f.tabs->FirstTab();
  for (auto _ : state)
    for (const gui::TPoint& p : f.centres) benchmark::DoNotOptimize(RectWalk(rects, selected, first, p));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * f.centres.size()));
}
BENCHMARK(BM_TabRectWalkPeer)->Unit(benchmark::kMicrosecond);

}  // namespace
