// NewCursor: the one place that decides which kind of cursor a database gets.
//
// A cursor of a local database works on the table's files here (TDataCursor);
// a cursor of a remote database sends its operations to the server
// (TRemoteCursor).  Both implement the cursor interface (cursor.h) over the
// base they share (cursor_base.h), so a caller holding either never asks
// which it has.  The cursor is created closed, with no table named; a remote
// one is created on the server at once.  Work that is local by nature (the
// server's own cursors, the SQL executor's tables, maintenance) holds a
// TDataCursor: LocalCursor is the one checked step from a cursor of unknown
// kind to it.
#pragma once

#include <memory>

#include "db/table/cursor_base.h"
#include "db/table/data_cursor.h"

namespace tarn {

class TDataDirectory;
class TRemoteCursor;

std::unique_ptr<TCursorBase> NewCursor(TDataDirectory* database);
// The result cursor of a statement run by the server of a remote database:
// its handle, table and options arrive with the statement's reply
// (TRemoteCursor::ReceiveCursorParams), so nothing is sent now.
std::unique_ptr<TRemoteCursor> NewServerMadeCursor(TDataDirectory* database);
// The cursor as the local cursor it is; a remote one raises 11308.
TDataCursor& LocalCursor(TCursorBase& cursor);

}  // namespace tarn
