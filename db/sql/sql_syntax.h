// TSqlSyntax: the clause parsers that fill one TDataQuery from the statement's
// tokenizer, which is positioned on the statement's first token.
//
// The statement's leading keywords choose one of the 20 statement types; the
// rest is read by that type's clause parser.  Nested statements (the SELECT of
// INSERT ... SELECT, the sub-query of IN (SELECT ...), the later parts of
// UNION, INTERSECT and EXCEPT) are new queries owned by the query that holds
// them, parsed by a TSqlSyntax of their own while they are the tokenizer's
// current query.  Every syntax error is engine error 11949 with the texts of
// the tokenizer ("Expected X but instead found Y in C", "Missing X in C",
// "Invalid expression Y found  in C"), C being the statement's keywords in
// upper case followed by " SQL statement".  Nested statements deeper than
// kMaxNestedQueries and lists longer than kMaxListItems are refused with the
// invalid-expression message.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "db/expr/exp_parser.h"
#include "db/expr/exp_verifier.h"
#include "db/sql/sql_model.h"

namespace tarn {

class TSqlSyntax {
 public:
  static constexpr int kMaxNestedQueries = 64;
  // No list of a statement (select items, columns, values, tables, ORDER BY
  // items) can be valid with this many entries; longer lists are refused
  // with the invalid-expression message before they use up memory.
  static constexpr std::size_t kMaxListItems = 4096;

  explicit TSqlSyntax(TDataQuery& query);

  // Parses one statement from the current token; parent is the enclosing query
  // of a nested statement, nullptr for the statement being prepared.
  void ParseStatement(TDataQuery* parent);
  // At SELECT inside IN ( ... ): parses the sub-query up to its closing ")",
  // which is left unread, and returns it with its text.
  TDataQuery* ParseInSubQuery(std::string& statement_text);

 private:
  // ---- Shared pieces ----------------------------------------------------------
  void ParseEndOfStatement();
  std::string ParseTableName();
  void ParseIfExists();
  void ParseIfNotExists();
  bool IsAnyKeyword(std::span<const std::string_view> words) const;
  bool IsAnyKeyword(std::initializer_list<std::string_view> words) const {
    return IsAnyKeyword(std::span<const std::string_view>(words.begin(), words.size()));
  }
  // A nested query, linked into the given list, parsed while it is the
  // tokenizer's current query.
  TDataQuery* ParseNested(std::unique_ptr<TDataQuery> nested, bool merged);
  TSourceTable* NewSourceTable();
  void RegisterCorrelationName(TSourceTable& table);
  void CheckListLength(std::size_t count) const {
    if (count >= kMaxListItems) p_.RaiseInvalidExpression();
  }
  std::int32_t ParseIntegerToken();
  std::string ParseStringToken(std::string_view what);
  [[noreturn]] void RaiseExpected(std::string_view what) const { p_.RaiseExpected(what); }

  // ---- SELECT -------------------------------------------------------------------
  void ParseSelect();
  void ParseSelectItem(TResultField& field);
  void ClassifyAggregate(TResultField& field, const std::string& text);
  void CollectAggregates(TExpToken& node);
  void ParseInto();
  int ParseFromParentheses();
  // One entry of a source list: table, correlation name, EXCLUSIVE, joins.
  // The query is the SELECT of an INSERT ... SELECT or a later part of it,
  // where COMMIT starts the INSERT's commit clause.
  bool InInsertSelect() const;
  void ParseSourceEntry(int& open_parentheses, std::initializer_list<std::string_view> not_aliases);
  void ParseCorrelationName(TSourceTable& table, std::initializer_list<std::string_view> not_aliases);
  void ParseJoins(int& open_parentheses);
  void ParseWhere();
  void ParseGroupBy();
  void ParseHaving();
  void ParseOrderBy();
  void ParseOrderByItem(TOrderByField& item);
  void ParseGroupByItem(TGroupByField& item);
  // A GROUP BY or ORDER BY item: a column or an integer position.
  TExpTree ParseColumnOrPosition(std::string& table_name, std::string& name, std::uint16_t& position);
  void ParseSelectOptions();
  void ParseLocale();
  void ParseEncryption();
  void ParseMerges();

  // ---- INSERT, UPDATE, DELETE -----------------------------------------------------
  void ParseInsert();
  void ParseUpdate();
  void ParseDelete();
  void ParseUpdateField(TUpdateField& field);
  void ParseUpdateValue(TUpdateValue& value, TExpPermissions permissions);
  void ParseCommitClause();
  void ParseJoinOptions();

  // ---- CREATE TABLE, CREATE INDEX, ALTER TABLE -------------------------------------
  void ParseCreateTable();
  void ParseCreateIndex();
  void ParseAlterTable();
  void ParseColumnDefinition(TCreateField& field, bool type_required);
  void ParseColumnOptions(TCreateField& field);
  std::string ParseColumnLiteral(int kind);
  void ParseIndexOptions(TCreateIndex& index);
  void ParseIndexColumns(TCreateIndex& index);
  void ParseIndexField(TCreateIndexField& field);
  void ParseIndexCompression(TCreateIndex& index);
  void ParsePrimaryKeyConstraint(TCreateIndex& index);
  TCreateIndex& NewIndex();
  void ParseTableOptions();
  void ParseAlterTableOptions();
  void ParseTextIndex();
  void ParseUserVersion();
  std::string ParseConstantText();

  // ---- Maintenance and transactions ---------------------------------------------------
  void ParseEmptyTable();
  void ParseOptimizeTable();
  void ParseExportTable();
  void ParseImportTable();
  // EXPORT ... TO file and IMPORT ... FROM file with their text-file options.
  void ParseTextFileStatement(std::string_view file_keyword);
  void ParseSimpleTableStatement();
  void ParseRepairTable();
  void ParseRenameTable();
  void ParseDropIndex();
  void ParseStartTransaction();
  void ParseRollback();
  void ParseCommit();
  void ParseTextFileOptions();
  char ParseCharacterConstant();

  TDataQuery& q_;
  TExpressionParser& p_;
  TExpressionVerifier& v_;
};

}  // namespace tarn
