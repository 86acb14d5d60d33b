// Files of the program's folder: the wizard's settings files are found there
// without regard to the case of their names (a folder copied from Windows may
// hold "Larkspan.ini" or "outlooksettings.ini").
//
// FindInFolder answers folder + the name of the entry that equals name
// ignoring case (the exact name first), or folder + name when there is none.
// FileExistsIn says whether such an entry exists and is a file.
// FolderPath makes a folder setting usable: "\" becomes "/", a relative folder
// is taken relative to base, and the result ends in "/" (empty stays empty).
#pragma once

#include <string>

namespace app {

std::string FindInFolder(const std::string& folder, const std::string& name);
bool FileExistsIn(const std::string& folder, const std::string& name);
std::string FolderPath(const std::string& setting, const std::string& base);

}  // namespace app
