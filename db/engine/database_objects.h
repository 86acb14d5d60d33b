// The objects an open database keeps lists of: the cursors and the SQL
// statements made on it.  Their classes live in higher layers and derive from
// these bases, so the database can hold them typed and free the ones still
// listed when it goes (each removes itself from its list as it is destroyed).
#pragma once

#include "db/engine/core/handle_registry.h"
#include "db/engine/core/safe_object.h"

namespace tarn {

class TDatabaseCursor : public TSafeObject {
 public:
  ~TDatabaseCursor() override = default;
};

class TDatabaseStatement : public TSafeObject {
 public:
  ~TDatabaseStatement() override = default;
};

template <>
struct THandleKindOf<TDatabaseCursor> {
  static constexpr THandleKind Kind = THandleKind::Cursor;
};
template <>
struct THandleKindOf<TDatabaseStatement> {
  static constexpr THandleKind Kind = THandleKind::Statement;
};

}  // namespace tarn
