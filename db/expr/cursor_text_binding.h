// TCursorTextBinding: what the functions of a filter on a table cursor that
// look past the record reach: TEXTSEARCH and TEXTOCCURS match with the
// cursor's full-text parameters (stop words, space and include characters)
// under the table's locale, LASTAUTOINC reads the table's counter, and custom
// functions name their parameters after the table.  The filter puts it on
// every column node it resolves.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "db/expr/exp_token.h"

namespace tarn {

class TCursorBlobs;
class TCursorBase;

class TCursorTextBinding : public TExpBinding {
 public:
  TCursorTextBinding(TCursorBase& cursor, TCursorBlobs& blobs) : cursor_(cursor), blobs_(blobs) {}

  std::string BindingTableName() const override;
  std::int32_t LastAutoInc() override;
  bool TextSearch(std::int16_t field_number, std::string_view field_name, std::string_view search,
                  std::string_view column) override;
  std::int32_t TextOccurs(std::int16_t field_number, std::string_view field_name, std::string_view search,
                          std::string_view column) override;
  bool CollectTextSearch(std::int16_t field_number, std::string_view field_name, std::string_view search,
                         TRecordsBitmap& set) override;

 private:
  TCursorBase& cursor_;
  TCursorBlobs& blobs_;
};

}  // namespace tarn
