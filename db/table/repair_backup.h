// Before a repair changes a table file, the file as it stands is kept under
// its backup name: the file name with the file kind's extension replaced by
// the matching backup extension (".dbk", ".ibk", ".bbk" by default).  An older
// backup of that name is replaced; the copy is flushed to disk before the
// repair goes on, so a repair that goes wrong never costs the original.
#pragma once

#include <string>

#include "db/engine/storage/engine_file.h"

namespace tarn {

// The backup name of a table file named `file_name` whose extension is
// `extension` (compared without regard to case).
std::string RepairBackupName(const std::string& file_name, const std::string& extension,
                             const std::string& backup_extension);

// Copies the open file, byte for byte, to its backup name.
void KeepRepairBackup(TEngineFile& file, const std::string& extension,
                      const std::string& backup_extension);

}  // namespace tarn
