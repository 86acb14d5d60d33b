// The wizard's pictures, drawn in code: the header picture (48 x 48), the
// picture of the left band and the About box (96 x 96), 32-bit with alpha; and
// the glyphs of the wizard's five buttons: two 16 x 16 cells (normal, then
// disabled in the embossed button colours) on a clOlive ground that the
// glyph's automatic transparent colour (its bottom-left pixel) leaves out.
#pragma once

#include <memory>

#include "platform/gui/bitmap.h"

namespace app {

std::unique_ptr<gui::TBitmap> MakeWizardPicture(int size);

enum TWizardButtonGlyph { wbgAbout, wbgPrevious, wbgNext, wbgCancel, wbgFinish };
std::unique_ptr<gui::TBitmap> MakeButtonGlyph(TWizardButtonGlyph kind);

}  // namespace app
