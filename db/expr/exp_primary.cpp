// The primary level of TExpressionParser: constants, names, parameters,
// parenthesised expressions, the built-in functions read as their entries of
// the function table describe them (argument slots, or a few special forms:
// RAND, CAST with the SQL type names, TRIM, EXTRACT, CASE), and registered
// custom functions.
#include <cstring>

#include "db/engine/core/data_engine.h"
#include "db/engine/storage/field_values.h"
#include "db/engine/text/file_name_routines.h"
#include "db/engine/text/canonical_text.h"
#include "db/engine/text/typed_values.h"
#include "db/engine/core/field_descriptor.h"
#include "db/expr/exp_function_table.h"
#include "db/expr/exp_parser.h"
#include "db/expr/exp_tree.h"
#include "db/expr/exp_type_codes.h"
#include "platform/rtl/ansi_case.h"
#include "platform/rtl/number_text.h"

namespace tarn {

namespace {


// One SQL type name and what ParseDataType reads after it. kLength demands a length in
// parentheses, kPrecisionScale allows a precision and scale pair, and kNothing leaves a following
// "(" unread.
struct TypeName {
  std::string_view Name;
  std::uint8_t DataType;
  std::uint8_t SubType;
  enum Follow { kNothing, kPrecisionScale, kLength } Follows;
};

using namespace exptype;
using TEngineDataType::SubTypeAutoInc, TEngineDataType::SubTypeFixedChar, TEngineDataType::SubTypeGraphic,
    TEngineDataType::SubTypeGuid, TEngineDataType::SubTypeMemo, TEngineDataType::SubTypeMoney,
    TEngineDataType::SubTypeWideChar;

// The table is searched from the top and the first match wins. Synonyms repeat the same type pair,
// so INT and INTEGER cannot be told apart after parsing, while CHAR and VARCHAR differ in their
// sub type.
constexpr TypeName kTypeNames[] = {
    {"SMALLINT", kSmallInt, 0, TypeName::kNothing},
    {"WORD", kWord, 0, TypeName::kNothing},
    {"INTEGER", kInteger, 0, TypeName::kNothing},
    {"INT", kInteger, 0, TypeName::kNothing},
    {"LARGEINT", kLargeInt, 0, TypeName::kNothing},
    {"AUTOINC", kInteger, SubTypeAutoInc, TypeName::kNothing},
    {"DECIMAL", kBcd, 0, TypeName::kPrecisionScale},
    {"NUMERIC", kBcd, 0, TypeName::kPrecisionScale},
    {"FLOAT", kFloat, 0, TypeName::kPrecisionScale},
    {"MONEY", kFloat, SubTypeMoney, TypeName::kNothing},
    {"CHARACTER", kString, SubTypeFixedChar, TypeName::kLength},
    {"CHAR", kString, SubTypeFixedChar, TypeName::kLength},
    {"VARCHAR", kString, 0, TypeName::kLength},
    {"WIDECHAR", kString, SubTypeWideChar, TypeName::kLength},
    {"GUID", kString, SubTypeGuid, TypeName::kNothing},
    {"BYTES", kBytes, 0, TypeName::kLength},
    {"BINARY", kBytes, 0, TypeName::kLength},
    {"VARBYTES", kVarBytes, 0, TypeName::kLength},
    {"VARBINARY", kVarBytes, 0, TypeName::kLength},
    {"DATE", kDate, 0, TypeName::kNothing},
    {"TIME", kTime, 0, TypeName::kNothing},
    {"TIMESTAMP", kTimestamp, 0, TypeName::kNothing},
    {"BOOLEAN", kBoolean, 0, TypeName::kNothing},
    {"BOOL", kBoolean, 0, TypeName::kNothing},
    {"BIT", kBoolean, 0, TypeName::kNothing},
    {"BLOB", kBlob, 0, TypeName::kNothing},
    {"LONGVARBINARY", kBlob, 0, TypeName::kNothing},
    {"LONGVARCHAR", kBlob, SubTypeMemo, TypeName::kNothing},
    {"MEMO", kBlob, SubTypeMemo, TypeName::kNothing},
    {"GRAPHIC", kBlob, SubTypeGraphic, TypeName::kNothing},
};

// A size of zero or less sets the type and leaves the value buffer as it is.
void SetType(TExpToken& node, std::uint8_t type, std::int32_t size) {
  node.DataType = type;
  if (size > 0) node.SetValueSize(size);
}

// Builds a constant that no token stands for, such as the blank of LTRIM or the NULL of a missing
// ELSE. It borrows the position and query of the given node; the caller fills in text, type and
// value.
TExpTree MakeConstant(const TExpToken& like) {
  auto node = std::make_unique<TExpToken>();
  node->Kind = TExpNodeKind::Constant;
  node->Line = like.Line;
  node->Column = like.Column;
  node->Query = like.Query;
  return node;
}

}  // namespace

// Accepts the keyword or a comma and steps past it. With "AS" the error reads "Expected AS or ,
// but instead found ...".
void TExpressionParser::RequireSeparator(std::string_view keyword) {
  if (!IsKeyword(keyword) && !TokenIs(',')) RaiseExpected(std::string(keyword) + " or ,");
  NextToken();
}

// Puts the type into node and its numbers into arguments 1 and 2, so DECIMAL(10, 2) sets argument
// 1 to 10 and argument 2 to 2. Argument 0 belongs to the operand, which ParseFunction adds first.
// False comes back just when optional is set and no type name is found; token and node are then
// unchanged. The size of the numbers is not checked here.
bool TExpressionParser::ParseDataType(TExpToken& node, TExpPermissions perm, bool optional) {
  const TypeName* found = nullptr;
  for (const TypeName& t : kTypeNames)
    if (IsKeyword(t.Name)) {
      found = &t;
      break;
    }
  if (found == nullptr) {
    if (optional) return false;
    RaiseExpected("SQL data type");
  }
  node.DataType = found->DataType;
  node.SubType = found->SubType;
  NextToken();
  TExpPermissions rest = WithoutStar(perm);
  // INTEGER IDENTITY yields the same pair as AUTOINC. The sub type test keeps AUTOINC itself from
  // taking IDENTITY as well.
  if (found->DataType == kInteger && found->SubType == 0 && IsKeyword("IDENTITY")) {
    node.SubType = SubTypeAutoInc;
    NextToken();
  }
  if (found->Follows == TypeName::kLength) {
    ConsumeToken('(');
    // ParsePrimary reads one operand without operators, so VARCHAR(2 + 3) stops at the plus, where
    // ")" is required.
    node.SetArgument(1, ParsePrimary(rest));
    ConsumeToken(')');
  } else if (found->Follows == TypeName::kPrecisionScale && TokenIs('(')) {
    NextToken();
    node.SetArgument(1, ParsePrimary(rest));
    // Once the parenthesis is open both numbers are required: DECIMAL alone is accepted,
    // DECIMAL(10) fails at its ")".
    ConsumeToken(',');
    node.SetArgument(2, ParsePrimary(rest));
    ConsumeToken(')');
  }
  return true;
}

// Picks the narrowest type that holds the number: 32-bit integer, then 64-bit integer, then
// double. An integer too long for 64 bits therefore loses precision instead of failing. A token
// with a point or exponent skips both integer attempts.
TExpTree TExpressionParser::ParseNumber() {
  MarkPosition();
  TExpTree node = NewNode();
  node->Kind = TExpNodeKind::Constant;
  std::string text = RawTokenText();
  std::int32_t i32;
  std::int64_t i64;
  if (TokenIs(ttInteger) && rtl::TryStrToInt(text, i32)) {
    SetType(*node, kInteger, 4);
    node->Set<std::int32_t>(i32);
  } else if (TokenIs(ttInteger) && rtl::TryStrToInt64(text, i64)) {
    SetType(*node, kLargeInt, 8);
    node->Set<std::int64_t>(i64);
  } else if (IsValidCanonicalFloat(text)) {
    SetType(*node, kFloat, 8);
    node->Set<double>(CanonicalTextToFloat(text));
  } else {
    // The bad number, such as 1.2.3, is still the current token here, so the message quotes it
    // whole.
    RaiseExpected("numeric expression");
  }
  NextToken();
  return node;
}

// Takes the first name as a column until a period shows that it was a table. Given the permission,
// T.Qty ends with T as the table and Qty as the column.
TExpTree TExpressionParser::ParseColumn(TExpPermissions perm) {
  MarkPosition();
  TExpTree node = NewNode();
  node->Kind = TExpNodeKind::Column;
  // Trims spaces but no other blanks. A name made up of spaces becomes empty, which needs its own
  // return because the search then finds no start.
  auto trimmed = [](std::string s) {
    std::size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return std::string();
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
  };
  // Copied now, because NextToken replaces the current token and the name is needed again as the
  // table name.
  std::string first = trimmed(TokenText());
  node->ColumnName = first;
  NextToken();
  if (TokenIs('.')) {
    // Checked while the period is current, so the message names the period and not the table.
    if (!(perm & epQualifiedNames)) RaiseInvalidExpression();
    NextToken();
    if (TokenIs('*')) {
      if (!(perm & epStar)) RaiseInvalidExpression();
    } else if (!IsNameToken()) {
      RaiseExpected("identifier");
    }
    // Must run before the next NextToken, while the text from the mark still ends at the second
    // name.
    node->Text = MarkedText();
    node->TableName = ExtractBareFileName(first, GetEngine().Settings.TableDataExtension);
    node->ColumnName = trimmed(TokenText());
    NextToken();
  }
  // Over-long names are cut without an error, so two names that differ only beyond kMaxNameLength
  // become equal here.
  if (node->ColumnName.size() > TExpToken::kMaxNameLength) node->ColumnName.resize(TExpToken::kMaxNameLength);
  if (node->TableName.size() > TExpToken::kMaxNameLength) node->TableName.resize(TExpToken::kMaxNameLength);
  return node;
}

// Chooses by the current token and leaves the token after the construct as the current one. An
// identifier is tried as a built-in function, TRUE or FALSE, NULL, a custom function and last a
// column. A column that shares one of the earlier names must be bracketed or quoted, since those
// tokens go straight to ParseColumn.
TExpTree TExpressionParser::ParsePrimary(TExpPermissions perm) {
  // Holds one level until this call returns, so levels add up along nested primaries and not along
  // neighbours.
  NestingGuard guard(*this);
  TExpPermissions rest = WithoutStar(perm);
  switch (TokenType()) {
    case ttIdentifier: {
      const std::size_t length = CurrentTokenView().size();
      // Lengths are compared first, which spares the keyword comparison for table entries of
      // another length.
      auto named = [&](std::string_view name) { return name.size() == length && IsKeyword(name); };
      for (const TExpFunctionDef* f : AllFunctions()) {
        if (f->Form == TExpCallForm::NotNamed || !(named(f->Name) || (!f->Synonym.empty() && named(f->Synonym))))
          continue;
        // Refused at the function name itself, so SUM(Qty) > 1 reports column 1.
        if (IsAggregateCode(f->Code) && !(perm & epAggregates)) RaiseInvalidExpression();
        return ParseFunction(*f, perm);
      }
      if (IsKeyword("TRUE") || IsKeyword("FALSE")) {
        MarkPosition();
        TExpTree node = NewNode();
        node->Kind = TExpNodeKind::Constant;
        SetType(*node, kBoolean, 2);
        // The keyword has to be read before NextToken moves on. Booleans are stored as 16-bit 1 or
        // 0, matching the size of 2 set above.
        node->Set<std::uint16_t>(IsKeyword("TRUE") ? 1 : 0);
        NextToken();
        return node;
      }
      if (IsKeyword("NULL")) {
        MarkPosition();
        TExpTree node = NewNode();
        node->Kind = TExpNodeKind::Constant;
        // No data type is set, so a bare NULL carries none out of the parser.
        node->IsNull = true;
        NextToken();
        return node;
      }
      // Looked up after the built-in names, so a registered function cannot replace one of them,
      // but it does hide a column of the same name.
      if (const TCustomFunctionDefinition* def = GetEngine().FindCustomFunction(CurrentTokenView()))
        return ParseCustomFunction(def->ResultType, def->ResultSubType, def->Params.size(), perm);
      return ParseColumn(perm);
    }
    case ttBracketName:
    case ttQuotedName:
      return ParseColumn(perm);
    case ttString: {
      MarkPosition();
      TExpTree node = NewNode();
      node->Kind = TExpNodeKind::Constant;
      node->DataType = kString;
      std::string text = TokenText();
      node->SetTextValue(text);
      // The language does not tell '' from NULL: the constant is a string, yet it is marked null.
      node->IsNull = text.empty();
      NextToken();
      return node;
    }
    case ttCharConst: {
      MarkPosition();
      std::string digits = RawTokenText().substr(1);
      // Leading zeros may pad the code to any length (#0065 is "A").
      const std::size_t significant = std::min(digits.find_first_not_of('0'), digits.empty() ? 0 : digits.size() - 1);
      // For #0065 the first nonzero digit is at index 2, which leaves "65". For #000 there is
      // none, so the cap at the last index leaves "0" instead of nothing.
      digits.erase(0, significant);
      std::int32_t code = -1;
      // With the zeros gone, more than three digits must exceed 255. A lone # arrives here with no
      // digits.
      if (digits.empty() || digits.size() > 3 || !rtl::TryStrToInt(digits, code) || code < 0 || code > 255)
        RaiseExpected("character constant");
      TExpTree node = NewNode();
      node->Kind = TExpNodeKind::Constant;
      node->DataType = kString;
      // One byte for the character and one for the closing zero. IsNull stays unset, so #0 is a
      // real value.
      node->SetValueSize(2);
      node->Value[0] = static_cast<std::uint8_t>(code);
      node->Value[1] = 0;
      NextToken();
      return node;
    }
    case ttInteger:
    case ttFloat:
      return ParseNumber();
    case '(': {
      NextToken();
      // Parentheses leave no node of their own; the shape of the inner tree carries the grouping.
      // The star is not allowed inside, while the other permissions carry over.
      TExpTree inner = ParseExpression(rest);
      ConsumeToken(')');
      return inner;
    }
    case '*': {
      if (!(perm & epStar)) RaiseInvalidExpression();
      MarkPosition();
      TExpTree node = NewNode();
      node->Kind = TExpNodeKind::Column;
      node->ColumnName = "*";
      NextToken();
      return node;
    }
    case '?': {
      if (!(perm & epParameters)) RaiseInvalidExpression();
      MarkPosition();
      TExpTree node = NewNode();
      node->Kind = TExpNodeKind::Constant;
      // A parameter starts as a NULL constant without a type.
      node->IsNull = true;
      // The owner receives a reference to a heap node. Its address holds when the tree pointer is
      // moved, but lasts only as long as the tree does.
      if (owner_ != nullptr) owner_->AddParameter(*node);
      NextToken();
      return node;
    }
    default:
      // At the end of the text this becomes "Missing expression"; otherwise the message quotes the
      // token found.
      RaiseExpected("expression");
  }
}

// The registered parameter count decides how many arguments are read, so one too few fails at the
// missing comma and one too many at the ")". The parentheses are required even when the count is
// zero.
TExpTree TExpressionParser::ParseCustomFunction(std::uint8_t result_type, std::uint8_t result_sub_type,
                                                std::size_t params, TExpPermissions perm) {
  MarkPosition();
  TExpTree node = NewNode();
  node->Kind = TExpNodeKind::Function;
  node->Operator = eoCustomFunction;
  node->DataType = result_type;
  node->SubType = result_sub_type;
  node->SetValueSize(GetDataTypeValueSize(result_type, result_sub_type));
  NextToken();
  ConsumeToken('(');
  for (std::size_t i = 0; i < params; ++i) {
    if (i > 0) ConsumeToken(',');
    node->AddArgument(ParseExpression(WithoutStar(perm)));
  }
  ConsumeToken(')');
  return node;
}

// Builds two parallel lists, conditions in argument 0 and results in argument 1, where the nth
// condition belongs to the nth result. The result list has one extra entry at its end for ELSE:
// CASE WHEN a THEN 1 END gives the conditions (a) and the results (1, NULL).
TExpTree TExpressionParser::ParseCase(TExpPermissions perm) {
  TExpPermissions rest = WithoutStar(perm);
  MarkPosition();
  TExpTree node = NewNode();
  node->Kind = TExpNodeKind::Function;
  node->Operator = eoCase;
  // The list pointers are borrowed; node owns both lists.
  TExpToken* when_list = node->AddArgument(NewNode());
  when_list->Kind = TExpNodeKind::Function;
  when_list->Operator = eoWhenList;
  TExpToken* then_list = node->AddArgument(NewNode());
  then_list->Kind = TExpNodeKind::Function;
  then_list->Operator = eoThenList;
  NextToken();
  TExpTree operand;
  // Anything other than WHEN here is the operand of the simple form, CASE x WHEN 1.
  if (!IsKeyword("WHEN")) {
    operand = ParseExpression(rest);
    if (!IsKeyword("WHEN")) RaiseExpected("WHEN");
  }
  NextToken();
  for (;;) {
    TExpTree condition = ParseExpression(rest);
    if (operand) {
      auto eq = std::make_unique<TExpToken>();
      eq->Text = "=";
      eq->Kind = TExpNodeKind::Binary;
      eq->Operator = eoEqual;
      eq->DataType = kBoolean;
      // The text has no "=" for this node, so it takes the position of the WHEN value.
      eq->Line = condition->Line;
      eq->Column = condition->Column;
      eq->Query = Query;
      // Copied for each WHEN, because moving the operand would leave it empty and the next WHEN
      // value would be taken as a condition by itself.
      eq->Left = CopyExpressionTree(operand.get());
      eq->Right = std::move(condition);
      condition = std::move(eq);
    }
    when_list->AddArgument(std::move(condition));
    if (!IsKeyword("THEN")) RaiseExpected("THEN");
    NextToken();
    then_list->AddArgument(ParseExpression(rest));
    if (!IsKeyword("WHEN")) break;
    NextToken();
  }
  if (IsKeyword("ELSE")) {
    NextToken();
    then_list->AddArgument(ParseExpression(rest));
  } else {
    TExpTree null_constant = MakeConstant(*node);
    null_constant->Text = "NULL";
    null_constant->IsNull = true;
    then_list->AddArgument(std::move(null_constant));
  }
  if (!IsKeyword("END")) RaiseExpected("END");
  NextToken();
  return node;
}

// Maps a slot's level to a grammar method and its permissions. AdditiveOrStar grants the star even
// if the caller lacks it, and Primary, Expression and the default withhold it.
TExpTree TExpressionParser::ParseArgument(TExpArgumentLevel level, TExpPermissions perm) {
  const TExpPermissions rest = WithoutStar(perm);
  switch (level) {
    case TExpArgumentLevel::Primary: return ParsePrimary(rest);
    case TExpArgumentLevel::Expression: return ParseExpression(rest);
    // Starts from perm and not rest, so a star the caller allows stays allowed here.
    case TExpArgumentLevel::ExtendedExpression: return ParseExpression(static_cast<TExpPermissions>(perm | epExtended));
    case TExpArgumentLevel::AdditiveOrStar: return ParseAdditive(static_cast<TExpPermissions>(rest | epStar));
    default: return ParseAdditive(rest);
  }
}

// Reads slots in order until one with level None. An optional slot whose separator is absent ends
// the whole list, so later slots are not tried. In SUBSTRING(s, 2) the missing length simply
// leaves two arguments.
void TExpressionParser::ParseArgumentSlots(TExpToken& node, const TExpFunctionDef& f, TExpPermissions perm) {
  for (const TExpArgumentSlot& slot : f.Slots) {
    if (slot.Level == TExpArgumentLevel::None) return;
    if (slot.Optional) {
      const bool keyword = slot.Separator == TExpSeparator::KeywordOrComma && IsKeyword(slot.Keyword);
      if (slot.Separator == TExpSeparator::None || !(keyword || TokenIs(','))) return;
      // The first pass steps over the keyword or comma; further passes need a repeating slot and a
      // comma.
      do {
        NextToken();
        node.AddArgument(ParseArgument(slot.Level, perm));
      } while (slot.Repeats && TokenIs(','));
      continue;
    }
    switch (slot.Separator) {
      case TExpSeparator::None: break;
      case TExpSeparator::KeywordOrComma: RequireSeparator(slot.Keyword); break;
      case TExpSeparator::Comma: ConsumeToken(','); break;
      case TExpSeparator::ExpectedComma:
        if (!TokenIs(',')) RaiseExpected(",");
        NextToken();
        break;
    }
    node.AddArgument(ParseArgument(slot.Level, perm));
  }
}

// Searches the entries that share f's name and steps past the keyword that matches. The names it
// passes are gathered for the error: "LEADING, TRAILING, BOTH" gets "or " inserted after its last
// blank.
const TExpFunctionDef& TExpressionParser::ParseVariantKeyword(const TExpFunctionDef& f) {
  std::string expected;
  for (const TExpFunctionDef* variant : AllFunctions()) {
    if (variant->Name != f.Name) continue;
    if (IsKeyword(variant->Keyword)) {
      NextToken();
      return *variant;
    }
    if (!expected.empty()) expected += ", ";
    expected += variant->Keyword;
  }
  // "YEAR, MONTH, ..., or MSECOND"
  expected.insert(expected.rfind(' ') + 1, "or ");
  RaiseExpected(expected);
}

TExpTree TExpressionParser::ParseFunction(const TExpFunctionDef& f, TExpPermissions perm) {
  if (f.Form == TExpCallForm::Case) return ParseCase(perm);
  // Must be worked out before NextToken, while the function name is current. It is true when a
  // trim was called by its synonym, as in LTRIM(s).
  const bool blank_trim = f.Form == TExpCallForm::Trim && IsKeyword(f.Synonym);
  MarkPosition();
  TExpTree node = NewNode();
  node->Kind = TExpNodeKind::Function;
  // Provisional for the forms chosen by a keyword, which replace it below once the variant is
  // known. The type set next stays that of f.
  node->Operator = f.Code;
  SetType(*node, f.ParseType.DataType, f.ParseType.Size);
  NextToken();

  switch (f.Form) {
    case TExpCallForm::NoArguments:
      // PI and PI() are both accepted.
      if (SkipToken('(')) ConsumeToken(')');
      return node;
    case TExpCallForm::Rand:
      // Without "(" RAND stands alone; RAND(), RAND(5) and RAND(RANGE 5) are accepted too, the
      // last two giving the same single argument.
      if (SkipToken('(')) {
        if (IsKeyword("RANGE")) {
          NextToken();
          node->AddArgument(ParseArgument(TExpArgumentLevel::Additive, perm));
        } else if (!TokenIs(')')) {
          node->AddArgument(ParseArgument(TExpArgumentLevel::Additive, perm));
        }
        ConsumeToken(')');
      }
      return node;
    default:
      break;
  }

  ConsumeToken('(');
  if (f.Form == TExpCallForm::Cast) {
    // The operand must be added before ParseDataType fills arguments 1 and 2.
    node->AddArgument(ParseArgument(TExpArgumentLevel::Expression, perm));
    RequireSeparator("AS");
    ParseDataType(*node, perm, false);
  } else if (blank_trim) {
    TExpTree blank = MakeConstant(*node);
    blank->Text = " ";
    blank->DataType = kString;
    blank->SetTextValue(" ");
    // The blank goes in first, so LTRIM(s) has the blank as argument 0 and s as argument 1.
    node->AddArgument(std::move(blank));
    node->AddArgument(ParseArgument(TExpArgumentLevel::Additive, perm));
  } else if (f.Form == TExpCallForm::Variant || f.Form == TExpCallForm::Trim) {
    const TExpFunctionDef& variant = ParseVariantKeyword(f);
    node->Operator = variant.Code;
    ParseArgumentSlots(*node, variant, perm);
  } else {
    ParseArgumentSlots(*node, f, perm);
  }
  ConsumeToken(')');
  return node;
}

}  // namespace tarn
