// The program's version text, shown in the page and reported to it.
#pragma once

namespace pultwacht {
inline constexpr const char* kAppVersion = "0.96 Beta";
}
