/*
 * Sends the run's progress as "search:progress" events through the sink, thinned. counted() sends
 * the first file at once, then one only when the time or the file-count limit since the last sent
 * event is reached. finished() sends whenever a sink is set, with an empty current path. Both
 * build the record in emit(), with the time since the start.
 */
#include "internal/search/progress.h"

#include "internal/bridge/decode.h"

namespace corvalith::search {

ProgressReporter::ProgressReporter(core::EventSink* events, bool recursive, std::chrono::steady_clock::time_point start,
                                   SteadyClock clock)
    : events_(events), recursive_(recursive), start_(start), clock_(std::move(clock)) {}

std::chrono::steady_clock::time_point ProgressReporter::now() const {
  // An empty clock falls back to the real steady clock; a set one fixes the times seen.
  return clock_ ? clock_() : std::chrono::steady_clock::now();
}

void ProgressReporter::emit(const char* state, const std::string& current, int64_t scanned, int64_t hits,
                            std::chrono::steady_clock::time_point at) {
  if (!events_) return;
  Progress progress;
  progress.scanned = scanned;
  progress.hits = hits;
  progress.state = state;
  progress.current = current;
  progress.recursive = recursive_;
  progress.elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(at - start_).count();
  events_->emit(kProgressEvent, bridge::toJson(progress));
}

void ProgressReporter::counted(const std::filesystem::path& path, int64_t scanned, int64_t hits) {
  if (!events_) return;
  auto at = now();
  // A file is skipped only while both limits hold. With the last event sent at 0 ms and 40 files,
  // a call at 150 ms with 120 scanned is dropped (80 < 100). One at 150 ms with 140 scanned is
  // sent.
  if (emittedOnce_ && at - lastTime_ < kProgressInterval && scanned - lastCount_ < kProgressFiles) return;
  emittedOnce_ = true;
  lastTime_ = at;
  lastCount_ = scanned;
  auto text = path.u8string();
  emit(kStateScanning, std::string(text.begin(), text.end()), scanned, hits, at);
}

void ProgressReporter::finished(const char* state, int64_t scanned, int64_t hits) {
  emit(state, std::string(), scanned, hits, now());
}

}  // namespace corvalith::search
