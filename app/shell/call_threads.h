// Runs each of the page's calls on a thread of its own, so that calls overlap (a second
// search cancels a running one), and lets the shell wait for them when it ends.
// Thread-safety: run and waitIdle may be called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

namespace corvalith::app {

class CallThreads {
 public:
  CallThreads() = default;
  CallThreads(const CallThreads&) = delete;
  CallThreads& operator=(const CallThreads&) = delete;

  // False when the system refused a new thread; `work` has not run then.
  bool run(std::function<void()> work);
  // Waits until no call runs, at most `limit`; false when some are still running. A call
  // still running then holds references into the shell, so the process must end without
  // tearing the shell down.
  bool waitIdle(std::chrono::milliseconds limit);

 private:
  std::mutex lock_;
  std::condition_variable idle_;
  size_t running_ = 0;
};

}  // namespace corvalith::app
