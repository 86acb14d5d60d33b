// The system image list: the small (16 x 16) and large (32 x 32) icons shown
// for files, folders and stock icon numbers.
//
// A file or folder's icon is its content type's: a folder is inode/directory,
// a file's type is guessed from its name and, when it can be read, its first
// bytes (the shared MIME database), so a path that does not exist still gets
// its type's icon.  The type's icon names are looked up as PNG files of the
// size in the Adwaita icon theme, then in hicolor, under the system data
// folders.  Stock icon numbers give the document and folder icons of the theme
// and the message icons that message boxes paint; any other number has none.
#pragma once

#include <memory>
#include <string>

#include "platform/gui/graphic.h"

namespace gui {

enum class TSystemIconSize { Small, Large };
int SystemIconPixels(TSystemIconSize size);

// The stock icon numbers that the list knows.
enum TStockIconId : int {
  siidDocument = 0,
  siidFolder = 3,
  siidWarning = 78,
  siidInformation = 79,
  siidError = 80,
  siidQuestion = 94,
};

// The theme's PNG file for path's content type at size; empty when none.
std::string SystemIconFile(const std::string& path, TSystemIconSize size);
// The icon of a file or folder, drawn transparent; nullptr when the theme has none.
std::unique_ptr<TGraphic> SystemFileIcon(const std::string& path, TSystemIconSize size);
// The stock icon of number, drawn transparent; nullptr for an unknown number.
std::unique_ptr<TGraphic> SystemStockIcon(int number, TSystemIconSize size);

}  // namespace gui
