// The engine's error table: message texts and constant names of the error codes,
// the context values of one error, and the table format version texts.
//
// A message text has "%s" and "%u" places; GetErrorMessageText fills them, in
// order, from the context values that the code's table entry names ("%u" prints
// the number as an unsigned decimal).  Values the text does not use are ignored.
// The result is cut to 254 characters.  A code without a text of its own (0,
// 11284, and every code not in the table) gives "An unknown error occurred".
// These routines are pure: they read only their arguments and constant tables.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/engine/core/error_codes.h"

namespace tarn {

// The context of one engine error, as stored by the raise routine and copied into
// the exception.  Strings are short strings (at most 255 characters).
struct TEngineErrorContext {
  TEngineErrorCode ErrorCode = 0;
  int32_t OSErrorCode = 0;
  int32_t SocketErrorCode = 0;
  std::string RemoteName;
  std::string UserName;
  std::string DatabaseName;
  std::string TableName;
  std::string FieldName;
  std::string IndexName;
  std::string Detail;
  std::string ProcedureName;
  std::string EventName;
  int32_t Line = 0;
  int32_t Column = 0;
};

// Longest message text handed out (after formatting).
inline constexpr std::size_t kMaxErrorMessageLength = 254;

// The code's message text with its places filled from the context.
std::string GetErrorMessageText(TEngineErrorCode code, const TEngineErrorContext& context);

// The code's constant name ("TARN_KEYVIOL"), empty for a code without one.
std::string GetErrorNameText(TEngineErrorCode code);

// True when the code is in the error table (with or without a text or a name).
bool IsListedErrorCode(TEngineErrorCode code);

// Every code of the error table, ascending.
std::vector<TEngineErrorCode> ListedErrorCodes();

// Table format versions 0 to 6 and their texts "1.00" to "4.00".
bool IsKnownTableVersionByte(uint8_t version);
std::string TableVersionText(uint8_t version);

}  // namespace tarn
