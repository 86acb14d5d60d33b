// The process's assertion hook: every failed assertion goes through AssertErrorProc.
// Without a hook (or with the default) it raises EAssertionFailed with the text
// "<message> (<file>, line <n>)", the message being "Assertion failed" when
// empty; the exception keeps the address of the failed assertion.
#pragma once

#include <string>

#include "platform/rtl/exception.h"

namespace rtl {

using TAssertErrorProc = void (*)(const std::string& message, const std::string& file_name,
                                  int line_number, const void* error_addr);

// The installed hook (nullptr: the default).
TAssertErrorProc AssertErrorProc();
// Installs a hook and answers the one it replaces.
TAssertErrorProc SetAssertErrorProc(TAssertErrorProc proc);

// Raises EAssertionFailed for a failed assertion.
[[noreturn]] void RaiseAssertionFailed(const std::string& message, const std::string& file_name,
                                       int line_number, const void* error_addr);
// Reports a failed assertion: through the hook when one is installed, else by
// raising.  A hook may return; the program then continues after the assertion.
void AssertionFailed(const std::string& message, const std::string& file_name, int line_number,
                     const void* error_addr);

// The code address just after the call: where an assertion stands.
[[gnu::noinline]] const void* CurrentCodeAddress();

}  // namespace rtl

#define RTL_ASSERT(condition, message)                                          \
  do {                                                                             \
    if (!(condition))                                                              \
      ::rtl::AssertionFailed((message), __FILE__, __LINE__,                     \
                                ::rtl::CurrentCodeAddress());                   \
  } while (0)
