// NewCursor and NewServerMadeCursor: the choice of a cursor's kind.
#include "db/table/cursor_factory.h"

#include "db/engine/data_directory.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/data_session.h"
#include "db/engine/core/raise_error.h"
#include "db/engine/remote/remote_client.h"
#include "db/table/cursor_remote.h"

namespace tarn {

namespace {

// The client a remote database's session talks to its server through.
TRemoteClient& ClientOf(TDataDirectory& database) {
  // A null result covers both a session whose Remote() is null and one whose object is of another
  // type, so the one check below serves the two cases.
  auto* client = dynamic_cast<TRemoteClient*>(database.Session->Remote());
  if (client == nullptr) {
    const std::string name = database.GetDisplayName();
    TErrorValues values{};
    values.DatabaseName = name;
    GetEngine().RaiseError(TARN_REMOTEINVREQUEST, values);
  }
  return *client;
}

}  // namespace

std::unique_ptr<TCursorBase> NewCursor(TDataDirectory* database) {
  if (!database->IsRemote()) return std::make_unique<TDataCursor>(database);
  // ClientOf runs before the constructor, so a missing client is raised before the cursor starts
  // to exist.
  return std::make_unique<TRemoteCursor>(database, ClientOf(*database), false);
}

std::unique_ptr<TRemoteCursor> NewServerMadeCursor(TDataDirectory* database) {
  return std::make_unique<TRemoteCursor>(database, ClientOf(*database), true);
}

TDataCursor& LocalCursor(TCursorBase& cursor) {
  auto* local = dynamic_cast<TDataCursor*>(&cursor);
  // The cast gives null for a cursor of another kind, and the dereference below relies on
  // RaiseError not returning.
  if (local == nullptr) cursor.RaiseError(TARN_REMOTEINVREQUEST);
  return *local;
}

}  // namespace tarn
