/*
 * Turns a filter text into a checked, folded and optimised tree and evaluates that tree against a
 * cursor's records. Construction prepares the text against the table's fields and then optimises
 * it against the indexes; afterwards the same tree serves to build the record set, to judge single
 * records and to be serialized for a remote peer. Evaluation fetches field values through
 * TCursorColumns, which reads BLOB fields by content and leaves other fields to its base class.
 * The free functions hand new filters over to the cursor.
 */
#include "db/expr/expression_filter.h"

#include <vector>

#include "db/engine/data_table.h"
#include "db/expr/exp_filter_text.h"
#include "db/expr/filter_optimize.h"
#include "db/expr/filter_record_set.h"
#include "db/expr/exp_serialize.h"

namespace tarn {

namespace {

// Filters read the table's fields, whatever the cursor shows: their record
// sets and index conditions are the table's.
std::vector<TFieldDescriptor> CursorFields(TCursorBase& cursor) {
  std::vector<TFieldDescriptor> fields;
  for (int n = 1; n <= cursor.GetTableFieldCount(); ++n) fields.push_back(cursor.GetTableFieldDef(n));
  return fields;
}

}  // namespace

TCursorColumns::TCursorColumns(TCursorBase& cursor, std::vector<TFieldDescriptor> fields, TCursorBlobs* blobs)
    : TFieldListColumns(std::move(fields)), cursor_(cursor), blobs_(blobs) {}

TCursorColumns::~TCursorColumns() = default;

// Field numbers start at 1, so number 3 is Fields()[2]. A number outside 1 to Fields().size()
// skips the BLOB check and goes to the base class like a field of another type.
void TCursorColumns::ReadColumn(const std::uint8_t* record, TExpToken& node) {
  const std::int16_t number = node.FieldNumber;
  if (number >= 1 && static_cast<std::size_t>(number) <= Fields().size()) {
    const TFieldDescriptor& field = Fields()[static_cast<std::size_t>(number - 1)];
    if (field.DataType() == TEngineDataType::Blob) return ReadBlob(record, field, node);
  }
  TFieldListColumns::ReadColumn(record, node);
}

void TCursorColumns::ReadBlob(const std::uint8_t* record, const TFieldDescriptor& field, TExpToken& node) {
  const bool memo = field.SubType() == TEngineDataType::SubTypeMemo;
  // A zero byte at the field's offset marks the BLOB as NULL, so nothing is opened for it.
  if (record[field.Offset()] == 0) {
    node.SetValueSize(1);
    node.SetNull();
    return;
  }
  // Without a keeper from the options, one is made at the first BLOB that is not NULL and kept for
  // later reads.
  if (blobs_ == nullptr) {
    own_blobs_ = std::make_unique<TCursorBlobs>(cursor_);
    blobs_ = own_blobs_.get();
  }
  // The BLOB is opened on a copy: opening writes its handle into the image.
  image_.assign(record, record + cursor_.GetRecordSize());
  TOpenBlobs& blobs = blobs_->Blobs();
  const std::uint16_t number = static_cast<std::uint16_t>(node.FieldNumber);
  // The handle lands in image_, so the read and the frees below must pass the same image_.
  const std::int32_t length = blobs.OpenBlob(number, image_.data(), TBlobMode::Read, true, false);
  try {
    // A memo gets one byte more for its ending zero: "dog" has length 3, a value size of 4 and the
    // zero at index 3. An empty BLOB skips GetBlob.
    node.SetValueSize(static_cast<std::int64_t>(length) + (memo ? 1 : 0));
    if (length > 0) blobs.GetBlob(number, image_.data(), 0, node.Value.data(), length, true);
    if (memo) node.Value[static_cast<std::size_t>(length)] = 0;
  } catch (...) {
    // An exception while sizing or reading the value must not leave the BLOB open.
    blobs.FreeBlob(number, image_.data(), true);
    throw;
  }
  blobs.FreeBlob(number, image_.data(), true);
  node.IsNull = false;
}

TExpressionFilter::TExpressionFilter(TCursorBase& cursor, std::string_view text,
                                     const TExpressionFilterOptions& options)
    : columns_(cursor, CursorFields(cursor), options.Blobs), locale_(cursor.Table()->GetLocaleID()) {
  // The binding has to be in place before the text is prepared below, since preparation already
  // works with columns_.
  if (options.Blobs != nullptr) {
    binding_ = std::make_unique<TCursorTextBinding>(cursor, *options.Blobs);
    columns_.SetBinding(binding_.get());
  }
  TExpErrorContext context{TARN_INVALIDFILTER, "", cursor.GetTableName(), "filter expression"};
  // There is no current record while a text is prepared, hence the null record pointer beside the
  // columns and the locale.
  tree_ = PrepareFilterExpression(text, context, columns_, {nullptr, &columns_, locale_},
                                  {.NoPartialCompare = options.NoPartialCompare,
                                   .CaseInsensitive = options.CaseInsensitive});
  RunAfter = options.RunAfter;
  level_ = OptimizeFilterTree(cursor, tree_, options.Costs);
}

void TExpressionFilter::BuildRecordSet(TDataCursor& cursor, bool restricted) {
  BuildFilterRecordSet(cursor, *tree_, Set, restricted, {nullptr, &columns_, locale_});
}

// The result is left in the root node of tree_, so each call overwrites the one before. A nonzero
// 16-bit value accepts the record; the record number plays no part.
bool TExpressionFilter::Accepts(const std::uint8_t* record, std::int32_t) {
  EvaluateExpression(*tree_, {record, &columns_, locale_});
  return tree_->Get<std::uint16_t>() != 0;
}

bool TExpressionFilter::WireTree(std::vector<std::uint8_t>& bytes, std::uint64_t peer_version) const {
  bytes.clear();
  SerializeExpressionTree(tree_.get(), bytes, static_cast<std::int32_t>(peer_version));
  return true;
}

TCursorFilter* AddExpressionFilter(TCursorBase& cursor, std::string_view text,
                                   const TExpressionFilterOptions& options) {
  return cursor.AddFilter(std::make_unique<TExpressionFilter>(cursor, text, options));
}

void ActivateExpressionFilter(TCursorBase& cursor, TCursorFilter* filter) { cursor.ActivateFilter(filter); }

// The record size is read once, here, and the filter repeats it to the callback on every call.
TCursorFilter* AddCallbackFilter(TCursorBase& cursor, TRecordCallback callback, bool run_after) {
  auto filter = std::make_unique<TCallbackFilter>(cursor.GetRecordSize(), std::move(callback));
  filter->RunAfter = run_after;
  return cursor.AddFilter(std::move(filter));
}

}  // namespace tarn
