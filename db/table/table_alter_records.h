// The record copy of a full rebuild (TTableAlter): every live record of the
// open source table goes, in physical order, into the open new table with its
// RecordID, its fields matched by number and converted to their new form, its
// BLOBs copied whole; then the new table's secondary indexes are built and its
// last autoinc value and last RecordID set.
//
// TRebuildLayout numbers the new table's fields by position (index key fields
// follow) and maps each old field to the new field that takes its values.
//
// A value or record that cannot be carried over is a question to the data-loss
// handler.  Without one a dropped field is carried over as asked, while a
// failed conversion raises the invalid field type error and any failure of an append raises its
// error.  Run returns false when an answer stops the copy (the new table is
// then only part written).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "db/engine/core/field_descriptor.h"
#include "db/engine/storage/index_descriptor.h"
#include "db/table/bulk_append.h"
#include "db/table/data_cursor.h"
#include "db/table/table_alter_work.h"

namespace tarn {

class TCursorBlobs;
class TFieldValueConverter;
class TLossQuestions;
class TOpenBlobs;
class TRoundedProgress;

struct TRebuildLayout {
  std::vector<TFieldDescriptor> OldFields;
  std::vector<TFieldDescriptor> NewFields;
  // By old field position: the position of the new field that takes its
  // values (0: none; index 0 unused).
  std::vector<int> TargetOf;
  int SecondaryCount = 0;
  // 32 slots, key field numbers those of the new positions.
  std::vector<TIndexDescriptor> NewIndexes;

  // wanted holds the new fields and indexes numbered as the request numbers
  // them.
  static TRebuildLayout Of(const std::vector<TFieldDescriptor>& old_fields, const TAlterShape& wanted);
};

class TAlterRecordCopy {
 public:
  TAlterRecordCopy(TDataCursor& source, TCursorBlobs& source_blobs, TDataCursor& target, TCursorBlobs& target_blobs,
                   const TRebuildLayout& layout, const TFieldValueConverter* converter, TLossQuestions& questions);
  // False when an answer stopped the copy.  last_auto_inc: the least last
  // autoinc value the new table keeps.
  bool Run(TRoundedProgress& progress, int32_t last_auto_inc);

 private:
  // The secondary indexes whose keys are gathered as the records go in.
  void PlanKeyGathering();
  void CopyRecords(TRoundedProgress& progress);
  // Fills the new record from the old one; false when the record stays
  // behind.
  bool CarryFields();
  // Carries old field i into new field j; false when the value cannot be.
  bool CarryValue(std::size_t i, int j);
  void AppendCarried();
  void GatherBatch();
  void BuildSecondaryIndexes();

  TDataCursor& source_;
  TDataCursor& target_;
  TOpenBlobs& in_;
  TOpenBlobs& out_;
  const TRebuildLayout& layout_;
  const TFieldValueConverter* converter_;
  TLossQuestions& questions_;
  bool completed_ = true;
  std::vector<uint8_t> from_, to_, bytes_, value_;
  // By secondary index slot: whether its keys are gathered, and those keys.
  std::vector<bool> gathers_;
  std::vector<TDataCursor::TSortedKeys> gathered_;
  // Appended records waiting for their keys to be gathered, and their slots.
  std::vector<uint8_t> batch_;
  std::vector<int32_t> batch_numbers_;
  std::optional<TBulkAppend> bulk_;
};

}  // namespace tarn
