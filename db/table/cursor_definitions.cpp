// TDataCursor: the checks every set of field and index definitions passes
// before a table is created, and the guards of table-level operations.
//
// Checks stop at the first failure; names, declared sizes, decimals, physical
// sizes, offsets and the default primary index they completed before it stay
// in the caller's definitions.  The key length of a non-unique index counts
// its 4-byte RecordID suffix against both limits.
#include <algorithm>
#include <string>

#include "db/engine/text/char_classes.h"
#include "db/engine/data_directory.h"
#include "db/engine/storage/field_values.h"
#include "db/engine/text/locale_services.h"
#include "db/engine/text/locale_text.h"
#include "db/table/data_cursor.h"
#include "db/table/field_layout.h"
#include "platform/rtl/string_utils.h"

namespace tarn {

namespace {
namespace T = TEngineDataType;

// Completes the caller's field and index definitions in place and raises an error code at the
// first rule they break. ValidateTableDefinition takes the options first, then the fields, then
// the indexes, because later steps rely on earlier ones: key lengths come from field types and
// sizes that must already be settled, and the key limit from a page size already in range.
// KeyFieldBytes adds up a key through a lookup function passed to it, so it does not depend on
// where the fields are kept. The two guards only read the cursor's state.
bool SameName(std::string_view a, std::string_view b) { return CompareTextShort(a, b) == 0; }
}  // namespace

// Looks at the Exclusive setting alone, so it can pass before the cursor is opened.
void TCursorBase::RequireExclusive() const {
  if (!Exclusive) RaiseError(TARN_NEEDEXCLACCESS);
}

void TCursorBase::RequireClosed() const {
  if (open_) RaiseError(TARN_TABLEOPEN);
}

// Reads field numbers up to the first 0 and returns their key bytes without the RecordID suffix,
// which the caller adds for a non-unique index. An INTEGER field gives 4 + 1 = 5. The count also
// covers the negative numbers.
uint32_t TCursorBase::KeyFieldBytes(const TIndexDescriptor& d, const std::string& name, int& count,
                                    const std::function<const TFieldDescriptor*(int16_t)>& find) const {
  uint32_t key = 0;
  count = 0;
  for (int k = 1; k <= kMaxIndexFields && d.FieldNumber(k) != 0; ++k) {
    const int16_t n = d.FieldNumber(k);
    ++count;
    // The numbers -1 and -2 stand for no entry in the field list, so they have fixed lengths and
    // the lookup is not asked for them.
    if (n == -1) {
      key += 5;
    } else if (n == -2) {
      key += 17;
    } else {
      const TFieldDescriptor* f = find(n);
      if (!f) RaiseError(TARN_INVALIDIDXDESC, std::to_string(n), name);
      if (f->DataType() == T::Blob) RaiseError(TARN_SEARCHCOLREQD, f->Name(), name);
      key += GetFieldKeySize(*f) + 1u;
    }
  }
  return key;
}

void TCursorBase::ValidateTableDefinition(const TTableCreateOptions& options,
                                          std::vector<TFieldDescriptor>& fields,
                                          int secondary_count,
                                          std::vector<TIndexDescriptor>& indexes) const {
  if (options.Encrypted) {
    // Both limits apply to the trimmed password, so one made only of spaces is refused as empty.
    const std::string password = rtl::Trim(options.Password);
    if (password.empty() || password.size() > 128) RaiseError(TARN_INVALIDPASSWORD);
  }
  if (options.LocaleID != 0 && !IsLocaleInstalled(options.LocaleID)) RaiseError(TARN_CANNOTLOADLDDRV);
  if (fields.empty() || fields.size() > kMaxFieldCount) RaiseError(TARN_FLDLIMIT);
  // The lower bound also keeps the page-size arithmetic in ValidateIndexDefs positive before its
  // result is cast to unsigned.
  if (options.IndexPageSize < 1024 || options.IndexPageSize > 16384) RaiseError(TARN_INDEXLIMIT);
  if (secondary_count < 0 || secondary_count > kMaxSecondaryIndexes) RaiseError(TARN_INDEXLIMIT);
  if (options.BlobBlockSize < 64 || options.BlobBlockSize > 65536) RaiseError(TARN_BLOBLIMIT);
  ValidateFieldDefs(true, fields, false);
  ValidateIndexDefs(options.IndexPageSize, fields, secondary_count, indexes);
}

void TCursorBase::ValidateFieldDefs(bool assign_offsets, std::vector<TFieldDescriptor>& fields,
                                    bool allow_computed) const {
  // Offsets start behind the record header, and each stored field takes its physical size plus one
  // has-value byte. With a header of 25 bytes, an INTEGER sits at 25 and the next field at 25 + 4
  // + 1 = 30.
  uint32_t offset = kRecordHeaderSize;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    TFieldDescriptor& f = fields[i];
    std::string name = rtl::Trim(f.Name());
    if (name.size() > TFieldDescriptor::kNameMax) name.resize(TFieldDescriptor::kNameMax);
    f.SetName(name);
    if (name.empty() || SameName(name, "RecordID") || SameName(name, "RecordHash") ||
        !IsIdentStartChar(static_cast<unsigned char>(name[0])))
      RaiseError(TARN_INVALIDFIELDNAME, name);
    for (std::size_t j = 0; j < fields.size(); ++j) {
      if (j == i) continue;
      // Fields after this one have not been normalised yet, so their names are trimmed and cut
      // here for the comparison. That is how " id " is found equal to "ID" already on the first
      // field.
      std::string other = rtl::Trim(fields[j].Name());
      if (other.size() > TFieldDescriptor::kNameMax) other.resize(TFieldDescriptor::kNameMax);
      if (SameName(name, other)) RaiseError(TARN_INVALIDFIELDNAME, name);
      // Numbers are compared with earlier fields only, which meets each pair once; -1 and -2 may
      // repeat.
      if (j < i && f.FieldNo() == fields[j].FieldNo() && f.FieldNo() != -1 && f.FieldNo() != -2)
        RaiseError(TARN_INVALIDFLDTYPE, name);
    }
    const uint8_t type = f.DataType();
    if (type == 0) RaiseError(TARN_INVALIDFLDTYPE, name);
    if (type == T::String || type == T::Bytes || type == T::VarBytes) {
      const uint16_t limit = f.SubType() == T::SubTypeWideChar ? 256 : 512;
      if (f.Size() < 1 || f.Size() > limit) RaiseError(TARN_INVALIDFLDTYPE, name);
    } else {
      // Other types take their length from the type, so a size the caller left in the descriptor
      // is cleared.
      f.SetSize(0);
    }
    const std::string def = f.GetText(TFieldDescriptor::kDefaultValueOffset, TFieldDescriptor::kValueTextMax);
    const std::string min = f.GetText(TFieldDescriptor::kMinValueOffset, TFieldDescriptor::kValueTextMax);
    const std::string max = f.GetText(TFieldDescriptor::kMaxValueOffset, TFieldDescriptor::kValueTextMax);
    // An empty text means that no default, minimum or maximum was given, and is not checked.
    for (const std::string* text : {&def, &min, &max})
      if (!text->empty() && !IsValidFieldValueText(*text, type)) RaiseError(TARN_INVALIDVCHKSTRUCT, name);
    const uint8_t compression = f.GetByte(TFieldDescriptor::kCompressionOffset);
    // Level 0 is accepted for any type, levels 1 to 9 for BLOB fields only.
    if (compression != 0 && (type != T::Blob || compression > 9)) RaiseError(TARN_INVALIDFLDTYPE, name);
    const bool computed = f.GetByte(TFieldDescriptor::kComputedOffset) != 0;
    if (computed && !allow_computed) RaiseError(TARN_INVALIDFLDTYPE, name);
    if (type != T::Bcd) f.SetDecimals(0);
    SetFieldPhysicalSize(f);
    SetFieldPhysicalDecimals(f);
    // A computed field takes no room in the record, so it gets no offset and does not move the
    // fields after it. The physical size must be set before this sum uses it.
    if (!computed) {
      if (assign_offsets) f.SetOffset(static_cast<uint16_t>(offset));
      offset += f.PhysicalSize() + 1u;
    }
  }
}

void TCursorBase::ValidateIndexDefs(int32_t page_size, const std::vector<TFieldDescriptor>& fields,
                                    int secondary_count, std::vector<TIndexDescriptor>& indexes) const {
  // A shorter list is filled up with empty descriptors, so that the full-text slot can be
  // addressed below; a longer one is cut.
  indexes.resize(kIndexSlotCount);
  auto find_field = [&](int16_t n) -> const TFieldDescriptor* {
    for (const TFieldDescriptor& f : fields)
      if (f.FieldNo() == n) return &f;
    return nullptr;
  };
  for (int slot = 0; slot <= secondary_count; ++slot) {
    TIndexDescriptor& d = indexes[static_cast<std::size_t>(slot)];
    std::string name;
    if (slot == 0) {
      d.SetName("");
      d.Data[TIndexDescriptor::kUnique] = 1;
      // The default replaces the whole descriptor, including the unique byte set just above.
      if (d.FieldNumber(1) == 0) {
        const TIndexDescriptor def = MakeDefaultPrimaryIndex();
        d = def;
      }
      // Used in error reports only; the descriptor itself stays unnamed.
      name = "Primary";
    } else {
      name = rtl::Trim(d.Name());
      if (name.size() > TIndexDescriptor::kNameMax) name.resize(TIndexDescriptor::kNameMax);
      d.SetName(name);
      if (name.empty() || !IsIdentStartChar(static_cast<unsigned char>(name[0])))
        RaiseError(TARN_INVALIDINDEXNAME, {}, name);
      // The search starts at 1 because the primary index has no name to clash with, and ends
      // before this slot because later ones are compared when their turn comes.
      for (int other = 1; other < slot; ++other)
        if (SameName(name, rtl::Trim(indexes[static_cast<std::size_t>(other)].Name())))
          RaiseError(TARN_INDEXEXISTS, {}, name);
    }
    // The first 0 entry ends the list; a field after it is a gap.
    for (int k = 1; k < kMaxIndexFields; ++k) {
      if (d.FieldNumber(k) != 0) continue;
      // With 1, 0, 2 the scan finds the 0 at position 2 and a field at position 3, and refuses.
      // The loop stops one short of the last position so that k + 1 stays within the list.
      if (d.FieldNumber(k + 1) != 0) RaiseError(TARN_INVALIDIDXDESC, {}, name);
      break;
    }
    int count = 0;
    uint32_t key = KeyFieldBytes(d, name, count, find_field);
    if (!d.Unique()) key += 4;
    // A key may fill at most a third of the page beyond its first 13 bytes: 337 bytes for a page
    // of 1,024. On large pages kMaxKeyLength is the lower limit.
    if (key == 0 || key > static_cast<uint32_t>(kMaxKeyLength) ||
        key > static_cast<uint32_t>((page_size - 13) / 3))
      RaiseError(TARN_INVALIDKEY, {}, name);
    // The count and length are derived here, replacing whatever the caller had put in, and are
    // written only once the key has passed its limits.
    d.Data[TIndexDescriptor::kFieldCount] = static_cast<uint8_t>(count);
    d.SetKeyLength(static_cast<uint16_t>(key));
  }
  // This slot is completed whatever secondary_count is. Its name, key length, compression and
  // no-counts flag are fixed, so values the caller set there are overwritten.
  TIndexDescriptor& text = indexes[kTextIndexSlot];
  text.SetName(kTextIndexName);
  text.SetKeyLength(kTextIndexKeyLength);
  text.Data[TIndexDescriptor::kCompression] = icFull;
  text.Data[TIndexDescriptor::kNoCounts] = 1;
  int count = 0;
  // A table without full-text fields has 0 in the first position; the loop then does not run and
  // the stored count is 0.
  for (int k = 1; k <= kMaxIndexFields && text.FieldNumber(k) != 0; ++k) {
    const TFieldDescriptor* f = find_field(text.FieldNumber(k));
    if (!f) RaiseError(TARN_INVALIDIDXDESC, std::to_string(text.FieldNumber(k)), kTextIndexName);
    const bool memo = f->DataType() == T::Blob && f->SubType() == T::SubTypeMemo;
    if (f->DataType() != T::String && !memo) RaiseError(TARN_SEARCHCOLREQD, f->Name(), kTextIndexName);
    ++count;
  }
  text.Data[TIndexDescriptor::kFieldCount] = static_cast<uint8_t>(count);
}

}  // namespace tarn
