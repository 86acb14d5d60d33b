#include "db/table/table_alter_records.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "db/engine/data_table.h"
#include "db/engine/core/engine_error_exception.h"
#include "db/engine/codec/le_bytes.h"
#include "db/table/cursor_blobs.h"
#include "db/table/data_loss_questions.h"
#include "db/table/field_layout.h"
#include "db/table/field_value_converter.h"
#include "db/table/record_run_reader.h"
#include "db/table/rounded_progress.h"
#include "db/table/table_copy.h"

namespace tarn {
namespace {

namespace T = TEngineDataType;

// Whether the keys of index d can be taken from a record before its append:
// not unique (repeats raise no question) and no key field that the append
// fills in (an autoinc value) or a read computes.
bool KeysKnownBeforeAppend(const TIndexDescriptor& d, const std::vector<TFieldDescriptor>& fields) {
  if (d.Unique()) return false;
  for (int k = 1; k <= kMaxIndexFields && d.FieldNumber(k) != 0; ++k) {
    const int n = d.FieldNumber(k);
    if (n < 1 || n > static_cast<int>(fields.size())) return false;
    const TFieldDescriptor& f = fields[static_cast<std::size_t>(n - 1)];
    if (f.DataType() == T::Integer && f.SubType() == T::SubTypeAutoInc) return false;
    if (f.GetByte(TFieldDescriptor::kComputedOffset) != 0) return false;
  }
  return true;
}

TDataLossCause CauseOf(TEngineErrorCode code) {
  if (code == TARN_KEYVIOL) return dlKeyViolation;
  if (code == TARN_MINVALERR || code == TARN_MAXVALERR || code == TARN_REQDERR) return dlValidityCheckFail;
  return dlUnknown;
}

// Records whose keys are gathered together.
constexpr std::size_t kGatherBatch = 1024;

}  // namespace

TRebuildLayout TRebuildLayout::Of(const std::vector<TFieldDescriptor>& old_fields, const TAlterShape& wanted) {
  TRebuildLayout layout;
  layout.OldFields = old_fields;
  std::map<int16_t, int> position_of;  // request field number -> new position
  for (std::size_t j = 0; j < wanted.Fields.size(); ++j)
    position_of[wanted.Fields[j].FieldNo()] = static_cast<int>(j + 1);
  layout.TargetOf.assign(old_fields.size() + 1, 0);
  for (std::size_t i = 0; i < old_fields.size(); ++i) {
    const auto it = position_of.find(old_fields[i].FieldNo());
    if (it != position_of.end()) layout.TargetOf[i + 1] = it->second;
  }
  layout.NewFields = wanted.Fields;
  for (std::size_t j = 0; j < layout.NewFields.size(); ++j)
    layout.NewFields[j].SetFieldNo(static_cast<int16_t>(j + 1));
  layout.SecondaryCount = wanted.SecondaryIndexCount;
  layout.NewIndexes = wanted.Indexes;
  auto renumber = [&](TIndexDescriptor& d) {
    for (int k = 1; k <= kMaxIndexFields && d.FieldNumber(k) != 0; ++k)
      if (d.FieldNumber(k) > 0) d.SetFieldNumber(k, static_cast<int16_t>(position_of.at(d.FieldNumber(k))));
  };
  for (int slot = 0; slot <= layout.SecondaryCount; ++slot)
    renumber(layout.NewIndexes[static_cast<std::size_t>(slot)]);
  renumber(layout.NewIndexes[kTextIndexSlot]);
  return layout;
}

TAlterRecordCopy::TAlterRecordCopy(TDataCursor& source, TCursorBlobs& source_blobs, TDataCursor& target,
                                   TCursorBlobs& target_blobs, const TRebuildLayout& layout,
                                   const TFieldValueConverter* converter, TLossQuestions& questions)
    : source_(source),
      target_(target),
      in_(source_blobs.Blobs()),
      out_(target_blobs.Blobs()),
      layout_(layout),
      converter_(converter),
      questions_(questions),
      from_(source.GetRecordSize()),
      to_(target.GetRecordSize()) {
  std::size_t widest = 64;
  for (const TFieldDescriptor& f : layout.OldFields) widest = std::max<std::size_t>(widest, f.PhysicalSize());
  for (const TFieldDescriptor& f : layout.NewFields) widest = std::max<std::size_t>(widest, f.PhysicalSize());
  value_.resize(widest + 2);
}

bool TAlterRecordCopy::Run(TRoundedProgress& progress, int32_t last_auto_inc) {
  PlanKeyGathering();
  // Without a handler (any failed record ends the alter) and with no BLOB or
  // text index to keep, the records go straight to the new data file in
  // runs and the primary index is built from its sorted keys.
  if (!questions_.HasHandler() && TBulkAppend::Usable(target_)) {
    bulk_.emplace(target_);
    bulk_->Reserve(static_cast<std::size_t>(std::max(source_.Table()->GetRecordCount(), 0)));
  }
  CopyRecords(progress);
  if (bulk_ && completed_) bulk_->Finish();
  // The appended records leave the cache dirty; written out first, its
  // buffers can be reused while the index builds read the records back.
  if (completed_ && layout_.SecondaryCount > 0)
    target_.FlushBuffers({.Force = true, .Trim = false, .Changed = {true, true, true}});
  if (completed_) GatherBatch();
  batch_ = {};
  BuildSecondaryIndexes();
  if (completed_) {
    if (target_.Table()->GetLastAutoInc() < last_auto_inc) target_.Table()->SetLastAutoInc(last_auto_inc);
    target_.Table()->SetLastRecordID(source_.Table()->GetLastRecordID());
  }
  return completed_;
}

// The keys of a secondary index are gathered from the records as they are
// appended, so its build reads nothing back.  An index whose repeated keys
// are a question (unique), or with a key the append fills in or a read
// computes, is built from the table afterwards.
void TAlterRecordCopy::PlanKeyGathering() {
  const auto count = static_cast<std::size_t>(layout_.SecondaryCount) + 1;
  gathered_.resize(count);
  gathers_.assign(count, false);
  const auto live = static_cast<std::size_t>(std::max(source_.Table()->GetRecordCount(), 0));
  for (std::size_t slot = 1; slot < count; ++slot) {
    const TIndexDescriptor& d = layout_.NewIndexes[slot];
    if (!KeysKnownBeforeAppend(d, layout_.NewFields)) continue;
    gathers_[slot] = true;
    gathered_[slot].Keys.reserve(live * d.KeyLength());
    gathered_[slot].Numbers.reserve(live);
  }
  if (std::find(gathers_.begin(), gathers_.end(), true) != gathers_.end()) {
    batch_.resize(kGatherBatch * to_.size());
    batch_numbers_.reserve(kGatherBatch);
  }
}

// Each record is read once, in order (in runs from the file when it can).
void TAlterRecordCopy::CopyRecords(TRoundedProgress& progress) {
  const int32_t physical = source_.GetPhysicalRecordCount();
  TRecordRunReader records(source_);
  for (int32_t n = 1; n <= physical && completed_; ++n) {
    std::memcpy(from_.data(), records.Record(n), from_.size());
    if (from_[kRecordStatusOffset] == kRecordDeleted) {
      progress.Report(n, physical);
      continue;
    }
    target_.InitNewRecord(to_.data());
    if (CarryFields()) {
      std::memcpy(&to_[kRecordIDOffset], &from_[kRecordIDOffset], 4);
      AppendCarried();
    }
    out_.FreeAllBlobs(true);
    in_.FreeAllBlobs(true);
    progress.Report(n, physical);
  }
}

bool TAlterRecordCopy::CarryFields() {
  const std::vector<TFieldDescriptor>& old_fields = layout_.OldFields;
  for (std::size_t i = 1; i <= old_fields.size(); ++i) {
    const TFieldDescriptor& a = old_fields[i - 1];
    const int j = layout_.TargetOf[i];
    if (j == 0) {
      if (questions_.HasHandler() && !questions_.Ask(dlFieldDeletion, a.Name())) return completed_ = false;
      continue;
    }
    if (from_[a.Offset()] == 0) {
      target_.SetFieldValue(j, to_.data(), nullptr);
      continue;
    }
    if (CarryValue(i, j)) continue;
    target_.SetFieldValue(j, to_.data(), nullptr);
    if (!questions_.HasHandler()) source_.RaiseError(TARN_INVALIDFLDTYPE, a.Name());
    if (!questions_.Ask(dlFieldConversion, a.Name())) return completed_ = false;
  }
  return true;
}

bool TAlterRecordCopy::CarryValue(std::size_t i, int j) {
  const TFieldDescriptor& a = layout_.OldFields[i - 1];
  const TFieldDescriptor& b = layout_.NewFields[static_cast<std::size_t>(j - 1)];
  if (a.DataType() == T::Blob) {
    if (b.DataType() != T::Blob) return false;
    CopyBlobValue(in_, static_cast<uint16_t>(i), from_.data(), out_, static_cast<uint16_t>(j), to_.data(), bytes_);
    return true;
  }
  std::fill(value_.begin(), value_.end(), 0);
  source_.GetFieldValue(static_cast<int>(i), from_.data(), value_.data());
  const bool same_form = a.DataType() == b.DataType() && a.PhysicalSize() == b.PhysicalSize() &&
                         a.PhysicalDecimals() == b.PhysicalDecimals();
  if (!same_form && (b.DataType() == T::Blob || converter_ == nullptr || !converter_->Convert(a, b, value_.data())))
    return false;
  target_.SetFieldValue(j, to_.data(), value_.data());
  return true;
}

void TAlterRecordCopy::AppendCarried() {
  try {
    int32_t slot = 0;
    if (bulk_) {
      slot = bulk_->Append(to_.data());
    } else {
      target_.AppendRecord(to_.data(),
                           {.PositionOnNew = false, .NoAutoInc = false, .NoUniqueCheck = false, .ComputeHash = true});
      // The append left the new record's slot number in the link.
      slot = GetLE32s(&to_[kRecordLinkOffset]);
    }
    if (!batch_.empty()) {
      std::memcpy(batch_.data() + batch_numbers_.size() * to_.size(), to_.data(), to_.size());
      batch_numbers_.push_back(slot);
      if (batch_numbers_.size() == kGatherBatch) GatherBatch();
    }
  } catch (const ETarnEngineError& e) {
    if (!questions_.HasHandler()) throw;
    const TDataLossCause cause = CauseOf(e.ErrorCode());
    const std::string context = cause == dlKeyViolation        ? e.IndexName()
                                : cause == dlValidityCheckFail ? e.FieldName()
                                                               : std::string();
    if (!questions_.Ask(cause, context)) completed_ = false;
  }
}

void TAlterRecordCopy::GatherBatch() {
  if (batch_numbers_.empty()) return;
  for (std::size_t slot = 1; slot < gathers_.size(); ++slot)
    if (gathers_[slot])
      target_.GatherKeys(layout_.NewIndexes[slot], batch_.data(), batch_numbers_.data(), batch_numbers_.size(),
                         gathered_[slot]);
  batch_numbers_.clear();
}

void TAlterRecordCopy::BuildSecondaryIndexes() {
  for (int slot = 1; slot <= layout_.SecondaryCount && completed_; ++slot) {
    const auto at = static_cast<std::size_t>(slot);
    const TIndexDescriptor& d = layout_.NewIndexes[at];
    if (gathers_[at]) {
      target_.BuildIndexFromKeys(d, false, gathered_[at]);
      gathered_[at] = {};
      continue;
    }
    // A repeated key of a unique index is the same question as at an
    // append: the later record goes when the handler lets the work go on.
    const std::string index_name = d.Name();
    std::function<bool(int32_t)> ask;
    if (questions_.HasHandler()) ask = [&](int32_t) { return questions_.Ask(dlKeyViolation, index_name); };
    completed_ = target_.BuildSecondaryIndex(d, ask);
  }
}

}  // namespace tarn
