// Critical sections: re-entrant mutual exclusion between threads of one process.
//
// TCriticalSection wraps a recursive mutex: the thread that holds it may enter it
// again and must leave it as often as it entered.  It satisfies the standard
// Lockable requirements, so std::lock_guard / std::unique_lock work on it, and
// TCriticalSectionGuard enters for the life of a scope.
//
// The engine keeps some critical sections by reference (so that objects can share
// one); the routines below allocate and free such a heap section.  Init and Done
// are kept for callers that pair them with Allocate/Free; they have nothing to do
// because construction and destruction do the work.
#pragma once

#include <mutex>

namespace os {

class TCriticalSection {
 public:
  TCriticalSection() = default;
  TCriticalSection(const TCriticalSection&) = delete;
  TCriticalSection& operator=(const TCriticalSection&) = delete;

  void Enter() { mutex_.lock(); }
  void Leave() { mutex_.unlock(); }
  bool TryEnter() { return mutex_.try_lock(); }

  // Lockable interface.
  void lock() { Enter(); }
  void unlock() { Leave(); }
  bool try_lock() { return TryEnter(); }

 private:
  std::recursive_mutex mutex_;
};

// Enters a critical section for the life of the guard.
class TCriticalSectionGuard {
 public:
  explicit TCriticalSectionGuard(TCriticalSection& section) : section_(section) {
    section_.Enter();
  }
  ~TCriticalSectionGuard() { section_.Leave(); }
  TCriticalSectionGuard(const TCriticalSectionGuard&) = delete;
  TCriticalSectionGuard& operator=(const TCriticalSectionGuard&) = delete;

 private:
  TCriticalSection& section_;
};

// A new heap section (ready for use).
TCriticalSection* AllocateCriticalSection();
void InitCriticalSection(TCriticalSection* section);
void LockCriticalSection(TCriticalSection* section);
void UnlockCriticalSection(TCriticalSection* section);
void DoneCriticalSection(TCriticalSection* section);
// Frees the section (nothing for nullptr) and sets the reference to nullptr.
// The section must not be held.
void FreeCriticalSection(TCriticalSection*& section);

}  // namespace os
