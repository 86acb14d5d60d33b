// Expression filters of a table cursor.
//
// A filter text is compiled against the cursor's fields (parsed with nothing
// left over, verified, required to be Boolean, a top-level "constant op
// column" turned around, folded with the filter's options) and evaluated on
// every record image the cursor asks about, under the table's locale.
// ActivateExpressionFilter leaves a filter whose record set cannot be built
// (its evaluation raised) inactive, with the cursor's view as it was.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "db/expr/cursor_text_binding.h"
#include "db/expr/exp_columns.h"
#include "db/expr/exp_fold.h"
#include "db/table/cursor_filter.h"
#include "db/table/data_cursor.h"

namespace tarn {

struct TExpressionFilterOptions {
  bool NoPartialCompare = false;
  bool CaseInsensitive = false;
  // The cursor's BLOBs and full-text parameters, with which TEXTSEARCH and
  // TEXTOCCURS match; without them both find nothing.
  TCursorBlobs* Blobs = nullptr;
};

class TExpressionFilter : public TCursorFilter {
 public:
  TExpressionFilter(TDataCursor& cursor, std::string_view text, const TExpressionFilterOptions& options);
  bool Accepts(const std::uint8_t* record, std::int32_t record_no) override;
  const TExpToken& Tree() const { return *tree_; }

 private:
  TFieldListColumns columns_;
  std::unique_ptr<TCursorTextBinding> binding_;
  std::int32_t locale_;
  TExpTree tree_;
};

// Compiles text into a new, inactive filter of the cursor (9482 beyond 64).
TCursorFilter* AddExpressionFilter(TDataCursor& cursor, std::string_view text,
                                   const TExpressionFilterOptions& options = {});
void ActivateExpressionFilter(TDataCursor& cursor, TCursorFilter* filter);

}  // namespace tarn
