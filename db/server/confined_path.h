// The server's confinement of a file a client names: a name relative to a
// database's folder that resolves, on disk, to a place inside that folder.
//
// Refused: an empty name, an absolute one, a drive or stream (":"), any ".."
// component; and a name whose real path (found as the engine finds files,
// ignoring case, then every symbolic link followed) lies outside the folder's
// real path, or that names a symbolic link pointing at nothing (a create
// through it would make the file wherever it points).  A folder that does not
// exist confines nothing: every name in it is refused.
#pragma once

#include <optional>
#include <string>

namespace tarn {

// The real path of the file name names inside folder, or nothing when it
// would lie outside.  "\" in name counts as "/".
std::optional<std::string> PathInsideFolder(const std::string& folder, const std::string& name);

}  // namespace tarn
