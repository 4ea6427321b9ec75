// Work handed out by one thread (the producer) to a pool of worker threads, and taken back
// by the producer strictly in the order it was handed out, at most `window` items ahead of
// the oldest one not yet taken back. The search uses it so that counters, progress events
// and the order of hits are those of a walk that matched each file before going on.
// Thread-safety: add() and drain() are called by the producer only. The lock and the two
// signals belong to the caller, so that a cancellation raised elsewhere (under that lock)
// wakes everyone waiting here; `stopped` is read under the lock and outside it.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace corvalith::search {

template <class Item>
class OrderedPool {
 public:
  struct Signals {
    std::mutex& lock;                   // guards the hand-over
    std::condition_variable& changed;   // workers: work to take, or the end
    std::condition_variable& counting;  // the producer: the item it waits for is done
  };
  struct Steps {
    std::function<bool()> stopped;      // true once the whole job is called off
    std::function<void(Item&)> work;    // on a worker, outside the lock
    std::function<void(Item&)> finish;  // on the producer, in order, outside the lock
  };

  OrderedPool(size_t window, unsigned workers, Signals signals, Steps steps)
      : slots_(window), signals_(signals), steps_(std::move(steps)) {
    threads_.reserve(workers);
    for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { serve(); });
  }
  // However the producer's job ends, an exception included, the workers are told to stop
  // before they are joined; otherwise the join would wait forever.
  ~OrderedPool() { stop(); }
  OrderedPool(const OrderedPool&) = delete;
  OrderedPool& operator=(const OrderedPool&) = delete;

  // Hands an item out; one that needs no work goes straight to be taken back in its turn.
  // Returns false, dropping the item, when the job was stopped before it could be taken.
  bool add(Item item, bool needsWork) {
    std::unique_lock guard(signals_.lock);
    for (;;) {
      takeFinished(guard);
      if (steps_.stopped()) return false;
      if (added_ - taken_ < slots_.size()) break;
      waitForProgress(guard);
    }
    Slot& slot = slots_[added_ % slots_.size()];
    slot.item = std::move(item);
    slot.done = !needsWork;
    if (needsWork) {
      pending_.push_back(added_);
      signals_.changed.notify_one();
    }
    ++added_;
    takeFinished(guard);
    return true;
  }

  // Takes back every item handed out, then stops and joins the workers. Returns false when
  // the job was stopped before all of them were taken back.
  bool drain() {
    bool all;
    {
      std::unique_lock guard(signals_.lock);
      for (;;) {
        takeFinished(guard);
        if (taken_ == added_ || steps_.stopped()) break;
        waitForProgress(guard);
      }
      all = taken_ == added_;
    }
    stop();
    return all;
  }

 private:
  struct Slot {
    Item item{};
    bool done = false;
  };
  static constexpr uint64_t kNobody = UINT64_MAX;

  void serve() {
    std::unique_lock guard(signals_.lock);
    for (;;) {
      signals_.changed.wait(guard, [&] { return !pending_.empty() || stopping_; });
      if (pending_.empty()) return;
      const uint64_t index = pending_.front();
      Slot& slot = slots_[index % slots_.size()];
      pending_.pop_front();
      guard.unlock();
      steps_.work(slot.item);
      guard.lock();
      slot.done = true;
      if (index == producerWaitsFor_) signals_.counting.notify_one();
    }
  }

  // Takes back the finished items at the front of the window. The slots it reads are
  // finished, so no worker touches them any more.
  void takeFinished(std::unique_lock<std::mutex>& guard) {
    while (taken_ < added_ && !steps_.stopped()) {
      Slot& slot = slots_[taken_ % slots_.size()];
      if (!slot.done) return;
      guard.unlock();
      steps_.finish(slot.item);
      slot = Slot{};
      guard.lock();
      ++taken_;
    }
  }

  // Workers take items in order, so waiting for one half a window ahead lets half a window
  // finish between two wake-ups; when that one is already done, the front item is what
  // holds the taking back up.
  void waitForProgress(std::unique_lock<std::mutex>& guard) {
    uint64_t ahead = std::min<uint64_t>(added_ - 1, taken_ + slots_.size() / 2);
    uint64_t target = slots_[ahead % slots_.size()].done ? taken_ : ahead;
    producerWaitsFor_ = target;
    signals_.counting.wait(guard, [&] { return slots_[target % slots_.size()].done || steps_.stopped(); });
    producerWaitsFor_ = kNobody;
  }

  void stop() {
    {
      std::lock_guard guard(signals_.lock);
      stopping_ = true;
      signals_.changed.notify_all();
    }
    threads_.clear();  // joins; `work` itself skips what is left once the job is stopped
  }

  std::vector<Slot> slots_;
  Signals signals_;
  Steps steps_;
  std::deque<uint64_t> pending_;
  uint64_t added_ = 0, taken_ = 0;
  uint64_t producerWaitsFor_ = kNobody;
  bool stopping_ = false;
  std::vector<std::jthread> threads_;  // last: joined before the state above goes
};

}  // namespace corvalith::search
