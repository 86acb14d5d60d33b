// BLOB values of SQL columns: a stored memo, graphic or binary BLOB read
// whole into an expression node, and a value written into a BLOB column of a
// record buffer, both through the BLOB work installed on the cursor.
//
// A read opens the field's BLOB on a copy of the record, so the caller's
// record is left as it was; a NULL memo reads as a one-byte empty text, any
// other NULL BLOB as an empty value.  A write opens the column's BLOB for
// writing (released by the record's next post) and, when asked, empties it
// first; a String or memo value goes without its terminating zero byte, any
// other value whole.  A cursor without installed BLOB work reads its BLOBs as
// NULL and refuses writes with 11950.
#pragma once

#include <cstdint>

namespace tarn {

class TCursorBase;
class TDataCursor;
class TDataQuery;
class TExpToken;

void ReadBlobValue(const TCursorBase& cursor, const std::uint8_t* record, std::int16_t field, TExpToken& node);
void WriteBlobValue(TDataQuery& query, TDataCursor& cursor, std::uint8_t* record, std::int16_t field,
                    const TExpToken& value, bool empty_first);
// Empties the BLOB column of record (a NULL value through UPDATE).
void EmptyBlobValue(TDataQuery& query, TDataCursor& cursor, std::uint8_t* record, std::int16_t field);
// Releases the BLOBs a write opened in record that no post took over.
void ReleaseRecordBlobs(TDataCursor& cursor, std::uint8_t* record);

}  // namespace tarn
