/*
 * Keeps one process-wide hook for failed assertions and throws EAssertionFailed when none is set.
 * The pointer is atomic, so it can be replaced while other threads report failures.
 */
#include "platform/rtl/assertion.h"

#include <atomic>

namespace rtl {
namespace {

std::atomic<TAssertErrorProc>& Hook() {
  // A local static is ready even when called from another file's static initialisation.
  static std::atomic<TAssertErrorProc> hook{nullptr};
  return hook;
}

}  // namespace

const void* CurrentCodeAddress() {
  // This is an address in the caller, which holds only while the function is not inlined.
  return __builtin_extract_return_addr(__builtin_return_address(0));
}

TAssertErrorProc AssertErrorProc() { return Hook().load(); }

TAssertErrorProc SetAssertErrorProc(TAssertErrorProc proc) { return Hook().exchange(proc); }

void RaiseAssertionFailed(const std::string& message, const std::string& file_name,
                          int line_number, const void* error_addr) {
  const std::string text = message.empty() ? "Assertion failed" : message;
  throw EAssertionFailed(text + " (" + file_name + ", line " + std::to_string(line_number) + ")",
                         error_addr);
}

void AssertionFailed(const std::string& message, const std::string& file_name, int line_number,
                     const void* error_addr) {
  // One load serves both the test and the call, so a hook removed meanwhile cannot become a null
  // call.
  if (TAssertErrorProc hook = AssertErrorProc()) {
    hook(message, file_name, line_number, error_addr);
    return;
  }
  RaiseAssertionFailed(message, file_name, line_number, error_addr);
}

}  // namespace rtl
