// How the markup engine finds and draws the picture an IMG tag names: a name
// without ":" from the picture container, a reference with "://" from the
// label's picture cache (added on first use, loaded synchronously).
#pragma once

#include <string>

#include "platform/gui/canvas.h"

namespace ui {

class TMarkupPicture;
class TMarkupPictureCache;
class TPictureContainer;

struct THtmlPictureRef {
  TMarkupPicture* graphic = nullptr;
  int width = 0;
  int height = 0;
};

THtmlPictureRef FindHtmlPicture(const std::string& source, TMarkupPictureCache* cache,
                                TPictureContainer* container);
void DrawHtmlPicture(gui::TCanvas* canvas, const THtmlPictureRef& picture, const gui::TRect& rect,
                     bool stretch);

}  // namespace ui
