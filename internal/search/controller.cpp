#include "internal/search/controller.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <thread>

#include "internal/core/utf8.h"
#include "internal/search/matching.h"
#include "internal/search/walk.h"

namespace corvalith::search {

namespace fs = std::filesystem;

namespace {

constexpr int64_t kDefaultRecursiveDepth = 64;
// Files walked ahead of the oldest one not yet counted: bounds the memory of a run while
// the matching threads catch up.
constexpr size_t kWindow = 256;

std::string utf8Text(const fs::path& path) {
  auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

int64_t effectiveDepth(const Params& params) {
  if (!params.recursive) return 1;
  if (params.maxDepth == 0) return kDefaultRecursiveDepth;
  return params.maxDepth;
}

// One search: its cancellation flag, counters and start time, and the hand-over between
// the walking thread and the matching threads.
struct Controller::Run {
  std::atomic<bool> cancelled{false};
  std::atomic<int32_t> scanned{0};
  std::atomic<int32_t> hits{0};
  std::chrono::steady_clock::time_point start;

  std::mutex lock;  // guards the fields below and the slots' `done`
  std::condition_variable changed;   // matching threads: work to take, or the end
  std::condition_variable counting;  // the walking thread: the slot it waits for is done
  // Separate signals, each raised only for its waiter, keep a tree of small files from
  // costing a thread switch per file.

  void cancel() {
    cancelled.store(true);
    { std::lock_guard guard(lock); }
    changed.notify_all();
    counting.notify_all();
  }
};

namespace {

// One walked file on its way to being counted: matched by a worker (when the type filter
// keeps it), then counted in walk order by the walking thread.
struct Slot {
  fs::path path;
  bool needsMatch = false;
  bool done = false;
  bool hit = false;
  MatchResult result;
};

}  // namespace

Controller::Controller(const core::DataDirProvider& dataDir) : Controller(dataDir, Options{}) {}

Controller::Controller(const core::DataDirProvider& dataDir, Options options)
    : dataDir_(dataDir), options_(std::move(options)) {}

Controller::~Controller() {
  std::lock_guard guard(lock_);
  if (current_) current_->cancel();
}

void Controller::Start(const core::RunContext& context) {
  std::lock_guard guard(lock_);
  context_ = context;
}

void Controller::SetUndoRecorder(core::UndoRecorder* recorder) {
  std::lock_guard guard(lock_);
  undoRecorder_ = recorder;
}

core::UndoRecorder* Controller::undoRecorder() const {
  std::lock_guard guard(lock_);
  return undoRecorder_;
}

core::Result<std::vector<MatchResult>> Controller::Search(const Params& request) {
  Params params = request;
  params.folder = core::trimSpace(params.folder);
  if (params.folder.empty()) return core::fail(kNoFolder);
  params.keyword = core::trimSpace(params.keyword);
  if (params.keyword.empty()) return core::fail(kEmptyKeyword);
  if (!params.searchName && !params.searchBody) return core::fail(kNoSearchKind);
  const int64_t maxDepth = effectiveDepth(params);

  auto run = std::make_shared<Run>();
  core::EventSink* events;
  {
    std::lock_guard guard(lock_);
    if (current_) current_->cancel();
    run->start = options_.clock ? options_.clock() : std::chrono::steady_clock::now();
    current_ = run;
    events = context_.events;
  }

  std::vector<MatchResult> hits;
  hits.reserve(128);
  const auto keep = typeFilter(params.fileTypes);
  const FileMatcher matcher(params);
  ProgressReporter reporter(events, params.recursive, run->start, options_.clock);
  const CancelCheck cancelled = [&run] { return run->cancelled.load(std::memory_order_relaxed); };

  // Matching threads take kept files from `pending`; the walking thread counts finished
  // slots strictly in walk order, so counters, progress events and the order of hits are
  // those of a walk that matched each file before going on.
  std::vector<Slot> slots(kWindow);
  std::deque<uint64_t> pending;
  uint64_t walked = 0, counted = 0;
  bool stopping = false;
  constexpr uint64_t kNobody = UINT64_MAX;
  uint64_t walkerWaitsFor = kNobody;  // the slot whose end wakes the walking thread

  unsigned workers = options_.workers ? options_.workers : std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::jthread> threads;
  threads.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) {
    threads.emplace_back([&] {
      MatchBuffers buffers;
      std::unique_lock guard(run->lock);
      for (;;) {
        run->changed.wait(guard, [&] { return !pending.empty() || stopping; });
        if (pending.empty()) return;
        const uint64_t index = pending.front();
        Slot& slot = slots[index % kWindow];
        pending.pop_front();
        guard.unlock();
        if (!cancelled()) {
          auto [result, hit] = matcher.match(slot.path, buffers, cancelled);
          slot.result = std::move(result);
          slot.hit = hit;
        }
        guard.lock();
        slot.done = true;
        if (index == walkerWaitsFor) run->counting.notify_one();
      }
    });
  }

  // However this call ends, an exception from the walk included, the workers are told to
  // stop before `threads` joins them; otherwise the join would wait forever.
  struct StopWorkers {
    std::mutex& lock;
    std::condition_variable& changed;
    bool& stopping;
    ~StopWorkers() {
      std::lock_guard guard(lock);
      stopping = true;
      changed.notify_all();
    }
  } stopWorkers{run->lock, run->changed, stopping};

  // Counts the finished slots at the front of the window. Called by the walking thread
  // only; the slots it reads are finished, so no worker touches them any more.
  auto countFinished = [&](std::unique_lock<std::mutex>& guard) {
    while (counted < walked && !cancelled()) {
      Slot& slot = slots[counted % kWindow];
      if (!slot.done) return;
      guard.unlock();
      int32_t scanned = run->scanned.fetch_add(1) + 1;
      reporter.counted(slot.path, scanned, run->hits.load());
      if (slot.hit) {
        hits.push_back(std::move(slot.result));
        run->hits.fetch_add(1);
      }
      slot = Slot{};
      guard.lock();
      ++counted;
    }
  };

  // Waits until the counting can go on. Workers take slots in walk order, so waiting for a
  // slot half a window ahead lets half a window finish between two wake-ups; when that one
  // is already done, the front slot is what holds the counting up.
  auto waitForProgress = [&](std::unique_lock<std::mutex>& guard) {
    uint64_t ahead = std::min(walked - 1, counted + kWindow / 2);
    uint64_t target = slots[ahead % kWindow].done ? counted : ahead;
    walkerWaitsFor = target;
    run->counting.wait(guard, [&] { return slots[target % kWindow].done || cancelled(); });
    walkerWaitsFor = kNobody;
  };

  bool droppedEntry = false;  // an entry met after the cancellation, never counted
  bool complete = walkFolder(fs::path(params.folder), maxDepth, cancelled, [&](const fs::path& path) {
    std::unique_lock guard(run->lock);
    for (;;) {
      countFinished(guard);
      if (cancelled()) {
        droppedEntry = true;
        return;
      }
      if (walked - counted < kWindow) break;
      waitForProgress(guard);
    }
    Slot& slot = slots[walked % kWindow];
    slot.path = path;
    slot.needsMatch = keep(utf8Text(path.filename()));
    slot.done = !slot.needsMatch;
    if (slot.needsMatch) {
      pending.push_back(walked);
      run->changed.notify_one();
    }
    ++walked;
    countFinished(guard);
  });

  {
    std::unique_lock guard(run->lock);
    for (;;) {
      countFinished(guard);
      if (counted == walked || cancelled()) break;
      waitForProgress(guard);
    }
    if (counted < walked || droppedEntry) complete = false;
    stopping = true;
    run->changed.notify_all();
  }
  threads.clear();  // joins; workers skip what is left once the run is cancelled

  const char* state = complete ? kStateDone : kStateCancelled;
  reporter.finished(state, run->scanned.load(), run->hits.load());

  std::vector<std::string> keys;
  keys.reserve(hits.size());
  for (const auto& hit : hits) keys.push_back(core::lowerText(hit.name));
  std::vector<size_t> order(hits.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&keys](size_t a, size_t b) { return keys[a] < keys[b]; });
  std::vector<MatchResult> sorted;
  sorted.reserve(hits.size());
  for (size_t i : order) sorted.push_back(std::move(hits[i]));

  if (!complete) return core::fail(kCancelled);
  return sorted;
}

}  // namespace corvalith::search
