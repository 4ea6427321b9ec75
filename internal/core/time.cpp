/*
 * Converts between TimePoints, RFC 3339 text and local wall-clock fields. Formatting calls
 * localFields, which breaks a point into local calendar fields and the zone offset through
 * localtime_r; format prints them with an optional trimmed fraction and the suffix from
 * offsetText. Parsing checks fixed positions with digitsAt and ranges with validFields, then
 * builds the point from the civil date taken as UTC minus the written offset, so the local zone
 * plays no part. localTime goes the other way, through mktime.
 */
#include "internal/core/time.h"

#include <cstdio>
#include <ctime>

namespace corvalith::core {

namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;

std::string offsetText(long offset) {
  if (offset == 0) return "Z";
  char sign = offset < 0 ? '-' : '+';
  long magnitude = offset < 0 ? -offset : offset;
  char buffer[48];
  // For an offset of -19800: magnitude 19800, hours 19800/3600 = 5, minutes 330 % 60 = 30, giving
  // "-05:30".
  std::snprintf(buffer, sizeof buffer, "%c%02ld:%02ld", sign, magnitude / 3600, magnitude / 60 % 60);
  return buffer;
}

std::string format(TimePoint time, bool withFraction) {
  LocalFields f = localFields(time);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", f.year, f.month, f.day, f.hour, f.minute,
                f.second);
  std::string out = buffer;
  if (withFraction && f.nanosecond != 0) {
    char fraction[32];
    // 120000000 ns prints as "120000000", and after the trailing zeros are dropped the fraction is
    // ".12".
    std::snprintf(fraction, sizeof fraction, "%09ld", f.nanosecond);
    std::string digits = fraction;
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    out += '.';
    out += digits;
  }
  out += offsetText(f.offsetSeconds);
  return out;
}

bool digitsAt(std::string_view text, size_t pos, size_t count, int& value) {
  // It also fails on any non-digit, in which case `value` holds only the digits read so far.
  if (pos + count > text.size()) return false;
  value = 0;
  for (size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

int daysInMonth(int year, int month) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian rule: 1900 is not a leap year, 2000 is.
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

bool validFields(int year, int month, int day, int hour, int minute, int second) {
  // Seconds stop at 59, so a leap second such as 23:59:60 is refused.
  return year >= 0 && month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month) && hour >= 0 &&
         hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

}  // namespace

LocalFields localFields(TimePoint time) {
  // floor, not truncation, so a point before the epoch still gets a nanosecond part in [0, 1e9).
  auto whole = std::chrono::floor<seconds>(time);
  long nanos = static_cast<long>((time - whole).count());
  std::time_t t = Clock::to_time_t(std::chrono::time_point_cast<Clock::duration>(whole));
  std::tm tm{};
  localtime_r(&t, &tm);
  // tm_year counts from 1900 and tm_mon from 0; tm_gmtoff is the offset in seconds east of UTC.
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, nanos, tm.tm_gmtoff};
}

std::string formatRFC3339(TimePoint time) { return format(time, true); }
std::string formatRFC3339Seconds(TimePoint time) { return format(time, false); }

std::optional<TimePoint> localTime(int year, int month, int day, int hour, int minute, int second, long nanosecond) {
  if (!validFields(year, month, day, hour, minute, second)) return std::nullopt;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // -1 lets mktime decide whether daylight saving time applies on that date.
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  return TimePoint(seconds(t)) + nanoseconds(nanosecond);
}

std::optional<TimePoint> parseRFC3339(std::string_view text) {
  int year, month, day, hour, minute, second;
  // At least 20 characters: 19 for the date and time plus a one-character "Z".
  if (text.size() < 20 || !digitsAt(text, 0, 4, year) || text[4] != '-' || !digitsAt(text, 5, 2, month) ||
      text[7] != '-' || !digitsAt(text, 8, 2, day) || (text[10] != 'T' && text[10] != 't') ||
      !digitsAt(text, 11, 2, hour) || text[13] != ':' || !digitsAt(text, 14, 2, minute) || text[16] != ':' ||
      !digitsAt(text, 17, 2, second)) {
    return std::nullopt;
  }
  if (!validFields(year, month, day, hour, minute, second)) return std::nullopt;
  size_t pos = 19;
  long nanos = 0;
  if (pos < text.size() && text[pos] == '.') {
    // ".5" reads one digit, which is padded to 500000000 ns.
    size_t start = ++pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
    size_t count = pos - start;
    // More than nine digits is refused, not rounded.
    if (count == 0 || count > 9) return std::nullopt;
    for (size_t i = 0; i < 9; ++i) nanos = nanos * 10 + (i < count ? text[start + i] - '0' : 0);
  }
  long offset = 0;
  // Anything after the time other than Z or ±hh:mm is refused, trailing text included.
  std::string_view zone = text.substr(pos);
  if (zone == "Z" || zone == "z") {
    offset = 0;
  } else {
    int zoneHours, zoneMinutes;
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || !digitsAt(zone, 1, 2, zoneHours) || zone[3] != ':' ||
        !digitsAt(zone, 4, 2, zoneMinutes) || zoneHours > 23 || zoneMinutes > 59) {
      return std::nullopt;
    }
    // "+02:00" gives 7200, which is subtracted, so 12:00+02:00 becomes 10:00 UTC.
    offset = (zoneHours * 3600L + zoneMinutes * 60L) * (zone[0] == '-' ? -1 : 1);
  }
  // Days since the epoch of the civil date, then the offset taken off.
  auto date = std::chrono::year_month_day{std::chrono::year(year), std::chrono::month(month), std::chrono::day(day)};
  auto days = std::chrono::sys_days(date);
  // Nanoseconds in 64 bits reach from 1677 to 2262: a date beyond would overflow.
  constexpr long kLastDay = 106750;
  if (days.time_since_epoch().count() > kLastDay || days.time_since_epoch().count() < -kLastDay) return std::nullopt;
  TimePoint point = TimePoint(days) + std::chrono::hours(hour) + std::chrono::minutes(minute) + seconds(second) +
                    nanoseconds(nanos) - seconds(offset);
  return point;
}

TimePoint fromFileTime(std::filesystem::file_time_type time) {
  // Converts from the file clock to the system clock, then to nanosecond precision.
  return std::chrono::time_point_cast<nanoseconds>(std::chrono::file_clock::to_sys(time));
}

std::filesystem::file_time_type toFileTime(TimePoint time) {
  return std::chrono::time_point_cast<std::filesystem::file_time_type::duration>(
      std::chrono::file_clock::from_sys(time));
}

TimePoint now() { return std::chrono::time_point_cast<nanoseconds>(Clock::now()); }

}  // namespace corvalith::core
