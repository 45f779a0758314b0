// Fuzz target: the settings reader must take any file content; what it accepts must save
// and load back to the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "settings/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto cfg = pultwacht::defaultConfig();
  if (!pultwacht::mergeConfigText(text, *cfg)) return 0;
  std::string bytes;
  {
    std::lock_guard lock(cfg->mu);
    bytes = cfg->serializeLocked();
  }
  auto again = pultwacht::defaultConfig();
  if (!pultwacht::mergeConfigText(bytes, *again)) std::abort();
  std::lock_guard lock(again->mu);
  if (again->serializeLocked() != bytes) std::abort();
  return 0;
}
