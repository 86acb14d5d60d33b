// The query plan text of statement executions.
//
// TPlanText collects the plan of one statement object: each AddLine call adds
// one entry, wrapped at 80 columns with CR LF, breaking only after a line end,
// a blank, "," or "-" (a stretch with none of these stays whole).  The
// executor writes its sections through the helpers below.  The statement
// keeps its lines for its whole life, so each plan it hands out holds the
// lines of every earlier run that wrote one as well.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarn {

inline constexpr std::size_t kPlanWidth = 80;

// text wrapped at kPlanWidth columns with CR LF inserted after break characters.
std::string WrapPlanLine(std::string_view text);

class TPlanText {
 public:
  void AddLine(std::string_view text = {}) { lines_.push_back(WrapPlanLine(text)); }
  void AddRule(char c, std::size_t count) { lines_.emplace_back(count, c); }
  void Clear() { lines_.clear(); }
  const std::vector<std::string>& Lines() const { return lines_; }
  // The lines joined with CR LF.
  std::string Joined() const;

 private:
  std::vector<std::string> lines_;
};

// Header of the whole statement, of a sub-query, of a merged query (kind 1..6).
void WriteRootHeader(TPlanText& plan, std::string_view statement_text);
void WriteSubQueryHeader(TPlanText& plan, std::string_view text);
void WriteMergedHeader(TPlanText& plan, int set_operation, std::string_view text);
// A section title with its underline and the empty line after it.
void WriteSectionTitle(TPlanText& plan, std::string_view title);
void WriteRootFooter(TPlanText& plan, int32_t rows_affected, double seconds);
void WriteNestedFooter(TPlanText& plan);

// Seconds between two readings of the 32-bit tick counter; 0 when the counter
// did not move forward (or wrapped).
double ElapsedSeconds(uint32_t start_ticks, uint32_t end_ticks);
// The shortest general decimal form, up to 15 significant digits.
std::string SecondsText(double seconds);

}  // namespace tarn
