/*
 * Answers version queries from one table keyed by file path, in which the program itself has the
 * empty key. The table is filled with the program's own strings on first use, and registration
 * adds or overwrites entries. A resource found there is then searched by a block path. Block names
 * and keys match without regard to case, but file paths must match exactly.
 */
#include "platform/gui/version_resource.h"

#include <unistd.h>

#include <vector>

#include "platform/rtl/ansi_case.h"

#ifndef FERROVANE_VERSION
#define FERROVANE_VERSION "1.0.0"
#endif

namespace gui {

namespace {
std::map<std::string, TVersionResource>& Table() {
  static std::map<std::string, TVersionResource> table = [] {
    std::map<std::string, TVersionResource> t;
    TVersionResource own;
    own.strings = {{"CompanyName", ""},
                   {"FileDescription", "Ferrovane"},
                   {"FileVersion", FERROVANE_VERSION},
                   {"InternalName", "Ferrovane"},
                   {"LegalCopyright", ""},
                   {"LegalTrademarks", ""},
                   {"OriginalFilename", "ferrovane"},
                   {"ProductName", "Ferrovane"},
                   {"ProductVersion", FERROVANE_VERSION}};
    t[""] = own;
    return t;
  }();
  return table;
}

std::string Key(const std::string& path) { return path.empty() || path == ProgramFileName() ? "" : path; }
}  // namespace

std::string ProgramFileName() {
  std::vector<char> buf(4096);
  // readlink adds no terminating zero, so the string is built from the returned length; an error
  // gives an empty name.
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  return n > 0 ? std::string(buf.data(), static_cast<size_t>(n)) : std::string();
}

const TVersionResource* FindVersionResource(const std::string& path) {
  auto it = Table().find(Key(path));
  return it == Table().end() ? nullptr : &it->second;
}

void RegisterVersionResource(const std::string& path, const TVersionResource& resource) {
  Table()[Key(path)] = resource;
}

const std::string* QueryVersionValue(const TVersionResource& resource, const std::string& sub_block) {
  if (rtl::SameText(sub_block, "\\VarFileInfo\\Translation")) return &resource.translation;
  std::string prefix = "\\StringFileInfo\\" + resource.translation + "\\";
  std::string block = sub_block;
  if (!block.empty() && block[0] != '\\') block = "\\" + block;
  // The length test also rejects a bare prefix with no key. "StringFileInfo\040904E4\FileVersion"
  // first gains a leading backslash, then loses the 25-character prefix, which leaves
  // "FileVersion".
  if (block.size() <= prefix.size() || !rtl::SameText(block.substr(0, prefix.size()), prefix)) return nullptr;
  std::string key = block.substr(prefix.size());
  for (auto& [k, v] : resource.strings)
    if (rtl::SameText(k, key)) return &v;
  return nullptr;
}

}  // namespace gui
