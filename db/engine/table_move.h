// MoveTableFiles: brings the files of a closed table of one database into
// another database's folder under a new name.  Each file is renamed there;
// when the two folders lie on different filesystems, where a rename cannot
// go, the files are copied there whole and the originals deleted once every
// copy is complete.  A failure leaves the originals in place; files that
// already arrived stay under the new name for the caller to delete.
#pragma once

#include <string>

namespace tarn {

class TDataDirectory;

void MoveTableFiles(TDataDirectory& from, const std::string& name, TDataDirectory& to,
                    const std::string& new_name);

}  // namespace tarn
