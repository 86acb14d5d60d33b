// The wizard's pictures, drawn in code: the header picture (48 x 48), the
// picture of the left band and the About box (96 x 96).  32-bit with alpha.
#pragma once

#include <memory>

#include "platform/gui/bitmap.h"

namespace app {

std::unique_ptr<gui::TBitmap> MakeWizardPicture(int size);

}  // namespace app
