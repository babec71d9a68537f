#pragma once
// Local wall-clock time, split into its fields.

namespace zentup::platform {

struct LocalTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
  // How far local time is ahead of UTC at this moment, in minutes (negative west of UTC).
  int utcOffsetMinutes = 0;
};

LocalTime localTimeNow();

}  // namespace zentup::platform
