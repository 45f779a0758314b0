// The wall clock of the user's time zone: the one place that asks the system how a moment
// reads on the local clock (local_time_posix.cpp), so the view's "checked at" and the
// Stapelo index's dates agree and the port has one function to write.
//
// Safe from any thread (the system's reentrant calls; no shared state of ours).
#pragma once

#include <cstdint>
#include <optional>

namespace pultwacht {

// A moment as a clock and calendar show it.
struct CivilTime {
  int Year = 1970;
  int Month = 1;  // 1..12
  int Day = 1;    // 1..31
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
  long OffsetSeconds = 0;  // local time minus UTC at that moment (0 for utcTime)
};

// `secondsSince1970` on the local clock, or nothing when the system cannot tell.
std::optional<CivilTime> localTime(int64_t secondsSince1970);

// `secondsSince1970` in UTC, or nothing when it is outside what the system can show.
std::optional<CivilTime> utcTime(int64_t secondsSince1970);

}  // namespace pultwacht
