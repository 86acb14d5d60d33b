// NewCursor: the one place that decides which kind of cursor a database gets.
//
// A cursor of a local database works on the table's files here (TDataCursor);
// a cursor of a remote database sends its operations to the server
// (TRemoteCursor).  Both implement the cursor interface (cursor.h), so a
// caller holding either never asks which it has.  The cursor is created
// closed, with no table named; a remote one is created on the server at once.
#pragma once

#include <memory>

#include "db/table/data_cursor.h"

namespace tarn {

class TDataDirectory;
class TRemoteCursor;

std::unique_ptr<TDataCursor> NewCursor(TDataDirectory* database);
// The result cursor of a statement run by the server of a remote database:
// its handle, table and options arrive with the statement's reply
// (TRemoteCursor::ReceiveCursorParams), so nothing is sent now.
std::unique_ptr<TRemoteCursor> NewServerMadeCursor(TDataDirectory* database);

}  // namespace tarn
