// Plan text: wrapping at 80 columns on break characters only, the fixed
// header and footer lines, and the elapsed time of a wrapped tick counter.
#include <gtest/gtest.h>

#include "db/sql/sql_plan.h"

namespace tarn {
namespace {

// Compares plan output exactly with lists written out by hand. Wrapped strings are cut back into
// lines by SplitCrLf, which keeps empty pieces so that an extra CR LF shows as a difference, while
// header and footer calls are judged by the entries they leave in a TPlanText.
std::vector<std::string> SplitCrLf(const std::string& s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t p; (p = s.find("\r\n", start)) != std::string::npos; start = p + 2)
    out.push_back(s.substr(start, p - start));
  // The piece after the last CR LF is added even when empty, so "" gives one empty line, as the
  // first case expects.
  out.push_back(s.substr(start));
  return out;
}

TEST(PlanText, LongLinesWrapAfterBreakCharactersOnly) {
  const std::string words = std::string(50, 'a') + " " + std::string(50, 'b');
  const std::string commas = std::string(70, 'c') + "," + std::string(20, 'd');
  const std::string hyphen = std::string(79, 'e') + "-" + std::string(5, 'f');
  const std::string solid(200, 'x');
  struct TCase {
    std::string text;
    std::vector<std::string> lines;
  };
  // Eighty characters still fit on a line. In the hyphen case the "-" is the 80th, so the first f
  // is one too many and the break falls right after the hyphen.
  const std::vector<TCase> cases = {
      {"", {""}},
      {std::string(80, 'z'), {std::string(80, 'z')}},
      {words, {std::string(50, 'a') + " ", std::string(50, 'b')}},
      {commas, {std::string(70, 'c') + ",", std::string(20, 'd')}},
      {hyphen, {std::string(79, 'e') + "-", std::string(5, 'f')}},
      {solid, {solid}},
      {"short\r\n" + words, {"short", std::string(50, 'a') + " ", std::string(50, 'b')}},
  };
  for (const TCase& c : cases) EXPECT_EQ(SplitCrLf(WrapPlanLine(c.text)), c.lines) << c.text;
}

TEST(PlanText, RootHeaderAndFooterFrameTheStatement) {
  TPlanText plan;
  // The blanks and CR LF at the end of the statement must not reach the plan entry.
  WriteRootHeader(plan, "SELECT * FROM t  \r\n");
  WriteSectionTitle(plan, "Tables Involved");
  WriteRootFooter(plan, 3, 0.016);
  const std::vector<std::string> expected = {
      std::string(80, '='), "SQL statement (Executed with 4.25 Build 1)", std::string(80, '='), "",
      "SELECT * FROM t", "", "Tables Involved", std::string(15, '-'), "", std::string(80, '='),
      ">>>>> 3 rows affected in 0.016 seconds", std::string(80, '=')};
  EXPECT_EQ(plan.Lines(), expected);
  // Entries pile up across calls, so the positions checked below count from the merged header only
  // after this.
  plan.Clear();
  WriteMergedHeader(plan, 4, "SELECT a FROM u");
  WriteNestedFooter(plan);
  EXPECT_EQ(plan.Lines()[1], "INTERSECT ALL query");
  EXPECT_EQ(plan.Lines().back(), "");
  // Six entries come from the header (rule, title, rule, blank, text, blank) and two from the
  // footer.
  EXPECT_EQ(plan.Lines().size(), 8u);
}

TEST(PlanText, ElapsedTimeIsZeroWhenTheCounterDidNotAdvance) {
  EXPECT_DOUBLE_EQ(ElapsedSeconds(1000, 2500), 1.5);
  EXPECT_DOUBLE_EQ(ElapsedSeconds(1000, 1000), 0.0);
  // The counter passed zero here: 272 ticks went by, yet the smaller end reading gives 0.
  EXPECT_DOUBLE_EQ(ElapsedSeconds(0xFFFFFF00u, 0x10u), 0.0);
  EXPECT_EQ(SecondsText(0), "0");
  EXPECT_EQ(SecondsText(1.5), "1.5");
}

}  // namespace
}  // namespace tarn
