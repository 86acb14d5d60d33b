// Copying a table's definitions and records into a new table: the shared
// steps of optimize and of a table copy.
//
// TTableShape takes from an open cursor everything a new table needs to be
// made like it (settings, field and index definitions, full-text
// parameters).  CopyRecords walks the source cursor from its start in its
// active index (its range and filters apply) and appends every record to the
// target cursor with the same RecordID and stored RecordHash, its field values
// byte for byte and every BLOB copied whole into a new chain; progress goes
// to the source cursor's progress handler as Trunc(done / total x 100), in
// steps of at least the progress step, ending with 100.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "db/engine/core/field_descriptor.h"
#include "db/engine/storage/index_descriptor.h"
#include "db/table/data_cursor.h"
#include "db/table/full_text_params.h"

namespace tarn {

class TCursorBlobs;
class TOpenBlobs;

struct TTableShape {
  TTableCreateOptions Options;
  std::vector<TFieldDescriptor> Fields;
  int SecondaryCount = 0;
  std::vector<TIndexDescriptor> Indexes;  // 32 slots
  TTextIndexParams TextParams;

  // From an open cursor and its BLOB and full-text helper.
  static TTableShape Of(TCursorBase& cursor, TCursorBlobs& blobs);
  // Creates the table named by the closed target cursor (overwriting one of
  // that name); the full-text parameters go in through the target's helper
  // once it is open.
  void CreateTable(TDataCursor& target) const;
};

// Copies the content of BLOB field from_field of record `from` (read through
// `in`) into a new BLOB of field to_field of record `to` (through `out`);
// bytes is scratch space.
void CopyBlobValue(TOpenBlobs& in, uint16_t from_field, uint8_t* from, TOpenBlobs& out, uint16_t to_field,
                   uint8_t* to, std::vector<uint8_t>& bytes);

// Returns the number of records copied; total is the count the progress is
// measured against.
int32_t CopyRecords(TDataCursor& source, TCursorBlobs& source_blobs, TDataCursor& target,
                    TCursorBlobs& target_blobs, int32_t total);

// The same copy for a table without BLOB fields into a target of the same
// definitions whose indexes the caller builds afterwards: each record image
// goes byte for byte into the target's next slot (no key is inserted, no
// unique key searched; a target private to its cursor takes them straight
// into its file in runs, past the block cache), its words into the target's
// full-text index.  The
// written images are handed to copied_images in batches (images one after
// another, with their slot numbers) so the caller can gather their keys;
// every record handed over has had its progress reported, and the caller may
// raise to stop the copy (the target is then only part written).
// By default the records are read through the source cursor; TCopySource
// has them read straight from the source's data file in runs instead
// (TRecordRunReader).
struct TCopySource {
  // The numbers of the source's records in the order of its active index
  // (ascending, every live record).
  std::vector<int32_t> InOrder;
  // Every live record, in physical order.
  bool Physical = false;
  // Records whose progress a stopped earlier copy of the same records
  // reported: this copy reports only past them.
  int32_t ReportedBefore = 0;
};
using TCopiedImages = std::function<void(const uint8_t* images, const int32_t* numbers, std::size_t count)>;
int32_t CopyRecordImages(TDataCursor& source, TDataCursor& target, TCursorBlobs& target_blobs, int32_t total,
                         const TCopiedImages& copied_images, const TCopySource& from = {});

}  // namespace tarn
