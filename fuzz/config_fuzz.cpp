// Fuzz target: the settings reader must take any file content; what it accepts must save
// and load back to the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "settings/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  pultwacht::ConfigData cfg = pultwacht::defaultConfigData("/home/ma/Downloads/grandMA3");
  if (!pultwacht::mergeConfigText(text, cfg)) return 0;
  const std::string bytes = pultwacht::serializeConfig(cfg);
  pultwacht::ConfigData again = pultwacht::defaultConfigData("/home/ma/Downloads/grandMA3");
  if (!pultwacht::mergeConfigText(bytes, again)) std::abort();
  if (pultwacht::serializeConfig(again) != bytes) std::abort();
  return 0;
}
