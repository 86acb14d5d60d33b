// The HTML label's markup engine on arbitrary markup: laid out, drawn and
// hit-tested on a small bitmap, plus the plain-text and entity passes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/gui/bitmap.h"
#include "ui/html_entities.h"
#include "ui/html_markup.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  const std::string markup(reinterpret_cast<const char*>(data), size);
  static gui::TBitmap* bitmap = [] {
    auto* b = new gui::TBitmap(160, 80, gui::pf24bit);
    b->Canvas()->Font()->SetName("Arial");
    b->Canvas()->Font()->SetSize(8);
    return b;
  }();
  ui::THtmlDrawParams params;
  ui::DrawHtml(bitmap->Canvas(), markup, {0, 0, 160, 80}, params);
  params.CheckOnly = true;
  params.X = 20;
  params.Y = 6;
  ui::DrawHtml(bitmap->Canvas(), markup, {0, 0, 160, 80}, params);
  ui::HtmlToPlainText(markup);
  ui::ReplaceMarkupEntities(markup, size % 2 == 0);
  return 0;
}
