// TUpdateScope: holds an object's change notices back for one scope.
//
// The constructor calls BeginUpdate and the destructor EndUpdate, also when an
// error leaves the scope, so the object never stays in update mode. When the
// scope ends normally an error from EndUpdate (a change hook) goes to the
// caller; while another error is on its way that one keeps precedence and the
// EndUpdate error is dropped. Works with anything that has BeginUpdate and
// EndUpdate: string lists, collections, definitions, list controls.
#pragma once

#include <exception>

namespace rtl {

template <class T>
class TUpdateScope {
 public:
  explicit TUpdateScope(T& target) : target_(target) { target_.BeginUpdate(); }
  ~TUpdateScope() noexcept(false) {
    if (std::uncaught_exceptions() > unwinding_) {
      try {
        target_.EndUpdate();
      } catch (...) {
        // The error already leaving the scope is the one the caller must see.
      }
    } else {
      target_.EndUpdate();
    }
  }
  TUpdateScope(const TUpdateScope&) = delete;
  TUpdateScope& operator=(const TUpdateScope&) = delete;

 private:
  T& target_;
  const int unwinding_ = std::uncaught_exceptions();
};

}  // namespace rtl
