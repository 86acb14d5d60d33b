/*
 * Gives a table cursor fields whose values come from expression trees. One constructor parses and
 * verifies texts, derives a field definition from each result type and installs the definitions;
 * the other takes trees a peer sent for computed fields the cursor already has. Both keep number
 * and tree in fields_ and register this object with the cursor, the second only if a tree arrived.
 * From then on ComputeFields evaluates the trees against a record image, and SerializedExpression
 * writes one out for a peer.
 */
#include "db/expr/computed_field_expressions.h"

#include <algorithm>

#include "db/engine/data_table.h"
#include "db/engine/storage/field_values.h"
#include "db/expr/exp_evaluate.h"
#include "db/expr/exp_parser.h"
#include "db/expr/exp_serialize.h"
#include "db/expr/exp_verifier.h"

namespace tarn {

namespace {

// Expressions resolve names against this list, so leaving out computed fields keeps one computed
// field from reading another.
std::vector<TFieldDescriptor> StoredFields(TCursorBase& cursor) {
  std::vector<TFieldDescriptor> fields;
  for (int n = 1; n <= cursor.GetFieldCount(); ++n)
    if (cursor.GetFieldDef(n).GetByte(TFieldDescriptor::kComputedOffset) == 0) fields.push_back(cursor.GetFieldDef(n));
  return fields;
}

// The table's stored fields, whatever the cursor shows: a tree a peer sent
// reads the record by table field (a live result's column may be computed
// from a field it does not show).
std::vector<TFieldDescriptor> StoredTableFields(TCursorBase& cursor) {
  std::vector<TFieldDescriptor> fields;
  for (int n = 1; n <= cursor.GetTableFieldCount(); ++n)
    if (cursor.GetTableFieldDef(n).GetByte(TFieldDescriptor::kComputedOffset) == 0)
      fields.push_back(cursor.GetTableFieldDef(n));
  return fields;
}

// A field holding values of the expression's result type.
TFieldDescriptor ResultField(const TExpToken& tree, const std::string& name, int number) {
  TFieldDescriptor d{};
  d.SetFieldNo(static_cast<std::int16_t>(number));
  d.SetName(name);
  d.SetDataType(tree.DataType);
  d.SetSubType(tree.SubType);
  // A string of Size 11 gives a field of 10; 0 or 1 still gives 1, and 600 is cut to 512.
  if (tree.DataType == TEngineDataType::String)
    d.SetSize(static_cast<std::uint16_t>(std::clamp(tree.Size - 1, 1, 512)));
  else if (tree.DataType == TEngineDataType::Bcd)
    d.SetSize(static_cast<std::uint16_t>(std::clamp(tree.Size, 0, 32)));
  return d;
}

}  // namespace

TExpressionComputedFields::TExpressionComputedFields(TCursorBase& cursor,
                                                     const std::vector<TComputedFieldSpec>& specs)
    : columns_(cursor, StoredFields(cursor), nullptr), locale_(cursor.Table()->GetLocaleID()) {
  std::vector<TFieldDescriptor> defs;
  // Numbering continues after the present fields: with 2 of them, the first spec becomes field 3.
  int number = cursor.GetFieldCount();
  for (const TComputedFieldSpec& spec : specs) {
    TExpErrorContext context{TARN_INVALIDFILTER, "", cursor.GetTableName(), "computed field"};
    TExpTree tree = ParseFilterExpression(spec.Expression, context);
    TExpressionVerifier verifier;
    verifier.ErrorContext = context;
    verifier.SetColumnResolver(&columns_);
    verifier.Verify(*tree, {.ConditionRewrite = false, .NullAllowed = true});
    // The definition must be read from the tree before the next line moves the tree away.
    defs.push_back(ResultField(*tree, spec.Name, ++number));
    fields_.push_back({number, std::move(tree)});
  }
  // Installed only once every spec has passed, so an expression that raises leaves the cursor's
  // fields unchanged.
  cursor.SetComputedFields(std::move(defs), this);
}

TExpressionComputedFields::TExpressionComputedFields(TCursorBase& cursor, const TSentTrees& trees,
                                                     std::int32_t peer_version)
    : columns_(cursor, StoredTableFields(cursor), nullptr), locale_(cursor.Table()->GetLocaleID()) {
  for (const auto& [number, bytes] : trees) {
    // The range is tested first, so that GetFieldDef is asked only for numbers from 1 to the field
    // count.
    if (number < 1 || number > cursor.GetFieldCount() ||
        cursor.GetFieldDef(number).GetByte(TFieldDescriptor::kComputedOffset) == 0)
      GetEngine().RaiseError(TARN_REMOTEINVREQUEST);
    if (bytes.empty()) continue;  // nothing sent: the field keeps the values read
    TExpTree tree;
    DeserializeExpressionTree(bytes, tree, peer_version);
    if (!tree) GetEngine().RaiseError(TARN_REMOTEINVREQUEST);
    BindSentColumns(*tree, columns_);
    fields_.push_back({number, std::move(tree)});
  }
  // With no trees kept there is nothing to evaluate, and a null evaluator leaves the values as
  // read.
  cursor.SetComputedFieldEvaluator(fields_.empty() ? nullptr : this);
}

// Returns empty bytes when no tree has number n, which the constructor for sent trees takes as
// nothing sent.
std::vector<std::uint8_t> TExpressionComputedFields::SerializedExpression(int n, std::int32_t peer_version) const {
  std::vector<std::uint8_t> bytes;
  for (const TField& f : fields_)
    if (f.Number == n) SerializeExpressionTree(f.Tree.get(), bytes, peer_version);
  return bytes;
}

// Evaluation leaves its result in the tree's root node, which is copied to the record before the
// next tree runs; a null result is stored through a null pointer.
void TExpressionComputedFields::ComputeFields(const TCursorBase& cursor, std::uint8_t* record) {
  for (TField& f : fields_) {
    EvaluateExpression(*f.Tree, {record, &columns_, locale_});
    cursor.StoreFieldValue(f.Number, record, f.Tree->IsNull ? nullptr : f.Tree->Value.data());
  }
}

}  // namespace tarn
