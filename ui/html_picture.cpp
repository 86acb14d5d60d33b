#include "ui/html_picture.h"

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
      picture->SetAsynchronous(false);
      picture->SetSource(source);
    }
  }
  if (picture == nullptr || picture->Empty() || !picture->HasPicture()) return {};
  return {picture, picture->LayoutWidth(), picture->LayoutHeight()};
}

void DrawHtmlPicture(gui::TCanvas* canvas, const THtmlPictureRef& picture, const gui::TRect& rect,
                     bool stretch) {
  if (picture.graphic == nullptr) return;
  picture.graphic->SetStretch(stretch);
  picture.graphic->Draw(canvas, rect);
}

}  // namespace ui
