/*
 * Looks a package up in the check's files and in the recorded downloads, and joins folder and file
 * name when both agree.
 */
#include "app/current_file.h"

#include "util/files.h"

namespace pultwacht {

std::optional<CurrentFile> recordedCurrentFile(const CheckResult& result, const ConfigData& settings,
                                               const std::string& key) {
  auto file = result.Files.find(key);
  if (file == result.Files.end()) return std::nullopt;
  auto have = settings.Downloaded.find(key);
  if (have == settings.Downloaded.end() || have->second != result.Version) return std::nullopt;
  return CurrentFile{joinPath(settings.DownloadDir, file->second.FileName), result.Version};
}

}  // namespace pultwacht
