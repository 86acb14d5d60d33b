// ETarnEngineError: the exception of every engine failure.
//
// Built only by TDataEngine::RaiseError from the error context it has just
// stored: the exception keeps a copy of that context and the message
// "Tarn Engine Error # <code> <text>", where <text> is the code's message text
// with its places filled from the context (engine_errors.h).  The component
// layer re-exports this class; readers of the code use ErrorCode().
#pragma once

#include <cstdint>
#include <string>

#include "db/engine/core/engine_errors.h"
#include "platform/rtl/exception.h"

namespace tarn {

class ETarnEngineError : public rtl::EDatabaseError {
 public:
  explicit ETarnEngineError(const TEngineErrorContext& context);

  TEngineErrorCode ErrorCode() const { return context_.ErrorCode; }
  int32_t OSErrorCode() const { return context_.OSErrorCode; }
  int32_t SocketErrorCode() const { return context_.SocketErrorCode; }
  const std::string& RemoteName() const { return context_.RemoteName; }
  const std::string& UserName() const { return context_.UserName; }
  const std::string& DatabaseName() const { return context_.DatabaseName; }
  const std::string& TableName() const { return context_.TableName; }
  const std::string& FieldName() const { return context_.FieldName; }
  const std::string& IndexName() const { return context_.IndexName; }
  const std::string& Detail() const { return context_.Detail; }
  const std::string& ProcedureName() const { return context_.ProcedureName; }
  const std::string& EventName() const { return context_.EventName; }
  int32_t Line() const { return context_.Line; }
  int32_t Column() const { return context_.Column; }

  // All context values at once, in the order of TEngineErrorContext.
  const TEngineErrorContext& Context() const { return context_; }

 private:
  TEngineErrorContext context_;
};

}  // namespace tarn
