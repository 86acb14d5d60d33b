/*
 * Cuts one statement at a time out of a script, replacing named parameters with markers while
 * tracking line and column. ScanSqlStatement builds a scanner for a single call, and the caller's
 * state carries the position from one call to the next. The main loop skips blanks and comments,
 * then lets the next character decide how the following part is copied. Line is updated during the
 * scan, Position and Column at its end.
 */
#include "db/components/script_scan.h"

#include "db/engine/text/char_classes.h"

namespace tarn {

namespace {

// One scan over the text: pos is 0-based here, line_start too.
class TScriptScanner {
 public:
  TScriptScanner(std::string_view text, TScriptScanState& state) : text_(text), state_(state) {
    pos_ = state.Position > 0 ? static_cast<std::size_t>(state.Position - 1) : 0;
    // Recovers where the current line began, so that columns continue across calls. Position 15
    // with column 5 gives pos_ 14 and a line start of 10; stopping at pos_ 20 then reports column
    // 11.
    const long start = static_cast<long>(pos_) - (state.Column - 1);
    line_start_ = start > 0 ? static_cast<std::size_t>(start) : 0;
  }

  std::string Scan(std::vector<std::string>* names) {
    state_.StatementLine = state_.Line;
    state_.StatementColumn = state_.Column;
    while (More()) {
      SkipBlanksAndComments();
      if (!More()) break;
      const char c = text_[pos_];
      if (c == ';') {
        // Blanks and comments after the semicolon belong to this statement, so the next scan
        // starts on real text. For "a; b" the result is "a " and Position becomes 4.
        ++pos_;
        SkipBlanksAndComments();
        break;
      }
      if (c == '"' || c == '\'') {
        CopyQuoted(c);
      } else if (c == '[') {
        CopyBracketed();
      } else if (c == ':') {
        ++pos_;
        std::string name = ReadParamName();
        if (names && !name.empty()) names->push_back(std::move(name));
        // The marker is written even for an empty name, so a lone colon leaves more markers than
        // names.
        out_ += '?';
      } else {
        Consume();
      }
    }
    state_.Position = static_cast<int>(pos_) + 1;
    state_.Column = static_cast<int>(pos_ - line_start_) + 1;
    return std::move(out_);
  }

 private:
  bool More() const { return pos_ < text_.size(); }
  bool At(std::size_t offset, char c) const {
    return pos_ + offset < text_.size() && text_[pos_ + offset] == c;
  }

  // Copies one character, counting CR, LF and CR LF as one line end each.
  void Consume() {
    const char c = text_[pos_++];
    out_ += c;
    // The LF of a CR LF pair is taken together with its CR, so the pair raises Line once.
    if (c == '\r' && More() && text_[pos_] == '\n') out_ += text_[pos_++];
    if (c == '\r' || c == '\n') {
      ++state_.Line;
      line_start_ = pos_;
    }
  }

  void SkipBlanksAndComments() {
    for (;;) {
      bool skipped = false;
      // The cast keeps bytes above 127 from being negative and so passing as blanks.
      while (More() && static_cast<unsigned char>(text_[pos_]) <= 32) {
        Consume();
        skipped = true;
      }
      // The line end is left for the next round, where Consume counts it.
      if (At(0, '-') && At(1, '-')) {
        while (More() && text_[pos_] != '\r' && text_[pos_] != '\n') out_ += text_[pos_++];
        skipped = true;
      } else if (At(0, '/') && At(1, '*')) {
        out_ += "/*";
        pos_ += 2;
        while (More() && !(At(0, '*') && At(1, '/'))) Consume();
        // An unclosed comment runs to the end of the text and gets no closing mark.
        if (More()) {
          out_ += "*/";
          pos_ += 2;
        }
        skipped = true;
      }
      if (!skipped) return;
    }
  }

  // A quoted part; a doubled quote stays inside it.
  void CopyQuoted(char quote) {
    Consume();
    while (More()) {
      if (text_[pos_] == quote) {
        if (At(1, quote)) {
          Consume();
          Consume();
          continue;
        }
        Consume();
        return;
      }
      Consume();
    }
  }

  void CopyBracketed() {
    while (More()) {
      // The first closing bracket ends the name; doubling it has no special meaning here, unlike
      // with quotes.
      const bool closing = text_[pos_] == ']';
      Consume();
      if (closing) return;
    }
  }

  // The name after a colon; the quotes or brackets around it are not part of it.
  std::string ReadParamName() {
    // Moves past the name without adding to out_, which keeps it out of the statement text.
    std::string name;
    if (At(0, '"')) {
      ++pos_;
      while (More()) {
        if (text_[pos_] == '"') {
          // A doubled quote stands for one quote in the name: "a""b" is read as a"b.
          if (!At(1, '"')) {
            ++pos_;
            break;
          }
          ++pos_;
        }
        name += text_[pos_++];
      }
    } else if (At(0, '[')) {
      ++pos_;
      while (More() && text_[pos_] != ']') name += text_[pos_++];
      if (More()) ++pos_;
    } else {
      while (More()) {
        const auto c = static_cast<unsigned char>(text_[pos_]);
        if (!IsIdentChar(c) && !IsIdentSpecialChar(c)) break;
        name += text_[pos_++];
      }
    }
    return name;
  }

  std::string_view text_;
  TScriptScanState& state_;
  std::size_t pos_ = 0;
  std::size_t line_start_ = 0;
  std::string out_;
};

}  // namespace

std::string ScanSqlStatement(std::string_view text, TScriptScanState& state,
                             std::vector<std::string>* param_names) {
  return TScriptScanner(text, state).Scan(param_names);
}

}  // namespace tarn
