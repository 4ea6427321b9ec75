// Times as the bridge writes them: RFC 3339 with the local offset ("Z" for UTC) and a
// fraction of a second whose trailing zeros are dropped (none when zero).
// Thread-safety: reentrant (localtime_r, mktime under the C library's own lock).
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvalith::core {

using Clock = std::chrono::system_clock;
using TimePoint = std::chrono::time_point<Clock, std::chrono::nanoseconds>;

std::string formatRFC3339(TimePoint time);
// Whole seconds, no fraction (file lists, CSV exports, file comparison).
std::string formatRFC3339Seconds(TimePoint time);

// Parses date "T" time, an optional fraction, then "Z" or ±hh:mm.
std::optional<TimePoint> parseRFC3339(std::string_view text);

// A wall-clock time in the local zone; nullopt when the fields are out of range.
std::optional<TimePoint> localTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                                   long nanosecond = 0);

// The broken-down local time of a point (year, month 1-12, day, ...).
struct LocalFields {
  int year, month, day, hour, minute, second;
  long nanosecond;
  long offsetSeconds;
};
LocalFields localFields(TimePoint time);

TimePoint fromFileTime(std::filesystem::file_time_type time);
std::filesystem::file_time_type toFileTime(TimePoint time);
TimePoint now();

}  // namespace corvalith::core
