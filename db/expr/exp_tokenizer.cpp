// The tokenizer half of TExpressionParser: reading tokens, marks and the three
// parse error messages.
#include <string>

#include "db/engine/text/text_helpers.h"
#include "db/expr/exp_parser.h"
#include "platform/rtl/ansi_case.h"

namespace tarn {

namespace {

// Takes an unsigned byte because plain char may be signed, and bytes from 128 up would then
// compare as negative. Bytes 128 to 254 count as letters; 255 does not.
bool IsIdentStart(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 128 && c <= 254);
}
bool IsIdentChar(unsigned char c) {
  return IsIdentStart(c) || (c >= '0' && c <= '9') || c == '!' || c == '$' || c == '@';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void TExpressionParser::ClearText() {
  text_.clear();
  loaded_ = false;
  position_ = token_start_ = mark_start_ = token_end_ = statement_start_ = span_start_ = previous_end_ = 0;
  line_start_ = mark_line_start_ = 0;
  token_type_ = ttEnd;
  line_ = mark_line_ = 0;
  column_base_ = 1;
  nesting_ = 0;
}

// line and column say where this text begins in its source, so that errors point there; column
// matters only until the first line break, when Advance sets the base back to 1. No token is read
// yet: token_type_ stays ttEnd until NextToken is called.
void TExpressionParser::SetText(std::string_view text, std::int32_t line, std::int32_t column) {
  ClearText();
  // Reading stops at the first zero byte, as it does at the end of the text.
  text_ = std::string(text.substr(0, text.find('\0')));
  loaded_ = true;
  line_ = mark_line_ = line;
  column_base_ = column;
}

// Counts CR, LF and CR LF as one line break each and records where the new line starts, which
// TokenColumn needs. Code that moves position_ directly must not cross a line break.
void TExpressionParser::Advance() {
  char c = At(position_);
  if (c == '\0') return;
  if (c == '\n' || c == '\r') {
    ++position_;
    if (c == '\r' && At(position_) == '\n') ++position_;
    ++line_;
    column_base_ = 1;
    line_start_ = position_;
    return;
  }
  ++position_;
}

void TExpressionParser::SkipBlanksAndComments() {
  for (;;) {
    while (At(position_) != '\0' && static_cast<unsigned char>(At(position_)) <= 32) Advance();
    if (At(position_) == '-' && At(position_ + 1) == '-') {
      while (At(position_) != '\0' && At(position_) != '\r' && At(position_) != '\n') ++position_;
      continue;
    }
    if (At(position_) == '/' && At(position_ + 1) == '*') {
      // Both opening characters are skipped first, so their star cannot also serve as the closing
      // one. Comments do not nest: the first closing pair ends them.
      position_ += 2;
      for (;;) {
        if (At(position_) == '\0') RaiseExpectedChar('/');
        if (At(position_) == '*' && At(position_ + 1) == '/') {
          position_ += 2;
          break;
        }
        Advance();
      }
      continue;
    }
    return;
  }
}

// Leaves the token between token_start_ and position_. previous_end_ is taken before blanks and
// comments are skipped, so GetSpanText and GetStatementText end with the last token before the
// current one and leave out what separates the two.
int TExpressionParser::NextToken() {
  previous_end_ = position_;
  SkipBlanksAndComments();
  token_start_ = position_;
  unsigned char c = static_cast<unsigned char>(At(position_));
  int type;
  if (c == '\0') {
    type = ttEnd;
  } else if (IsIdentStart(c)) {
    type = ttIdentifier;
    while (IsIdentChar(static_cast<unsigned char>(At(position_)))) ++position_;
  } else if (c == '#') {
    type = ttCharConst;
    ++position_;
    while (IsDigit(At(position_))) ++position_;
  } else if (c == '\'' || c == '"' || c == '[') {
    char close = c == '[' ? ']' : static_cast<char>(c);
    type = c == '\'' ? ttString : c == '"' ? ttQuotedName : ttBracketName;
    // p runs ahead while position_ stays put. A doubled quote is part of the text, but a bracket
    // name has no such escape. For 'it''s' at offset 0, p jumps from 3 to 5, finds the closing
    // quote at 6 and token_end_ becomes 7.
    std::size_t p = position_ + 1;
    for (;;) {
      char d = At(p);
      if (d == '\0' || d == '\r' || d == '\n') {
        // The bounds are set before raising because the message quotes RawTokenText, which reads
        // from token_start_ to position_. The end is kept at least one past the start, so the
        // quoted text is not empty.
        position_ = token_end_ = p > token_start_ + 1 ? p - 1 : token_start_ + 1;
        token_type_ = type;
        RaiseExpectedChar(close);
      }
      if (d == close) {
        if (c != '[' && At(p + 1) == close) {
          p += 2;
          continue;
        }
        break;
      }
      ++p;
    }
    position_ = token_end_ = p + 1;
  } else if (IsDigit(static_cast<char>(c)) || (c == '.' && IsDigit(At(position_ + 1)))) {
    type = c == '.' ? ttFloat : ttInteger;
    bool seen_dot = c == '.';
    ++position_;
    // A sign belongs to the number only right after an E: 1E+5 is one token, while 1+5 ends before
    // the plus. The text is only delimited here, not converted.
    for (;;) {
      char d = At(position_);
      char prev = At(position_ - 1);
      bool after_e = prev == 'E' || prev == 'e';
      if (IsDigit(d)) {
      } else if (d == 'E' || d == 'e') {
        type = ttFloat;
      } else if ((d == '+' || d == '-') && after_e) {
        type = ttFloat;
      } else if (d == '.') {
        // A number that started with "." ends at its second "."; others take it.
        if (c == '.' && seen_dot) break;
        seen_dot = true;
        type = ttFloat;
      } else {
        break;
      }
      ++position_;
    }
  } else {
    // Any other character is its own token type, which lets callers pass a mark such as ')' to
    // ExpectToken, SkipToken or ConsumeToken.
    type = c;
    ++position_;
  }
  token_type_ = type;
  return type;
}

// A quoted or bracketed word has another token type, so it never counts as a keyword.
bool TExpressionParser::IsKeyword(std::string_view keyword) const {
  return token_type_ == ttIdentifier && position_ - token_start_ == keyword.size() &&
         rtl::SameText(CurrentTokenView(), keyword);
}

void TExpressionParser::ExpectKeyword(std::string_view keyword) {
  if (!IsKeyword(keyword)) RaiseExpected(keyword);
}

void TExpressionParser::ExpectToken(int type) {
  if (token_type_ != type) RaiseExpectedChar(static_cast<char>(type));
}

bool TExpressionParser::SkipToken(int type) {
  if (token_type_ != type) return false;
  NextToken();
  return true;
}

void TExpressionParser::ConsumeToken(int type) {
  ExpectToken(type);
  NextToken();
}

// Quoted kinds drop their delimiters by way of token_end_: 'ab' at offset 0 has token_end_ 4, so
// characters 1 and 2 remain. For '' begin and end are both 1, which gives no text. Only a ttString
// passes its own quote mark to UndoubleQuotes.
std::string TExpressionParser::TokenText() const {
  std::string_view all(text_);
  if (token_type_ == ttBracketName || token_type_ == ttString || token_type_ == ttQuotedName) {
    std::size_t begin = token_start_ + 1;
    std::size_t end = token_end_ > begin ? token_end_ - 1 : begin;
    std::string_view inner = all.substr(begin, end - begin);
    return UndoubleQuotes(token_type_ == ttString ? '\'' : '\0', inner);
  }
  return UndoubleQuotes('\0', all.substr(token_start_, position_ - token_start_));
}

std::string TExpressionParser::RawTokenText() const {
  if (position_ <= token_start_) return {};
  return text_.substr(token_start_, position_ - token_start_);
}

// Saves the line data with the offset because line_ and line_start_ move on as later tokens are
// read. NewNode takes its text and position from this mark, so it must be set at the node's first
// token.
void TExpressionParser::MarkPosition() {
  mark_start_ = token_start_;
  mark_line_ = line_;
  mark_line_start_ = line_start_;
}

std::string TExpressionParser::MarkedText() const {
  if (position_ <= mark_start_) return {};
  return text_.substr(mark_start_, position_ - mark_start_);
}

// With a line starting at offset 5, a token at 7 and a base of 1, the column is 3.
std::int32_t TExpressionParser::TokenColumn() const {
  return static_cast<std::int32_t>(token_start_ - line_start_) + column_base_;
}

std::int32_t TExpressionParser::MarkedColumn() const {
  return static_cast<std::int32_t>(mark_start_ - mark_line_start_) + column_base_;
}

TExpTree TExpressionParser::NewNode() const {
  auto node = std::make_unique<TExpToken>();
  node->Text = MarkedText();
  node->Line = mark_line_;
  node->Column = MarkedColumn();
  node->Query = Query;
  return node;
}

std::string TExpressionParser::GetSpanText() const {
  std::string out;
  for (std::size_t i = span_start_; i < previous_end_ && i < text_.size(); ++i)
    if (text_[i] != '\r' && text_[i] != '\n') out += text_[i];
  return out;
}

std::string TExpressionParser::GetStatementText() const {
  if (previous_end_ <= statement_start_) return {};
  return text_.substr(statement_start_, previous_end_ - statement_start_);
}

void TExpressionParser::RaiseExpected(std::string_view what, bool marked) const {
  // With marked, the error covers everything from the mark to position_ instead of the current
  // token. At the end of the text there is nothing to quote, so the message says what is missing.
  std::int32_t line = marked ? mark_line_ : line_;
  std::int32_t column = marked ? MarkedColumn() : TokenColumn();
  std::string found = marked ? MarkedText() : RawTokenText();
  std::string message = token_type_ == ttEnd
                            ? "Missing " + std::string(what) + " in " + ErrorContext.Context
                            : "Expected " + std::string(what) + " but instead found " + found + " in " +
                                  ErrorContext.Context;
  RaiseExpressionError(ErrorContext, line, column, message);
}

void TExpressionParser::RaiseExpectedChar(char c) const {
  char at = At(token_start_);
  std::string message = (at == '\0' || at == '\r' || at == '\n')
                            ? "Missing " + std::string(1, c) + " in " + ErrorContext.Context
                            : "Expected " + std::string(1, c) + " but instead found " + RawTokenText() + " in " +
                                  ErrorContext.Context;
  RaiseExpressionError(ErrorContext, line_, TokenColumn(), message);
}

void TExpressionParser::RaiseInvalidExpression(bool marked) const {
  std::int32_t line = marked ? mark_line_ : line_;
  std::int32_t column = marked ? MarkedColumn() : TokenColumn();
  std::string found = marked ? MarkedText() : RawTokenText();
  RaiseExpressionError(ErrorContext, line, column,
                       "Invalid expression " + found + " found " + " in " + ErrorContext.Context);
}

}  // namespace tarn
