// TScopeEnd: runs a closing step when a scope ends, also when an error leaves it.
//
// For pairs such as lock/unlock or begin/end whose closing step may itself
// fail. When the scope ends normally an error from the step goes to the
// caller; while another error is on its way that one keeps precedence and the
// step's error is dropped (two errors cannot travel at once).
#pragma once

#include <exception>
#include <utility>

namespace rtl {

namespace scope_detail {

// Runs a closing step while an error leaves its scope.
template <class F>
void RunWhileUnwinding(F& step) noexcept {
  try {
    step();
  } catch (...) {
    // The error already leaving the scope is the one the caller must see.
  }
}

}  // namespace scope_detail

template <class F>
class TScopeEnd {
 public:
  explicit TScopeEnd(F step) : step_(std::move(step)) {}
  ~TScopeEnd() noexcept(false) {
    if (std::uncaught_exceptions() > unwinding_)
      scope_detail::RunWhileUnwinding(step_);
    else
      step_();
  }
  TScopeEnd(const TScopeEnd&) = delete;
  TScopeEnd& operator=(const TScopeEnd&) = delete;

 private:
  F step_;
  const int unwinding_ = std::uncaught_exceptions();
};

}  // namespace rtl
