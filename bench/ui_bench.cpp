// Benchmarks of the control library and the wizard window: DrawHtml layout and
// drawing of 2 KB of markup, and a full repaint of the 682 x 407 wizard window on
// the headless back end.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/gui/application.h"
#include "platform/gui/backend_headless.h"
#include "platform/gui/bitmap.h"
#include "ui/html_markup.h"
#ifdef FERROVANE_WITH_APP
#include "app/main_form.h"
#endif

namespace {

std::string TwoKilobytesOfMarkup() {
  const std::string piece =
      "Login has <FONT color=\"#FF0000\">failed</FONT>.  Please check the <B>user name</B> and "
      "<U>password</U> and try again; see <A href=\"http://larkspan.example/help\">help</A>.<BR>";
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
    ui::THtmlDrawResult result = ui::DrawHtml(canvas, markup, {0, 0, 520, 600}, {});
    benchmark::DoNotOptimize(result.Height);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * markup.size()));
}
BENCHMARK(BM_DrawHtml2K)->Unit(benchmark::kMicrosecond);

#ifdef FERROVANE_WITH_APP
void BM_WizardWindowRepaint(benchmark::State& state) {
  gui::THeadlessBackend backend;
  gui::TApplication application(&backend);
  auto* form = application.CreateForm<app::TfrmMain>();
  form->Show();
  application.ProcessMessages();
  for (auto _ : state) {
    form->Invalidate();
    gui::TBitmap image = gui::RenderWindow(form);
    benchmark::DoNotOptimize(image.Width());
  }
}
BENCHMARK(BM_WizardWindowRepaint)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
