// TScopeFail: runs an undo step only when an error leaves the scope.
//
// For work that must be taken back when it fails part way (a journal rolled
// back, a flag restored) and kept when it succeeds.  The error leaving the
// scope is the one the caller sees: an error from the step is dropped.  A
// guard declared after another runs its step before that one's.
#pragma once

#include <exception>
#include <utility>

#include "platform/rtl/scope_end.h"

namespace rtl {

template <class F>
class TScopeFail {
 public:
  explicit TScopeFail(F step) : step_(std::move(step)) {}
  ~TScopeFail() {
    if (std::uncaught_exceptions() > unwinding_) scope_detail::RunWhileUnwinding(step_);
  }
  TScopeFail(const TScopeFail&) = delete;
  TScopeFail& operator=(const TScopeFail&) = delete;

 private:
  F step_;
  const int unwinding_ = std::uncaught_exceptions();
};

}  // namespace rtl
