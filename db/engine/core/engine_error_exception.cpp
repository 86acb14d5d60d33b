/*
 * Builds the exception in two steps: the base starts with an empty message, which is replaced once
 * the context copy exists.
 */
#include "db/engine/core/engine_error_exception.h"

#include "platform/rtl/format.h"

namespace tarn {

ETarnEngineError::ETarnEngineError(const TEngineErrorContext& context)
    : rtl::EDatabaseError(std::string()), context_(context) {
  SetMessage(rtl::Format("Tarn Engine Error # %u %s", static_cast<unsigned>(context_.ErrorCode),
                         GetErrorMessageText(context_.ErrorCode, context_).c_str()));
}

}  // namespace tarn
