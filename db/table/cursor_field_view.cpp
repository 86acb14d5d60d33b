// TDataCursor: the fields a cursor shows when they are not its table's (an
// SQL statement's live result showing its select list), and the table's own
// fields, which record work always uses.
#include <cstring>
#include <string>

#include "db/engine/data_table.h"
#include "db/table/data_cursor.h"
#include "db/table/field_layout.h"

namespace tarn {

void TDataCursor::SetFieldDefs(std::vector<TFieldDescriptor> fields) {
  if (!open_) RaiseError(TARN_INVALIDFLDTYPE);
  if (fields.empty() || fields.size() > kMaxFieldCount) RaiseError(TARN_FLDLIMIT);
  // RecordID and RecordHash sit in the record header and are shown as they
  // are; every other definition is checked as a table's would be.
  std::vector<TFieldDescriptor> checked;
  checked.reserve(fields.size());
  for (const TFieldDescriptor& f : fields)
    if (f.GetByte(TFieldDescriptor::kComputedOffset) != 0 || f.Offset() >= kRecordHeaderSize) checked.push_back(f);
  ValidateFieldDefs(false, checked, true);
  uint32_t size = shown_.empty() ? record_size_ : shown_base_record_size_;
  const uint32_t base = size;
  std::size_t next = 0;
  for (TFieldDescriptor& f : fields) {
    const bool computed = f.GetByte(TFieldDescriptor::kComputedOffset) != 0;
    if (!computed && f.Offset() < kRecordHeaderSize) {
      if (f.Offset() + uint32_t{f.PhysicalSize()} > kRecordHeaderSize) RaiseError(TARN_INVALIDFLDTYPE, f.Name());
      continue;
    }
    f = checked[next++];
    if (computed) {
      f.SetOffset(static_cast<uint16_t>(size));
      size += f.PhysicalSize() + 1u;
      if (size > 65535u) RaiseError(TARN_RECTOOBIG, f.Name());
    } else if (uint32_t{f.Offset()} + 1u + f.PhysicalSize() > stored_record_size_) {
      RaiseError(TARN_INVALIDFLDTYPE, f.Name());
    }
  }
  shown_ = std::move(fields);
  shown_base_record_size_ = static_cast<uint16_t>(base);
  record_size_ = static_cast<uint16_t>(size);
  cur_rec_.resize(record_size_, 0);
  copy_state_ = {};
  ComputeFields(cur_rec_.data());
}

int TCursorBase::FindUnderlyingFieldNo(std::string_view name) const {
  if (shown_.empty()) return FindTableFieldNo(name);
  const int n = FindFieldNo(name);
  if (n == 0) return 0;
  const TFieldDescriptor& f = shown_[static_cast<std::size_t>(n - 1)];
  if (f.GetByte(TFieldDescriptor::kComputedOffset) != 0) return 0;
  return static_cast<int16_t>(f.GetWord(TFieldDescriptor::kOriginFieldNoOffset));
}

int TCursorBase::GetTableFieldCount() const { return static_cast<int>(fields_.size()); }

const TFieldDescriptor& TCursorBase::GetTableFieldDef(int n) const {
  if ((n == -1 || n == -2) && table_ != nullptr) {
    if (const TFieldDescriptor* f = table_->GetFieldDef(n)) return *f;
  }
  if (n < 1 || n > static_cast<int>(fields_.size())) RaiseError(TARN_OUTOFRANGE, std::to_string(n));
  return fields_[static_cast<std::size_t>(n - 1)];
}

bool TCursorBase::GetTableFieldValue(int n, const uint8_t* buffer, void* value) const {
  return ReadFieldValue(GetTableFieldDef(n), buffer, value);
}

bool TCursorBase::ReadFieldValue(const TFieldDescriptor& f, const uint8_t* buffer, void* value) {
  const uint8_t* p = buffer + f.Offset();
  // RecordID and RecordHash: header bytes without a has-value byte.
  if (f.Offset() < kRecordHeaderSize) {
    if (value) std::memcpy(value, p, f.PhysicalSize());
    return false;
  }
  const std::size_t size = f.DataType() == TEngineDataType::Blob ? 8 : f.PhysicalSize();
  if (value) std::memcpy(value, p + 1, size);
  return p[0] == 0;
}

}  // namespace tarn
