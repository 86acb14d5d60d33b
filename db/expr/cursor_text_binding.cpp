/*
 * Forwards what filter functions ask beyond the record: the table name and last autoincrement
 * value come from the cursor, text matching from its blob object. Both are held by reference and
 * must outlive the binding.
 */
#include "db/expr/cursor_text_binding.h"

#include "db/engine/data_table.h"
#include "db/table/cursor_blobs.h"
#include "db/table/data_cursor.h"

namespace tarn {

std::string TCursorTextBinding::BindingTableName() const { return cursor_.GetTableName(); }

std::int32_t TCursorTextBinding::LastAutoInc() { return cursor_.Table()->GetLastAutoInc(); }

// The field number is unused; the field name and the column text decide the match.
bool TCursorTextBinding::TextSearch(std::int16_t, std::string_view field_name, std::string_view search,
                                    std::string_view column) {
  return blobs_.TextSearch(field_name, search, column);
}

std::int32_t TCursorTextBinding::TextOccurs(std::int16_t, std::string_view field_name, std::string_view search,
                                            std::string_view column) {
  return blobs_.TextOccurs(field_name, search, column);
}

bool TCursorTextBinding::CollectTextSearch(std::int16_t field_number, std::string_view field_name,
                                           std::string_view search, TRecordsBitmap& set) {
  // Tested before the cast, which would turn -1 into 65535; set stays untouched.
  if (field_number < 1) return false;
  return blobs_.CollectTextSearch(static_cast<std::uint16_t>(field_number), field_name, search, set);
}

}  // namespace tarn
