// Filters made from the serialized trees a remote cursor sends: the tree is
// read with the sender's node numbering, its columns are bound to the cursor
// they are to run on, it is checked whole against them, and the tree is
// optimised like a compiled filter text.
#include <functional>

#include "db/engine/data_table.h"
#include "db/expr/exp_received_tree.h"
#include "db/expr/exp_serialize.h"
#include "db/expr/expression_filter.h"
#include "db/expr/filter_optimize.h"

namespace tarn {

namespace {

std::vector<TFieldDescriptor> CursorFieldList(TCursorBase& cursor) {
  std::vector<TFieldDescriptor> fields;
  for (int n = 1; n <= cursor.GetTableFieldCount(); ++n) fields.push_back(cursor.GetTableFieldDef(n));
  return fields;
}

}  // namespace

TExpressionFilter::TExpressionFilter(TCursorBase& cursor, TExpTree tree, const TExpressionFilterOptions& options)
    : columns_(cursor, CursorFieldList(cursor), options.Blobs), locale_(cursor.Table()->GetLocaleID()) {
  if (options.Blobs != nullptr) {
    binding_ = std::make_unique<TCursorTextBinding>(cursor, *options.Blobs);
    columns_.SetBinding(binding_.get());
  }
  // A filter is a Boolean tree that fits the cursor's columns whole.
  if (!tree || tree->DataType != 4) GetEngine().RaiseError(TARN_REMOTEINVREQUEST);
  BindSentColumns(*tree, columns_);
  CheckReceivedTree(*tree, columns_);
  tree_ = std::move(tree);
  RunAfter = options.RunAfter;
  level_ = OptimizeFilterTree(cursor, tree_, options.Costs);
}

TCursorFilter* AddSerializedFilter(TCursorBase& cursor, std::span<const std::uint8_t> bytes,
                                   std::int32_t peer_version, const TExpressionFilterOptions& options) {
  TExpTree tree;
  DeserializeExpressionTree(bytes, tree, peer_version);
  return cursor.AddFilter(std::make_unique<TExpressionFilter>(cursor, std::move(tree), options));
}

}  // namespace tarn
