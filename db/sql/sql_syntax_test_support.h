// Test helper: a statement text parsed into a TDataQuery by a tokenizer and
// verifier set up as a prepared statement sets them up, with the parameter
// markers collected in order.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/core/error_codes.h"
#include "db/expr/exp_parser.h"
#include "db/expr/exp_verifier.h"
#include "db/sql/sql_model.h"

namespace tarn::test {

class ParsedSql : public TExpParserOwner {
 public:
  explicit ParsedSql(std::string_view text, std::int32_t line = 1, std::int32_t column = 1)
      : ParsedSql(nullptr, text, line, column) {}
  // On a database: the statement's own database, as a prepared statement has.
  ParsedSql(TDataDirectory* database, std::string_view text, std::int32_t line = 1, std::int32_t column = 1) {
    const TExpErrorContext context{.ErrorCode = TARN_SQLPARSE, .DatabaseName = "", .TableName = "",
                                   .Context = "SQL statement"};
    Parser.ErrorContext = context;
    Verifier.ErrorContext = context;
    Query = std::make_unique<TDataQuery>(TQueryServices{.Parser = &Parser, .Verifier = &Verifier, .Database = database});
    Parser.Query = Query.get();
    Parser.SetText(text, line, column);
    Parser.NextToken();
    Query->ParseStatement(nullptr);
  }

  void AddParameter(TExpToken& node) override { Parameters.push_back(&node); }
  TExpQuery* ParseSubQuery(TExpressionParser& parser, std::string& text) override {
    return static_cast<TDataQuery*>(parser.Query)->ParseInSubQuery(text);
  }

  TDataQuery& operator*() const { return *Query; }
  TDataQuery* operator->() const { return Query.get(); }

  TExpressionParser Parser{this};
  TExpressionVerifier Verifier;
  std::unique_ptr<TDataQuery> Query;
  std::vector<TExpToken*> Parameters;
};

}  // namespace tarn::test
