#include "app/shell/call_threads.h"

#include <system_error>
#include <thread>

namespace corvalith::app {

bool CallThreads::run(std::function<void()> work) {
  {
    std::lock_guard guard(lock_);
    ++running_;
  }
  try {
    std::thread([this, work = std::move(work)]() mutable {
      work();
      // What the call captured goes before the count drops: once a waiter sees no call
      // running it may tear down what that state refers to.
      work = nullptr;
      std::lock_guard guard(lock_);
      --running_;
      // Notified under the lock: once it is released, a waiter may destroy this object.
      idle_.notify_all();
    }).detach();
    return true;
  } catch (const std::system_error&) {
    std::lock_guard guard(lock_);
    --running_;
    idle_.notify_all();
    return false;
  }
}

bool CallThreads::waitIdle(std::chrono::milliseconds limit) {
  std::unique_lock guard(lock_);
  return idle_.wait_for(guard, limit, [this] { return running_ == 0; });
}

}  // namespace corvalith::app
