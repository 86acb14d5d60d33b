// TScopeUndo: runs an undo step when its scope ends before the work is kept.
//
// TScopeFail for a loop's every step: the work calls Keep() once it stands,
// and the step runs on any other way out of the scope (an error, or an early
// return before Keep).  It does not ask the runtime how many errors are in
// flight, which TScopeFail does twice per guard (a thread-local look-up
// through the C++ runtime, a noticeable part of an UPDATE's work per row).
// The error leaving the scope is the one the caller sees: an error from the
// step is dropped.  A guard declared after another runs its step before that
// one's.
#pragma once

#include <utility>

#include "platform/rtl/scope_end.h"

namespace rtl {

template <class F>
class TScopeUndo {
 public:
  explicit TScopeUndo(F step) : step_(std::move(step)) {}
  ~TScopeUndo() {
    if (!kept_) scope_detail::RunWhileUnwinding(step_);
  }
  TScopeUndo(const TScopeUndo&) = delete;
  TScopeUndo& operator=(const TScopeUndo&) = delete;

  // The work stands: the step is not run.
  void Keep() noexcept { kept_ = true; }

 private:
  F step_;
  bool kept_ = false;
};

}  // namespace rtl
