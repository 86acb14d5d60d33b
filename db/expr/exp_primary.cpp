// The primary level of TExpressionParser: constants, names, parameters,
// parenthesised expressions, the built-in functions with their argument forms,
// CASE, CAST with the SQL type names, and registered custom functions.
#include <cstring>

#include "db/engine/data_engine.h"
#include "db/engine/field_values.h"
#include "db/engine/file_name_routines.h"
#include "db/engine/canonical_text.h"
#include "db/engine/typed_values.h"
#include "db/expr/exp_parser.h"
#include "db/expr/exp_tree.h"
#include "platform/rtl/ansi_case.h"
#include "platform/rtl/number_text.h"

namespace tarn {

namespace {

constexpr TExpPermissions WithoutStar(TExpPermissions p) { return static_cast<TExpPermissions>(p & ~epStar); }

struct FunctionName {
  std::string_view Name;
  TExpOperator Code;
};

// The built-in names; EXTRACT and TRIM stand for their first code.
constexpr FunctionName kFunctions[] = {
    {"LOWER", eoLower}, {"LCASE", eoLower}, {"UPPER", eoUpper}, {"UCASE", eoUpper}, {"LEFT", eoLeft},
    {"RIGHT", eoRight}, {"REPEAT", eoRepeat}, {"CONCAT", eoConcat}, {"LENGTH", eoLength},
    {"SUBSTRING", eoSubstring}, {"REPLACE", eoReplace}, {"POS", eoPosition}, {"POSITION", eoPosition},
    {"OCCURS", eoOccurs}, {"CAST", eoCast}, {"TRIM", eoTrimLeading}, {"ALLTRIM", eoTrimBoth},
    {"LTRIM", eoTrimLeading}, {"RTRIM", eoTrimTrailing}, {"EXTRACT", eoExtractYear},
    {"YEARSFROMMSECS", eoYearsFromMSecs}, {"DAYSFROMMSECS", eoDaysFromMSecs},
    {"HOURSFROMMSECS", eoHoursFromMSecs}, {"MINSFROMMSECS", eoMinsFromMSecs},
    {"SECSFROMMSECS", eoSecsFromMSecs}, {"MSECSFROMMSECS", eoMSecsFromMSecs}, {"ABS", eoAbs},
    {"ROUND", eoRound}, {"MOD", eoMod}, {"ACOS", eoAcos}, {"ASIN", eoAsin}, {"ATAN", eoAtan},
    {"ATAN2", eoAtan2}, {"CEILING", eoCeiling}, {"CEIL", eoCeiling}, {"COS", eoCos}, {"COT", eoCot},
    {"DEGREES", eoDegrees}, {"EXP", eoExp}, {"FLOOR", eoFloor}, {"LOG", eoLog}, {"LOG10", eoLog10},
    {"PI", eoPi}, {"POWER", eoPower}, {"RADIANS", eoRadians}, {"RAND", eoRand}, {"SIGN", eoSign},
    {"SIN", eoSin}, {"SQRT", eoSqrt}, {"TAN", eoTan}, {"TRUNCATE", eoTruncate}, {"TRUNC", eoTruncate},
    {"IF", eoIf}, {"IFNULL", eoIfNull}, {"NULLIF", eoNullIf}, {"CASE", eoCase}, {"COALESCE", eoCoalesce},
    {"TEXTSEARCH", eoTextSearch}, {"TEXTOCCURS", eoTextOccurs}, {"LASTAUTOINC", eoLastAutoInc},
    {"IDENT_CURRENT", eoIdentCurrent}, {"CURRENT_DATE", eoCurrentDate}, {"CURRENT_TIME", eoCurrentTime},
    {"CURRENT_TIMESTAMP", eoCurrentTimestamp}, {"CURRENT_GUID", eoCurrentGuid},
};

constexpr FunctionName kAggregates[] = {{"SUM", eoSum}, {"RUNSUM", eoRunSum}, {"AVG", eoAvg},
                                        {"STDDEV", eoStdDev}, {"MIN", eoMin}, {"MAX", eoMax},
                                        {"COUNT", eoCount}};

constexpr std::string_view kExtractParts[] = {"YEAR", "MONTH", "WEEK", "DAY", "DAYOFWEEK",
                                         "DAYOFYEAR", "HOUR", "MINUTE", "SECOND", "MSECOND"};

struct TypeName {
  std::string_view Name;
  std::uint8_t DataType;
  std::uint8_t SubType;
  enum Follow { kNothing, kPrecisionScale, kLength } Follows;
};

constexpr TypeName kTypeNames[] = {
    {"SMALLINT", 5, 0, TypeName::kNothing},      {"WORD", 12, 0, TypeName::kNothing},
    {"INTEGER", 6, 0, TypeName::kNothing},       {"INT", 6, 0, TypeName::kNothing},
    {"LARGEINT", 18, 0, TypeName::kNothing},     {"AUTOINC", 6, 29, TypeName::kNothing},
    {"DECIMAL", 8, 0, TypeName::kPrecisionScale}, {"NUMERIC", 8, 0, TypeName::kPrecisionScale},
    {"FLOAT", 7, 0, TypeName::kPrecisionScale},  {"MONEY", 7, 21, TypeName::kNothing},
    {"CHARACTER", 1, 31, TypeName::kLength},     {"CHAR", 1, 31, TypeName::kLength},
    {"VARCHAR", 1, 0, TypeName::kLength},        {"WIDECHAR", 1, 32, TypeName::kLength},
    {"GUID", 1, 50, TypeName::kNothing},         {"BYTES", 9, 0, TypeName::kLength},
    {"BINARY", 9, 0, TypeName::kLength},         {"VARBYTES", 15, 0, TypeName::kLength},
    {"VARBINARY", 15, 0, TypeName::kLength},     {"DATE", 2, 0, TypeName::kNothing},
    {"TIME", 10, 0, TypeName::kNothing},         {"TIMESTAMP", 11, 0, TypeName::kNothing},
    {"BOOLEAN", 4, 0, TypeName::kNothing},       {"BOOL", 4, 0, TypeName::kNothing},
    {"BIT", 4, 0, TypeName::kNothing},           {"BLOB", 3, 0, TypeName::kNothing},
    {"LONGVARBINARY", 3, 0, TypeName::kNothing}, {"LONGVARCHAR", 3, 22, TypeName::kNothing},
    {"MEMO", 3, 22, TypeName::kNothing},         {"GRAPHIC", 3, 26, TypeName::kNothing},
};

void SetType(TExpToken& node, std::uint8_t type, std::int32_t size) {
  node.DataType = type;
  if (size > 0) node.SetValueSize(size);
}

TExpTree MakeConstant(const TExpToken& like) {
  auto node = std::make_unique<TExpToken>();
  node->Kind = TExpNodeKind::Constant;
  node->Line = like.Line;
  node->Column = like.Column;
  node->Query = like.Query;
  return node;
}

}  // namespace

void TExpressionParser::RequireSeparator(std::string_view keyword, std::string_view what) {
  if (!IsKeyword(keyword) && !TokenIs(',')) RaiseExpected(what);
  NextToken();
}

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
  if (found->DataType == 6 && found->SubType == 0 && IsKeyword("IDENTITY")) {
    node.SubType = 29;
    NextToken();
  }
  if (found->Follows == TypeName::kLength) {
    ConsumeToken('(');
    node.SetArgument(1, ParsePrimary(rest));
    ConsumeToken(')');
  } else if (found->Follows == TypeName::kPrecisionScale && TokenIs('(')) {
    NextToken();
    node.SetArgument(1, ParsePrimary(rest));
    ConsumeToken(',');
    node.SetArgument(2, ParsePrimary(rest));
    ConsumeToken(')');
  }
  return true;
}

TExpTree TExpressionParser::ParseNumber() {
  MarkPosition();
  TExpTree node = NewNode();
  node->Kind = TExpNodeKind::Constant;
  std::string text = RawTokenText();
  std::int32_t i32;
  std::int64_t i64;
  if (TokenIs(ttInteger) && rtl::TryStrToInt(text, i32)) {
    SetType(*node, 6, 4);
    node->Set<std::int32_t>(i32);
  } else if (TokenIs(ttInteger) && rtl::TryStrToInt64(text, i64)) {
    SetType(*node, 18, 8);
    node->Set<std::int64_t>(i64);
  } else if (IsValidCanonicalFloat(text)) {
    SetType(*node, 7, 8);
    node->Set<double>(CanonicalTextToFloat(text));
  } else {
    RaiseExpected("numeric expression");
  }
  NextToken();
  return node;
}

TExpTree TExpressionParser::ParseColumn(TExpPermissions perm) {
  MarkPosition();
  TExpTree node = NewNode();
  node->Kind = TExpNodeKind::Column;
  auto trimmed = [](std::string s) {
    std::size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return std::string();
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
  };
  std::string first = trimmed(TokenText());
  node->ColumnName = first;
  NextToken();
  if (TokenIs('.')) {
    if (!(perm & epQualifiedNames)) RaiseInvalidExpression();
    NextToken();
    if (TokenIs('*')) {
      if (!(perm & epStar)) RaiseInvalidExpression();
    } else if (!IsNameToken()) {
      RaiseExpected("identifier");
    }
    node->Text = MarkedText();
    node->TableName = ExtractBareFileName(first, GetEngine().Settings.TableDataExtension);
    node->ColumnName = trimmed(TokenText());
    NextToken();
  }
  if (node->ColumnName.size() > TExpToken::kMaxNameLength) node->ColumnName.resize(TExpToken::kMaxNameLength);
  if (node->TableName.size() > TExpToken::kMaxNameLength) node->TableName.resize(TExpToken::kMaxNameLength);
  return node;
}

TExpTree TExpressionParser::ParsePrimary(TExpPermissions perm) {
  NestingGuard guard(*this);
  TExpPermissions rest = WithoutStar(perm);
  switch (TokenType()) {
    case ttIdentifier: {
      const std::size_t length = CurrentTokenView().size();
      for (const FunctionName& f : kAggregates) {
        if (f.Name.size() != length || !IsKeyword(f.Name)) continue;
        if (!(perm & epAggregates)) RaiseInvalidExpression();
        MarkPosition();
        TExpTree node = NewNode();
        node->Kind = TExpNodeKind::Function;
        node->Operator = f.Code;
        NextToken();
        ConsumeToken('(');
        node->AddArgument(ParseAdditive(f.Code == eoCount ? static_cast<TExpPermissions>(rest | epStar) : rest));
        ConsumeToken(')');
        return node;
      }
      for (const FunctionName& f : kFunctions)
        if (f.Name.size() == length && IsKeyword(f.Name)) return ParseFunction(f.Code, perm);
      if (IsKeyword("TRUE") || IsKeyword("FALSE")) {
        MarkPosition();
        TExpTree node = NewNode();
        node->Kind = TExpNodeKind::Constant;
        SetType(*node, 4, 2);
        node->Set<std::uint16_t>(IsKeyword("TRUE") ? 1 : 0);
        NextToken();
        return node;
      }
      if (IsKeyword("NULL")) {
        MarkPosition();
        TExpTree node = NewNode();
        node->Kind = TExpNodeKind::Constant;
        node->IsNull = true;
        NextToken();
        return node;
      }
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
      node->DataType = 1;
      std::string text = TokenText();
      node->SetTextValue(text);
      node->IsNull = text.empty();
      NextToken();
      return node;
    }
    case ttCharConst: {
      MarkPosition();
      std::string digits = RawTokenText().substr(1);
      // Leading zeros may pad the code to any length (#0065 is "A").
      const std::size_t significant = std::min(digits.find_first_not_of('0'), digits.empty() ? 0 : digits.size() - 1);
      digits.erase(0, significant);
      std::int32_t code = -1;
      if (digits.empty() || digits.size() > 3 || !rtl::TryStrToInt(digits, code) || code < 0 || code > 255)
        RaiseExpected("character constant");
      TExpTree node = NewNode();
      node->Kind = TExpNodeKind::Constant;
      node->DataType = 1;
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
      node->IsNull = true;
      if (owner_ != nullptr) owner_->AddParameter(*node);
      NextToken();
      return node;
    }
    default:
      RaiseExpected("expression");
  }
}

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

TExpTree TExpressionParser::ParseCase(TExpPermissions perm) {
  TExpPermissions rest = WithoutStar(perm);
  MarkPosition();
  TExpTree node = NewNode();
  node->Kind = TExpNodeKind::Function;
  node->Operator = eoCase;
  TExpToken* when_list = node->AddArgument(NewNode());
  when_list->Kind = TExpNodeKind::Function;
  when_list->Operator = eoWhenList;
  TExpToken* then_list = node->AddArgument(NewNode());
  then_list->Kind = TExpNodeKind::Function;
  then_list->Operator = eoThenList;
  NextToken();
  TExpTree operand;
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
      eq->DataType = 4;
      eq->Line = condition->Line;
      eq->Column = condition->Column;
      eq->Query = Query;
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

TExpTree TExpressionParser::ParseFunction(TExpOperator code, TExpPermissions perm) {
  if (code == eoCase) return ParseCase(perm);
  TExpPermissions rest = WithoutStar(perm);
  bool ltrim_form = (code == eoTrimLeading || code == eoTrimTrailing || code == eoTrimBoth) && !IsKeyword("TRIM");
  MarkPosition();
  TExpTree node = NewNode();
  node->Kind = TExpNodeKind::Function;
  node->Operator = code;
  NextToken();
  auto additive = [&] { node->AddArgument(ParseAdditive(rest)); };
  auto primary = [&] { node->AddArgument(ParsePrimary(rest)); };
  auto expression = [&](TExpPermissions p) { node->AddArgument(ParseExpression(p)); };
  auto optional_parens = [&] {
    if (SkipToken('(')) ConsumeToken(')');
  };

  switch (code) {
    case eoPi:
      SetType(*node, 7, 8);
      optional_parens();
      return node;
    case eoCurrentDate:
      SetType(*node, 2, 4);
      optional_parens();
      return node;
    case eoCurrentTime:
      SetType(*node, 10, 4);
      optional_parens();
      return node;
    case eoCurrentTimestamp:
      SetType(*node, 11, 8);
      optional_parens();
      return node;
    case eoCurrentGuid:
      SetType(*node, 1, 39);
      optional_parens();
      return node;
    case eoRand:
      SetType(*node, 7, 8);
      if (SkipToken('(')) {
        if (IsKeyword("RANGE")) {
          NextToken();
          additive();
        } else if (!TokenIs(')')) {
          additive();
        }
        ConsumeToken(')');
      }
      return node;
    default:
      break;
  }

  ConsumeToken('(');
  switch (code) {
    case eoUpper:
    case eoLower:
      SetType(*node, 1, 0);
      additive();
      break;
    case eoLeft:
    case eoRight:
    case eoRepeat:
      SetType(*node, 1, 0);
      additive();
      RequireSeparator("FOR", "FOR or ,");
      additive();
      break;
    case eoConcat:
      SetType(*node, 1, 0);
      additive();
      RequireSeparator("WITH", "WITH or ,");
      additive();
      break;
    case eoLength:
      SetType(*node, 6, 4);
      additive();
      break;
    case eoSubstring:
      SetType(*node, 1, 0);
      additive();
      RequireSeparator("FROM", "FROM or ,");
      additive();
      if (IsKeyword("FOR") || TokenIs(',')) {
        NextToken();
        additive();
      }
      break;
    case eoReplace:
      SetType(*node, 1, 0);
      additive();
      RequireSeparator("WITH", "WITH or ,");
      additive();
      RequireSeparator("IN", "IN or ,");
      additive();
      break;
    case eoPosition:
    case eoOccurs:
      SetType(*node, 6, 4);
      additive();
      RequireSeparator("IN", "IN or ,");
      additive();
      break;
    case eoCast:
      expression(rest);
      RequireSeparator("AS", "AS or ,");
      ParseDataType(*node, perm, false);
      break;
    case eoTrimLeading:
    case eoTrimTrailing:
    case eoTrimBoth:
      SetType(*node, 1, 0);
      if (ltrim_form) {
        TExpTree blank = MakeConstant(*node);
        blank->Text = " ";
        blank->DataType = 1;
        blank->SetTextValue(" ");
        node->AddArgument(std::move(blank));
        additive();
      } else {
        if (IsKeyword("LEADING")) node->Operator = eoTrimLeading;
        else if (IsKeyword("TRAILING")) node->Operator = eoTrimTrailing;
        else if (IsKeyword("BOTH")) node->Operator = eoTrimBoth;
        else RaiseExpected("LEADING, TRAILING, or BOTH");
        NextToken();
        primary();
        RequireSeparator("FROM", "FROM or ,");
        additive();
      }
      break;
    case eoExtractYear: {
      SetType(*node, 6, 4);
      int part = -1;
      for (int i = 0; i < 10; ++i)
        if (IsKeyword(kExtractParts[i])) part = i;
      if (part < 0) RaiseExpected("YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, or MSECOND");
      node->Operator = static_cast<TExpOperator>(eoExtractYear + part);
      NextToken();
      RequireSeparator("FROM", "FROM or ,");
      additive();
      break;
    }
    case eoYearsFromMSecs:
    case eoDaysFromMSecs:
    case eoHoursFromMSecs:
    case eoMinsFromMSecs:
    case eoSecsFromMSecs:
    case eoMSecsFromMSecs:
    case eoSign:
      SetType(*node, 6, 4);
      additive();
      break;
    case eoAbs:
      additive();
      break;
    case eoRound:
    case eoTruncate:
      additive();
      if (IsKeyword("TO") || TokenIs(',')) {
        NextToken();
        primary();
      }
      break;
    case eoMod:
      additive();
      ConsumeToken(',');
      additive();
      break;
    case eoAtan2:
      SetType(*node, 7, 8);
      additive();
      ConsumeToken(',');
      additive();
      break;
    case eoPower:
      SetType(*node, 7, 8);
      additive();
      RequireSeparator("TO", "TO or ,");
      additive();
      break;
    case eoCeiling:
    case eoFloor:
      SetType(*node, 18, 8);
      additive();
      break;
    case eoIf:
    case eoIfNull: {
      TExpPermissions p = code == eoIf ? static_cast<TExpPermissions>(perm | epExtended) : rest;
      expression(p);
      RequireSeparator("THEN", "THEN or ,");
      expression(p);
      RequireSeparator("ELSE", "ELSE or ,");
      expression(p);
      break;
    }
    case eoNullIf:
      expression(rest);
      if (!TokenIs(',')) RaiseExpected(",");
      NextToken();
      expression(rest);
      break;
    case eoCoalesce:
      expression(rest);
      while (SkipToken(',')) expression(rest);
      break;
    case eoTextSearch:
    case eoTextOccurs:
      SetType(*node, code == eoTextSearch ? 4 : 12, 2);
      additive();
      RequireSeparator("IN", "IN or ,");
      primary();
      break;
    case eoLastAutoInc:
    case eoIdentCurrent:
      SetType(*node, 6, 4);
      primary();
      break;
    default:  // the one-argument Float functions
      SetType(*node, 7, 8);
      additive();
      break;
  }
  ConsumeToken(')');
  return node;
}

}  // namespace tarn
