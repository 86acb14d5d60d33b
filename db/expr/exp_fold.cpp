/*
 * Rebuilds a verified tree as a new one for evaluating row after row, with column-free operands
 * computed once. Folder::Tree walks the source by node kind, and Fold decides whether an operand
 * is walked further or replaced by a constant. Comparison, Like and Extended also rewrite
 * conditions according to the options and the type of the left side. The source must be verified
 * beforehand, because its data types and sizes steer the conversions. It is only read: values are
 * computed on copies, and the caller owns the result.
 */
#include "db/expr/exp_fold.h"

#include <cmath>
#include <cstring>

#include "db/expr/exp_convert.h"
#include "db/expr/exp_tree.h"
#include "db/expr/exp_type_codes.h"

namespace tarn {

using namespace exptype;

namespace {



// Copies the node without its operands, which the caller has to attach; for columns and constants
// this is the whole copy.
TExpTree CopyNode(const TExpToken& node) {
  auto copy = std::make_unique<TExpToken>();
  copy->AssignAttributes(node);
  copy->Line = node.Line;
  copy->Column = node.Column;
  return copy;
}

// The position comes from the node being replaced, so that later errors still point into the text.
TExpTree BooleanConstant(bool value, const TExpToken& like) {
  auto c = std::make_unique<TExpToken>();
  c->Kind = TExpNodeKind::Constant;
  c->Text = value ? "TRUE" : "FALSE";
  c->DataType = kBoolean;
  c->SetValueSize(2);
  c->Set<std::uint16_t>(value ? 1 : 0);
  c->Line = like.Line;
  c->Column = like.Column;
  return c;
}

// A column-free subtree's value, evaluated on a copy so the tree stays as it was.
TExpTree EvaluatedCopy(const TExpToken& source, const TExpEvalContext& ctx) {
  TExpTree copy;
  // A constant already holds its value, so it is neither copied nor evaluated. For the rest,
  // whatever EvaluateExpression throws passes through to the caller of the fold.
  if (source.Kind != TExpNodeKind::Constant) {
    copy = CopyExpressionTree(&source);
    EvaluateExpression(*copy, ctx);
  }
  auto constant = std::make_unique<TExpToken>();
  constant->Kind = TExpNodeKind::Constant;
  // The constant keeps the source's text and position, though its value is now computed.
  constant->Text = source.Text;
  constant->Line = source.Line;
  constant->Column = source.Column;
  constant->AssignValue(copy ? *copy : source);
  constant->ConversionOverflow = false;
  return constant;
}

// Holds references only, so it must not outlive the context and options it was made from.
struct Folder {
  const TExpEvalContext& ctx;
  const TExpFoldOptions& options;

  // The target lends its type to the constant; callers that want no conversion pass x itself.
  TExpTree Fold(const TExpToken& x, const TExpToken& target) {
    return ExpressionHasColumns(&x) ? Tree(&x) : FoldConstantToken(target, x, ctx);
  }

  // The same case function on both sides, with a column inside the first, lets the comparison be
  // marked as ignoring case.
  static bool CaseFunctionPair(const TExpToken* column_side, const TExpToken* other) {
    return IsCaseFunctionOfColumn(column_side) && IsCaseFunction(other) && column_side->Operator == other->Operator;
  }

  // A comparison of an integral column with a number that its type cannot hold
  // exactly: settled here, or moved to the equivalent whole bound.
  TExpTree SettleInexact(TExpTree node, const TExpToken& value) {
    // To be called just for values found inexact. The column can then never equal the value, which
    // settles = and <>, and lets < share a branch with <= and > with >=. A whole value that fits
    // would break this: Qty < 3 would turn into Qty <= 3.
    const std::uint8_t t = node->Left->DataType;
    long double v = NumericValueAsFloat(value.DataType, value.Value.data());
    const auto [lo, hi] = IntegralRange(t);
    long double bound;
    switch (node->Operator) {
      case eoEqual: return BooleanConstant(false, *node);
      case eoNotEqual: return BooleanConstant(true, *node);
      case eoLess:
      case eoLessEqual:
        // Qty < 2.5 becomes Qty <= 2. For a SmallInt column, < 70000 is beyond the upper limit
        // 32767 and therefore always true.
        bound = std::floor(v);
        if (bound < lo) return BooleanConstant(false, *node);
        if (bound > hi) return BooleanConstant(true, *node);
        node->Operator = eoLessEqual;
        break;
      default:
        // Rounds the other way: Qty > 2.5 becomes Qty >= 3, and a SmallInt column > 70000 is
        // always false.
        bound = std::ceil(v);
        if (bound > hi) return BooleanConstant(false, *node);
        if (bound < lo) return BooleanConstant(true, *node);
        node->Operator = eoGreaterEqual;
        break;
    }
    auto constant = std::make_unique<TExpToken>();
    constant->Kind = TExpNodeKind::Constant;
    constant->Text = value.Text;
    constant->Line = value.Line;
    constant->Column = value.Column;
    constant->DataType = t;
    constant->SubType = node->Left->SubType == 29 ? 0 : node->Left->SubType;
    constant->SetValueSize(node->Left->Size);
    // The bound has passed both range checks, so neither this cast nor the narrowing below loses
    // anything.
    std::int64_t whole = static_cast<std::int64_t>(bound);
    switch (t) {
      case kSmallInt: constant->Set<std::int16_t>(static_cast<std::int16_t>(whole)); break;
      case kWord: constant->Set<std::uint16_t>(static_cast<std::uint16_t>(whole)); break;
      case kInteger: constant->Set<std::int32_t>(static_cast<std::int32_t>(whole)); break;
      default: constant->Set<std::int64_t>(whole); break;
    }
    node->Right = std::move(constant);
    return node;
  }

  // Folds the right side to the type of the left, then turns = and <> with a text constant into a
  // prefix or case-insensitive comparison where the options and the text call for it.
  TExpTree Comparison(const TExpToken& t) {
    TExpTree node = CopyNode(t);
    if (CaseFunctionPair(t.Left.get(), t.Right.get())) node->CaseInsensitive = true;
    node->Left = Tree(t.Left.get());
    if (ExpressionHasColumns(t.Right.get())) {
      node->Right = Tree(t.Right.get());
    } else {
      // The value is first computed in its own type, because FoldConstantToken's saturating
      // conversion would hide that 2.5 or 70000 does not fit the column.
      TExpTree value = EvaluatedCopy(*t.Right, ctx);
      const std::uint8_t column_type = t.Left->DataType;
      if (IsIntegral(column_type) && !value->IsNull && IsNumeric(value->DataType) && value->DataType != column_type) {
        bool inexact = false;
        std::uint8_t scratch[64] = {};
        // A trial conversion: its output is thrown away and just the flag counts.
        ConvertNumericSaturating(value->DataType, value->Value.data(), column_type, inexact, scratch, 0);
        if (inexact) return SettleInexact(std::move(node), *value);
      }
      node->Right = FoldConstantToken(*t.Left, *t.Right, ctx);
    }
    TExpToken& right = *node->Right;
    if (right.Kind != TExpNodeKind::Constant || right.DataType != kString ||
        (node->Operator != eoEqual && node->Operator != eoNotEqual))
      return node;
    // A copy, since SetTextValue below replaces the very text it is read from.
    std::string text(right.IsNull ? std::string_view() : right.TextValue());
    bool prefix = IsPrefixPattern(text, '*', '\0');
    // A case-sensitive comparison without a trailing "*" needs no special handling and stays an
    // ordinary one.
    if (!options.CaseInsensitive && !prefix) return node;
    node->Kind = TExpNodeKind::Compare;
    node->CaseInsensitive = options.CaseInsensitive;
    node->PartialLength = 0;
    // With NoPartialCompare the "*" remains an ordinary character and the length stays 0.
    if (prefix && !options.NoPartialCompare) {
      // 'abc**' finds the last other character at 2, so the prefix is 'abc' with length 3.
      std::size_t n = text.find_last_not_of('*');
      if (n == std::string::npos) {
        node->Kind = TExpNodeKind::Binary;
        // A text of nothing but "*" matches every row. The operator is kept, so = becomes TRUE =
        // TRUE and <> becomes TRUE <> TRUE, which is false.
        node->Left = BooleanConstant(true, *node);
        node->Right = BooleanConstant(true, *node);
      } else {
        node->PartialLength = static_cast<std::int32_t>(n + 1);
        right.SetTextValue(std::string_view(text).substr(0, n + 1));
      }
    }
    return node;
  }

  // Replaces LIKE by a prefix comparison when the pattern is constant text ending in "%": LIKE
  // 'ab%' becomes = with prefix length 2, NOT LIKE becomes <>. In all other cases it returns the
  // LIKE node with its folded arguments.
  TExpTree Like(const TExpToken& t, TExpTree node) {
    const TExpToken& value = *t.Arguments[0];
    const TExpToken& pattern = *t.Arguments[1];
    if (CaseFunctionPair(&value, &pattern)) node->CaseInsensitive = true;
    node->AddArgument(Tree(&value));
    node->AddArgument(Fold(pattern, value));
    char escape = 0;
    bool escape_known = true;
    if (TExpToken* e = t.GetArgument(2)) {
      node->AddArgument(Tree(e));
      const TExpToken& folded = *node->Arguments[2];
      // An escape that varies by row leaves the meaning of "%" open, so the pattern cannot be
      // taken apart here. A NULL escape counts as none.
      if (folded.Kind != TExpNodeKind::Constant) escape_known = false;
      else if (!folded.IsNull) escape = folded.TextValue().empty() ? '\0' : folded.TextValue()[0];
    }
    TExpToken& folded_pattern = *node->Arguments[1];
    if (!escape_known || folded_pattern.Kind != TExpNodeKind::Constant || folded_pattern.DataType != kString)
      return node;
    std::string text(folded_pattern.IsNull ? std::string_view() : folded_pattern.TextValue());
    // An underscore keeps the LIKE even when it is escaped; the rewrite handles nothing but "%".
    if (text.find('_') != std::string::npos || !IsPrefixPattern(text, '%', escape)) return node;
    // The literal prefix: escapes removed, up to the first unescaped "%".
    std::string prefix;
    // With escape "!", 'a!%b%' gives the prefix 'a%b': the first "%" is taken as a literal, the
    // second ends the loop.
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (escape != '\0' && text[i] == escape && i + 1 < text.size()) {
        prefix += text[++i];
        continue;
      }
      if (text[i] == '%') break;
      prefix += text[i];
    }
    // Starts from a new node because the comparison holds its operands in Left and Right, not in
    // the argument list.
    auto compare = CopyNode(t);
    compare->Kind = TExpNodeKind::Compare;
    compare->Operator = t.Operator == eoLike ? eoEqual : eoNotEqual;
    compare->CaseInsensitive = node->CaseInsensitive;
    // A pattern of "%" alone needs no look at the value: LIKE becomes TRUE = TRUE and NOT LIKE
    // becomes TRUE <> TRUE.
    if (prefix.empty()) {
      compare->Kind = TExpNodeKind::Binary;
      compare->Left = BooleanConstant(true, t);
      compare->Right = BooleanConstant(true, t);
      return compare;
    }
    compare->Left = std::move(node->Arguments[0]);
    compare->Right = std::move(node->Arguments[1]);
    // The constant still holds the pattern with its wildcard and escapes, so the bare prefix
    // replaces it.
    compare->Right->SetTextValue(prefix);
    compare->PartialLength = static_cast<std::int32_t>(prefix.size());
    return compare;
  }

  TExpTree Extended(const TExpToken& t) {
    TExpTree node = CopyNode(t);
    switch (t.Operator) {
      case eoLike:
      case eoNotLike:
        return Like(t, std::move(node));
      case eoInSelect:
      case eoNotInSelect:
        // Tree and not Fold, because the second argument stands for a sub-query to be run during
        // evaluation, not for a value.
        for (const auto& a : t.Arguments) node->AddArgument(Tree(a.get()));
        return node;
      default: {
        const TExpToken& first = *t.Arguments[0];
        // The case flag applies to the whole node, so a single item without the matching case
        // function rules it out.
        bool all_case = IsCaseFunctionOfColumn(&first);
        for (std::size_t i = 1; i < t.Arguments.size(); ++i)
          all_case = all_case && CaseFunctionPair(&first, t.Arguments[i].get());
        if (all_case) node->CaseInsensitive = true;
        node->AddArgument(Tree(&first));
        for (std::size_t i = 1; i < t.Arguments.size(); ++i) {
          const TExpToken& item = *t.Arguments[i];
          if (!ExpressionHasColumns(&item) && IsIntegral(first.DataType)) {
            // An item the column's type cannot hold exactly keeps its own value.
            TExpTree value = EvaluatedCopy(item, ctx);
            if (!value->IsNull && IsNumeric(value->DataType) && value->DataType != first.DataType) {
              bool inexact = false;
              std::uint8_t scratch[64] = {};
              ConvertNumericSaturating(value->DataType, value->Value.data(), first.DataType, inexact, scratch, 0);
              if (inexact) {
                // Converted to the column's type, 2.5 in Qty IN (2.5) would become a whole number
                // that some row could equal.
                node->AddArgument(std::move(value));
                continue;
              }
            }
          }
          node->AddArgument(Fold(item, first));
        }
        return node;
      }
    }
  }

  // A column-free operator node reached directly is not always collapsed: 1 + 2 comes back as a
  // sum of two constants, and it is the parent's Fold that would replace it by its value.
  TExpTree Tree(const TExpToken* t) {
    if (t == nullptr) return nullptr;
    switch (t->Kind) {
      case TExpNodeKind::Unary: {
        if (!ExpressionHasColumns(t->Left.get())) return FoldConstantToken(*t, *t, ctx);
        TExpTree node = CopyNode(*t);
        node->Left = Tree(t->Left.get());
        return node;
      }
      case TExpNodeKind::Binary: {
        if (IsComparisonCode(t->Operator)) return Comparison(*t);
        TExpTree node = CopyNode(*t);
        // Each side serves as its own target, so it is computed but not converted. This also
        // covers AND and OR: in Qty > 1 AND 1 = 1 the right side becomes a Boolean constant.
        node->Left = Fold(*t->Left, *t->Left);
        node->Right = Fold(*t->Right, *t->Right);
        return node;
      }
      case TExpNodeKind::Extended:
        return Extended(*t);
      case TExpNodeKind::Column:
      case TExpNodeKind::Constant:
        return CopyNode(*t);
      case TExpNodeKind::Function: {
        TExpTree node = CopyNode(*t);
        for (const auto& a : t->Arguments) {
          // A CASE's WHEN and THEN lists are lists, not values: only their items fold.
          const bool list = a && a->Kind == TExpNodeKind::Function &&
                            (a->Operator == eoWhenList || a->Operator == eoThenList);
          // A missing argument is passed on as null, so that the ones after it keep their
          // positions.
          node->AddArgument(!a ? nullptr : list ? Tree(a.get()) : Fold(*a, *a));
        }
        return node;
      }
      default:
        return CopyExpressionTree(t);
    }
  }
};

}  // namespace

// Computes the source and converts the value to the target's type where that is possible. Texts,
// Booleans, NULLs and values already of that type are not converted, nor is anything when the
// target has no type.
TExpTree FoldConstantToken(const TExpToken& target, const TExpToken& source, const TExpEvalContext& ctx) {
  TExpTree constant = EvaluatedCopy(source, ctx);
  // A Boolean compared with a number keeps its truth value (Qty = TRUE holds for
  // any Qty other than 0), so it is not turned into the number 1.
  if (constant->DataType == kString || constant->DataType == target.DataType || target.DataType == 0 ||
      constant->IsNull || constant->DataType == kBoolean) {
    // A NULL has no value to convert, so it just takes over the target's type; a text NULL stays a
    // text.
    if (constant->IsNull && target.DataType != 0 && constant->DataType != kString) {
      constant->DataType = target.DataType;
      constant->SubType = target.SubType;
      constant->Scale = target.Scale;
    }
    return constant;
  }
  // A separate buffer, because the constant's own one is the source of the conversion and is
  // resized afterwards. It has at least 64 bytes, however small the target.
  std::vector<std::uint8_t> converted(static_cast<std::size_t>(std::max(64, target.Size)), 0);
  bool overflow = false;
  // If the pair of types cannot be converted, the constant is returned in its own type.
  if (!ConvertNumericSaturating(constant->DataType, constant->Value.data(), target.DataType, overflow,
                                converted.data(), target.Scale))
    return constant;
  constant->DataType = target.DataType;
  constant->SubType = target.SubType;
  constant->Scale = target.Scale;
  constant->SetValueSize(target.Size);
  constant->ClearValue();
  std::memcpy(constant->Value.data(), converted.data(), static_cast<std::size_t>(std::max(0, target.Size)));
  constant->ConversionOverflow = overflow;
  return constant;
}

// A null tree gives null.
TExpTree FoldExpressionTree(const TExpToken* tree, const TExpEvalContext& context, const TExpFoldOptions& options) {
  Folder folder{context, options};
  return folder.Tree(tree);
}

// True when the wildcards form one unbroken run at the end of the text: 'ab*' and '**' qualify,
// 'a*b' does not, nor does an empty text or one without a wildcard.
bool IsPrefixPattern(std::string_view text, char wildcard, char escape) {
  if (text.empty()) return false;
  // When the wildcard is also the escape, a leading one may be escaping the next character, so
  // that case is left to the loop.
  if (text[0] == wildcard && wildcard != escape) return text.find_first_not_of(wildcard) == std::string_view::npos;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escaped character is skipped, so 'a!%' with escape "!" has no wildcard and gives false.
    // An escape at the very end has nothing to protect and counts as an ordinary character.
    if (escape != '\0' && text[i] == escape && i + 1 < text.size()) {
      ++i;
      continue;
    }
    if (text[i] == wildcard) return text.find_first_not_of(wildcard, i) == std::string_view::npos;
  }
  return false;
}

}  // namespace tarn
