#include "db/expr/expression_filter.h"

#include <vector>

#include "db/engine/data_table.h"
#include "db/expr/exp_filter_text.h"
#include "db/expr/filter_optimize.h"
#include "db/expr/filter_record_set.h"

namespace tarn {

namespace {

std::vector<TFieldDescriptor> CursorFields(TDataCursor& cursor) {
  std::vector<TFieldDescriptor> fields;
  for (int n = 1; n <= cursor.GetFieldCount(); ++n) fields.push_back(cursor.GetFieldDef(n));
  return fields;
}

}  // namespace

TExpressionFilter::TExpressionFilter(TDataCursor& cursor, std::string_view text,
                                     const TExpressionFilterOptions& options)
    : columns_(CursorFields(cursor)), locale_(cursor.Table()->GetLocaleID()) {
  if (options.Blobs != nullptr) {
    binding_ = std::make_unique<TCursorTextBinding>(cursor, *options.Blobs);
    columns_.SetBinding(binding_.get());
  }
  TExpErrorContext context{TARN_INVALIDFILTER, "", cursor.GetTableName(), "filter expression"};
  tree_ = PrepareFilterExpression(text, context, columns_, {nullptr, &columns_, locale_},
                                  {.NoPartialCompare = options.NoPartialCompare,
                                   .CaseInsensitive = options.CaseInsensitive});
  RunAfter = options.RunAfter;
  level_ = OptimizeFilterTree(cursor, tree_, options.Costs);
}

void TExpressionFilter::BuildRecordSet(TDataCursor& cursor, bool restricted) {
  BuildFilterRecordSet(cursor, *tree_, Set, restricted, {nullptr, &columns_, locale_});
}

bool TExpressionFilter::Accepts(const std::uint8_t* record, std::int32_t) {
  EvaluateExpression(*tree_, {record, &columns_, locale_});
  return tree_->Get<std::uint16_t>() != 0;
}

TCursorFilter* AddExpressionFilter(TDataCursor& cursor, std::string_view text,
                                   const TExpressionFilterOptions& options) {
  return cursor.AddFilter(std::make_unique<TExpressionFilter>(cursor, text, options));
}

void ActivateExpressionFilter(TDataCursor& cursor, TCursorFilter* filter) { cursor.ActivateFilter(filter); }

TCursorFilter* AddCallbackFilter(TDataCursor& cursor, TRecordCallback callback, bool run_after) {
  auto filter = std::make_unique<TCallbackFilter>(cursor.GetRecordSize(), std::move(callback));
  filter->RunAfter = run_after;
  return cursor.AddFilter(std::move(filter));
}

}  // namespace tarn
