#include "db/engine/table_move.h"

#include "db/engine/data_directory.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/core/engine_error_exception.h"
#include "db/engine/storage/engine_file.h"
#include "db/engine/core/error_codes.h"

namespace tarn {

void MoveTableFiles(TDataDirectory& from, const std::string& name, TDataDirectory& to,
                    const std::string& new_name) {
  try {
    from.RenameTable(name, &to, false, new_name);
    return;
  } catch (const ETarnEngineError& e) {
    // Only a rename across filesystems falls back to copying; the data file
    // goes first, so such a failure has moved nothing.
    if (e.ErrorCode() != TARN_OSENOTSAM) throw;
  }
  const TDataEngine& engine = GetEngine();
  for (const std::string* extension :
       {&engine.Settings.TableDataExtension, &engine.Settings.TableIndexExtension, &engine.Settings.TableBlobExtension}) {
    TEngineFile source;
    source.FileName = from.Directory + name + *extension;
    if (!source.Exists()) continue;
    source.Exclusive = true;
    source.Open();
    source.CopyToNewFile(to.Directory + new_name + *extension, 0, 0, nullptr, nullptr);
    source.Close();
  }
  from.DeleteTable(name);
}

}  // namespace tarn
