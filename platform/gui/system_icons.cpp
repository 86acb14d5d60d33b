/*
 * Turns a path or stock number into a small or large icon. A path becomes a content type, the type
 * a list of icon names, and the names a PNG file searched for in the icon theme folders; document
 * and folder stock icons enter at the type, while message icons are painted and need no file. A
 * search that finds nothing gives an empty file name, which LoadIcon turns into null. Nothing is
 * cached, so each call searches again.
 */
#include "platform/gui/system_icons.h"

#include <gio/gio.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/gui/bitmap.h"
#include "platform/gui/gdi_blit.h"
#include "platform/gui/message_icon.h"
#include "platform/gui/picture.h"

namespace gui {

namespace {

namespace fs = std::filesystem;

// GLib allocations freed on scope exit.
struct GFreeDeleter {
  void operator()(gchar* p) const { g_free(p); }
};
struct GObjectDeleter {
  void operator()(GIcon* p) const { g_object_unref(p); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

// Tried in this order; hicolor is the common fallback theme.
constexpr const char* kThemes[] = {"Adwaita", "hicolor"};
constexpr const char* kFolderType = "inode/directory";
constexpr const char* kDocumentType = "application/octet-stream";

// The content type of path: a folder's, or guessed from the name and the
// first bytes of a readable file.
std::string ContentType(const std::string& path) {
  // With an error code, a missing path makes the queries answer false instead of throwing, and the
  // type is then guessed from the name alone.
  std::error_code ec;
  if (fs::is_directory(path, ec)) return kFolderType;
  std::string head;
  if (fs::is_regular_file(path, ec)) {
    std::ifstream in(path, std::ios::binary);
    head.resize(4096);
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    // Cuts the buffer to what was read: a 100-byte file leaves 100 bytes, one that cannot be
    // opened leaves none.
    head.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  }
  const std::string name = fs::path(path).filename().string();
  GCharPtr type(g_content_type_guess(name.empty() ? nullptr : name.c_str(),
                                     head.empty() ? nullptr : reinterpret_cast<const guchar*>(head.data()),
                                     head.size(), nullptr));
  return type ? std::string(type.get()) : std::string(kDocumentType);
}

// The icon names of a content type, most specific first, then its generic one.
std::vector<std::string> IconNames(const std::string& type) {
  // The themed names belong to the icon object, so they are copied here before it is released.
  std::vector<std::string> names;
  std::unique_ptr<GIcon, GObjectDeleter> icon(g_content_type_get_icon(type.c_str()));
  if (icon && G_IS_THEMED_ICON(icon.get()))
    for (const gchar* const* n = g_themed_icon_get_names(G_THEMED_ICON(icon.get())); n && *n; ++n)
      names.emplace_back(*n);
  GCharPtr generic(g_content_type_get_generic_icon_name(type.c_str()));
  if (generic) names.emplace_back(generic.get());
  return names;
}

// The icon theme folders of a theme at a pixel size, in the system data folders' order.
std::vector<fs::path> SizeFolders(const char* theme, int pixels) {
  std::vector<fs::path> folders;
  const std::string size = std::to_string(pixels) + "x" + std::to_string(pixels);
  for (const gchar* const* d = g_get_system_data_dirs(); d && *d; ++d) {
    fs::path folder = fs::path(*d) / "icons" / theme / size;
    std::error_code ec;
    if (fs::is_directory(folder, ec)) folders.push_back(folder);
  }
  return folders;
}

// The search order is theme, data folder, name, context. A specific name in any context thus beats
// a generic one in the same size folder, but a generic name in an earlier folder or theme beats a
// specific one in a later.
std::string IconFileForType(const std::string& type, TSystemIconSize size) {
  const std::vector<std::string> names = IconNames(type);
  for (const char* theme : kThemes) {
    for (const fs::path& folder : SizeFolders(theme, SystemIconPixels(size))) {
      std::error_code ec;
      std::vector<fs::path> contexts;
      for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.is_directory(ec)) contexts.push_back(entry.path());
      // Directory listing order is unspecified; sorting makes the choice repeatable when two
      // contexts hold the same name.
      std::sort(contexts.begin(), contexts.end());
      for (const std::string& name : names)
        for (const fs::path& context : contexts) {
          fs::path file = context / (name + ".png");
          if (fs::is_regular_file(file, ec)) return file.string();
        }
    }
  }
  return {};
}

std::unique_ptr<TGraphic> LoadIcon(const std::string& file) {
  if (file.empty()) return nullptr;
  auto icon = std::make_unique<TPNGImage>();
  // A file rejected as an invalid graphic counts as no icon; other exceptions pass to the caller.
  try {
    icon->LoadFromFile(file);
  } catch (const EInvalidGraphic&) {
    return nullptr;
  }
  icon->SetTransparent(true);
  return icon;
}

// A message icon painted at its own size on a key colour that stays
// transparent, halved for the small size.
std::unique_ptr<TGraphic> MessageIcon(TMsgDlgType type, TSystemIconSize size) {
  // Pixels of exactly this colour turn transparent, so the painted icon must not use it itself.
  const TColor key = clFuchsia;
  const int n = kMessageIconSize;
  auto big = std::make_unique<TBitmap>(n, n, pf24bit);
  big->Canvas()->Brush()->SetColor(key);
  big->Canvas()->FillRect({0, 0, n, n});
  PaintMessageIcon(big->Canvas(), type, 0, 0);
  std::unique_ptr<TBitmap> icon = std::move(big);
  const int pixels = SystemIconPixels(size);
  if (pixels != n) {
    auto small = std::make_unique<TBitmap>(pixels, pixels, pf24bit);
    StretchBlt(small->Canvas()->Handle(), 0, 0, pixels, pixels, icon->Canvas()->Handle(), 0, 0, n, n, SRCCOPY);
    // Frees the full-size bitmap, so it must come after the blit that reads it.
    icon = std::move(small);
  }
  icon->SetTransparentColor(key);
  icon->SetTransparent(true);
  return icon;
}

}  // namespace

int SystemIconPixels(TSystemIconSize size) { return size == TSystemIconSize::Small ? 16 : 32; }

std::string SystemIconFile(const std::string& path, TSystemIconSize size) {
  return IconFileForType(ContentType(path), size);
}

std::unique_ptr<TGraphic> SystemFileIcon(const std::string& path, TSystemIconSize size) {
  return LoadIcon(SystemIconFile(path, size));
}

// Gives null for an unknown number, and for a document or folder when no theme holds a matching
// file.
std::unique_ptr<TGraphic> SystemStockIcon(int number, TSystemIconSize size) {
  switch (number) {
    case siidDocument: return LoadIcon(IconFileForType(kDocumentType, size));
    case siidFolder: return LoadIcon(IconFileForType(kFolderType, size));
    case siidWarning: return MessageIcon(mtWarning, size);
    case siidInformation: return MessageIcon(mtInformation, size);
    case siidError: return MessageIcon(mtError, size);
    case siidQuestion: return MessageIcon(mtConfirmation, size);
    default: return nullptr;
  }
}

}  // namespace gui
