// Checks of the table statements: the target cursor, and for CREATE TABLE,
// CREATE INDEX and ALTER TABLE the complete field and index definitions in
// their stored forms.
#include <algorithm>

#include "db/engine/data_directory.h"
#include "db/engine/data_table.h"
#include "db/engine/text/locale_text.h"
#include "db/expr/exp_verifier.h"
#include "db/sql/sql_ddl_target.h"
#include "db/sql/sql_model.h"
#include "db/sql/sql_syntax.h"
#include "db/table/data_cursor.h"
#include "platform/rtl/ansi_case.h"

namespace tarn {
namespace {

// Both modes have to be set before OpenCursor. The definitions are only read here, so shared,
// read-only access is enough.
void OpenForDefinitions(TDataCursor& cursor) {
  cursor.Exclusive = false;
  cursor.ReadOnly = true;
  cursor.OpenCursor();
}

// For types other than these three, ApplyColumn stores a size of 0, whatever the statement gave.
bool HasSize(std::uint8_t type) { return type == 1 || type == 9 || type == 15; }

// The parts of a column definition that the statement gives; a new column
// takes all of them.
void ApplyColumn(TFieldDescriptor& f, const TCreateField& c, bool all) {
  // Type, subtype, size and decimals change as one group, and a DataType of 0 means that the
  // statement names no type. Altering a column to type 8 with scale 2, for example, stores size 0
  // and decimals 2, so nothing of the old type's size stays behind.
  if (all || c.DataType != 0) {
    f.SetDataType(c.DataType);
    f.SetSubType(c.SubType);
    f.SetSize(HasSize(c.DataType) ? c.Size : 0);
    f.SetDecimals(c.DataType == 8 ? c.Scale : 0);
  }
  if (!c.NewName.empty()) f.SetName(c.NewName);
  if (all || c.DescriptionGiven)
    f.SetText(TFieldDescriptor::kDescriptionOffset, TFieldDescriptor::kDescriptionMax, c.Description);
  if (all || c.RequiredGiven) f.SetByte(TFieldDescriptor::kRequiredOffset, c.Required ? 1 : 0);
  if (all || c.CharCaseGiven) f.SetByte(TFieldDescriptor::kCharCaseOffset, c.CharCase);
  if (all || c.MinGiven) f.SetText(TFieldDescriptor::kMinValueOffset, TFieldDescriptor::kValueTextMax, c.MinValue);
  if (all || c.MaxGiven) f.SetText(TFieldDescriptor::kMaxValueOffset, TFieldDescriptor::kValueTextMax, c.MaxValue);
  if (all || c.DefaultGiven)
    f.SetText(TFieldDescriptor::kDefaultValueOffset, TFieldDescriptor::kValueTextMax, c.DefaultValue);
  if (all || c.CompressionGiven) f.SetByte(TFieldDescriptor::kCompressionOffset, c.Compression);
  f.SetByte(TFieldDescriptor::kComputedOffset, 0);
}

// Starts from an empty descriptor and applies every property, so those the statement leaves out
// take the parsed column's own initial values.
TFieldDescriptor NewColumn(const TCreateField& c, std::int16_t number) {
  TFieldDescriptor f;
  f.SetFieldNo(number);
  f.SetName(c.Name);
  ApplyColumn(f, c, true);
  return f;
}

// Tests the same marks by which ApplyColumn decides what to overwrite. A property added there
// needs its mark added here too, or altering it alone would not count as a change.
bool ColumnChanges(const TCreateField& c) {
  return c.DataType != 0 || !c.NewName.empty() || c.DescriptionGiven || c.RequiredGiven || c.CharCaseGiven ||
         c.MinGiven || c.MaxGiven || c.DefaultGiven || c.CompressionGiven;
}

// The position (0-based) of the field definition of that name, or -1.
int FindDefinition(const std::vector<TFieldDescriptor>& fields, std::string_view name) {
  // The comparison ignores case and the first match wins. The result is a position in the vector,
  // not a field number; the two differ once columns have been dropped or moved.
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (rtl::SameText(fields[i].Name(), name)) return static_cast<int>(i);
  return -1;
}


// System fields have negative numbers, which leaves 0 free to mean that the name is unknown.
std::int16_t SystemField(std::string_view name) {
  if (rtl::SameText(name, "RecordID")) return -1;
  if (rtl::SameText(name, "RecordHash")) return -2;
  return 0;
}

}  // namespace

void TDataQuery::CheckTableStatement() {
  using enum TSqlStatementType;
  switch (StatementType) {
    case CreateTable: CheckCreateTable(); break;
    case AlterTable: CheckAlterTable(); break;
    case CreateIndex: CheckCreateIndex(); break;
    default:
      // The range test relies on the order of the enumerators: a statement type placed between
      // EmptyTable and DropIndex gets a target cursor here without further checks, and types
      // outside the range get nothing.
      if (StatementType >= EmptyTable && StatementType <= DropIndex) SetUpTargetCursor();
      break;
  }
}

namespace {

// Fills an index definition from a parsed index; key fields are looked up by
// find (0: no such field, raised as the verifier's column-name error).
template <typename Find>
TIndexDescriptor BuildIndex(const TCreateIndex& index, const TExpressionVerifier& verifier, Find find) {
  TIndexDescriptor d;
  d.SetName(index.Name);
  d.Data[TIndexDescriptor::kCaseInsensitive] = index.NoCase ? 1 : 0;
  d.Data[TIndexDescriptor::kUnique] = index.Unique ? 1 : 0;
  d.Data[TIndexDescriptor::kCompression] = index.Compression;
  // The bound keeps the loop below within the field entries of the descriptor.
  const int count = static_cast<int>(std::min<std::size_t>(index.Fields.size(), kMaxIndexFields));
  d.Data[TIndexDescriptor::kFieldCount] = static_cast<std::uint8_t>(count);
  for (int i = 0; i < count; ++i) {
    const TCreateIndexField& field = *index.Fields[static_cast<std::size_t>(i)];
    // The table's own columns are asked first, so a column that bears a system field's name takes
    // precedence. Only a name that both lookups answer with 0 raises the error.
    std::int16_t number = find(field.Name);
    if (number == 0) number = SystemField(field.Name);
    if (number == 0) verifier.RaiseExpectedKinds(*field.Node, 1u << 5);
    // Field numbers are set by a 1-based place while the descending flags are 0-based: for the
    // second key field, i is 1, the number goes to place 2 and the flag to kFieldDescending + 1.
    d.SetFieldNumber(i + 1, number);
    if (field.Descending) {
      d.Data[TIndexDescriptor::kFieldDescending + static_cast<std::size_t>(i)] = 1;
      // One descending field is enough to mark the whole index as descending.
      d.Data[TIndexDescriptor::kDescending] = 1;
    }
  }
  return d;
}

// Unlike BuildIndex, this accepts no system fields: a name that is not among the given definitions
// raises the column error. The index holds field numbers, not positions.
TIndexDescriptor BuildTextIndex(const TCreateIndex& index, const TExpressionVerifier& verifier,
                                const std::vector<TFieldDescriptor>& fields) {
  std::vector<std::int16_t> numbers;
  for (const auto& field : index.Fields) {
    const int at = FindDefinition(fields, field->Name);
    if (at < 0) verifier.RaiseExpectedKinds(*field->Node, 1u << 5);
    numbers.push_back(fields[static_cast<std::size_t>(at)].FieldNo());
  }
  return MakeTextIndex(numbers.data(), static_cast<int>(numbers.size()));
}

}  // namespace

void TDataQuery::CheckCreateTable() {
  // The definitions are reset first, so checking the same statement again does not add to the
  // results of an earlier check.
  FieldDefs.clear();
  IndexDefs.assign(kIndexSlotCount, TIndexDescriptor{});
  SecondaryIndexCount = 0;
  SetUpTargetCursor();
  std::int16_t number = 0;
  // Columns are numbered from 1 in the order written. They must all be in FieldDefs before an
  // index is built, because find looks names up there.
  for (const auto& column : CreateFields) FieldDefs.push_back(NewColumn(*column, ++number));
  auto find = [this](std::string_view name) -> std::int16_t {
    const int at = FindDefinition(FieldDefs, name);
    return at < 0 ? std::int16_t{0} : FieldDefs[static_cast<std::size_t>(at)].FieldNo();
  };
  if (CreateIndexes.empty()) {
    IndexDefs[0] = MakeDefaultPrimaryIndex();
  } else {
    for (std::size_t i = 0; i < CreateIndexes.size(); ++i) {
      // The first index goes to slot 0 as the primary one and the rest follow. Each is built, and
      // so has its column names checked, even when its slot would reach the one kept for the text
      // index.
      TIndexDescriptor d = BuildIndex(*CreateIndexes[i], Verifier(), find);
      if (i < kTextIndexSlot) IndexDefs[i] = d;
    }
    // More than 30 secondary indexes are refused by the table creation.
    SecondaryIndexCount = static_cast<int>(CreateIndexes.size()) - 1;
  }
  if (TextIndex != nullptr) IndexDefs[kTextIndexSlot] = BuildTextIndex(*TextIndex, Verifier(), FieldDefs);
}

void TDataQuery::CheckCreateIndex() {
  FieldDefs.clear();
  IndexDefs.assign(1, TIndexDescriptor{});
  SecondaryIndexCount = 0;
  SetUpTargetCursor();
  OpenForDefinitions(*ResultCursor);
  // The cursor has to stay open until BuildIndex is done, because find asks it for the field
  // numbers.
  TCloseCursorAtEnd close(*ResultCursor);
  TDataCursor& cursor = *ResultCursor;
  auto find = [&cursor](std::string_view name) -> std::int16_t {
    const int n = cursor.FindTableFieldNo(name);
    return static_cast<std::int16_t>(n);
  };
  IndexDefs[0] = BuildIndex(*CreateIndexes.at(0), Verifier(), find);
}

void TDataQuery::CheckAlterTable() {
  FieldDefs.clear();
  IndexDefs.assign(kIndexSlotCount, TIndexDescriptor{});
  SecondaryIndexCount = 0;
  HasChanges = false;
  SetUpTargetCursor();
  // With IF EXISTS, a table that is not there ends the check with empty definitions and HasChanges
  // false. The target cursor must be set up before this, since it supplies the table name.
  if (IfExists && !ResultDatabase->TableExists(ResultCursor->GetTableName(), false, false)) return;
  OpenForDefinitions(*ResultCursor);
  TCloseCursorAtEnd close(*ResultCursor);
  TDataTable& table = *ResultCursor->Table();
  const TExpressionVerifier& verifier = Verifier();

  // Table settings: what the statement does not give stays the table's.
  if (!EncryptionGiven) {
    // Encryption flag and password are taken over together, so a statement that is silent on
    // encryption keeps both.
    Encrypted = table.IsEncrypted();
    Password = table.GetPassword().Password;
  }
  if (!LocaleGiven) LocaleID = table.GetLocaleID();
  if (!IndexPageSizeGiven) IndexPageSize = table.GetIndexPageSize();
  if (!BlobBlockSizeGiven) BlobBlockSize = table.GetBlobBlockSize();
  if (!DescriptionGiven) Description = table.GetDescription();
  if (!UserMajorVersionGiven) UserMajorVersion = table.GetUserMajorVersion();
  if (!UserMinorVersionGiven) UserMinorVersion = table.GetUserMinorVersion();
  // A setting counts as a change as soon as it is given, even if its value equals the table's.
  HasChanges = EncryptionGiven || LocaleGiven || IndexPageSizeGiven || BlobBlockSizeGiven || DescriptionGiven ||
               UserMajorVersionGiven || UserMinorVersionGiven || StopWordsGiven || SpaceCharsGiven ||
               IncludeCharsGiven;

  // Columns.
  std::int16_t highest = 0;
  for (int position = 1; position <= table.GetFieldCount(); ++position) {
    FieldDefs.push_back(*table.GetFieldDef(position));
    // Tracks the highest number over the table's original columns. With numbers 1, 2 and 5, an
    // added column gets 6, even if the same statement drops column 5 first, so a dropped column's
    // number is not handed to a new one.
    highest = std::max(highest, FieldDefs.back().FieldNo());
  }
  for (const auto& column : CreateFields) {
    // The name is looked up in the list as the earlier items left it: a column renamed by one item
    // is found by the next under its new name only.
    const int at = FindDefinition(FieldDefs, column->Name);
    if (column->IsAdd) {
      if (at >= 0) {
        if (column->IfNotExists) continue;
        verifier.RaiseErrorAtNode(*column->NameNode, "Duplicate " + column->Name + " column not allowed");
      }
      TFieldDescriptor f = NewColumn(*column, ++highest);
      // The new column may also go just past the end: with three columns, positions 1 to 4 insert,
      // and 0 or 5 appends.
      const std::size_t count = FieldDefs.size() + 1;
      if (column->Position >= 1 && column->Position <= count)
        FieldDefs.insert(FieldDefs.begin() + (column->Position - 1), f);
      else
        FieldDefs.push_back(f);
      HasChanges = true;
      continue;
    }
    if (at < 0) {
      if (column->IfExists) continue;
      verifier.RaiseExpectedKinds(*column->NameNode, 1u << 5);
    }
    if (column->IsDrop) {
      FieldDefs.erase(FieldDefs.begin() + at);
      HasChanges = true;
      continue;
    }
    // Works on a copy, because the erase below would invalidate a reference into the vector.
    TFieldDescriptor f = FieldDefs[static_cast<std::size_t>(at)];
    ApplyColumn(f, *column, false);
    if (ColumnChanges(*column)) HasChanges = true;
    if (column->Position >= 1) {
      FieldDefs.erase(FieldDefs.begin() + at);
      // The limit is worked out after the erase. Of four columns three remain, so a requested
      // position 9 becomes min(9, 4) - 1 = 3, the end of the list; position 2 becomes index 1.
      const std::size_t target = std::min<std::size_t>(column->Position, FieldDefs.size() + 1) - 1;
      FieldDefs.insert(FieldDefs.begin() + static_cast<std::ptrdiff_t>(target), f);
    } else {
      FieldDefs[static_cast<std::size_t>(at)] = f;
    }
  }

  // Indexes: the table's, with the primary key items applied.
  SecondaryIndexCount = table.GetIndexCount();
  // Slot 0 is the primary index, so the loop runs up to and including the secondary count, but
  // stops short of the text index slot, which is filled separately below.
  for (int slot = 0; slot <= SecondaryIndexCount && slot < kTextIndexSlot; ++slot)
    IndexDefs[static_cast<std::size_t>(slot)] = table.GetIndexDef(slot);
  // Reads the altered columns, so a new primary key can use a column that this statement adds or
  // renames.
  auto find = [this](std::string_view name) -> std::int16_t {
    const int at = FindDefinition(FieldDefs, name);
    return at < 0 ? std::int16_t{0} : FieldDefs[static_cast<std::size_t>(at)].FieldNo();
  };
  bool primary_dropped = false;
  for (const auto& index : CreateIndexes) {
    HasChanges = true;
    if (index->IsDrop) {
      IndexDefs[0] = MakeDefaultPrimaryIndex();
      primary_dropped = true;
      continue;
    }
    // ADD is accepted when the primary index is still the default one or was dropped earlier in
    // the same statement. Without ADD, an existing primary index is simply replaced.
    if (index->IsAdd && !primary_dropped && !IsDefaultPrimaryIndex(IndexDefs[0]))
      RaiseExpressionError(verifier.ErrorContext, index->Line, index->Column,
                           "Cannot REDEFINE an existing primary index using the ADD keyword in " +
                               verifier.ErrorContext.Context);
    IndexDefs[0] = BuildIndex(*index, verifier, find);
  }
  IndexDefs[kTextIndexSlot] = table.GetIndexDef(kTextIndexSlot);
  if (TextIndex != nullptr) {
    IndexDefs[kTextIndexSlot] = BuildTextIndex(*TextIndex, verifier, FieldDefs);
    HasChanges = true;
  }
}

}  // namespace tarn
