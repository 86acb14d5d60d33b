/*
 * Translates type codes both ways without keeping any state. Going to a field type, a table gives
 * the base type and the sub type may then refine it; going back, a switch names the pair directly.
 * The two are not exact inverses: engine type 13 becomes ftInteger, which goes back as 6, and
 * ftCursor goes out as 17 but returns as ftUnknown.
 */
#include "db/components/field_type_map.h"

namespace tarn {

using namespace data;

TFieldType EngineTypeToFieldType(std::uint8_t type, std::uint8_t sub_type) {
  static constexpr TFieldType kByType[24] = {
      ftUnknown, ftString, ftDate,  ftBlob,    ftBoolean, ftSmallint, ftInteger,  ftFloat,
      ftBCD,     ftBytes,  ftTime,  ftDateTime, ftWord,   ftInteger,  ftUnknown,  ftVarBytes,
      ftUnknown, ftUnknown, ftLargeint, ftLargeint, ftADT, ftArray,   ftReference, ftDataSet};
  // Must come before the lookup: the table has 24 entries, so 23 is the last valid index.
  if (type >= 24) return ftUnknown;
  TFieldType result = kByType[type];
  // A sub type not listed here keeps the base type: 1 with 31 is ftFixedChar, 1 with 99 stays
  // ftString.
  switch (type) {
    case 1:
      if (sub_type == 31) result = ftFixedChar;
      else if (sub_type == 32) result = ftWideString;
      else if (sub_type == 50) result = ftGuid;
      break;
    case 3:
      if (sub_type == 22 || sub_type == 24 || sub_type == 33) result = ftMemo;
      else if (sub_type == 26) result = ftGraphic;
      break;
    case 6:
      if (sub_type == 29) result = ftAutoInc;
      break;
    case 7:
      if (sub_type == 21) result = ftCurrency;
      break;
    default:
      break;
  }
  return result;
}

TEngineTypeBytes FieldTypeToEngineType(TFieldType type) {
  switch (type) {
    case ftString: return {1, 0};
    case ftSmallint: return {5, 0};
    case ftInteger: return {6, 0};
    case ftWord: return {12, 0};
    case ftBoolean: return {4, 0};
    case ftFloat: return {7, 0};
    case ftCurrency: return {7, 21};
    case ftBCD: return {8, 0};
    case ftDate: return {2, 0};
    case ftTime: return {10, 0};
    case ftDateTime: return {11, 0};
    case ftBytes: return {9, 0};
    case ftVarBytes: return {15, 0};
    case ftAutoInc: return {6, 29};
    // These share one pair, so which of them it was is lost: each returns as ftBlob.
    case ftBlob: case ftParadoxOle: case ftDBaseOle: case ftTypedBinary: case ftOraBlob: case ftOraClob:
      return {3, 0};
    case ftMemo: case ftFmtMemo: return {3, 22};
    case ftGraphic: return {3, 26};
    case ftCursor: return {17, 0};
    case ftFixedChar: return {1, 31};
    case ftWideString: return {1, 32};
    case ftLargeint: return {18, 0};
    case ftADT: return {20, 0};
    case ftArray: return {21, 0};
    case ftReference: return {22, 0};
    case ftDataSet: return {23, 0};
    case ftGuid: return {1, 50};
    default: return {0, 0};
  }
}

}  // namespace tarn
