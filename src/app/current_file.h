// The current file of a package as our records know it: the file the held check names
// for the package, at its place in the download folder, counted only when the settings
// record exactly the checked version as downloaded.
//
// Pure function of its arguments (no file-system access); safe from any thread.
#pragma once

#include <optional>
#include <string>

#include "release/page_reader.h"
#include "settings/config.h"

namespace pultwacht {

struct CurrentFile {
  std::string Path;     // <download folder>/<file name>, where a download puts it
  std::string Version;  // the checked version, which the settings record for the package
};

// nullopt when the check lists no file for `key` or the settings record no download of it
// or another version. Whether the file is still there is the caller's question.
std::optional<CurrentFile> recordedCurrentFile(const CheckResult& result, const ConfigData& settings,
                                               const std::string& key);

}  // namespace pultwacht
