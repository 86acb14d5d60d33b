// Plan text: line wrapping and the fixed header, section and footer lines.
#include "db/sql/sql_plan.h"

#include "db/engine/text/sql_names.h"
#include "platform/rtl/number_text.h"
#include "platform/rtl/string_utils.h"

namespace tarn {

namespace {

// Turns statement text, titles and figures into the entries of a TPlanText. The Write functions
// add their entries in output order, texts through AddLine, which wraps them with WrapPlanLine,
// and rules through AddRule, which does not. One entry can therefore hold several lines, and
// Joined puts CR LF between the entries.
bool IsBreakChar(char c) { return c == ' ' || c == ',' || c == '-' || c == '\r' || c == '\n'; }

std::string RightTrimmed(std::string_view text) {
  // Cuts blanks and control characters at the end only, so leading indentation stays; the unsigned
  // cast keeps bytes above 127 from comparing as negative.
  std::size_t n = text.size();
  while (n > 0 && static_cast<unsigned char>(text[n - 1]) <= ' ') --n;
  return std::string(text.substr(0, n));
}

}  // namespace

std::string WrapPlanLine(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / kPlanWidth * 2);
  std::size_t line_start = 0;   // index in out where the current line starts
  std::size_t break_after = std::string::npos;  // index in out just after a break char
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    out.push_back(c);
    if (c == '\r' || c == '\n') {
      // A line end already in the text starts a new line (CR LF counts once).
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') out.push_back(text[++i]);
      line_start = out.size();
      break_after = std::string::npos;
      continue;
    }
    // For 50 letters, a blank and 50 more, the 81st character trips this test and CR LF goes in at
    // index 51, after the blank. With no break character yet, the line runs on and is cut after
    // the first one that comes.
    if (out.size() - line_start > kPlanWidth && break_after != std::string::npos &&
        break_after > line_start && break_after < out.size()) {
      out.insert(break_after, "\r\n");
      line_start = break_after + 2;
      // The break just used was the latest one, so the text moved to the new line has none before
      // c.
      break_after = std::string::npos;
    }
    if (IsBreakChar(c)) break_after = out.size();
  }
  return out;
}

std::string TPlanText::Joined() const {
  std::string s;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    // Separates entries without ending the last, so an empty plan gives an empty string.
    if (i > 0) s += "\r\n";
    s += lines_[i];
  }
  return s;
}

void WriteRootHeader(TPlanText& plan, std::string_view statement_text) {
  plan.AddRule('=', kPlanWidth);
  plan.AddLine("SQL statement (Executed with 4.25 Build 1)");
  plan.AddRule('=', kPlanWidth);
  plan.AddLine();
  plan.AddLine(RightTrimmed(statement_text));
  plan.AddLine();
}

namespace {

void WriteNestedHeader(TPlanText& plan, const std::string& title, std::string_view text) {
  plan.AddRule('-', kPlanWidth);
  plan.AddLine(title);
  plan.AddRule('-', kPlanWidth);
  plan.AddLine();
  plan.AddLine(RightTrimmed(text));
  plan.AddLine();
}

}  // namespace

void WriteSubQueryHeader(TPlanText& plan, std::string_view text) { WriteNestedHeader(plan, "Sub-query", text); }

void WriteMergedHeader(TPlanText& plan, int set_operation, std::string_view text) {
  WriteNestedHeader(plan, SetOperationName(set_operation) + " query", text);
}

void WriteSectionTitle(TPlanText& plan, std::string_view title) {
  plan.AddLine(title);
  plan.AddRule('-', title.size());
  plan.AddLine();
}

void WriteRootFooter(TPlanText& plan, int32_t rows_affected, double seconds) {
  plan.AddRule('=', kPlanWidth);
  plan.AddLine(">>>>> " + std::to_string(rows_affected) + " rows affected in " + SecondsText(seconds) +
               " seconds");
  plan.AddRule('=', kPlanWidth);
}

void WriteNestedFooter(TPlanText& plan) {
  plan.AddRule('-', kPlanWidth);
  plan.AddLine();
}

double ElapsedSeconds(uint32_t start_ticks, uint32_t end_ticks) {
  if (end_ticks <= start_ticks) return 0.0;
  // A tick counts as a millisecond: 1000 to 1016 gives 0.016.
  return static_cast<double>(static_cast<uint32_t>(end_ticks - start_ticks)) / 1000.0;
}

std::string SecondsText(double seconds) { return rtl::FloatToStr(seconds); }

}  // namespace tarn
