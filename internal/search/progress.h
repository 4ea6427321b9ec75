// Thinned progress of a search run: "search:progress" for the first counted file, then
// only when 200 ms have passed or 100 more files were counted since the last event, and
// one final event with "done" or "cancelled".
// Thread-safety: one reporter serves one run and is called from one thread at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "internal/core/event_sink.h"
#include "internal/search/records.h"

namespace corvalith::search {

inline constexpr const char* kProgressEvent = "search:progress";
inline constexpr std::chrono::milliseconds kProgressInterval{200};
inline constexpr int64_t kProgressFiles = 100;

using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

class ProgressReporter {
 public:
  // `events` may be null: then nothing is sent. `clock` defaults to the steady clock.
  ProgressReporter(core::EventSink* events, bool recursive, std::chrono::steady_clock::time_point start,
                   SteadyClock clock = {});

  // A file was counted; `scanned` and `hits` are the run's counters at that moment.
  // The path is turned into text only for an event.
  void counted(const std::filesystem::path& path, int64_t scanned, int64_t hits);
  // The run ended in `state` ("done" or "cancelled").
  void finished(const char* state, int64_t scanned, int64_t hits);

 private:
  std::chrono::steady_clock::time_point now() const;
  void emit(const char* state, const std::string& current, int64_t scanned, int64_t hits,
            std::chrono::steady_clock::time_point at);

  core::EventSink* events_;
  bool recursive_;
  std::chrono::steady_clock::time_point start_;
  SteadyClock clock_;
  bool emittedOnce_ = false;
  std::chrono::steady_clock::time_point lastTime_{};
  int64_t lastCount_ = 0;
};

}  // namespace corvalith::search
