#include <ctime>

#include "util/local_time.h"

namespace pultwacht {
namespace {

CivilTime civil(const struct tm& t, long offset) {
  return CivilTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, offset};
}

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

}  // namespace

// The C library of Windows has no tm_gmtoff: the offset is how far the local clock's
// reading lies from the moment itself.
std::optional<CivilTime> localTime(int64_t secondsSince1970) {
  const std::time_t moment = static_cast<std::time_t>(secondsSince1970);
  struct tm t {};
  if (::localtime_s(&t, &moment) != 0) return std::nullopt;
  const int64_t asIfUtc =
      daysFromCivil(t.tm_year + 1900, static_cast<unsigned>(t.tm_mon + 1), static_cast<unsigned>(t.tm_mday)) *
          86400 +
      t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec;
  return civil(t, static_cast<long>(asIfUtc - secondsSince1970));
}

std::optional<CivilTime> utcTime(int64_t secondsSince1970) {
  const std::time_t moment = static_cast<std::time_t>(secondsSince1970);
  struct tm t {};
  if (::gmtime_s(&t, &moment) != 0) return std::nullopt;
  return civil(t, 0);
}

}  // namespace pultwacht
