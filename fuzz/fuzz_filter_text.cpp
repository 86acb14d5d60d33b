// Fuzz target: filter text on a table.  Each input is a filter expression
// compiled against People of the sample database, activated (record sets
// built from the indexes or by evaluation), walked, and dropped.  The first
// byte chooses the options: case-insensitive, no partial comparisons, cost
// estimates, the cursor's BLOBs for the text search functions.  Engine errors
// are the filter's answers; anything else is a finding.  A number of more
// than five digits is skipped, so no single input can ask for gigabytes.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>
#include <vector>

#include "db/expr/expression_filter.h"
#include "fuzz/fuzz_filter_walk.h"
#include "fuzz/fuzz_sample_database.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 2048) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  int digits = 0;
  for (char c : text) {
    digits = std::isdigit(static_cast<unsigned char>(c)) ? digits + 1 : 0;
    if (digits > 5) return 0;
  }
  const fuzz::TSampleCursor sample = fuzz::SampleCursor();
  tarn::TExpressionFilterOptions options;
  options.CaseInsensitive = data[0] & 1;
  options.NoPartialCompare = data[0] & 2;
  options.Costs = data[0] & 4;
  options.RunAfter = data[0] & 8;
  if (data[0] & 16) options.Blobs = sample.Blobs;
  tarn::TCursorFilter* filter = nullptr;
  try {
    filter = tarn::AddExpressionFilter(*sample.Cursor, text, options);
  } catch (const std::exception&) {
    return 0;
  }
  fuzz::WalkAndDropFilter(*sample.Cursor, filter);
  return 0;
}
