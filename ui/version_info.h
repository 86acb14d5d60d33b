// TVnVersionInfo: the ten standard strings of a file's version resource.
//
// Index 0 CompanyName, 1 FileDescription, 2 FileVersion, 3 InternalName,
// 4 LegalCopyright, 5 LegalTrademarks, 6 OriginalFilename, 7 ProductName,
// 8 ProductVersion, 9 Comments.  An empty FilePath means the program's own file.
// A file without a resource gives "Value Not Available" for all ten; a value
// missing from a resource is empty.  The strings are read at construction, in
// Loaded and when FilePath changes (outside loading and design).
#pragma once

#include <string>

#include "platform/rtl/component.h"
#include "platform/rtl/strings.h"

namespace ui {

enum TVnVersionInfoKind : unsigned char {
  vikCompanyName,
  vikFileDescription,
  vikFileVersion,
  vikInternalName,
  vikLegalCopyright,
  vikLegalTrademarks,
  vikOriginalFilename,
  vikProductName,
  vikProductVersion,
  vikComments
};

class TVnVersionInfo : public rtl::TComponent {
 public:
  explicit TVnVersionInfo(rtl::TComponent* owner);
  std::string ClassName() const override { return "TVnVersionInfo"; }

  const std::string& FilePath() const { return file_path_; }
  void SetFilePath(const std::string& value);
  bool Available() const { return available_; }
  // Raises EListError "List index out of bounds (%d)" outside 0..9.
  std::string VersionString(int index) const;
  std::string VersionStringOf(TVnVersionInfoKind kind) const { return VersionString(kind); }

  void Loaded() override;

 private:
  void ReadVersionResource();

  std::string file_path_;
  bool available_ = false;
  rtl::TStringList values_;
};

}  // namespace ui
