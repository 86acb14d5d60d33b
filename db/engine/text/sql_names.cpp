/*
 * Turns numeric codes into fixed words for query plans and into SQL type names. Each function is a
 * stateless switch that returns an empty string for a code it does not know, so a caller can
 * detect one by testing for empty. The type names also depend on the subtype, size or scale,
 * depending on the type.
 */
#include "db/engine/text/sql_names.h"

#include "db/engine/core/field_descriptor.h"

namespace tarn {

std::string OptimizationLevelName(int level) {
  switch (level) {
    case 0: return "UN-OPTIMIZED";
    case 1: return "PARTIALLY-OPTIMIZED";
    case 2: return "OPTIMIZED";
    default: return {};
  }
}

std::string JoinTypeName(int join_type) {
  switch (join_type) {
    case 0: return "CARTESIAN JOIN";
    case 1: return "INNER JOIN";
    case 2: return "LEFT OUTER JOIN";
    default: return {};
  }
}

std::string SetOperationName(int kind) {
  switch (kind) {
    // Codes start at 1, and each ALL form is the plain operation's code plus one; 0 gives an empty
    // string.
    case 1: return "UNION";
    case 2: return "UNION ALL";
    case 3: return "INTERSECT";
    case 4: return "INTERSECT ALL";
    case 5: return "EXCEPT";
    case 6: return "EXCEPT ALL";
    default: return {};
  }
}

std::string DataTypeToSQLTypeText(std::uint8_t data_type, std::uint8_t sub_type, std::uint16_t size,
                                  std::uint8_t scale) {
  namespace T = TEngineDataType;
  auto sized = [](const char* name, long n) { return std::string(name) + "(" + std::to_string(n) + ")"; };
  const long string_chars = static_cast<long>(size) - 1;
  switch (data_type) {
    // A subtype not listed here falls through to VARCHAR. GUID is written without a length,
    // whatever the size.
    case T::String:
      if (sub_type == T::SubTypeFixedChar) return sized("CHAR", string_chars);
      if (sub_type == T::SubTypeWideChar) return sized("WIDECHAR", string_chars);
      if (sub_type == T::SubTypeGuid) return "GUID";
      return sized("VARCHAR", string_chars);
    case T::Date: return "DATE";
    case T::Blob:
      if (sub_type == T::SubTypeMemo) return "MEMO";
      if (sub_type == T::SubTypeGraphic) return "GRAPHIC";
      return "BLOB";
    case T::Boolean: return "BOOLEAN";
    case T::SmallInt: return "SMALLINT";
    // Only the auto-increment subtype changes the name; any other subtype reads as a plain
    // integer.
    case T::Integer: return sub_type == T::SubTypeAutoInc ? "AUTOINC" : "INTEGER";
    case T::Float: return sub_type == T::SubTypeMoney ? "MONEY" : "FLOAT";
    // The first number is a constant 0 and only the scale varies. to_string promotes the byte to
    // int, so a scale of 2 prints as the digit 2.
    case T::Bcd: return "DECIMAL(0," + std::to_string(scale) + ")";
    case T::Bytes: return sized("BYTES", size);
    case T::Time: return "TIME";
    case T::TimeStamp: return "TIMESTAMP";
    case T::Word: return "WORD";
    case T::VarBytes: return sized("VARBYTES", size);
    case T::LargeInt: return "LARGEINT";
    default: return {};
  }
}

}  // namespace tarn
