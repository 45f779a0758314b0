// Version numbers as the vendor writes them in file names ("2.1.1.2").
//
// Versions stay text everywhere; they are turned into numbers only to compare them.
// Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace pultwacht {

// Splits at every "." (empty pieces kept) and reads each piece as a decimal number with an
// optional sign; a piece that is no number counts as 0, one beyond 64 bits saturates.
std::vector<int64_t> parseVer(std::string_view version);

// -1 when a is older than b, 1 when newer, 0 when equal. Missing positions count as 0, so
// 2.1.1 equals 2.1.1.0 and 2.01.0 equals 2.1.0.
int cmpVer(std::string_view a, std::string_view b);

}  // namespace pultwacht
