/*
 * Holds one process-wide fault in atomics: SetWriteFault loads the plan and arms it last, and the
 * two check functions count writes against it and answer 0 or an errno. Name and flush checks pass
 * through the same counter, so under the wider scope all steps share one numbering.
 */
#include "platform/os/write_fault.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace os {

namespace {

std::atomic<bool> g_armed{false};
std::atomic<TWriteFaultKind> g_kind{TWriteFaultKind::None};
std::atomic<uint32_t> g_at{0};
std::atomic<uint32_t> g_seen{0};
std::atomic<uint32_t> g_count{1};
std::atomic<bool> g_everything{false};

}  // namespace

void SetWriteFault(const TWriteFault& fault) {
  g_armed.store(false, std::memory_order_relaxed);
  g_kind.store(fault.Kind, std::memory_order_relaxed);
  g_at.store(fault.AtWrite, std::memory_order_relaxed);
  // The count restarts even when the call disarms, so WritesSinceArmed then answers 0.
  g_seen.store(0, std::memory_order_relaxed);
  g_count.store(fault.Count == 0 ? 1 : fault.Count, std::memory_order_relaxed);
  g_everything.store(fault.Scope == TWriteFaultScope::Everything, std::memory_order_relaxed);
  g_armed.store(fault.Kind != TWriteFaultKind::None, std::memory_order_release);
}

uint32_t WritesSinceArmed() { return g_seen.load(std::memory_order_relaxed); }

int CheckWriteFault() {
  if (!g_armed.load(std::memory_order_relaxed)) return 0;
  const uint32_t n = g_seen.fetch_add(1, std::memory_order_relaxed) + 1;
  const uint32_t at = g_at.load(std::memory_order_relaxed);
  if (n < at) return 0;
  // With at 2 and a count of 2, writes 2 and 3 fail; at write 3, 3 - 2 + 1 reaches 2 and the fault
  // disarms.
  const bool last = n - at + 1 >= g_count.load(std::memory_order_relaxed);
  switch (g_kind.load(std::memory_order_relaxed)) {
    case TWriteFaultKind::Kill:
      ::kill(::getpid(), SIGKILL);
      ::_exit(137);  // not reached
    case TWriteFaultKind::FailIO:
      if (last) g_armed.store(false, std::memory_order_relaxed);
      return EIO;
    case TWriteFaultKind::FailNoSpace:
      if (last) g_armed.store(false, std::memory_order_relaxed);
      return ENOSPC;
    case TWriteFaultKind::None:
      break;
  }
  return 0;
}

int CheckNameOrFlushFault() {
  if (!g_armed.load(std::memory_order_relaxed)) return 0;
  // Tested before counting, so a flush under the narrow scope does not use up a write number.
  if (!g_everything.load(std::memory_order_relaxed)) return 0;
  return CheckWriteFault();
}

}  // namespace os
