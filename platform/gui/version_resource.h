// Version resources: the ten standard strings of a module's version
// information.  The program's own table is built at compile time from the
// project's name and version; other files have none unless registered.
// Queries of a missing file or key give nullptr; callers show "Value Not
// Available" for a module without a resource.
#pragma once

#include <map>
#include <string>

namespace gui {

struct TVersionResource {
  std::string translation = "040904E4";  // language and code page, "%.4x%.4x"
  std::map<std::string, std::string> strings;
};

// The program's own file name (the module path of GetModuleFileName).
std::string ProgramFileName();
// The resource of path (empty: the program itself), or nullptr.
const TVersionResource* FindVersionResource(const std::string& path);
// Adds or replaces the resource of path (empty: the program itself).
void RegisterVersionResource(const std::string& path, const TVersionResource& resource);
// VerQueryValue-style lookup: "\\VarFileInfo\\Translation" gives the
// translation; "\\StringFileInfo\\<translation>\\<Key>" gives a string.
const std::string* QueryVersionValue(const TVersionResource& resource, const std::string& sub_block);

}  // namespace gui
