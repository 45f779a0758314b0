#include "platform/wording.h"

namespace pultwacht {

// The page templates are written in Windows' own words: nothing to swap.
std::span<const Wording> platformWordings() {
  return {};
}

std::string_view platformName() {
  return "windows";
}

}  // namespace pultwacht
