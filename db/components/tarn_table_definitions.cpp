// TTarnTable's own field and index definitions: read from the table, turned
// into the engine's field and index descriptors to create it, and the
// design-time in-memory table.
#include <algorithm>
#include <cstring>

#include "db/components/field_type_map.h"
#include "db/components/table_cursor_use.h"
#include "db/components/tarn_database.h"
#include "db/components/tarn_table.h"
#include "db/engine/data_directory.h"
#include "db/engine/core/error_codes.h"
#include "db/table/cursor_blobs.h"
#include "db/table/field_layout.h"
#include "db/table/full_text_params.h"
#include "platform/data/database_error.h"
#include "platform/data/field.h"
#include "platform/rtl/string_utils.h"
#include "platform/rtl/scope_end.h"

namespace tarn {

using namespace data;

namespace {

// Key parts of an index may be the record's identity or its hash instead of a field. Both numbers
// are negative, so they cannot meet a real field number, which CreateTable counts from 1.
constexpr std::int16_t kRecordIdField = -1;
constexpr std::int16_t kRecordHashField = -2;
// One slot of the index array stays reserved for the full-text index, so the primary and the
// secondary indexes share the rest.
constexpr int kMaxRegularIndexes = kIndexSlotCount - 1;

bool SameName(const std::string& a, const std::string& b) { return rtl::CompareText(a, b) == 0; }

// Takes the field number from the definition as it stands, so the caller must have numbered the
// definitions first.
TFieldDescriptor MakeFieldDescriptor(const TTarnFieldDef& def) {
  TFieldDescriptor d;
  d.SetFieldNo(static_cast<std::int16_t>(def.FieldNo()));
  d.SetName(def.Name());
  d.SetText(TFieldDescriptor::kDescriptionOffset, TFieldDescriptor::kDescriptionMax, def.Description());
  const TEngineTypeBytes type = FieldTypeToEngineType(def.DataType());
  d.SetDataType(type.Type);
  d.SetSubType(type.SubType);
  // A size is written for the string and byte types, where the definition's Size is a length. A
  // GUID gets 38 whatever its definition says, and the other types leave the descriptor's size
  // untouched.
  switch (def.DataType()) {
    case ftString:
    case ftBytes:
    case ftVarBytes:
    case ftFixedChar:
    case ftWideString: d.SetSize(static_cast<std::uint16_t>(def.Size())); break;
    case ftGuid: d.SetSize(38); break;
    default: break;
  }
  // For BCD the definition's Size means the number of decimals, so it goes to a different place in
  // the descriptor.
  if (def.DataType() == ftBCD) d.SetDecimals(static_cast<std::uint8_t>(def.Size()));
  d.SetByte(TFieldDescriptor::kRequiredOffset, def.Required() ? 1 : 0);
  d.SetByte(TFieldDescriptor::kCharCaseOffset, static_cast<std::uint8_t>(def.CharCase()));
  d.SetText(TFieldDescriptor::kMinValueOffset, TFieldDescriptor::kValueTextMax, def.MinValue());
  d.SetText(TFieldDescriptor::kMaxValueOffset, TFieldDescriptor::kValueTextMax, def.MaxValue());
  d.SetText(TFieldDescriptor::kDefaultValueOffset, TFieldDescriptor::kValueTextMax, def.DefaultValue());
  d.SetByte(TFieldDescriptor::kCompressionOffset, def.Compression());
  return d;
}

// The two reserved names are compared first and without regard to letter case, so they win over a
// field of the same name. Another name must be among the definitions: Find raises "Field 'Town'
// not found" for an unknown one, which stops CreateTable before the engine is asked to create
// anything.
std::int16_t KeyFieldNumber(const TTarnFieldDefs& fields, const std::string& name) {
  if (SameName(name, "RecordID")) return kRecordIdField;
  if (SameName(name, "RecordHash")) return kRecordHashField;
  return static_cast<std::int16_t>(fields.Find(name)->FieldNo());
}

// The field definitions must be numbered already, since key fields are stored by number. ixPrimary
// is not written anywhere in the descriptor: an index is primary by standing in slot 0, which
// CreateTable arranges. Names past kMaxIndexFields are left out.
TIndexDescriptor MakeIndexDescriptor(const TTarnIndexDef& def, const TTarnFieldDefs& fields) {
  TIndexDescriptor d;
  d.SetName(def.Name());
  const TIndexOptions options = def.Options();
  d.Data[TIndexDescriptor::kDescending] = options.Contains(ixDescending) ? 1 : 0;
  d.Data[TIndexDescriptor::kCaseInsensitive] = options.Contains(ixCaseInsensitive) ? 1 : 0;
  d.Data[TIndexDescriptor::kUnique] = options.Contains(ixUnique) ? 1 : 0;
  d.Data[TIndexDescriptor::kCompression] = def.Compression();
  const std::vector<std::string> names = SplitNameList(def.Fields());
  const std::vector<std::string> descending = SplitNameList(def.DescFields());
  const int count = std::min<int>(static_cast<int>(names.size()), kMaxIndexFields);
  // A descending index without named descending fields is descending on
  // every field: the engine orders keys by the flags of the fields.
  const bool all_descending = options.Contains(ixDescending) && descending.empty();
  // Key positions count from 1 while the descending flags are bytes counted from 0, hence k - 1.
  // With fields "Created;Code", ixDescending and no descending names, both flags become 1; with
  // "Created" named as descending, only the first does.
  for (int k = 1; k <= count; ++k) {
    const std::string& name = names[static_cast<std::size_t>(k - 1)];
    d.SetFieldNumber(k, KeyFieldNumber(fields, name));
    if (all_descending ||
        std::any_of(descending.begin(), descending.end(), [&](const std::string& n) { return SameName(n, name); }))
      d.Data[TIndexDescriptor::kFieldDescending + static_cast<std::size_t>(k - 1)] = 1;
  }
  d.Data[TIndexDescriptor::kFieldCount] = static_cast<std::uint8_t>(count);
  return d;
}

// Looks at no more than the first 255 bytes. The cast keeps bytes above 127 from turning negative
// where char is signed.
TCharSet ByteSetOf(const std::string& text) {
  TCharSet set;
  for (char c : text.substr(0, 255)) set.Include(static_cast<std::uint8_t>(c));
  return set;
}

}  // namespace

// ---- Reading the definitions ---------------------------------------------------------------

void TTarnTable::ClearFieldDefs() {
  // The inherited definitions go first, then the table's own. The flag is up just while the own
  // list is cleared, and the scope guard lowers it even if Clear throws.
  TTarnDBDataSet::ClearFieldDefs();
  clearing_defs_ = true;
  rtl::TScopeEnd done([this] { clearing_defs_ = false; });
  table_field_defs_->Clear();
}

// The inherited list receives the definition in any case, but one of unknown type stays out of the
// table's own list. The flag marks the addition as coming from the table and not from the user,
// whose additions turn StoreDefs on.
void TTarnTable::AddFieldDef(const TFieldDefValues& values) {
  TTarnDBDataSet::AddFieldDef(values);
  if (values.DataType == ftUnknown) return;
  adding_defs_ = true;
  rtl::TScopeEnd done([this] { adding_defs_ = false; });
  table_field_defs_->Add(values);
}

// The hold is declared before the cursor, so on leaving, the cursor is given up while the database
// is still held. The old definitions are cleared after the cursor has been obtained; a table that
// cannot be opened therefore leaves them in place.
void TTarnTable::InternalInitFieldDefs() {
  THold hold(*this, THoldReason::hrFieldDefinitions);
  if (table_name_.empty()) DatabaseError("Missing table name");
  TTableCursorUse cursor(*this, false);
  ClearFieldDefs();
  for (int n = 1; n <= cursor->GetFieldCount(); ++n) {
    const TFieldDescriptor& d = cursor->GetFieldDef(n);
    // Hidden fields get no definition, so the field numbers in the list may have gaps.
    if (d.GetByte(TFieldDescriptor::kHiddenOffset) != 0) continue;
    AddFieldDef(DescriptorToFieldDefValues(d));
  }
  // Set after the last field, so a read that breaks off does not mark a partial list as current.
  table_field_defs_->SetUpdated(true);
}

// Works on a closed dataset too, through its own hold and cursor. The field definitions are
// brought up to date first because the index descriptors hold field numbers, which are turned into
// names with their help.
void TTarnTable::UpdateIndexDefs() {
  if (table_index_defs_->Updated()) return;
  THold hold(*this, THoldReason::hrIndexDefinitions);
  table_field_defs_->Update();
  TTableCursorUse cursor(*this, false);
  // Reverse of KeyFieldNumber. The answer is empty for a number without a definition, such as a
  // hidden field's, and the loop below then leaves that key part out.
  const auto field_name = [&](std::int16_t number) -> std::string {
    if (number == kRecordIdField) return "RecordID";
    if (number == kRecordHashField) return "RecordHash";
    for (int i = 0; i < table_field_defs_->Count(); ++i)
      if (table_field_defs_->Items(i)->FieldNo() == number) return table_field_defs_->Items(i)->Name();
    return {};
  };
  adding_defs_ = true;
  {
    rtl::TScopeEnd done([this] { adding_defs_ = false; });
    table_index_defs_->Clear();
    // The bound is inclusive because GetIndexCount leaves out the primary index at 0. A table
    // without secondary indexes still yields one definition.
    for (int i = 0; i <= cursor->GetIndexCount(); ++i) {
      const TIndexDescriptor& d = cursor->Table()->GetIndexDef(i);
      std::string fields, desc_fields;
      for (int k = 1; k <= d.FieldCount(); ++k) {
        const std::string name = field_name(d.FieldNumber(k));
        if (name.empty()) continue;
        fields += (fields.empty() ? "" : ";") + name;
        // Descending parts are taken from the field flags. An index created as ixDescending
        // without descending names thus reads back with its key fields listed in DescFields, which
        // describes the same order.
        if (d.FieldDescending(k)) desc_fields += (desc_fields.empty() ? "" : ";") + name;
      }
      TIndexOptions options;
      // The position is the sole mark of the primary index, so the option is derived from it here.
      if (i == 0) options.Include(ixPrimary);
      if (d.Data[TIndexDescriptor::kDescending] != 0) options.Include(ixDescending);
      if (d.Data[TIndexDescriptor::kCaseInsensitive] != 0) options.Include(ixCaseInsensitive);
      if (d.Unique()) options.Include(ixUnique);
      table_index_defs_->Add(d.Name(), fields, options, desc_fields,
                             static_cast<TIndexCompression>(d.Compression()));
    }
  }
  table_index_defs_->SetUpdated(true);
}

// ---- Creating and deleting ------------------------------------------------------------------

void TTarnTable::EnsureFieldDefs() {
  // Definitions the table already has are kept untouched. Otherwise they are built from the field
  // components, skipping those that are not fkData, such as calculated fields, which have no
  // stored value. If that yields nothing, the framework's definitions are copied.
  if (table_field_defs_->Count() > 0) return;
  for (int i = 0; i < FieldCount(); ++i) {
    TField* field = Fields(i);
    if (field->FieldKind() != fkData) continue;
    TFieldDefValues values;
    values.FieldNo = field->FieldNo();
    values.Name = field->FieldName();
    values.Required = field->Required();
    values.DataType = field->DataType();
    values.Size = field->Size();
    table_field_defs_->Add(values);
  }
  if (table_field_defs_->Count() == 0) table_field_defs_->Assign(&DataSetFieldDefs());
}

// Runs on a closed dataset. Limits, duplicate primaries and unknown field names are found while
// the descriptors are built, before the engine's CreateTable is called, so a refused definition
// leaves no table behind. It does change the component's own definitions: fields are renumbered
// and a primary index may move to the front.
void TTarnTable::CreateTable(const TTableCreateParams& params) {
  CheckInactive();
  EnsureFieldDefs();
  THold hold(*this, THoldReason::hrTableOperation);
  std::unique_ptr<TCursorBase> cursor = NewCursor(true);
  // Set outright, so that creating does not depend on the mode the cursor came with.
  cursor->ReadOnly = false;

  // Field descriptors, numbered by position.
  if (table_field_defs_->Count() > kMaxFieldCount) cursor->RaiseError(TARN_FLDLIMIT);
  std::vector<TFieldDescriptor> fields;
  fields.reserve(static_cast<std::size_t>(table_field_defs_->Count()));
  for (int i = 0; i < table_field_defs_->Count(); ++i) {
    TTarnFieldDef* def = table_field_defs_->Items(i);
    // Any earlier number is overwritten. This must come before the index descriptors are made,
    // since KeyFieldNumber reads these numbers.
    def->SetFieldNo(i + 1);
    fields.push_back(MakeFieldDescriptor(*def));
  }

  // A primary definition that is not first moves to the front; two are refused.
  for (int i = 1; i < table_index_defs_->Count(); ++i) {
    // ByName, ByCity, PK becomes PK, ByName, ByCity. The move shifts only entries before i, which
    // are known not to be primary, so going on at i + 1 skips nothing. A further primary later in
    // the list then finds one at 0 and is refused.
    if (!table_index_defs_->Items(i)->Options().Contains(ixPrimary)) continue;
    if (table_index_defs_->Items(0)->Options().Contains(ixPrimary))
      DatabaseError("Only one primary index allowed per table", this);
    TTarnIndexDefs reordered(this);
    const auto add = [&](const TTarnIndexDef* d) {
      reordered.Add(d->Name(), d->Fields(), d->Options(), d->DescFields(), d->Compression());
    };
    add(table_index_defs_->Items(i));
    for (int j = 0; j < table_index_defs_->Count(); ++j)
      if (j != i) add(table_index_defs_->Items(j));
    table_index_defs_->Assign(&reordered);
  }

  // Index descriptors: the default primary index leads unless one is defined;
  // the full-text index takes the last slot.
  const bool user_primary =
      table_index_defs_->Count() > 0 && table_index_defs_->Items(0)->Options().Contains(ixPrimary);
  // Counts the primary index as well: 31 definitions without a primary make 32.
  const int regular = table_index_defs_->Count() + (user_primary ? 0 : 1);
  if (regular > kMaxRegularIndexes) cursor->RaiseError(TARN_INDEXLIMIT);
  std::vector<TIndexDescriptor> indexes(kIndexSlotCount);
  int slot = 0;
  if (!user_primary) indexes[static_cast<std::size_t>(slot++)] = MakeDefaultPrimaryIndex();
  for (int i = 0; i < table_index_defs_->Count(); ++i)
    indexes[static_cast<std::size_t>(slot++)] = MakeIndexDescriptor(*table_index_defs_->Items(i), *table_field_defs_);
  std::vector<std::int16_t> text_fields;
  for (const std::string& name : SplitNameList(params.TextIndexFields)) {
    if (text_fields.size() >= static_cast<std::size_t>(kMaxIndexFields)) break;
    text_fields.push_back(KeyFieldNumber(*table_field_defs_, name));
  }
  // The slot is filled even when no text fields were named; the count is then 0.
  indexes[kTextIndexSlot] = MakeTextIndex(text_fields.data(), static_cast<int>(text_fields.size()));

  TTableCreateOptions options;
  options.LocaleID = params.LocaleID;
  options.UserMajorVersion = params.UserMajorVersion;
  options.UserMinorVersion = params.UserMinorVersion;
  options.Encrypted = params.Encrypted;
  // Longer texts are cut at 255 bytes; shorter ones pass whole.
  options.Password = params.Password.substr(0, 255);
  options.Description = params.Description.substr(0, 255);
  options.IndexPageSize = params.IndexPageSize;
  options.BlobBlockSize = params.BlobBlockSize;
  options.LastAutoInc = params.LastAutoIncValue;
  // An existing table of that name makes the engine raise TARN_TABLEEXISTS.
  options.Overwrite = false;
  // The engine is told the number of secondary indexes, without the primary in slot 0. Three
  // definitions including a primary give 2. Both vectors are moved and must not be used below.
  cursor->CreateTable(options, std::move(fields), regular - 1, std::move(indexes));

  // Text-index parameters of the caller's own replace the engine's defaults.
  if (!params.TextIndexStopWords.empty() || !params.TextIndexSpaceChars.empty() ||
      !params.TextIndexIncludeChars.empty()) {
    // The parameters are stored in the table, so it has to exist and be open. The three are
    // written together, including any the caller left empty. The guard closes the cursor after
    // blobs is gone.
    cursor->OpenCursor();
    rtl::TScopeEnd close([&cursor] { cursor->CloseCursor(); });
    TCursorBlobs blobs(*cursor);
    TTextIndexParams text;
    text.StopWords = params.TextIndexStopWords;
    text.Space = ByteSetOf(params.TextIndexSpaceChars);
    text.Include = ByteSetOf(params.TextIndexIncludeChars);
    blobs.SetTextIndexParams(text);
    blobs.Close();
  }
  DataEvent(dePropertyChange);
}

void TTarnTable::DeleteTable() {
  CheckInactive();
  THold hold(*this, THoldReason::hrTableOperation);
  // The unnamed cursor ends with this statement, while the hold still keeps the database.
  NewCursor(true)->DeleteTable();
}

// An open dataset is emptied through its own cursor, a closed one through an exclusive cursor that
// lasts for the call.
void TTarnTable::EmptyTable() {
  if (Active()) {
    CheckBrowseMode();
    cursor_->EmptyTable();
    // The record buffers still show deleted records, so the known position is dropped and the
    // buffers are filled anew.
    CursorPosChanged();
    Resync({});
    return;
  }
  THold hold(*this, THoldReason::hrTableOperation);
  TTableCursorUse cursor(*this, true);
  cursor->EmptyTable();
}

// ---- Design-time in-memory table ---------------------------------------------------------------

bool TTarnTable::DesignMemoryTable() {
  if (!HasState(rtl::csDesigning) || Database() == nullptr) return false;
  TDataDirectory* directory = Database()->OpenDirectory();
  return directory != nullptr && directory->IsMemoryDatabase();
}

void TTarnTable::CreateDesignMemoryTable() {
  if (!DesignMemoryTable()) return;
  // Checked outside the try block, so this message reaches whoever opens the table, unlike a
  // failure of the creation itself.
  if (table_field_defs_->Count() == 0)
    throw rtl::Exception("You must define at least one field before you can open an in-memory table at design-time");
  try {
    if (!Exists()) CreateTable(TTableCreateParams{});
  } catch (...) {
    // The open goes on; it reports a table that is still missing.
  }
}

// The test for a design-time table is inside the try block too, so that no failure in it can stop
// the close.
void TTarnTable::DeleteDesignMemoryTable() {
  try {
    if (DesignMemoryTable() && Exists()) DeleteTable();
  } catch (...) {
    // The close goes on.
  }
}

}  // namespace tarn
