/*
 * Resolves an IMG source to something drawable and draws it. Callers try FindSystemIcon first,
 * because FindHtmlPicture finds nothing for a source with ":" but no "://". A failed lookup gives
 * a null graphic. A picture reference is a plain pointer that frees nothing, while a system icon
 * belongs to the value returned.
 */
#include "ui/html_picture.h"

#include <algorithm>
#include <cctype>

#include "platform/gui/system_icons.h"
#include "platform/rtl/ansi_case.h"
#include "ui/picture_container.h"

namespace ui {

THtmlPictureRef FindHtmlPicture(const std::string& source, TMarkupPictureCache* cache,
                                TPictureContainer* container) {
  TMarkupPicture* picture = nullptr;
  if (source.find(':') == std::string::npos) {
    if (container != nullptr) picture = container->FindByName(source);
  } else if (source.find("://") != std::string::npos && cache != nullptr) {
    picture = cache->FindById(source);
    if (picture == nullptr) {
      picture = cache->Add();
      // Loading has to finish inside SetSource, since the picture's state and size are read right
      // after.
      picture->SetAsynchronous(false);
      picture->SetSource(source);
    }
  }
  if (picture == nullptr || picture->Empty() || !picture->HasPicture()) return {};
  return {picture, picture->LayoutWidth(), picture->LayoutHeight()};
}

THtmlSystemIcon FindSystemIcon(const std::string& source) {
  THtmlSystemIcon icon;
  if (source.size() < 5) return icon;
  const std::string prefix = rtl::AnsiUpperCase(source.substr(0, 5));
  if (prefix != "SSYS:" && prefix != "LSYS:") return icon;
  // Set before the icon is looked up, so the caller can tell a missing icon from another kind of
  // source.
  icon.system = true;
  const auto size = prefix[0] == 'S' ? gui::TSystemIconSize::Small : gui::TSystemIconSize::Large;
  icon.pixels = gui::SystemIconPixels(size);
  // Digits alone name a stock icon; anything else is a file or folder.
  const std::string rest = source.substr(5);
  if (rest.empty()) return icon;
  // Nine digits at most keep std::stoi within int; a longer run of digits is taken as a path.
  const bool number = !rest.empty() && rest.size() <= 9 &&
                      std::all_of(rest.begin(), rest.end(), [](unsigned char ch) { return std::isdigit(ch) != 0; });
  icon.graphic = number ? gui::SystemStockIcon(std::stoi(rest), size) : gui::SystemFileIcon(rest, size);
  return icon;
}

void DrawHtmlPicture(gui::TCanvas* canvas, const THtmlPictureRef& picture, const gui::TRect& rect,
                     bool stretch) {
  if (picture.graphic == nullptr) return;
  picture.graphic->SetStretch(stretch);
  picture.graphic->Draw(canvas, rect);
}

}  // namespace ui
