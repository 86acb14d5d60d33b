/*
 * Answers version queries from constant tables; the file on disk is only checked for existence and
 * type, never parsed. A caller finds the resource by path, takes its translation and queries
 * values under the prefix made from it. The returned resource pointer refers to static data, while
 * each value is handed out as a copy.
 */
#include "ui/version_resource.h"

#include <sys/stat.h>

#include "platform/rtl/ansi_case.h"
#include "platform/rtl/format.h"

namespace ui {
namespace {

// The program's own version resource.
constexpr TVersionResource::Entry kProgramEntries[] = {
    {"CompanyName", "Larkspan"},
    {"FileDescription", "Ferrovane for Larkspan"},
    {"FileVersion", "1.0.0.0"},
    {"InternalName", "Ferrovane"},
    {"LegalCopyright", "Copyright (c) Larkspan"},
    {"LegalTrademarks", ""},
    {"OriginalFilename", "ferrovane"},
    {"ProductName", "Ferrovane"},
    {"ProductVersion", "1.0.0.0"},
};

constexpr TVersionResource kResources[] = {
    {"ferrovane", 0x0409, 0x04E4, kProgramEntries,
     static_cast<int>(sizeof kProgramEntries / sizeof kProgramEntries[0])},
};

}  // namespace

const TVersionResource* FindVersionResource(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  std::size_t slash = path.rfind('/');
  // For /opt/ferrovane the last slash is at 4, so the name starts at 5; a path without a slash is
  // all name. The comparison below is case-sensitive.
  std::string_view name = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  for (const TVersionResource& r : kResources)
    if (name == r.FileName) return &r;
  return nullptr;
}

std::uint32_t TranslationOf(const TVersionResource& resource) {
  // Widening before the shift keeps a code page of 0x8000 or more out of the sign bit of int.
  return static_cast<std::uint32_t>(resource.CodePage) << 16 | resource.Language;
}

std::optional<std::string> QueryVersionValue(const TVersionResource& resource,
                                             std::string_view sub_block) {
  std::string prefix = rtl::Format("StringFileInfo\\%.4x%.4x\\", resource.Language,
                                   resource.CodePage);
  std::string_view block = sub_block;
  if (!block.empty() && block.front() == '\\') block.remove_prefix(1);
  // The prefix is 24 characters long here, and a block no longer than that has no value name.
  if (block.size() <= prefix.size() || !rtl::SameText(block.substr(0, prefix.size()), prefix))
    return std::nullopt;
  std::string_view name = block.substr(prefix.size());
  for (int i = 0; i < resource.EntryCount; ++i)
    if (rtl::SameText(resource.Entries[i].Name, name)) return std::string(resource.Entries[i].Value);
  return std::nullopt;
}

}  // namespace ui
