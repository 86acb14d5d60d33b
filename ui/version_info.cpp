/*
 * Keeps ten strings of a file's version resource in one list that each read replaces as a whole.
 * Construction, a changed path and the end of loading lead to the same read, which looks up the
 * resource, builds a query prefix from its translation and asks for one value per name. Design
 * mode skips the read.
 */
#include "ui/version_info.h"

#include "platform/rtl/format.h"
#include "ui/program_info.h"
#include "ui/version_resource.h"

namespace ui {
namespace {
// Same order as TVnVersionInfoKind, whose values index the list filled from these names.
const char* const kValueNames[] = {"CompanyName",     "FileDescription",  "FileVersion",
                                   "InternalName",    "LegalCopyright",   "LegalTrademarks",
                                   "OriginalFilename", "ProductName",     "ProductVersion",
                                   "Comments"};
}  // namespace

TVnVersionInfo::TVnVersionInfo(rtl::TComponent* owner) : rtl::TComponent(owner) {
  if (!HasState(rtl::csDesigning)) ReadVersionResource();
}

void TVnVersionInfo::SetFilePath(const std::string& value) {
  if (value == file_path_) return;
  file_path_ = value;
  if (!HasState(rtl::csLoading) && !HasState(rtl::csDesigning)) ReadVersionResource();
}

void TVnVersionInfo::Loaded() {
  rtl::TComponent::Loaded();
  if (!HasState(rtl::csDesigning)) ReadVersionResource();
}

std::string TVnVersionInfo::VersionString(int index) const { return values_.Strings(index); }

void TVnVersionInfo::ReadVersionResource() {
  // The field itself is replaced, so FilePath returns the program's file name afterwards.
  if (file_path_.empty()) file_path_ = ProgramFileName();
  const TVersionResource* resource = FindVersionResource(file_path_);
  available_ = resource != nullptr;
  std::string values[10];
  if (resource != nullptr) {
    // Every compiled-in resource carries its translation entry.
    std::uint32_t t = TranslationOf(*resource);
    // Language 0x0409 with code page 0x04E4 arrives as 0x04E40409 and gives
    // StringFileInfo\040904e4\.
    std::string prefix = rtl::Format("StringFileInfo\\%.4x%.4x\\", t & 0xFFFF, t >> 16);
    for (int i = 0; i < 10; ++i) values[i] = QueryVersionValue(*resource, prefix + kValueNames[i]).value_or("");
  } else {
    for (std::string& v : values) v = "Value Not Available";
  }
  values_.Clear();
  for (const std::string& v : values) values_.Add(v);
}

}  // namespace ui
