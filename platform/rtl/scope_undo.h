// TScopeUndo: takes back a piece of work unless the work was marked done.
//
// For work of several steps run for every record, where each step taken
// must be given back when the work fails part way: the undo steps run when
// the scope ends before Done was called (an error leaving it, or a return
// that skips Done), in the order they were given, each whatever the earlier
// ones did.  An error from an undo step is dropped: the error leaving the
// scope is the one the caller sees.  Unlike TScopeFail, which asks the
// runtime for the count of errors in flight on the way in and on the way
// out, the way through costs one flag.
#pragma once

#include <tuple>
#include <utility>

#include "platform/rtl/scope_end.h"

namespace rtl {

template <class... F>
class TScopeUndo {
 public:
  explicit TScopeUndo(F... steps) : steps_(std::move(steps)...) {}
  ~TScopeUndo() {
    if (!done_) [[unlikely]]
      std::apply([](F&... step) { (scope_detail::RunWhileUnwinding(step), ...); }, steps_);
  }
  TScopeUndo(const TScopeUndo&) = delete;
  TScopeUndo& operator=(const TScopeUndo&) = delete;

  // The work stands: nothing is taken back.
  void Done() { done_ = true; }

 private:
  std::tuple<F...> steps_;
  bool done_ = false;
};

}  // namespace rtl
