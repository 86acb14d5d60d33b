// The precedence levels of TExpressionParser, from OR down to the unary sign.
#include "db/expr/exp_parser.h"

#include "db/expr/exp_type_codes.h"
#include "platform/rtl/scope_end.h"

namespace tarn {

// Called on a left operand before an operator node takes it over. Left operands are parsed with
// the caller's permissions and may come back as a bare "*", while the right operands of binary
// operators are parsed with WithoutStar.
void TExpressionParser::CheckNotStar(const TExpToken& node) const {
  if (node.IsStar()) RaiseInvalidExpression(true);
}

// Call this while the operator is still the current token, because the position is marked here and
// the callers move on with NextToken afterwards. The left tree is moved in, so the caller's
// pointer is empty until it receives the new node.
TExpTree TExpressionParser::MakeOperatorNode(TExpNodeKind kind, TExpOperator op, TExpTree left) {
  MarkPosition();
  TExpTree node = NewNode();
  node->Kind = kind;
  node->Operator = op;
  node->Left = std::move(left);
  return node;
}

TExpTree TExpressionParser::ParseExpression(TExpPermissions perm) {
  TExpTree tree = ParseAnd(perm);
  int chain = 0;
  while (IsKeyword("OR")) {
    CheckNotStar(*tree);
    // Each turn puts the tree one level deeper on its left side without any recursion, so the
    // length of the chain counts towards the nesting limit as well. For a OR b OR c the chain
    // reaches 2 and the result is (a OR b) OR c.
    if (++chain + nesting_ > kMaxNesting) RaiseInvalidExpression();
    TExpTree node = MakeOperatorNode(TExpNodeKind::Binary, eoOr, std::move(tree));
    node->DataType = exptype::kBoolean;
    NextToken();
    node->Right = ParseAnd(WithoutStar(perm));
    tree = std::move(node);
  }
  return tree;
}

// AND binds tighter than OR because its whole chain is finished before ParseExpression looks for
// the next OR: a OR b AND c becomes a OR (b AND c).
TExpTree TExpressionParser::ParseAnd(TExpPermissions perm) {
  TExpTree tree = ParseNot(perm);
  int chain = 0;
  while (IsKeyword("AND")) {
    CheckNotStar(*tree);
    if (++chain + nesting_ > kMaxNesting) RaiseInvalidExpression();
    TExpTree node = MakeOperatorNode(TExpNodeKind::Binary, eoAnd, std::move(tree));
    node->DataType = exptype::kBoolean;
    NextToken();
    node->Right = ParseNot(WithoutStar(perm));
    tree = std::move(node);
  }
  return tree;
}

TExpTree TExpressionParser::ParseNot(TExpPermissions perm) {
  if (!IsKeyword("NOT")) return ParseComparison(perm);
  MarkPosition();
  TExpTree node = NewNode();
  node->Kind = TExpNodeKind::Unary;
  node->Operator = eoNot;
  node->DataType = exptype::kBoolean;
  NextToken();
  // The operand is a whole comparison, so NOT a = b negates the result of a = b.
  node->Left = ParseComparison(perm);
  return node;
}

// Expects the tested value in node as argument 0 and the keyword after any NOT as the current
// token. BETWEEN adds the two bounds, LIKE the pattern and perhaps the escape, IN its candidates
// or one Column node that carries the sub query. A NOT followed by none of the three ends in the
// last branch and raises.
void TExpressionParser::ParseExtendedTail(TExpToken& node, TExpPermissions perm, bool negated) {
  TExpPermissions rest = WithoutStar(perm);
  if (IsKeyword("BETWEEN")) {
    node.Operator = negated ? eoNotBetween : eoBetween;
    node.Text = MarkedText();
    // The keyword is recognised whatever the permissions are and refused here, not left unread for
    // the caller.
    if (!(perm & epExtended)) RaiseInvalidExpression(true);
    NextToken();
    // The bounds are additive terms, a level that does not take AND. In a BETWEEN 1 AND 2 AND b
    // the first AND separates the bounds and the second is left for ParseAnd.
    node.AddArgument(ParseAdditive(rest));
    if (!IsKeyword("AND")) RaiseExpected("AND");
    NextToken();
    node.AddArgument(ParseAdditive(rest));
  } else if (IsKeyword("LIKE")) {
    node.Operator = negated ? eoNotLike : eoLike;
    node.Text = MarkedText();
    if (!(perm & epExtended)) RaiseInvalidExpression(true);
    NextToken();
    node.AddArgument(ParseAdditive(rest));
    if (IsKeyword("ESCAPE")) {
      NextToken();
      node.AddArgument(ParsePrimary(rest));
    }
  } else if (IsKeyword("IN")) {
    node.Operator = negated ? eoNotIn : eoIn;
    node.Text = MarkedText();
    if (!(perm & epExtended)) RaiseInvalidExpression(true);
    NextToken();
    ConsumeToken('(');
    if (IsKeyword("SELECT")) {
      if (!(perm & epSubQueries) || owner_ == nullptr) RaiseInvalidExpression();
      node.Operator = negated ? eoNotInSelect : eoInSelect;
      MarkPosition();
      TExpTree sub = NewNode();
      sub->Kind = TExpNodeKind::Column;
      std::string statement_text;
      TExpQuery* sub_query = nullptr;
      {
        // ParseSubQuery works on this same parser, so Query is put back when the block ends, also
        // after an exception. Nodes made later, such as the NULL constant of IS, take their Query
        // from it.
        rtl::TScopeEnd restore([this, saved = Query] { Query = saved; });
        sub_query = owner_->ParseSubQuery(*this, statement_text);
      }
      if (sub_query == nullptr) RaiseInvalidExpression(true);
      sub->Query = sub_query;
      sub->Text = statement_text;
      node.AddArgument(std::move(sub));
    } else {
      node.AddArgument(ParseAdditive(rest));
      int count = 0;
      while (TokenIs(',')) {
        // The candidates lie side by side and do not deepen the tree, so a list may be 64 times
        // longer than an operator chain.
        if (++count + nesting_ > kMaxNesting * 64) RaiseInvalidExpression();
        NextToken();
        node.AddArgument(ParseAdditive(rest));
      }
    }
    ConsumeToken(')');
  } else {
    RaiseExpected("expression");
  }
}

// There is no loop here, so comparisons do not chain: in a = b = c the second "=" stays unread,
// and ParseFilterExpression then raises because the text has not ended.
TExpTree TExpressionParser::ParseComparison(TExpPermissions perm) {
  TExpTree a = ParseAdditive(perm);
  TExpPermissions rest = WithoutStar(perm);
  if (TokenIs('=') || TokenIs('<') || TokenIs('>')) {
    CheckNotStar(*a);
    int first = TokenType();
    TExpTree node = MakeOperatorNode(TExpNodeKind::Binary, eoEqual, std::move(a));
    node->DataType = exptype::kBoolean;
    NextToken();
    // Operators of two characters arrive as two tokens. "<" then "=" gives eoLessEqual, while "<"
    // then ">" and ">" then "<" both give eoNotEqual. Text is taken again while the second token
    // is current; a lone "=" keeps the eoEqual set above.
    if (first == '<') {
      node->Operator = eoLess;
      if (TokenIs('>') || TokenIs('=')) {
        node->Operator = TokenIs('>') ? eoNotEqual : eoLessEqual;
        node->Text = MarkedText();
        NextToken();
      }
    } else if (first == '>') {
      node->Operator = eoGreater;
      if (TokenIs('<') || TokenIs('=')) {
        node->Operator = TokenIs('<') ? eoNotEqual : eoGreaterEqual;
        node->Text = MarkedText();
        NextToken();
      }
    }
    node->Right = ParseAdditive(rest);
    return node;
  }
  bool negated = IsKeyword("NOT");
  if (negated || IsKeyword("BETWEEN") || IsKeyword("LIKE") || IsKeyword("IN")) {
    CheckNotStar(*a);
    // The position is marked before NOT is skipped, so it belongs to the start of the operator and
    // not to the keyword after NOT.
    MarkPosition();
    TExpTree node = NewNode();
    node->Kind = TExpNodeKind::Extended;
    node->DataType = exptype::kBoolean;
    node->AddArgument(std::move(a));
    if (negated) NextToken();
    ParseExtendedTail(*node, perm, negated);
    return node;
  }
  if (IsKeyword("IS")) {
    CheckNotStar(*a);
    TExpTree node = MakeOperatorNode(TExpNodeKind::Binary, eoEqual, std::move(a));
    node->DataType = exptype::kBoolean;
    NextToken();
    if (IsKeyword("NOT")) {
      node->Operator = eoNotEqual;
      NextToken();
      if (!IsKeyword("NULL")) RaiseExpected("NULL");
    } else if (!IsKeyword("NULL")) {
      RaiseExpected("NULL or NOT");
    }
    node->Text = MarkedText();
    if (!(perm & epExtended)) RaiseInvalidExpression(true);
    NextToken();
    // IS NULL has no operator of its own: x IS NOT NULL becomes eoNotEqual with a NULL constant on
    // the right. The constant is not made by NewNode, so it is given the operator's position and
    // the current Query by hand.
    auto null_constant = std::make_unique<TExpToken>();
    null_constant->Kind = TExpNodeKind::Constant;
    null_constant->IsNull = true;
    null_constant->Line = node->Line;
    null_constant->Column = node->Column;
    null_constant->Query = Query;
    node->Right = std::move(null_constant);
    return node;
  }
  return a;
}

TExpTree TExpressionParser::ParseAdditive(TExpPermissions perm) {
  TExpTree tree = ParseMultiplicative(perm);
  int chain = 0;
  while (TokenIs('+') || TokenIs('-') || TokenIs('|')) {
    CheckNotStar(*tree);
    if (++chain + nesting_ > kMaxNesting) RaiseInvalidExpression();
    // Remembered because NextToken moves on before the second "|" can be demanded. Text joined
    // with || is stored as eoAdd, the same as +.
    bool bar = TokenIs('|');
    TExpTree node = MakeOperatorNode(TExpNodeKind::Binary, TokenIs('-') ? eoSubtract : eoAdd, std::move(tree));
    // Only the left operand has been read so far, so its type stands for the whole node, whatever
    // the right one turns out to be.
    node->DataType = node->Left->DataType;
    NextToken();
    if (bar) ConsumeToken('|');
    node->Right = ParseMultiplicative(WithoutStar(perm));
    tree = std::move(node);
  }
  return tree;
}

TExpTree TExpressionParser::ParseMultiplicative(TExpPermissions perm) {
  TExpTree tree = ParseUnary(perm);
  int chain = 0;
  while (TokenIs('*') || TokenIs('/') || IsKeyword("MOD")) {
    CheckNotStar(*tree);
    if (++chain + nesting_ > kMaxNesting) RaiseInvalidExpression();
    TExpOperator op = TokenIs('*') ? eoMultiply : TokenIs('/') ? eoDivide : eoMod;
    TExpTree node = MakeOperatorNode(TExpNodeKind::Binary, op, std::move(tree));
    node->DataType = node->Left->DataType;
    NextToken();
    node->Right = ParseUnary(WithoutStar(perm));
    tree = std::move(node);
  }
  return tree;
}

// The operand is a primary, so a sign binds tighter than any binary operator: -a * b is (-a) * b.
TExpTree TExpressionParser::ParseUnary(TExpPermissions perm) {
  if (!TokenIs('+') && !TokenIs('-')) return ParsePrimary(perm);
  std::string sign(1, static_cast<char>(TokenType()));
  MarkPosition();
  TExpTree node = NewNode();
  node->Kind = TExpNodeKind::Unary;
  node->Operator = sign == "-" ? eoNegate : eoPlusSign;
  NextToken();
  node->Left = ParsePrimary(WithoutStar(perm));
  node->DataType = node->Left->DataType;
  node->SubType = node->Left->SubType;
  node->Text = sign + node->Left->Text;
  return node;
}

TExpTree ParseFilterExpression(std::string_view text, const TExpErrorContext& context) {
  TExpressionParser parser;
  // The error context is set before the first NextToken, since reading a token may already raise.
  // That call is needed because the parse methods start by looking at the current token.
  parser.ErrorContext = context;
  parser.SetText(text, 1, 1);
  parser.NextToken();
  TExpTree tree = parser.ParseExpression(epExtended);
  if (!parser.TokenIs(ttEnd)) parser.RaiseExpected("end of expression");
  return tree;
}

}  // namespace tarn
