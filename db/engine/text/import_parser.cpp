/*
 * Splits zero-terminated import text into tokens in place, moving pointers through the caller's
 * buffer. SetText comes first; after each NextToken the token spans TokenStart to Current, and
 * TokenText and TokenValue copy it out from there. The caller reports line ends through NextLine,
 * which keeps the line and column that RaiseError puts into the engine error.
 */
#include "db/engine/text/import_parser.h"

#include "db/engine/core/raise_error.h"
#include "db/engine/text/text_helpers.h"

namespace tarn {

TImportParser::TImportParser(TDataCursor* cursor) : Cursor(cursor) {}

void TImportParser::SetText(const char* text) {
  Text = Current = TokenStart = TokenEnd = LineStart = text;
  TokenKind = 0;
  Line = 1;
}

void TImportParser::SkipSpaces() {
  while (*Current == ' ') ++Current;
}

void TImportParser::ScanQuoted(char quote, std::uint8_t kind) {
  TokenKind = kind;
  const char* p = Current + 1;
  for (;;) {
    // A line end stops the scan just as the text end does, so a quoted value cannot span lines.
    // Current moves to the stop first, because the message shows TokenText, which ends at Current.
    if (*p == '\0' || *p == '\r' || *p == '\n') {
      Current = p;
      RaiseExpected(quote);
    }
    if (*p == quote) {
      // In 'b''c' the quote after b is followed by another, so both are passed over and only the
      // last one closes the value.
      if (p[1] == quote) {
        p += 2;
        continue;
      }
      break;
    }
    ++p;
  }
  TokenEnd = p + 1;
  Current = TokenEnd;
}

std::uint8_t TImportParser::NextToken() {
  SkipSpaces();
  TokenStart = Current;
  const char c = *Current;
  if (c == '\'') {
    ScanQuoted('\'', 3);
  } else if (c == '"') {
    ScanQuoted('"', 4);
  } else if (c == '\0') {
    // Current stays put, so further calls keep returning 0.
    TokenKind = 0;
  } else if (c == Delimiter || c == '\r' || c == '\n') {
    ++Current;
    TokenKind = static_cast<std::uint8_t>(c);
  } else {
    while (*Current != '\0' && *Current != Delimiter && *Current != '\r' && *Current != '\n') ++Current;
    TokenKind = 1;
  }
  return TokenKind;
}

std::string TImportParser::TokenText() const {
  if (TokenStart == nullptr) return {};
  return std::string(TokenStart, static_cast<std::size_t>(Current - TokenStart));
}

std::string TImportParser::TokenValue() const {
  if ((TokenKind == 3 || TokenKind == 4) && TokenEnd != nullptr && TokenEnd - TokenStart >= 2) {
    std::string_view inner(TokenStart + 1, static_cast<std::size_t>(TokenEnd - TokenStart - 2));
    return UndoubleQuotes(TokenKind == 3 ? '\'' : '"', inner);
  }
  return UndoubleQuotes(' ', TokenText());
}

void TImportParser::NextLine() {
  // Call it once the line-end token has been read: Current then stands on the first character of
  // the new line, which becomes column 1.
  ++Line;
  LineStart = Current;
}

std::int32_t TImportParser::Column() const {
  if (TokenStart == nullptr || LineStart == nullptr) return 0;
  return static_cast<std::int32_t>(TokenStart - LineStart) + 1;
}

void TImportParser::RaiseError(std::string_view message) {
  const std::string detail = std::string(message) + " in " + Where;
  TErrorValues values;
  values.DatabaseName = FirstName;
  values.TableName = SecondName;
  values.Detail = detail;
  values.Line = Line;
  values.Column = Column();
  RaiseEngineError(ErrorCode, values);
}

void TImportParser::RaiseInvalid() { RaiseError("Invalid expression " + TokenText() + " found "); }

void TImportParser::RaiseExpected(char c) {
  const char at = TokenStart == nullptr ? '\0' : *TokenStart;
  // RaiseError does not return, so the second message is reached only for a token that has text to
  // show.
  if (at == '\0' || at == '\r' || at == '\n') RaiseError(std::string("Missing ") + c);
  RaiseError(std::string("Expected ") + c + " but instead found " + TokenText());
}

}  // namespace tarn
