// TExpressionParser: the tokenizer and the grammar of the expression language.
//
// Tokens: end of text, identifiers, [bracketed names], 'strings' ('' is one
// quote), "quoted names", #character constants, integers, floats, and single
// characters (their own codes).  Blanks are characters 1..32; "--" comments run
// to the line end, "/* */" comments may span lines.  Lines count LF, CR and CR LF.
//
// Grammar, loosest first: OR, AND, NOT, comparison (one of = <> > < >= <=,
// [NOT] BETWEEN/LIKE/IN, IS [NOT] NULL), additive (+ - ||), multiplicative
// (* / MOD), unary sign, primary.  Permissions decide which constructs a caller
// accepts.  Every parse error is an engine error of the context's code with one
// of the messages "Expected X but instead found Y in C", "Missing X in C" or
// "Invalid expression Y found  in C".  Nesting deeper than kMaxNesting levels
// is refused at the token that goes too deep.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "db/expr/exp_errors.h"
#include "db/expr/exp_token.h"

namespace tarn {

enum TExpPermission : std::uint8_t {
  epAggregates = 1,
  epStar = 2,
  epExtended = 4,
  epParameters = 8,
  epSubQueries = 16,
  epQualifiedNames = 32,
};
using TExpPermissions = std::uint8_t;

// The permissions without the star.
constexpr TExpPermissions WithoutStar(TExpPermissions p) { return static_cast<TExpPermissions>(p & ~epStar); }

enum TExpTokenType : int {
  ttEnd = 0,
  ttIdentifier = 1,
  ttBracketName = 2,
  ttString = 3,
  ttQuotedName = 4,
  ttCharConst = 5,
  ttInteger = 6,
  ttFloat = 7,
};

class TExpressionParser;
struct TExpFunctionDef;
enum class TExpArgumentLevel : std::uint8_t;

// What the statement that owns a parser adds: parameter markers and sub-queries.
class TExpParserOwner {
 public:
  virtual ~TExpParserOwner() = default;
  virtual void AddParameter(TExpToken&) {}
  // Called at SELECT inside IN ( ... ): parses the sub-query up to, not
  // including, its closing ")", sets its statement text and returns the
  // sub-query, or nullptr when the owner has none.
  virtual TExpQuery* ParseSubQuery(TExpressionParser&, std::string& /*statement_text*/) { return nullptr; }
};

class TExpressionParser {
 public:
  static constexpr int kMaxNesting = 1000;

  explicit TExpressionParser(TExpParserOwner* owner = nullptr) : owner_(owner) {}

  TExpErrorContext ErrorContext;
  TExpQuery* Query = nullptr;

  // ---- Tokenizer --------------------------------------------------------------
  void ClearText();
  void SetText(std::string_view text, std::int32_t line = 1, std::int32_t column = 1);
  int NextToken();
  int TokenType() const { return token_type_; }
  bool TokenIs(int type) const { return token_type_ == type; }
  bool IsNameToken() const { return token_type_ == ttIdentifier || token_type_ == ttBracketName || token_type_ == ttQuotedName; }
  bool IsStringToken() const { return token_type_ == ttString; }
  bool IsKeyword(std::string_view keyword) const;
  void ExpectKeyword(std::string_view keyword);
  void ExpectToken(int type);
  bool SkipToken(int type);
  void ConsumeToken(int type);
  std::string TokenText() const;
  std::string RawTokenText() const;
  // The current token's characters without a copy.
  std::string_view CurrentTokenView() const {
    return std::string_view(text_).substr(token_start_, position_ - token_start_);
  }
  void MarkPosition();
  std::string MarkedText() const;
  std::int32_t TokenLine() const { return line_; }
  std::int32_t TokenColumn() const;
  std::int32_t MarkedColumn() const;
  TExpTree NewNode() const;
  void MarkSpanStart() { span_start_ = token_start_; }
  std::string GetSpanText() const;
  void MarkStatementStart() { statement_start_ = token_start_; }
  std::string GetStatementText() const;
  const std::string& GetText() const { return text_; }

  [[noreturn]] void RaiseExpected(std::string_view what, bool marked = false) const;
  [[noreturn]] void RaiseExpectedChar(char c) const;
  [[noreturn]] void RaiseInvalidExpression(bool marked = false) const;

  // ---- Grammar ----------------------------------------------------------------
  TExpTree ParseExpression(TExpPermissions permissions);
  TExpTree ParseAnd(TExpPermissions permissions);
  TExpTree ParseNot(TExpPermissions permissions);
  TExpTree ParseComparison(TExpPermissions permissions);
  TExpTree ParseAdditive(TExpPermissions permissions);
  TExpTree ParseMultiplicative(TExpPermissions permissions);
  TExpTree ParseUnary(TExpPermissions permissions);
  TExpTree ParsePrimary(TExpPermissions permissions);
  bool ParseDataType(TExpToken& node, TExpPermissions permissions, bool optional);
  void CheckNotStar(const TExpToken& node) const;

 private:
  // Counts one level of nesting for as long as it lives.
  class NestingGuard {
   public:
    explicit NestingGuard(TExpressionParser& p) : p_(p) {
      if (p_.nesting_ >= kMaxNesting) p_.RaiseInvalidExpression();
      ++p_.nesting_;
    }
    ~NestingGuard() { --p_.nesting_; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;

   private:
    TExpressionParser& p_;
  };
  TExpTree MakeOperatorNode(TExpNodeKind kind, TExpOperator op, TExpTree left);
  void ParseExtendedTail(TExpToken& node, TExpPermissions permissions, bool negated);
  TExpTree ParseFunction(const TExpFunctionDef& function, TExpPermissions permissions);
  // The argument slots of the function's entry, into node.
  void ParseArgumentSlots(TExpToken& node, const TExpFunctionDef& function, TExpPermissions permissions);
  TExpTree ParseArgument(TExpArgumentLevel level, TExpPermissions permissions);
  // The keyword after "(" that chooses among the entries named as function.
  const TExpFunctionDef& ParseVariantKeyword(const TExpFunctionDef& function);
  TExpTree ParseCustomFunction(std::uint8_t result_type, std::uint8_t result_sub_type, std::size_t params,
                               TExpPermissions permissions);
  TExpTree ParseCase(TExpPermissions permissions);
  TExpTree ParseColumn(TExpPermissions permissions);
  TExpTree ParseNumber();
  // The keyword or ","; else the expected-message "<keyword> or ,".
  void RequireSeparator(std::string_view keyword);
  void SkipBlanksAndComments();
  void Advance();
  char At(std::size_t pos) const { return pos < text_.size() ? text_[pos] : '\0'; }

  TExpParserOwner* owner_;
  std::string text_;
  bool loaded_ = false;
  std::size_t position_ = 0;
  std::size_t token_start_ = 0;
  std::size_t mark_start_ = 0;
  int token_type_ = ttEnd;
  std::size_t token_end_ = 0;
  std::size_t statement_start_ = 0;
  std::size_t span_start_ = 0;
  std::size_t previous_end_ = 0;
  std::int32_t line_ = 0;
  std::size_t line_start_ = 0;
  std::int32_t mark_line_ = 0;
  std::size_t mark_line_start_ = 0;
  std::int32_t column_base_ = 1;
  int nesting_ = 0;
};

// Parses a whole filter text (extended operators allowed) and requires that
// nothing follows it.  The context names the table of the error messages.
TExpTree ParseFilterExpression(std::string_view text, const TExpErrorContext& context);

}  // namespace tarn
