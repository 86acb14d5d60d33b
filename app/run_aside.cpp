#include "app/run_aside.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/gui/application.h"

namespace app {

namespace {
// How long the GUI thread sleeps between two looks at its message queue.
constexpr std::chrono::milliseconds kPumpInterval{20};
}  // namespace

void RunAside(const std::function<void()>& work) {
  gui::TApplication* application = gui::Application();
  if (application == nullptr) {
    work();
    return;
  }
  std::mutex mutex;
  std::condition_variable ended_cv;
  bool ended = false;
  std::exception_ptr failure;
  std::thread worker([&] {
    try {
      work();
    } catch (...) {
      // Handed to the waiting thread, which rethrows it.
      failure = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(mutex);
    ended = true;
    ended_cv.notify_one();
  });
  // The worker is joined however the pumping ends.
  struct TJoin {
    std::thread& thread;
    ~TJoin() { thread.join(); }
  } join{worker};
  for (;;) {
    application->ProcessMessages();
    std::unique_lock<std::mutex> lock(mutex);
    if (ended_cv.wait_for(lock, kPumpInterval, [&] { return ended; })) break;
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace app
