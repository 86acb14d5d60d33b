/*
 * Checks the tokenizer by feeding it literal texts and comparing token kinds, values, positions
 * and error fields. Tokens runs a parser to the end of the text and gathers what it yields, while
 * Capture runs a callable and hands back the engine error it throws, so the parts of the error can
 * be compared one by one.
 */
#include "db/engine/text/import_parser.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include <string>
#include <vector>

#include "db/engine/core/engine_error_exception.h"

namespace tarn {
namespace {

struct Token {
  std::uint8_t kind;
  std::string value;
  bool operator==(const Token&) const = default;
};

std::vector<Token> Tokens(const char* text, char delimiter = ',') {
  TImportParser parser(nullptr);
  parser.Delimiter = delimiter;
  parser.SetText(text);
  std::vector<Token> out;
  // The end token is stored before the loop stops, so an expected list closes with kind 0 and an
  // empty value.
  for (;;) {
    std::uint8_t kind = parser.NextToken();
    out.push_back({kind, parser.TokenValue()});
    if (kind == 0) break;
    if (kind == '\r' || kind == '\n') parser.NextLine();
  }
  return out;
}

TEST(ImportParserTest, ValuesDelimitersAndQuotes) {
  const std::vector<Token> expected = {{1, "a"}, {',', ","}, {3, "b'c"}, {',', ","}, {4, "d"}, {0, ""}};
  EXPECT_EQ(Tokens("a,'b''c',\"d\""), expected);
}

TEST(ImportParserTest, BlanksLineEndsAndEmptyValues) {
  // Leading blanks go and trailing ones stay, so the first value is x with two blanks; the two
  // adjacent delimiters yield two tokens with no empty value between them.
  const std::vector<Token> expected = {{1, "x  "}, {';', ";"}, {';', ";"}, {1, "y"},   {13, "\r"},
                                       {10, "\n"}, {4, "q\"\"r"}, {1, "z''"}, {0, ""}};
  // The double-quoted value keeps doubled single quotes; an unquoted value
  // undoubles both kinds.
  std::vector<Token> got = Tokens("   x  ;;y\r\n\"q\"\"\"\"r\"z''''", ';');
  EXPECT_EQ(got[0], expected[0]);
  EXPECT_EQ(got[1], expected[1]);
  EXPECT_EQ(got[2], expected[2]);
  EXPECT_EQ(got[3], expected[3]);
  EXPECT_EQ(got[4], expected[4]);
  EXPECT_EQ(got[5], expected[5]);
  EXPECT_EQ(got[6].kind, 4);
  EXPECT_EQ(got[6].value, "q\"\"r");
  EXPECT_EQ(got[7].kind, 1);
  EXPECT_EQ(got[7].value, "z''");
  EXPECT_EQ(got.back().kind, 0);
}

TEST(ImportParserTest, PositionsAndRawText) {
  TImportParser parser(nullptr);
  parser.SetText("ab,\n  'c'");
  EXPECT_EQ(parser.Line, 1);
  parser.NextToken();
  EXPECT_TRUE(parser.IsToken(1));
  EXPECT_EQ(parser.Column(), 1);
  parser.NextToken();
  parser.NextToken();
  EXPECT_TRUE(parser.IsToken('\n'));
  // Moves the line start past the line feed; the quote then lies two blanks in, which gives column
  // 3.
  parser.NextLine();
  EXPECT_EQ(parser.Line, 2);
  parser.NextToken();
  EXPECT_TRUE(parser.IsToken(3));
  EXPECT_EQ(parser.TokenText(), "'c'");
  EXPECT_EQ(parser.Column(), 3);
  EXPECT_EQ(parser.NextToken(), 0);
  EXPECT_EQ(parser.NextToken(), 0);  // stays at the end
}

ETarnEngineError Capture(const std::function<void()>& f) {
  try {
    f();
  } catch (const ETarnEngineError& e) {
    return e;
  }
  // Reached when f returns without throwing; the throw below leaves the test, as there is no error
  // to return.
  ADD_FAILURE() << "no engine error";
  throw std::runtime_error("no error");
}

TEST(ImportParserTest, UnterminatedQuoteRaisesTheExpectedError) {
  TImportParser parser(nullptr);
  parser.ErrorCode = TARN_IMPORTERROR;
  parser.SecondName = "People";
  parser.FirstName = "Larkspan";
  parser.Where = "import data";
  parser.SetText("a,b\nxx, 'abc\ndef");
  const ETarnEngineError e = Capture([&] {
    for (;;) {
      std::uint8_t k = parser.NextToken();
      if (k == 0) break;
      if (k == '\n') parser.NextLine();
    }
  });
  EXPECT_EQ(e.ErrorCode(), TARN_IMPORTERROR);
  EXPECT_EQ(e.Line(), 2);
  EXPECT_EQ(e.Column(), 5);
  EXPECT_EQ(e.Detail(), "Expected ' but instead found 'abc in import data");
  EXPECT_EQ(e.TableName(), "People");
  EXPECT_EQ(e.DatabaseName(), "Larkspan");
  const std::string message = e.what();
  const std::string text =
      "An error occurred during the import into the table 'People' - Expected ' but instead found 'abc in import data";
  // Only the tail of the message is compared, so text ahead of it may vary; the size check keeps
  // the subtraction from wrapping.
  ASSERT_GE(message.size(), text.size());
  EXPECT_EQ(message.substr(message.size() - text.size()), text);
}

TEST(ImportParserTest, OwnerMessages) {
  TImportParser parser(nullptr);
  parser.ErrorCode = TARN_IMPORTERROR;
  parser.Where = "import data";
  parser.SetText("x\n");
  parser.NextToken();
  // The two blanks before "in" are the trailing one from RaiseInvalid and the leading one
  // RaiseError adds.
  EXPECT_EQ(Capture([&] { parser.RaiseInvalid(); }).Detail(), "Invalid expression x found  in import data");
  EXPECT_EQ(Capture([&] { parser.RaiseError("Invalid number of fields"); }).Detail(),
            "Invalid number of fields in import data");
  EXPECT_EQ(Capture([&] { parser.RaiseExpected(','); }).Detail(), "Expected , but instead found x in import data");
  parser.NextToken();  // the line end
  // The current token is now the line feed, which selects the "Missing" form instead of quoting
  // the token.
  EXPECT_EQ(Capture([&] { parser.RaiseExpected(','); }).Detail(), "Missing , in import data");
}

}  // namespace
}  // namespace tarn
