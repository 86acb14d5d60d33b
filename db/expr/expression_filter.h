// Expression filters of a table cursor.
//
// A filter text is compiled against the cursor's fields (parsed with nothing
// left over, verified, required to be Boolean, a top-level "constant op
// column" turned around, folded with the filter's options) and optimised
// against the table's indexes at once (filter_optimize.h): its record set is
// built from index key ranges where they answer the tree, and by evaluating
// the rest on the records those left (filter_record_set.h).  Single records
// the cursor asks about are evaluated under the table's locale.  A callback
// filter asks its callback for every record.  Activation (the cursor's)
// leaves a filter whose record set cannot be built inactive, with the
// cursor's view as it was.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "db/expr/cursor_text_binding.h"
#include "db/table/cursor_blobs.h"
#include "db/expr/exp_columns.h"
#include "db/expr/exp_fold.h"
#include "db/table/cursor_filter.h"
#include "db/table/data_cursor.h"

namespace tarn {

// The columns of a cursor's record images: BLOB columns read their content
// (a memo with an ending zero byte; a NULL memo one zero byte) through the
// cursor's BLOBs, or through a BLOB keeper of its own made on first use.
class TCursorColumns : public TFieldListColumns {
 public:
  TCursorColumns(TCursorBase& cursor, std::vector<TFieldDescriptor> fields, TCursorBlobs* blobs);
  ~TCursorColumns() override;
  void ReadColumn(const std::uint8_t* record, TExpToken& node) override;

 private:
  void ReadBlob(const std::uint8_t* record, const TFieldDescriptor& field, TExpToken& node);
  TCursorBase& cursor_;
  TCursorBlobs* blobs_;
  std::unique_ptr<TCursorBlobs> own_blobs_;
  std::vector<std::uint8_t> image_;
};

struct TExpressionFilterOptions {
  bool NoPartialCompare = false;
  bool CaseInsensitive = false;
  // Estimate record counts and costs from the indexes while optimising.
  bool Costs = true;
  // Kept after the other filters and built over what they passed.
  bool RunAfter = false;
  // The cursor's BLOBs and full-text parameters, with which TEXTSEARCH and
  // TEXTOCCURS match; without them both find nothing.
  TCursorBlobs* Blobs = nullptr;
};

class TExpressionFilter : public TCursorFilter {
 public:
  TExpressionFilter(TCursorBase& cursor, std::string_view text, const TExpressionFilterOptions& options);
  // A tree that came over the wire, already folded by the sender: every
  // column node is bound again to the cursor's field of its name (11308 when
  // the cursor has none or the numbers disagree), then the tree is optimised.
  TExpressionFilter(TCursorBase& cursor, TExpTree tree, const TExpressionFilterOptions& options);
  bool Accepts(const std::uint8_t* record, std::int32_t record_no) override;
  void BuildRecordSet(TDataCursor& cursor, bool restricted) override;
  TOptimizeLevel Level() const override { return level_; }
  // A remote cursor sends the folded tree in its serialized form.
  bool WireTree(std::vector<std::uint8_t>& bytes, std::uint64_t peer_version) const override;
  bool IsRecordCallback() const override { return false; }
  const TExpToken& Tree() const { return *tree_; }

 private:
  TCursorColumns columns_;
  std::unique_ptr<TCursorTextBinding> binding_;
  std::int32_t locale_;
  TExpTree tree_;
  TOptimizeLevel level_ = TOptimizeLevel::None;
};

// A filter answered by a callback: record size, record image, physical
// record number; true when the record passes.
using TRecordCallback = std::function<bool(std::uint16_t, const std::uint8_t*, std::int32_t)>;

class TCallbackFilter : public TCursorFilter {
 public:
  TCallbackFilter(std::uint16_t record_size, TRecordCallback callback)
      : record_size_(record_size), callback_(std::move(callback)) {}
  bool Accepts(const std::uint8_t* record, std::int32_t record_no) override {
    return callback_(record_size_, record, record_no);
  }

 private:
  std::uint16_t record_size_;
  TRecordCallback callback_;
};

// Compiles text into a new, inactive filter of the cursor (9482 beyond 64).
TCursorFilter* AddExpressionFilter(TCursorBase& cursor, std::string_view text,
                                   const TExpressionFilterOptions& options = {});
void ActivateExpressionFilter(TCursorBase& cursor, TCursorFilter* filter);
TCursorFilter* AddCallbackFilter(TCursorBase& cursor, TRecordCallback callback, bool run_after = true);
// Reads a serialized tree sent by a peer of peer_version (kinds renumbered
// for old peers) into a new, inactive filter of the cursor; a tree that does
// not read or does not fit the cursor's fields is 11308, a 65th filter 9482.
TCursorFilter* AddSerializedFilter(TCursorBase& cursor, std::span<const std::uint8_t> tree,
                                   std::int32_t peer_version, const TExpressionFilterOptions& options);

}  // namespace tarn
