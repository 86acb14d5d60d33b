// UPPER, LOWER, SUBSTRING, REPLACE, POSITION, OCCURS, the TRIM forms, LENGTH,
// LEFT, RIGHT, REPEAT and CONCAT.  Texts are bytes; positions count from 1.
// Results are sized by their real length; one beyond the engine's maximum
// value size is refused before it is built.
// The file ends with these functions' entries of the function table
// (exp_function_table.h), each naming its evaluator here.
#include <string>

#include "db/engine/text/locale_text.h"
#include "db/engine/text/text_helpers.h"
#include "db/expr/exp_convert.h"
#include "db/expr/exp_function_table.h"
#include "db/expr/exp_functions.h"
#include "db/expr/exp_type_codes.h"

namespace tarn {

namespace {

// A NULL node reads as empty text, so the evaluators need no NULL test of their own. The view
// borrows the node's text and stays good only while that node's value is left alone.
std::string_view TextOf(TExpToken& node) { return node.IsNull ? std::string_view() : std::string_view(TerminatedText(node)); }

// NULL counts as 0, which the callers then clamp to their own lowest value.
std::int64_t IntegerArgument(TExpToken& node) {
  if (node.IsNull) return 0;
  return IntegerValueOfType(node.DataType, node.Value.data());
}

// Counts matches that do not overlap: "aa" in "aaaa" is found at 0 and 2, giving 2.
std::size_t Occurrences(std::string_view search, std::string_view text) {
  // An empty search would match at the same position again and again, and the loop below would
  // never end.
  if (search.empty()) return 0;
  std::size_t count = 0;
  for (std::size_t p = text.find(search); p != std::string_view::npos; p = text.find(search, p + search.size()))
    ++count;
  return count;
}

}  // namespace

// The evaluators and the table read their names unqualified.
namespace string_defs {

// Evaluates argument i in its own node and returns that node, so several arguments can be held at
// once. The index is not checked; it must be below ArgumentCount().
TExpToken& Evaluated(TExpToken& node, std::size_t i, const TExpEvalContext& ctx) {
  TExpToken& a = *node.Arguments[i];
  EvaluateExpression(a, ctx);
  return a;
}

// Copies the whole value of argument 0, type, size and NULL flag included, then changes case in
// the node's own buffer. The argument keeps its text, and a NULL argument makes the result NULL.
void ChangeCase(TExpToken& node, const TExpEvalContext& ctx, bool upper) {
  node.AssignValue(Evaluated(node, 0, ctx));
  if (node.IsNull) return;
  char* text = const_cast<char*>(TerminatedText(node));
  if (upper) LocaleUpperCase(ctx.Locale, text);
  else LocaleLowerCase(ctx.Locale, text);
}

void EvaluateUpper(TExpToken& node, const TExpEvalContext& ctx) { ChangeCase(node, ctx, true); }
void EvaluateLower(TExpToken& node, const TExpEvalContext& ctx) { ChangeCase(node, ctx, false); }

// SUBSTRING('abcdef' FROM 3 FOR 2) takes two bytes from offset 2, "cd". A start below 1 becomes 1
// without shortening the length, so FROM -2 FOR 3 yields the first three bytes. A NULL length
// counts as 0 and yields empty text.
void EvaluateSubstring(TExpToken& node, const TExpEvalContext& ctx) {
  std::string_view text = TextOf(Evaluated(node, 0, ctx));
  std::int64_t start = std::max<std::int64_t>(1, IntegerArgument(Evaluated(node, 1, ctx)));
  // Without a length the rest of the text is taken: 6 bytes from start 3 leave 6 - 3 + 1 = 4. A
  // start of 8 gives -1, which the next line raises to 0.
  std::int64_t length = node.ArgumentCount() > 2 ? IntegerArgument(Evaluated(node, 2, ctx))
                                                 : static_cast<std::int64_t>(text.size()) - start + 1;
  length = std::max<std::int64_t>(0, length);
  std::string_view piece;
  // substr throws when its offset lies past the end, so a start beyond the text leaves the piece
  // empty instead.
  if (length > 0 && start <= static_cast<std::int64_t>(text.size()))
    piece = text.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(length));
  StoreTextResult(node, piece, true);
}

// Arguments stand in the order they are written: what to search for, its replacement, then the
// text to work on.
void EvaluateReplace(TExpToken& node, const TExpEvalContext& ctx) {
  std::string text(TextOf(Evaluated(node, 2, ctx)));
  std::string replacement(TextOf(Evaluated(node, 1, ctx)));
  std::string search(TextOf(Evaluated(node, 0, ctx)));
  std::string result;
  // Both cases leave the text as it is; this also keeps an empty search out of the loop below,
  // which would not advance.
  if (search.empty() || search == replacement) {
    result = text;
  } else {
    // Counting first gives the exact length before anything is built: replacing "-" by "--" in
    // "a-b-c" gives 5 + 2 * (2 - 1) = 7. The arithmetic is signed because a shorter replacement
    // makes the difference negative. The check adds 1 for the terminator.
    std::size_t n = Occurrences(search, text);
    std::int64_t length = static_cast<std::int64_t>(text.size()) +
                          static_cast<std::int64_t>(n) * (static_cast<std::int64_t>(replacement.size()) -
                                                          static_cast<std::int64_t>(search.size()));
    CheckValueSize(node, length + 1);
    result.reserve(static_cast<std::size_t>(length));
    std::size_t from = 0;
    // The search resumes after the match in the source text, so inserted replacements are never
    // searched again. These are the same matches Occurrences counted, which is what makes the
    // reserved length exact.
    for (std::size_t p = text.find(search); p != std::string::npos; p = text.find(search, from)) {
      result.append(text, from, p - from);
      result += replacement;
      from = p + search.size();
    }
    // Adds what follows the last match, or the whole text when there was none.
    result.append(text, from, std::string::npos);
  }
  StoreTextResult(node, result, true);
}

// POSITION (first = true) and OCCURS of argument 0 in argument 1.
void FindIn(TExpToken& node, const TExpEvalContext& ctx, bool first) {
  std::string search(TextOf(Evaluated(node, 0, ctx)));
  TExpToken& t = Evaluated(node, 1, ctx);
  std::int32_t result = 0;
  // A NULL or empty operand on either side leaves the result 0.
  if (!t.IsNull && !search.empty()) {
    std::string_view text = TextOf(t);
    if (first) {
      std::size_t p = text.find(search);
      // Turns the offset into a position: "cd" in "abcd" is found at offset 2 and reported as 3,
      // which leaves 0 free to mean not found.
      result = p == std::string_view::npos ? 0 : static_cast<std::int32_t>(p + 1);
    } else {
      result = static_cast<std::int32_t>(Occurrences(search, text));
    }
  }
  // Set writes the value bytes alone; the node's type, size and NULL flag stay as they are.
  node.Set<std::int32_t>(result);
}

void EvaluatePosition(TExpToken& node, const TExpEvalContext& ctx) { FindIn(node, ctx, true); }
void EvaluateOccurs(TExpToken& node, const TExpEvalContext& ctx) { FindIn(node, ctx, false); }

// The code tells the sides: leading, trailing or both.
void EvaluateTrim(TExpToken& node, const TExpEvalContext& ctx) {
  TExpToken& trim = *node.Arguments[0];
  // A constant already holds its value, so only other kinds of node are evaluated.
  if (trim.Kind != TExpNodeKind::Constant) EvaluateExpression(trim, ctx);
  // Only the first byte of the trim text counts. A zero byte, from a NULL or empty trim text,
  // means that nothing is trimmed.
  char c = trim.IsNull ? '\0' : TerminatedText(trim)[0];
  TExpToken& t = Evaluated(node, 1, ctx);
  std::string_view text = TextOf(t);
  if (c != '\0') {
    // Each test excludes just the opposite side, so eoTrimBoth passes both: trimming 'x' from
    // 'xxaxbx' gives 'axb', while leading alone gives 'axbx'. The empty() tests stop the loops
    // when the text is nothing but trim characters.
    if (node.Operator != eoTrimTrailing)
      while (!text.empty() && text.front() == c) text.remove_prefix(1);
    if (node.Operator != eoTrimLeading)
      while (!text.empty() && text.back() == c) text.remove_suffix(1);
  }
  std::string result(text);
  // The NULL flag comes from the text alone; a NULL trim character is not carried over.
  node.IsNull = t.IsNull;
  StoreTextResult(node, result, true);
}

// Counts bytes up to the terminator, not characters of a multi-byte encoding; NULL gives 0.
void EvaluateLength(TExpToken& node, const TExpEvalContext& ctx) {
  node.Set<std::int32_t>(static_cast<std::int32_t>(TextOf(Evaluated(node, 0, ctx)).size()));
}

// LEFT (left = true) and RIGHT: up to the count of characters from that end.
void KeepEnd(TExpToken& node, const TExpEvalContext& ctx, bool left) {
  std::string text(TextOf(Evaluated(node, 0, ctx)));
  std::int64_t count = std::max<std::int64_t>(0, IntegerArgument(Evaluated(node, 1, ctx)));
  // Keeping n between 0 and the text's size stops the subtraction for RIGHT from wrapping.
  // RIGHT('abcde' FOR 2) starts at 5 - 2 = 3 and yields "de"; a count of 9 yields the whole text.
  std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(count, static_cast<std::int64_t>(text.size())));
  std::string piece = left ? text.substr(0, n) : text.substr(text.size() - n);
  StoreTextResult(node, piece, true);
}

void EvaluateLeft(TExpToken& node, const TExpEvalContext& ctx) { KeepEnd(node, ctx, true); }
void EvaluateRight(TExpToken& node, const TExpEvalContext& ctx) { KeepEnd(node, ctx, false); }

void EvaluateRepeat(TExpToken& node, const TExpEvalContext& ctx) {
  std::string text(TextOf(Evaluated(node, 0, ctx)));
  std::int64_t count = std::max<std::int64_t>(0, IntegerArgument(Evaluated(node, 1, ctx)));
  // Must come before the reserve below, so that a huge count is refused before memory is requested
  // for it.
  CheckValueSize(node, RepeatedTextSize(static_cast<std::int64_t>(text.size()), count));
  std::string result;
  // Empty text stays empty for whatever count, so the loop is skipped rather than run count times
  // for nothing.
  if (!text.empty()) {
    result.reserve(text.size() * static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) result += text;
  }
  StoreTextResult(node, result, true);
}

void EvaluateConcat(TExpToken& node, const TExpEvalContext& ctx) {
  TExpToken& a = Evaluated(node, 0, ctx);
  TExpToken& b = Evaluated(node, 1, ctx);
  // The two lengths are added as 64-bit values, plus 1 for the terminator: 3 and 4 bytes need 8.
  CheckValueSize(node, static_cast<std::int64_t>(TextOf(a).size()) + static_cast<std::int64_t>(TextOf(b).size()) + 1);
  std::string result(TextOf(a));
  result += TextOf(b);
  // A NULL operand joins as empty text, so 'ab' with NULL gives 'ab' and the result is marked as
  // not NULL.
  node.IsNull = false;
  StoreTextResult(node, result, false);
  node.Scale = 0;
}

using namespace expslot;
using enum TExpArgumentCheck;
using enum TExpTypeRule;
using exptype::kInteger, exptype::kString;

// TRIM(LEADING c FROM a), TRIM(TRAILING ...), TRIM(BOTH ...); the synonym
// (LTRIM, RTRIM, ALLTRIM) takes (a) and trims blanks.
constexpr TExpFunctionDef Trim(TExpOperator code, std::string_view synonym, std::string_view keyword) {
  // The three forms share one evaluator, which tells them apart by the operator code. Argument 0
  // is the trim character and argument 1 the text, hence From = 1.
  return {.Code = code, .Name = "TRIM", .Synonym = synonym, .Keyword = keyword, .Form = TExpCallForm::Trim,
          .Slots = {Arg(Primary), After("FROM")}, .Arity = {2, 2}, .ParseType = {kString}, .Checks = {String, String},
          .Rule = Like, .From = 1, .Evaluate = EvaluateTrim, .Text = TExpTextForm::Trim};
}

// The slots of an entry must keep the order in which its evaluator indexes the arguments.
// SUBSTRING alone has an optional one, which is why its evaluator asks for the argument count.
// From names the text argument where that is not the first, as in REPLACE.
constexpr TExpFunctionDef kStringFunctions[] = {
    {.Code = eoUpper, .Name = "UPPER", .Synonym = "UCASE", .Slots = {Arg()}, .Arity = {1, 1}, .ParseType = {kString},
     .Checks = {String}, .Rule = Like, .Evaluate = EvaluateUpper},
    {.Code = eoLower, .Name = "LOWER", .Synonym = "LCASE", .Slots = {Arg()}, .Arity = {1, 1}, .ParseType = {kString},
     .Checks = {String}, .Rule = Like, .Evaluate = EvaluateLower},
    {.Code = eoSubstring, .Name = "SUBSTRING", .Slots = {Arg(), After("FROM"), OptionalAfter("FOR")}, .Arity = {2, 3},
     .ParseType = {kString}, .Checks = {String, Integer, Integer}, .Rule = Like, .Evaluate = EvaluateSubstring},
    {.Code = eoReplace, .Name = "REPLACE", .Slots = {Arg(), After("WITH"), After("IN")}, .Arity = {3, 3},
     .ParseType = {kString}, .Checks = {String, String, String}, .Rule = Like, .From = 2, .Evaluate = EvaluateReplace},
    {.Code = eoPosition, .Name = "POSITION", .Synonym = "POS", .Slots = {Arg(), After("IN")}, .Arity = {2, 2},
     .ParseType = {kInteger, 4}, .Checks = {String, String}, .Rule = Fixed, .Result = {kInteger, 4},
     .Evaluate = EvaluatePosition},
    {.Code = eoOccurs, .Name = "OCCURS", .Slots = {Arg(), After("IN")}, .Arity = {2, 2}, .ParseType = {kInteger, 4},
     .Checks = {String, String}, .Rule = Fixed, .Result = {kInteger, 4}, .Evaluate = EvaluateOccurs},
    Trim(eoTrimLeading, "LTRIM", "LEADING"),
    Trim(eoTrimTrailing, "RTRIM", "TRAILING"),
    Trim(eoTrimBoth, "ALLTRIM", "BOTH"),
    {.Code = eoLength, .Name = "LENGTH", .Slots = {Arg()}, .Arity = {1, 1}, .ParseType = {kInteger, 4},
     .Checks = {String}, .Rule = Fixed, .Result = {kInteger, 4}, .Evaluate = EvaluateLength},
    {.Code = eoLeft, .Name = "LEFT", .Slots = {Arg(), After("FOR")}, .Arity = {2, 2}, .ParseType = {kString},
     .Checks = {String, Integer}, .Rule = Like, .Evaluate = EvaluateLeft},
    {.Code = eoRight, .Name = "RIGHT", .Slots = {Arg(), After("FOR")}, .Arity = {2, 2}, .ParseType = {kString},
     .Checks = {String, Integer}, .Rule = Like, .Evaluate = EvaluateRight},
    {.Code = eoRepeat, .Name = "REPEAT", .Slots = {Arg(), After("FOR")}, .Arity = {2, 2}, .ParseType = {kString},
     .Checks = {String, Integer}, .Rule = Repeat, .Evaluate = EvaluateRepeat},
    {.Code = eoConcat, .Name = "CONCAT", .Slots = {Arg(), After("WITH")}, .Arity = {2, 2}, .ParseType = {kString},
     .Checks = {String, String}, .Rule = Concat, .Evaluate = EvaluateConcat},
};

}  // namespace string_defs

// The span refers to a constant array with static storage, so it stays valid for the whole run.
std::span<const TExpFunctionDef> StringFunctionDefs() { return string_defs::kStringFunctions; }

}  // namespace tarn
