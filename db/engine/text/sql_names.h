// The words of query plans and the SQL names of engine data types.
//
// Each routine maps a code to its fixed text; an unknown code gives "".
// DataTypeToSQLTypeText writes n = size - 1 for strings (the stored size counts
// the terminator) and n = size for byte fields, in plain decimal.
#pragma once

#include <cstdint>
#include <string>

namespace tarn {

std::string OptimizationLevelName(int level);
std::string JoinTypeName(int join_type);
std::string SetOperationName(int kind);
std::string DataTypeToSQLTypeText(std::uint8_t data_type, std::uint8_t sub_type, std::uint16_t size,
                                  std::uint8_t scale);

}  // namespace tarn
