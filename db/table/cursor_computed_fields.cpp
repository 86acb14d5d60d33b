// TDataCursor: computed fields placed after the stored record and filled by
// the installed evaluator.
#include <algorithm>
#include <string>

#include "db/engine/storage/field_values.h"
#include "db/table/data_cursor.h"
#include "platform/rtl/scope_end.h"

namespace tarn {

// Lays the computed fields out behind the record, each taking its physical size plus one byte:
// after a 100-byte record, sizes 4 and 20 get offsets 100 and 105, and the record grows to 126. An
// empty list clears the evaluator.
void TCursorBase::SetComputedFields(std::vector<TFieldDescriptor> computed, TComputedFieldEvaluator* evaluator) {
  if (!open_) RaiseError(TARN_INVALIDFLDTYPE);
  uint32_t size = record_size_;
  for (TFieldDescriptor& f : computed) {
    f.SetByte(TFieldDescriptor::kComputedOffset, 1);
    SetFieldPhysicalSize(f);
    f.SetOffset(static_cast<uint16_t>(size));
    size += f.PhysicalSize() + 1u;
    // Offsets and record size are 16-bit. An error here or in ValidateFieldDefs leaves the cursor
    // as it was, since its members are assigned only afterwards.
    if (size > 65535u) RaiseError(TARN_INVALIDFLDTYPE, f.Name());
  }
  std::vector<TFieldDescriptor> all = fields_;
  all.insert(all.end(), computed.begin(), computed.end());
  ValidateFieldDefs(false, all, true);
  fields_ = std::move(all);
  NoteFieldTraits();
  record_size_ = static_cast<uint16_t>(size);
  computed_evaluator_ = computed.empty() ? nullptr : evaluator;
  cur_rec_.resize(record_size_, 0);
  copy_state_ = {};
  ComputeFields(cur_rec_.data());
}

void TCursorBase::SetComputedFieldEvaluator(TComputedFieldEvaluator* evaluator) {
  computed_evaluator_ = evaluator;
}

void TCursorBase::SetFieldHiddenAndOrigin(int n, const TFieldDescriptor& from) {
  if (n < 1 || n > static_cast<int>(fields_.size())) RaiseError(TARN_OUTOFRANGE, std::to_string(n));
  TFieldDescriptor& f = fields_[static_cast<std::size_t>(n - 1)];
  // Bytes ahead of kHiddenOffset stay the field's own.
  std::copy(from.Data.begin() + TFieldDescriptor::kHiddenOffset, from.Data.end(),
            f.Data.begin() + TFieldDescriptor::kHiddenOffset);
}

// An evaluator that gets back here through the cursor returns at once instead of recursing; the
// scope guard resets the flag even when it throws.
void TCursorBase::ComputeFields(uint8_t* record) const {
  if (computed_evaluator_ == nullptr || computing_) return;
  computing_ = true;
  rtl::TScopeEnd done([this] { computing_ = false; });
  computed_evaluator_->ComputeFields(*this, record);
}

}  // namespace tarn
