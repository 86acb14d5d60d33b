// Benchmarks of the GUI layer: full-screen fills, the glyph cache and text.
#include <benchmark/benchmark.h>

#include "platform/gui/bitmap.h"
#include "platform/gui/canvas.h"
#include "platform/gui/draw_text.h"
#include "platform/gui/font_engine.h"

namespace {

// A gradient drawn the way the control library draws one: one FillRect per line.
void BM_GradientFill1920x1080(benchmark::State& state) {
  gui::TBitmap bmp(1920, 1080);
  gui::TCanvas* c = bmp.Canvas();
  for (auto _ : state) {
    for (int y = 0; y < 1080; ++y) {
      // Red rises from 0 to 254 while blue falls from 255 to 1. Row 540 gives 540 * 255 / 1080 =
      // 127 in integer division, so its colour is (127, 64, 128).
      c->Brush()->SetColor(gui::RGB(y * 255 / 1080, 64, 255 - y * 255 / 1080));
      c->FillRect(gui::Rect(0, y, 1920, y + 1));
    }
    benchmark::DoNotOptimize(bmp.Pixels().Get(10, 10));
  }
  // Items are pixels here, so the reported rate is pixels filled per second.
  state.SetItemsProcessed(state.iterations() * 1920 * 1080);
}
BENCHMARK(BM_GradientFill1920x1080)->Unit(benchmark::kMillisecond);

void BM_GlyphCacheHit(benchmark::State& state) {
  gui::LOGFONT lf;
  lf.lfFaceName = "Arial";
  lf.lfHeight = -13;
  gui::TRealizedFont& f = gui::TFontEngine::Instance().Realize(lf);
  // Each glyph the loop asks for is fetched once beforehand, so the loop measures hits rather than
  // first-time drawing.
  for (int c = 32; c < 256; ++c) f.Glyph(static_cast<unsigned char>(c));
  unsigned char ch = 32;
  for (auto _ : state) {
    // Realize is called again on each pass, so the time covers finding the font as well as the
    // glyph.
    benchmark::DoNotOptimize(gui::TFontEngine::Instance().Realize(lf).Glyph(ch).advance);
    // Wraps from 255 back to 32, because codes below 32 were not loaded above.
    ch = static_cast<unsigned char>(ch == 255 ? 32 : ch + 1);
  }
}
BENCHMARK(BM_GlyphCacheHit);

void BM_TextOut(benchmark::State& state) {
  gui::TBitmap bmp(800, 60);
  gui::TCanvas* c = bmp.Canvas();
  c->Font()->SetName("MS Sans Serif");
  c->Font()->SetHeight(-11);
  const std::string text = "Ferrovane imports Outlook contacts into the Larkspan address book.";
  for (auto _ : state) c->TextOut(4, 20, text);
  // Items are characters: one pass counts the whole length of the text.
  state.SetItemsProcessed(state.iterations() * static_cast<long>(text.size()));
}
BENCHMARK(BM_TextOut);

void BM_DrawTextWordBreak(benchmark::State& state) {
  gui::TBitmap bmp(300, 200);
  gui::TCanvas* c = bmp.Canvas();
  c->Font()->SetName("Arial");
  c->Font()->SetHeight(-13);
  c->Brush()->SetStyle(gui::bsClear);
  const std::string text =
      "Tick the contacts to import, map the Outlook fields onto the address book's columns and press "
      "Next to add or update each ticked contact.";
  for (auto _ : state) {
    // DrawText receives a pointer to the rectangle and may change it, so each pass starts from a
    // fresh one.
    gui::TRect r = gui::Rect(5, 5, 295, 195);
    benchmark::DoNotOptimize(gui::DrawText(c->Handle(), text, &r, gui::DT_WORDBREAK));
  }
}
BENCHMARK(BM_DrawTextWordBreak);

}  // namespace
