/*
 * Grades the difference between a table's present shape and a wanted one, using plain comparisons
 * that keep no state and touch no file. DecideAlterWork tries the costliest answer first and looks
 * at the indexes only when nothing calls for a full rebuild. IndexesToRebuild compares slot by
 * slot through IndexDefsDiffer, which in turn uses FieldDefsDiffer on the key fields.
 */
#include "db/table/table_alter_work.h"

#include <algorithm>

#include "db/engine/core/data_engine.h"
#include "platform/rtl/ansi_case.h"

namespace tarn {
namespace {

namespace T = TEngineDataType;

std::string FieldText(const TFieldDescriptor& f, std::size_t at) {
  return f.GetText(at, TFieldDescriptor::kValueTextMax);
}

// Order matters: the same words in a different sequence count as a change.
bool SameStopWords(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!rtl::SameText(a[i], b[i])) return false;
  return true;
}

// A slot past the end of Indexes reads as a shared empty descriptor, so a shape with a short
// vector can still be compared.
const TIndexDescriptor& Slot(const TAlterShape& shape, int slot) {
  static const TIndexDescriptor none{};
  const auto at = static_cast<std::size_t>(slot);
  return at < shape.Indexes.size() ? shape.Indexes[at] : none;
}

bool TextIndexDiffers(const TAlterShape& table, const TAlterShape& wanted) {
  return !SameStopWords(table.TextParams.StopWords, wanted.TextParams.StopWords) ||
         !(table.TextParams.Space == wanted.TextParams.Space) ||
         !(table.TextParams.Include == wanted.TextParams.Include) ||
         IndexDefsDiffer(Slot(table, kTextIndexSlot), table.Fields, Slot(wanted, kTextIndexSlot), wanted.Fields);
}

}  // namespace

// The pointer leads into the caller's vector and lasts only while that vector is left unchanged.
const TFieldDescriptor* FieldByNumber(const std::vector<TFieldDescriptor>& fields, int16_t number) {
  for (const TFieldDescriptor& f : fields)
    if (f.FieldNo() == number) return &f;
  return nullptr;
}

bool FieldDefsDiffer(const TFieldDescriptor& old_field, const TFieldDescriptor& new_field) {
  if (old_field.FieldNo() != new_field.FieldNo() || old_field.DataType() != new_field.DataType() ||
      old_field.PhysicalSize() != new_field.PhysicalSize() ||
      old_field.PhysicalDecimals() != new_field.PhysicalDecimals())
    return true;
  for (std::size_t at : {TFieldDescriptor::kRequiredOffset, TFieldDescriptor::kCharCaseOffset,
                         TFieldDescriptor::kCompressionOffset})
    if (old_field.GetByte(at) != new_field.GetByte(at)) return true;
  for (std::size_t at : {TFieldDescriptor::kMinValueOffset, TFieldDescriptor::kMaxValueOffset,
                         TFieldDescriptor::kDefaultValueOffset})
    if (!rtl::SameText(FieldText(old_field, at), FieldText(new_field, at))) return true;
  // The data types are known to be equal here, so testing the old one is enough. The rule works
  // one way: subtype 0 to autoinc differs, autoinc back to 0 does not.
  return old_field.DataType() == T::Integer && old_field.SubType() == 0 &&
         new_field.SubType() == T::SubTypeAutoInc;
}

bool IndexDefsDiffer(const TIndexDescriptor& a, const std::vector<TFieldDescriptor>& a_fields,
                     const TIndexDescriptor& b, const std::vector<TFieldDescriptor>& b_fields) {
  if (a.KeyLength() != b.KeyLength() || a.FieldCount() != b.FieldCount() ||
      a.Data[TIndexDescriptor::kCaseInsensitive] != b.Data[TIndexDescriptor::kCaseInsensitive] ||
      a.Unique() != b.Unique() || a.Compression() != b.Compression())
    return true;
  for (int k = 1; k <= a.FieldCount() && k <= kMaxIndexFields; ++k) {
    if (a.FieldNumber(k) != b.FieldNumber(k) || a.FieldDescending(k) != b.FieldDescending(k)) return true;
    const TFieldDescriptor* fa = FieldByNumber(a_fields, a.FieldNumber(k));
    const TFieldDescriptor* fb = FieldByNumber(b_fields, b.FieldNumber(k));
    // The first test catches a field found on one side only, so once fa is set fb can be
    // dereferenced too. Missing on both sides counts as equal.
    if ((fa == nullptr) != (fb == nullptr) || (fa && FieldDefsDiffer(*fa, *fb))) return true;
  }
  return false;
}

TAlterWork DecideAlterWork(const TAlterShape& table, const TAlterShape& wanted) {
  // The password matters only when the wanted table is encrypted.
  bool full = wanted.Encrypted != table.Encrypted || (wanted.Encrypted && wanted.Password != table.Password) ||
              wanted.IndexPageSize != table.IndexPageSize || wanted.BlobBlockSize != table.BlobBlockSize ||
              wanted.LocaleID != table.LocaleID || wanted.Fields.size() != table.Fields.size();
  // Reached with full still false only if both field counts are equal, which keeps table.Fields[i]
  // in range.
  for (std::size_t i = 0; i < wanted.Fields.size() && !full; ++i)
    full = FieldDefsDiffer(table.Fields[i], wanted.Fields[i]);
  if (full) return TAlterWork::FullRebuild;
  // The count needs its own test because IndexesToRebuild walks only the wanted slots: going from
  // 2 indexes to 1 with slot 1 unchanged marks nothing.
  if (wanted.SecondaryIndexCount != table.SecondaryIndexCount || IndexesToRebuild(table, wanted).any())
    return TAlterWork::IndexRebuild;
  return TAlterWork::InPlace;
}

TIndexSlots IndexesToRebuild(const TAlterShape& table, const TAlterShape& wanted) {
  TIndexSlots marked;
  // Slots beyond the table's count are new and marked without comparison: going from 1 to 3 marks
  // 2 and 3. The upper bound keeps the loop off the full-text slot, which has parameters of its
  // own to compare.
  for (int slot = 0; slot <= wanted.SecondaryIndexCount && slot < kTextIndexSlot; ++slot)
    if (slot > table.SecondaryIndexCount ||
        IndexDefsDiffer(Slot(table, slot), table.Fields, Slot(wanted, slot), wanted.Fields))
      marked.set(static_cast<std::size_t>(slot));
  if (TextIndexDiffers(table, wanted)) marked.set(kTextIndexSlot);
  return marked;
}

}  // namespace tarn
