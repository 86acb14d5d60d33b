// TImportParser: the tokenizer of delimited import text.
//
// It knows values, the delimiter, line ends and quotes; the import decides what
// a row is.  Token kinds: 0 end of text, 1 unquoted value, 3 value in single
// quotes, 4 value in double quotes, any other value the character code of a
// one-character token (the delimiter, 13 for CR, 10 for LF).  Blanks (code 32)
// before a token are skipped; trailing blanks of an unquoted value belong to it.
// Inside quotes a doubled quote stands for one.  The text is zero-terminated
// and owned by the caller, who keeps it alive while the parser reads it.
//
// Errors go through the engine with the parser's ErrorCode, Line as Line, the
// token's column as Column, the message (always ending " in " + Where) as
// Detail, FirstName as DatabaseName and SecondName as TableName.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "db/engine/core/error_codes.h"

namespace tarn {

class TDataCursor;

class TImportParser {
 public:
  explicit TImportParser(TDataCursor* cursor);
  virtual ~TImportParser() = default;
  TImportParser(const TImportParser&) = delete;
  TImportParser& operator=(const TImportParser&) = delete;

  void SetText(const char* text);
  std::uint8_t NextToken();
  bool IsToken(std::uint8_t kind) const { return TokenKind == kind; }
  // The raw characters from the token's start to the read position.
  std::string TokenText() const;
  // Quoted tokens: the characters between the quotes with doubled quotes of
  // that kind made single; others: the raw text with doubled ' and " undoubled.
  std::string TokenValue() const;
  void NextLine();
  std::int32_t Column() const;
  void SkipSpaces();
  [[noreturn]] void RaiseError(std::string_view message);
  [[noreturn]] void RaiseInvalid();
  [[noreturn]] void RaiseExpected(char c);

  TDataCursor* Cursor;
  char Delimiter = ',';
  TEngineErrorCode ErrorCode = 0;
  std::string FirstName;
  std::string SecondName;
  std::string Where;
  const char* Text = nullptr;
  const char* Current = nullptr;
  const char* TokenStart = nullptr;
  std::uint8_t TokenKind = 0;
  const char* TokenEnd = nullptr;
  std::int32_t Line = 0;
  const char* LineStart = nullptr;

 private:
  void ScanQuoted(char quote, std::uint8_t kind);
};

}  // namespace tarn
