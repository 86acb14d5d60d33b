// Test helper: the engine error code a call raises, 0 when it raises none.
#pragma once

#include <cstdint>
#include <functional>

#include "db/engine/core/engine_error_exception.h"

namespace tarn::testing_support {

inline uint16_t ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const ETarnEngineError& e) {
    return e.ErrorCode();
  }
  return 0;
}

}  // namespace tarn::testing_support
