/*
 * Reads the wall clock once and splits that one instant into local calendar fields, its
 * milliseconds and the zone's offset from UTC.
 */
#include <time.h>

#include <chrono>

#include "platform/clock.h"

namespace zentup::platform {

LocalTime localTimeNow() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  // The milliseconds within the current second, for example 1700000000123 ms since the epoch gives
  // 123.
  const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  const time_t seconds = system_clock::to_time_t(now);
  struct tm parts {};
  localtime_r(&seconds, &parts);
  LocalTime t;
  t.year = parts.tm_year + 1900;
  t.month = parts.tm_mon + 1;
  t.day = parts.tm_mday;
  t.hour = parts.tm_hour;
  t.minute = parts.tm_min;
  t.second = parts.tm_sec;
  t.millisecond = static_cast<int>(millis);
  t.utcOffsetMinutes = static_cast<int>(parts.tm_gmtoff / 60);
  return t;
}

}  // namespace zentup::platform
