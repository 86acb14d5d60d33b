// TRemoteCursor: find, locate and ranges, index management, and the
// table-level operations (create, delete, rename, copy, empty) of a remote
// cursor.  The definitions are checked here as for a local table before the
// request goes out; after the server's answer the client's copy of the index
// definitions follows the change.
#include <cstring>

#include "db/engine/data_directory.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/data_table.h"
#include "db/engine/text/locale_text.h"
#include "db/engine/remote/remote_client.h"
#include "db/table/cursor_remote.h"
#include "db/table/field_layout.h"
#include "platform/rtl/string_utils.h"

namespace tarn {

namespace {
// Servers from this version on read the data-lost flag of an index build.
constexpr uint64_t kIndexDataLostVersion = 42500;
}  // namespace

// ---- Find, locate and ranges ---------------------------------------------------------

bool TRemoteCursor::Find(const uint8_t* key_or_record, uint8_t* out,
                         const TFindOptions& options) {
  // A null key or record counts as not found, and no request is sent.
  if (!key_or_record) return false;
  const bool is_key = options.Source == TCursor::TKeySource::Key;
  TRemoteCursor& c = *this;
  std::vector<uint8_t> key(c.GetKeyLength(), 0);
  // A ready key must hold at least GetKeyLength() bytes, since that many are copied whatever
  // options.FieldCount says. A record is turned into a key here, so the server gets a key in both
  // cases.
  if (is_key) std::memcpy(key.data(), key_or_record, key.size());
  else c.BuildKey(key_or_record, key.data());
  bool found = false;
  Call(
      REQUEST_FIND,
      [&](TRemoteMessage& m) {
        WritePosition(m);
        m.WriteValue(key.data(), key.size());
        m.WriteI32(options.FieldCount);
        m.WriteBool(options.Mode == TCursor::TFindMode::Nearest);
        m.WriteU16(static_cast<uint16_t>(options.Partial));
        // Tells the server whether a record is wanted back. The reply handler decides by the same
        // test of out, and the two must agree or the reply would be read wrongly.
        m.WriteBool(out != nullptr);
      },
      [&](TRemoteMessage& r) {
        found = r.ReadBool();
        ReceiveCursorState(r);
        if (!out) return;
        // Runs for a miss as well, because found is not tested: the caller's buffer loses its old
        // contents whenever out is given. Clearing first leaves zeros wherever the reply supplies
        // no bytes.
        std::memset(out, 0, c.record_size_);
        r.ReadValue(out, c.record_size_);
      });
  return found;
}

bool TRemoteCursor::Locate(int count, const int16_t* fields, const uint8_t* record, uint8_t* out,
                           const TLocateOptions& options) {
  // The upper bound also protects the copy below, which writes count field numbers into an array
  // with room for kMaxIndexFields of them.
  if (!record || count < 1 || count > kMaxIndexFields) return false;
  TRemoteCursor& c = *this;
  // Sent at full size whatever the count, with unused places zero. For count 2, four bytes are
  // copied in and the rest stay 0; the count sent before the array says how many numbers matter.
  uint8_t numbers[kMaxIndexFields * 2] = {};
  std::memcpy(numbers, fields, static_cast<std::size_t>(count) * 2);
  bool found = false;
  Call(
      REQUEST_LOCATE,
      [&](TRemoteMessage& m) {
        WritePosition(m);
        m.WriteU16(static_cast<uint16_t>(count));
        m.WriteValue(numbers, sizeof numbers);
        // The search values travel as a whole record, so record must point to record_size_ bytes
        // even when only one field is compared.
        m.WriteValue(record, c.record_size_);
        m.WriteBool(options.Case == TCursor::TCaseMatch::Insensitive);
        m.WriteU16(static_cast<uint16_t>(options.Partial));
        m.WriteBool(out != nullptr);
      },
      [&](TRemoteMessage& r) {
        found = r.ReadBool();
        ReceiveCursorState(r);
        if (!out) return;
        std::memset(out, 0, c.record_size_);
        r.ReadValue(out, c.record_size_);
      });
  return found;
}

// An open side goes as a key of zeros.
void TRemoteCursor::SetRange(const TRangeEnd& start, const TRangeEnd& end) {
  TRemoteCursor& c = *this;
  // Builds the key for one side, from a ready key or from a record. A side without values keeps
  // the zeros, and its field count is sent as well: a start key on one field with a default end
  // goes out as that key and 1, then zeros and 0.
  auto key_of = [&](const TRangeEnd& side) {
    std::vector<uint8_t> key(c.GetKeyLength(), 0);
    if (!side.Values) return key;
    if (side.Source == TCursor::TKeySource::Key) std::memcpy(key.data(), side.Values, key.size());
    else c.BuildKey(side.Values, key.data());
    return key;
  };
  // Both keys are complete before Call begins, so a failure while building either one sends
  // nothing.
  const std::vector<uint8_t> from = key_of(start), to = key_of(end);
  const int start_fields = start.FieldCount, end_fields = end.FieldCount;
  Call(
      REQUEST_SETRANGE,
      [&](TRemoteMessage& m) {
        WritePosition(m);
        m.WriteValue(from.data(), from.size());
        m.WriteI32(start_fields);
        m.WriteValue(to.data(), to.size());
        m.WriteI32(end_fields);
      },
      [&](TRemoteMessage& r) {
        ReceiveCursorState(r);
        // Set after the state has been read, so a reply that fails there does not mark a range as
        // active.
        c.range_active_ = true;
      });
}

void TRemoteCursor::ResetRange() {
  Call(
      REQUEST_RESETRANGE, [&](TRemoteMessage& m) { WritePosition(m); },
      [&](TRemoteMessage& r) {
        // Cleared before the state is read, so the range counts as gone even if reading the rest
        // of the reply throws.
        range_active_ = false;
        ReceiveCursorState(r);
      });
}

// ---- Index management ----------------------------------------------------------------

// The server builds the index; it drops no duplicates for a client.
void TRemoteCursor::AddIndex(TIndexDescriptor d, bool primary, bool) {
  TRemoteCursor& c = *this;
  // Pending work is committed and the access checks are made before the definition is examined or
  // any request is sent.
  c.CommitBeforeStructureChange();
  c.RequireExclusive();
  c.RequireWritable();
  // Used for working out the key and for the error text, so a bad primary index is reported as
  // Primary whatever name the descriptor came with.
  const std::string name = primary ? std::string("Primary") : d.Name();
  int count = 0;
  // Returns the key bytes of the indexed fields and fills count, looking the fields up in the
  // client's copy of the table definition.
  uint32_t key = c.KeyFieldBytes(d, name, count,
                                 [&c](int16_t n) { return c.table_->FindFieldDefByNumber(n); });
  if (primary) {
    d.SetName("");
    d.Data[TIndexDescriptor::kUnique] = 1;
  }
  // A secondary index that is not unique needs four more bytes in each key. They are added before
  // the limit check and so count towards it: 20 bytes of fields give a key length of 24.
  if (!primary && !d.Unique()) key += 4;
  // A length of exactly kMaxKeyLength is accepted, and a primary index may come to 0.
  if ((!primary && key == 0) || key > static_cast<uint32_t>(kMaxKeyLength))
    c.RaiseError(TARN_INVALIDKEY, {}, name);
  d.SetKeyLength(static_cast<uint16_t>(key));
  d.Data[TIndexDescriptor::kFieldCount] = static_cast<uint8_t>(count);
  Call(
      primary ? REQUEST_ADDPRIMARYINDEX : REQUEST_ADDSECONDARYINDEX,
      [&](TRemoteMessage& m) {
        WritePosition(m);
        m.WriteValue(d.Data.data(), d.Data.size());
        m.WriteBool(c.progress_ != nullptr);
        // The flag is left out for older servers, whose request ends with the progress flag:
        // version 42499 gets one flag, 42500 gets two.
        if (client_.ServerVersion() >= kIndexDataLostVersion) m.WriteBool(c.data_lost_ != nullptr);
      },
      [&](TRemoteMessage& r) {
        // The client's definitions change in the reply handler, not before the request, and the
        // active definition is then reloaded from them.
        if (primary) c.table_->DefinePrimaryIndex(d);
        else c.table_->AddSecondaryIndexDef(d);
        c.LoadActiveIndexDef();
        ReceiveCursorState(r);
      });
}

void TRemoteCursor::DeleteIndex(std::string_view name) {
  TRemoteCursor& c = *this;
  c.CommitBeforeStructureChange();
  c.RequireExclusive();
  c.RequireWritable();
  const std::string trimmed = rtl::Trim(name);
  int found = -1;
  // Slot 0 is the primary index and the secondary ones take 1 to GetIndexCount(), hence the
  // inclusive bound. The first match ends the loop.
  for (int n = 0; n <= c.table_->GetIndexCount() && found < 0; ++n)
    if (CompareTextShort(rtl::Trim(c.table_->GetIndexDef(n).Name()), trimmed) == 0) found = n;
  if (found < 0) c.RaiseError(TARN_INVALIDINDEXNAME, {}, name);
  Call(
      REQUEST_DELETEINDEX,
      [&](TRemoteMessage& m) {
        WritePosition(m);
        // The name goes out as the caller gave it; the trimmed form serves the local search only.
        m.WriteText(name);
      },
      [&](TRemoteMessage& r) {
        c.range_active_ = false;
        // Kept now because the number in idx_ is overwritten below, before the new active index is
        // chosen from the old one.
        const uint8_t active = c.idx_.Number;
        // The primary slot is never removed: it gets the default definition, so the secondary
        // indexes keep their numbers. A secondary definition is taken out of the list.
        if (found == 0) c.table_->SetIndexDef(0, MakeDefaultPrimaryIndex());
        else c.table_->DeleteIndexDef(found, true);
        // The deleted index, or one that moved down, is no longer the one shown.
        c.idx_.Number = kNoIndexYet;
        c.SetActiveIndex(active == kPhysicalOrder ? kPhysicalOrder
                         : active == found || active > c.table_->GetIndexCount() ? 0
                         : active > found ? static_cast<uint8_t>(active - 1) : active);
        ReceiveCursorState(r);
      });
}

// ---- Table-level operations ---------------------------------------------------------------

void TRemoteCursor::CreateTable(TTableCreateOptions options, std::vector<TFieldDescriptor> fields,
                                int secondary_count, std::vector<TIndexDescriptor> indexes) {
  TRemoteCursor& c = *this;
  c.CommitBeforeStructureChange();
  c.RequireExclusive();
  c.RequireWritable();
  // Rounds up to a multiple of 8: 4096 stays 4096, while 4100 becomes 4104. This comes before
  // validation, so the sizes checked are the sizes sent.
  options.IndexPageSize = (options.IndexPageSize + 7) / 8 * 8;
  options.BlobBlockSize = (options.BlobBlockSize + 7) / 8 * 8;
  c.ValidateTableDefinition(options, fields, secondary_count, indexes);
  Call(REQUEST_CREATETABLE, [&](TRemoteMessage& m) {
    m.WriteI32(server_handle_);
    m.WriteText(c.table_name_);
    m.WriteBool(Temporary);
    m.WriteI32(options.LocaleID);
    m.WriteU16(options.UserMajorVersion);
    m.WriteU16(options.UserMinorVersion);
    m.WriteBool(options.Encrypted);
    m.WriteText(options.Password);
    m.WriteText(options.Description);
    m.WriteI32(options.IndexPageSize);
    m.WriteI32(options.BlobBlockSize);
    m.WriteI32(options.LastAutoInc);
    // The full-text parameters: no stop-word list, the default characters.
    m.WriteI32(-1);
    m.WriteText("");
    m.WriteText("");
    m.WriteBool(options.Overwrite);
    // The count must come before the descriptors, which follow one after another.
    m.WriteU16(static_cast<uint16_t>(fields.size()));
    for (const TFieldDescriptor& f : fields) m.WriteValue(f.Data.data(), f.Data.size());
    m.WriteU8(static_cast<uint8_t>(secondary_count));
    // The bound is inclusive because slot 0 holds the primary index, which the count just sent
    // leaves out: a secondary_count of 2 sends three descriptors.
    for (int i = 0; i <= secondary_count; ++i)
      m.WriteValue(indexes[static_cast<std::size_t>(i)].Data.data(), TIndexDescriptor::kSize);
    // This descriptor has a fixed slot and goes last, whatever the number of secondary indexes.
    // The vector must reach that slot, as the access is not checked.
    m.WriteValue(indexes[kTextIndexSlot].Data.data(), TIndexDescriptor::kSize);
  });
}

void TRemoteCursor::DeleteTable() {
  CommitBeforeStructureChange();
  // An open cursor is refused before anything is sent. The request still works on a closed one
  // because it names the table beside the server's handle.
  RequireClosed();
  Call(REQUEST_DELETETABLE, [&](TRemoteMessage& m) {
    m.WriteI32(server_handle_);
    m.WriteText(table_name_);
  });
}

// The cursor's own table_name_ is not changed, so its later requests still send the old name.
void TRemoteCursor::RenameTable(std::string_view new_name) {
  CommitBeforeStructureChange();
  RequireClosed();
  Call(REQUEST_RENAMETABLE, [&](TRemoteMessage& m) {
    m.WriteI32(server_handle_);
    m.WriteText(table_name_);
    m.WriteText(new_name);
  });
}

// The target database, then the new name: the order both sides keep.
void TRemoteCursor::CopyTable(std::string_view target_database, std::string_view new_name,
                              bool copy_indexes) {
  // Unlike the other operations here, a copy demands neither exclusive nor write access, nor a
  // closed cursor.
  CommitBeforeStructureChange();
  Call(
      REQUEST_COPYTABLE,
      [&](TRemoteMessage& m) {
        m.WriteI32(server_handle_);
        m.WriteText(target_database);
        m.WriteText(new_name);
        m.WriteBool(copy_indexes);
        // The request ends with one more flag, sent as false whatever the arguments.
        m.WriteBool(false);
      },
      [&](TRemoteMessage& r) { ReceiveCursorState(r); });
}

void TRemoteCursor::EmptyTable() {
  CommitBeforeStructureChange();
  RequireExclusive();
  RequireWritable();
  // The field and index definitions held by the client are left alone; the new record count
  // arrives with the cursor state in the reply.
  Call(
      REQUEST_EMPTYTABLE, [&](TRemoteMessage& m) { m.WriteI32(server_handle_); },
      [&](TRemoteMessage& r) { ReceiveCursorState(r); });
}

}  // namespace tarn
