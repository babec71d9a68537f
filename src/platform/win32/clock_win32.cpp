#include <windows.h>

#include "platform/clock.h"

namespace zentup::platform {

namespace {

long long minutesOf(const SYSTEMTIME& time) {
  FILETIME file{};
  SystemTimeToFileTime(&time, &file);
  const long long ticks = (static_cast<long long>(file.dwHighDateTime) << 32) | file.dwLowDateTime;
  return ticks / 600000000LL;  // 100 ns ticks
}

}  // namespace

// The local fields and the offset come from one reading of the clock, so a change of
// daylight saving time between two readings cannot split them.
LocalTime localTimeNow() {
  SYSTEMTIME utc{};
  GetSystemTime(&utc);
  SYSTEMTIME now{};
  if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &now)) now = utc;
  LocalTime t;
  t.year = now.wYear;
  t.month = now.wMonth;
  t.day = now.wDay;
  t.hour = now.wHour;
  t.minute = now.wMinute;
  t.second = now.wSecond;
  t.millisecond = now.wMilliseconds;
  t.utcOffsetMinutes = static_cast<int>(minutesOf(now) - minutesOf(utc));
  return t;
}

}  // namespace zentup::platform
