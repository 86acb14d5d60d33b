/*
 * Names and writes the copy of a table file that is kept before a repair.
 */
#include "db/table/repair_backup.h"

#include "platform/rtl/ansi_case.h"

namespace tarn {

std::string RepairBackupName(const std::string& file_name, const std::string& extension,
                             const std::string& backup_extension) {
  std::string base = file_name;
  // "T.DAT" with ".dat" and ".dbk" gives "T.dbk"; a name without the extension keeps its whole
  // text and gets the backup extension appended.
  if (base.size() >= extension.size() &&
      rtl::SameText(std::string_view(base).substr(base.size() - extension.size()), extension))
    base.resize(base.size() - extension.size());
  return base + backup_extension;
}

void KeepRepairBackup(TEngineFile& file, const std::string& extension,
                      const std::string& backup_extension) {
  const std::string name = RepairBackupName(file.FileName, extension, backup_extension);
  file.CopyToNewFile(name, 0, 0, nullptr, nullptr);
  // The copy is opened through a file object of its own, so the flush applies to it and not to the
  // source.
  TEngineFile copy;
  copy.FileName = name;
  copy.InMemory = file.InMemory;
  copy.Open();
  copy.FlushToDisk();
  copy.Close();
}

}  // namespace tarn
