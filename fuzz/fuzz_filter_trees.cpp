// Fuzz target: serialized filter trees as the server receives them with
// REQUEST_ADDEXPRFILTER.  Each input is one tree for a cursor on People of
// the sample database: read (with the old node numbering when the first
// byte's lowest bit is set), checked against the cursor's columns, and when
// accepted activated, walked and dropped.  The first byte's next bits give
// the request's run-after and cost flags.  A tree that does not read or fit
// is refused with an engine error; anything else is a finding.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>

#include "db/expr/exp_serialize.h"
#include "db/expr/expression_filter.h"
#include "fuzz/fuzz_filter_walk.h"
#include "fuzz/fuzz_sample_database.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const fuzz::TSampleCursor sample = fuzz::SampleCursor();
  const std::int32_t version = (data[0] & 1) ? tarn::kRenumberedKindsVersion : tarn::kCurrentEngineVersion;
  tarn::TExpressionFilterOptions options;
  options.RunAfter = data[0] & 2;
  options.Costs = data[0] & 4;
  tarn::TCursorFilter* filter = nullptr;
  try {
    filter = tarn::AddSerializedFilter(*sample.Cursor, std::span(data + 1, size - 1), version, options);
  } catch (const std::exception&) {
    return 0;
  }
  fuzz::WalkAndDropFilter(*sample.Cursor, filter);
  return 0;
}
