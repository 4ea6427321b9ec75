#include "internal/search/controller.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <thread>

#include "internal/core/utf8.h"
#include "internal/search/extraction.h"
#include "internal/search/matching.h"
#include "internal/search/ordered_pool.h"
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

  std::mutex lock;                   // guards the fields below and the slots' `done`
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
struct WalkedFile {
  fs::path path;
  bool hit = false;
  MatchResult result;
};

// Each matching thread reuses its buffers from file to file.
MatchBuffers& buffersOfThisThread() {
  thread_local MatchBuffers buffers;
  return buffers;
}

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

  // Matching threads take kept files in walk order; the walking thread counts them strictly
  // in that order, so counters, progress events and the order of hits are those of a walk
  // that matched each file before going on.
  unsigned workers = options_.workers ? options_.workers : std::max(1u, std::thread::hardware_concurrency());
  OrderedPool<WalkedFile>::Steps steps{
      .stopped = cancelled,
      .work =
          [&](WalkedFile& file) {
            if (cancelled()) return;
            auto [result, hit] = matcher.match(file.path, buffersOfThisThread(), cancelled);
            file.result = std::move(result);
            file.hit = hit;
          },
      .finish =
          [&](WalkedFile& file) {
            int32_t scanned = run->scanned.fetch_add(1) + 1;
            reporter.counted(file.path, scanned, run->hits.load());
            if (file.hit) {
              hits.push_back(std::move(file.result));
              run->hits.fetch_add(1);
            }
          },
  };
  OrderedPool<WalkedFile> pool(kWindow, workers, {run->lock, run->changed, run->counting}, std::move(steps));

  bool droppedEntry = false;  // an entry met after the cancellation, never counted
  bool complete = walkFolder(fs::path(params.folder), maxDepth, cancelled, [&](const fs::path& path) {
    bool needsMatch = keep(utf8Text(path.filename()));
    if (needsMatch && params.searchBody) prepareExtraction(path);
    if (!pool.add(WalkedFile{path, false, {}}, needsMatch)) droppedEntry = true;
  });
  if (!pool.drain() || droppedEntry) complete = false;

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
