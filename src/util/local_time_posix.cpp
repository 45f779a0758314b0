#include "util/local_time.h"

#include <ctime>

namespace pultwacht {
namespace {

CivilTime civil(const struct tm& t, long offset) {
  return CivilTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, offset};
}

}  // namespace

std::optional<CivilTime> localTime(int64_t secondsSince1970) {
  const std::time_t moment = static_cast<std::time_t>(secondsSince1970);
  struct tm t {};
  if (!::localtime_r(&moment, &t)) return std::nullopt;
  return civil(t, t.tm_gmtoff);
}

std::optional<CivilTime> utcTime(int64_t secondsSince1970) {
  const std::time_t moment = static_cast<std::time_t>(secondsSince1970);
  struct tm t {};
  if (!::gmtime_r(&moment, &t)) return std::nullopt;
  return civil(t, 0);
}

}  // namespace pultwacht
