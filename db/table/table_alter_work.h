// How much work a restructuring needs: the table's definitions and settings
// compared with the wanted ones.
//
// A full rebuild rewrites every record: the encryption, password, page or
// block size, locale or number of fields changes, or a field changes its
// stored form or its checks (number, type, physical size and decimals,
// required flag, character case, BLOB compression, minimum, maximum or
// default text, compared without regard to letter case, or a plain integer
// becoming an autoinc field).  Otherwise an index rebuild rebuilds the
// indexes whose definitions change (key length, key field count, case
// flag, unique flag, compression, any key field's number, direction or
// field definition), adds and deletes indexes, and rebuilds the full-text
// index when its definition, stop words or character sets change.  Anything
// else (names, descriptions, versions, the last autoinc value) is written in
// place.  Both shapes use the same field numbers.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

#include "db/engine/core/field_descriptor.h"
#include "db/engine/storage/index_descriptor.h"
#include "db/table/full_text_params.h"

namespace tarn {

class TDataDirectory;

enum class TAlterWork : uint8_t { InPlace, IndexRebuild, FullRebuild };

// What of a table the decision compares.
struct TAlterShape {
  bool Encrypted = false;
  std::string Password;
  int32_t IndexPageSize = 0;
  int32_t BlobBlockSize = 0;
  int32_t LocaleID = 0;
  std::vector<TFieldDescriptor> Fields;
  int SecondaryIndexCount = 0;
  // 32 slots: 0 primary, 1..SecondaryIndexCount, 31 full-text.
  std::vector<TIndexDescriptor> Indexes;
  TTextIndexParams TextParams;
};

// Index slots (0..31).
using TIndexSlots = std::bitset<kIndexSlotCount>;

// Whether the stored form or the checks of a field differ (a rename or a new
// description does not count).
bool FieldDefsDiffer(const TFieldDescriptor& old_field, const TFieldDescriptor& new_field);
// Whether index a over fields a_fields and index b over b_fields differ in
// anything their keys depend on (the name does not count).
bool IndexDefsDiffer(const TIndexDescriptor& a, const std::vector<TFieldDescriptor>& a_fields,
                     const TIndexDescriptor& b, const std::vector<TFieldDescriptor>& b_fields);

TAlterWork DecideAlterWork(const TAlterShape& table, const TAlterShape& wanted);

// The indexes an index rebuild builds anew: the primary and secondary
// indexes of the wanted shape that are added or whose definitions differ,
// and slot 31 when the full-text definition or parameters differ.
TIndexSlots IndexesToRebuild(const TAlterShape& table, const TAlterShape& wanted);

// An index rebuild as TAlteredIndexRebuild runs it (table_alter_indexes.h):
// the wanted secondary index count and definitions (key field numbers those
// of the table's fields), the indexes to build anew, the full-text
// parameters and whether the index file's backup goes when the work is done.
struct TIndexRebuildPlan {
  int SecondaryIndexCount = 0;
  std::vector<TIndexDescriptor> Indexes;
  TIndexSlots Marked;
  TTextIndexParams TextParams;
  bool NoBackup = false;
  // Where the index file's backup is kept meanwhile (nullptr: beside it).
  TDataDirectory* BackupDatabase = nullptr;
};

// The field of `fields` numbered `number`; nullptr when none is.
const TFieldDescriptor* FieldByNumber(const std::vector<TFieldDescriptor>& fields, int16_t number);

}  // namespace tarn
