/*
 * Cuts the statement into tokens and then walks the token list by index; the grammar is not
 * checked. Tokens drops comments and string literals, so a keyword inside them cannot match. A
 * token also remembers whether it was quoted, which lets Is tell a keyword from a name spelled the
 * same. QualifiedName advances the caller's index past a dotted name, and both public functions go
 * on from there.
 */
#include "platform/data/sql_text.h"

#include <cctype>
#include <vector>

#include "platform/data/dataset.h"
#include "platform/rtl/string_utils.h"

namespace data {

namespace {

// Text holds a quoted name without its quotes and can be empty then; an unquoted token has at
// least one character. Test Quoted before calling Text.front().
struct TToken {
  std::string Text;
  bool Quoted = false;
};

// Bytes from 0x80 up count as name characters, so names in UTF-8 stay in one piece. The cast is
// needed because isalnum is undefined for negative values.
bool IsNameChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  return std::isalnum(u) != 0 || c == '_' || c == '$' || u >= 0x80;
}

// Words, quoted names and single punctuation marks; comments and string
// literals are dropped.
std::vector<TToken> Tokens(const std::string& sql) {
  std::vector<TToken> tokens;
  std::size_t i = 0;
  const std::size_t n = sql.size();
  while (i < n) {
    const char c = sql[i];
    if (std::isspace(static_cast<unsigned char>(c)) != 0) {
      ++i;
    } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      while (i < n && sql[i] != '\n' && sql[i] != '\r') ++i;
    } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      // An unclosed comment swallows the rest of the text.
      const std::size_t end = sql.find("*/", i + 2);
      i = end == std::string::npos ? n : end + 2;
    } else if (c == '\'') {
      // A doubled quote needs no case of its own: 'it''s' reads as two adjacent literals, and both
      // are dropped.
      ++i;
      while (i < n && sql[i] != '\'') ++i;
      ++i;
    } else if (c == '"' || c == '[') {
      const char close = c == '"' ? '"' : ']';
      const std::size_t end = sql.find(close, i + 1);
      // Without a closing mark the name runs to the end of the text; i then becomes n + 1, which
      // still ends the loop.
      const std::size_t stop = end == std::string::npos ? n : end;
      tokens.push_back({sql.substr(i + 1, stop - i - 1), true});
      i = stop + 1;
    } else if (IsNameChar(c)) {
      const std::size_t start = i;
      while (i < n && IsNameChar(sql[i])) ++i;
      tokens.push_back({sql.substr(start, i - start), false});
    } else {
      tokens.push_back({std::string(1, c), false});
      ++i;
    }
  }
  return tokens;
}

bool Is(const TToken& t, const char* keyword) { return !t.Quoted && rtl::CompareText(t.Text, keyword) == 0; }

// The name at tokens[i] with any "a." qualifiers before its last part; i moves
// past it.
std::string QualifiedName(const std::vector<TToken>& tokens, std::size_t& i) {
  // For db.Orders this returns "Orders" and moves i by three tokens. A dot that ends the text is
  // left unread.
  std::string name = tokens[i++].Text;
  while (i + 1 < tokens.size() && tokens[i].Text == "." && !tokens[i].Quoted) {
    name = tokens[i + 1].Text;
    i += 2;
  }
  return name;
}

}  // namespace

std::string GetTableNameFromSQL(const std::string& sql) {
  const std::vector<TToken> tokens = Tokens(sql);
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    if (!Is(tokens[i], "FROM") && !Is(tokens[i], "INTO") && !Is(tokens[i], "UPDATE")) continue;
    // The first of these names the table; "DELETE FROM" reaches FROM too.
    std::size_t j = i + 1;
    // A "(" here opens a subselect, which names no table.
    if (!tokens[j].Quoted && !IsNameChar(tokens[j].Text.front())) return {};
    std::string name = QualifiedName(tokens, j);
    // An alias may follow.
    if (j < tokens.size() && Is(tokens[j], "AS")) ++j;
    // The listed words can follow a table name directly and must not be taken for its alias. In "A
    // JOIN B" the JOIN would otherwise be skipped and the test for a second table would miss it.
    if (j < tokens.size() && !tokens[j].Quoted && IsNameChar(tokens[j].Text.front()) && !Is(tokens[j], "WHERE") &&
        !Is(tokens[j], "SET") && !Is(tokens[j], "ORDER") && !Is(tokens[j], "GROUP") && !Is(tokens[j], "VALUES") &&
        !Is(tokens[j], "JOIN") && !Is(tokens[j], "INNER") && !Is(tokens[j], "LEFT") && !Is(tokens[j], "RIGHT") &&
        !Is(tokens[j], "FULL") && !Is(tokens[j], "CROSS") && !Is(tokens[j], "HAVING"))
      ++j;
    if (j < tokens.size() && (tokens[j].Text == "," || Is(tokens[j], "JOIN") || Is(tokens[j], "INNER") ||
                              Is(tokens[j], "LEFT") || Is(tokens[j], "RIGHT") || Is(tokens[j], "FULL") ||
                              Is(tokens[j], "CROSS")))
      return {};
    return name;
  }
  return {};
}

std::unique_ptr<TIndexDef> GetIndexForOrderBy(const std::string& sql, const TDataSet* dataset) {
  const std::vector<TToken> tokens = Tokens(sql);
  std::size_t i = 0;
  while (i + 1 < tokens.size() && !(Is(tokens[i], "ORDER") && Is(tokens[i + 1], "BY"))) ++i;
  if (i + 1 >= tokens.size()) return nullptr;
  i += 2;
  std::string fields, desc_fields;
  while (i < tokens.size()) {
    std::string name;
    const TToken& t = tokens[i];
    // A column number that is out of range, or given without a dataset, leaves name empty, and the
    // item is left out below.
    if (!t.Quoted && std::isdigit(static_cast<unsigned char>(t.Text.front())) != 0) {
      const int position = std::atoi(t.Text.c_str());
      if (dataset != nullptr && position >= 1 && position <= dataset->FieldCount())
        name = dataset->Fields(position - 1)->FieldName();
      ++i;
    } else if (t.Quoted || IsNameChar(t.Text.front())) {
      name = QualifiedName(tokens, i);
    } else {
      break;
    }
    bool descending = false;
    if (i < tokens.size() && (Is(tokens[i], "ASC") || Is(tokens[i], "DESC"))) {
      descending = Is(tokens[i], "DESC");
      ++i;
    }
    if (!name.empty()) {
      // "a.Last DESC, City" builds fields "Last;City" and desc_fields "Last".
      fields += (fields.empty() ? "" : ";") + name;
      if (descending) desc_fields += (desc_fields.empty() ? "" : ";") + name;
    }
    // Whatever is not a comma, such as a closing parenthesis, ends the list.
    if (i >= tokens.size() || tokens[i].Text != ",") break;
    ++i;
  }
  if (fields.empty()) return nullptr;
  auto def = std::make_unique<TIndexDef>(nullptr);
  def->SetFields(fields);
  def->SetDescFields(desc_fields);
  return def;
}

}  // namespace data
