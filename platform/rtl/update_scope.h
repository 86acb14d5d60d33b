// TUpdateScope: holds an object's change notices back for one scope.
//
// The constructor calls BeginUpdate and the destructor EndUpdate, also when an
// error leaves the scope, so the object never stays in update mode (the
// precedence of errors is TScopeEnd's). Works with anything that has
// BeginUpdate and EndUpdate: string lists, collections, definitions, controls.
#pragma once

#include "platform/rtl/scope_end.h"

namespace rtl {

template <class T>
class TUpdateScope {
 public:
  explicit TUpdateScope(T& target) : end_(Begin(target)) {}

 private:
  struct TEnd {
    T* target;
    void operator()() const { target->EndUpdate(); }
  };
  static TEnd Begin(T& target) {
    target.BeginUpdate();
    return TEnd{&target};
  }
  TScopeEnd<TEnd> end_;
};

}  // namespace rtl
