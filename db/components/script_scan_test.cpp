#include "db/components/script_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarn {
namespace {

struct ScanCase {
  const char* name;
  std::string text;
  std::string statement;
  std::vector<std::string> params;
};

TEST(ScriptScan, FirstStatementAndItsParameters) {
  const std::vector<ScanCase> cases = {
      {"same name twice", "select * from T where A = :x or B = :x",
       "select * from T where A = ? or B = ?", {"x", "x"}},
      {"colon in quotes", "select ':a', \"b:c\" from T", "select ':a', \"b:c\" from T", {}},
      {"colon in brackets", "select [a:b] from T", "select [a:b] from T", {}},
      {"doubled quote stays inside", "select 'it''s :no' from T where A = :y",
       "select 'it''s :no' from T where A = ?", {"y"}},
      {"quoted name with blank", "where A = :\"my name\"", "where A = ?", {"my name"}},
      {"doubled double quote in name", "where A = :\"a\"\"b\"", "where A = ?", {"a\"b"}},
      {"bracketed name", "where A = :[first name]", "where A = ?", {"first name"}},
      {"special characters continue a name", "where A = :a$b@c!d+1", "where A = ?+1",
       {"a$b@c!d"}},
      {"lone colon", "where A = : ", "where A = ? ", {}},
      {"semicolon in line comment", "-- a; b\nselect 1; select 2", "-- a; b\nselect 1 ", {}},
      {"semicolon in block comment", "/* a; :p */ select :q; x", "/* a; :p */ select ? ",
       {"q"}},
      {"blanks and comment after ;", "delete from T; -- done\n  next",
       "delete from T -- done\n  ", {}},
      {"unterminated quote ends at the text", "select 'abc", "select 'abc", {}},
      {"unterminated block comment", "select 1 /* open", "select 1 /* open", {}},
      {"name at end of text", "where A = :last", "where A = ?", {"last"}},
      {"empty text", "", "", {}},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.name);
    TScriptScanState state;
    std::vector<std::string> names;
    EXPECT_EQ(ScanSqlStatement(c.text, state, &names), c.statement);
    EXPECT_EQ(names, c.params);
  }
}

TEST(ScriptScan, WithoutNameListStillMarksParameters) {
  TScriptScanState state;
  EXPECT_EQ(ScanSqlStatement("A = :x", state, nullptr), "A = ?");
}

TEST(ScriptScan, LineEndsCountOnceEach) {
  struct LineCase {
    const char* name;
    std::string text;
    int line;
    int column;
  };
  const std::vector<LineCase> cases = {
      {"LF", "a\nb\nc", 3, 2},
      {"CR", "a\rb\rc", 3, 2},
      {"CR LF", "a\r\nb\r\nc", 3, 2},
      {"mixed", "a\r\n\rb\n\r\nc", 5, 2},
      {"in block comment", "/*\r\n\n*/x", 3, 4},
      {"in quotes", "'a\nb' x", 2, 5},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    TScriptScanState state;
    ScanSqlStatement(c.text, state, nullptr);
    EXPECT_EQ(state.Line, c.line);
    EXPECT_EQ(state.Column, c.column);
    EXPECT_EQ(state.Position, static_cast<int>(c.text.size()) + 1);
  }
}

TEST(ScriptScan, TwoStatementsOnOneLine) {
  const std::string text = "x\r\nselect 1; select :p\r\n";
  TScriptScanState state;
  state.Position = 4;
  state.Line = 2;
  state.Column = 1;
  EXPECT_EQ(ScanSqlStatement(text, state, nullptr), "select 1 ");
  EXPECT_EQ(state.StatementLine, 2);
  EXPECT_EQ(state.StatementColumn, 1);
  EXPECT_EQ(state.Position, 14);  // the blank after ";" was taken with it
  EXPECT_EQ(state.Column, 11);

  std::vector<std::string> names;
  EXPECT_EQ(ScanSqlStatement(text, state, &names), "select ?\r\n");
  EXPECT_EQ(state.StatementLine, 2);
  EXPECT_EQ(state.StatementColumn, 11);
  EXPECT_EQ(names, std::vector<std::string>{"p"});
  EXPECT_EQ(state.Line, 3);
  EXPECT_EQ(state.Column, 1);
  EXPECT_EQ(state.Position, static_cast<int>(text.size()) + 1);
}

TEST(ScriptScan, ScriptOfThreeStatements) {
  const std::string text =
      "/* creation */\r\nCREATE TABLE A (X INTEGER);\r\ndelete\r\nfrom ImportData;\r\n"
      "select * from A where LOWER(Name) = :PFullname\r\n";
  TScriptScanState state;
  std::vector<std::string> statements;
  std::vector<std::string> names;
  while (state.Position <= static_cast<int>(text.size()))
    statements.push_back(ScanSqlStatement(text, state, &names));
  ASSERT_EQ(statements.size(), 3u);
  EXPECT_EQ(statements[0], "/* creation */\r\nCREATE TABLE A (X INTEGER)\r\n");
  EXPECT_EQ(statements[1], "delete\r\nfrom ImportData\r\n");
  EXPECT_EQ(statements[2], "select * from A where LOWER(Name) = ?\r\n");
  EXPECT_EQ(names, std::vector<std::string>{"PFullname"});
  EXPECT_EQ(state.Line, 6);
}

}  // namespace
}  // namespace tarn
