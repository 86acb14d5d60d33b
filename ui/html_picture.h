// How the markup engine finds and draws the picture an IMG tag names: "SSYS:"
// or "LSYS:" and a path or icon number from the system image list, a name
// without ":" from the picture container, a reference with "://" from the
// label's picture cache (added on first use, loaded synchronously).
#pragma once

#include <memory>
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
// A "SSYS:" (small) or "LSYS:" (large) source: its icon and the icon's side
// at 96 dots per inch.  system is false for any other source; graphic is null
// when the list has no icon for the path or number.
struct THtmlSystemIcon {
  bool system = false;
  std::unique_ptr<gui::TGraphic> graphic;
  int pixels = 0;
};
THtmlSystemIcon FindSystemIcon(const std::string& source);

void DrawHtmlPicture(gui::TCanvas* canvas, const THtmlPictureRef& picture, const gui::TRect& rect,
                     bool stretch);

}  // namespace ui
