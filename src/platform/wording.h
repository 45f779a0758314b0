// Page texts that name the operating system, and the wording this platform uses instead.
//
// The page templates are written with the Windows wording; page assembly swaps each text
// for this platform's. The one list of such texts lives in the platform's wording file.
// Constant data; safe from any thread.
#pragma once

#include <span>
#include <string_view>

namespace pultwacht {

struct Wording {
  std::string_view Windows;
  std::string_view Here;
};

std::span<const Wording> platformWordings();

// The "platform" value the page is told at start-up.
std::string_view platformName();

}  // namespace pultwacht
