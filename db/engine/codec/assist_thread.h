// TAssistThread: a second thread that takes a share of one large piece of
// work beside the thread that owns it (a long reply deciphered and inflated
// on arrival).  The owner offers a task (Start), does its own share, then
// calls Finish, which returns once the task is no longer the thread's: run
// (true), or taken back unbegun (false) for the owner to run or to have
// covered already.  So a thread woken late never holds the owner up.
//
// A sleeping thread takes a wake-up to start a task (microseconds, tens of
// them on a loaded virtual machine); Expect says a task is likely within a
// millisecond (a reply is due), and the thread then wakes at once and waits
// for it spinning, and spins a little after each task for the next one.
// Otherwise it sleeps.
//
// One owner thread calls Expect, Start and Finish; one task at a time, and
// none left offered when the object ends.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tarn {

class TAssistTask {
 public:
  virtual void Run() noexcept = 0;

 protected:
  ~TAssistTask() = default;
};

class TAssistThread {
 public:
  // Raises std::system_error when no thread can be started.
  TAssistThread();
  ~TAssistThread();
  TAssistThread(const TAssistThread&) = delete;
  TAssistThread& operator=(const TAssistThread&) = delete;

  void Expect();
  void Start(TAssistTask& task);
  bool Finish();

 private:
  enum class TState { Idle, Offered, Running, Done };
  // Wakes the thread when it sleeps.  The flag and the state are both
  // sequentially consistent, so either this sees it asleep or it sees
  // what was stored before.
  void Wake();
  void Run();

  std::atomic<TState> state_{TState::Idle};
  TAssistTask* task_ = nullptr;  // the task offered; written before Offered is stored
  std::atomic<bool> expected_{false};
  std::atomic<bool> sleeping_{false};
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread thread_;
};

}  // namespace tarn
