// The hand-off of finished stick archives to another tool's folders (Stapelo's group).
//
// The kernel knows only this face; the hand-off feature fills it in at start-up, before any
// job runs, and it stays the same for the rest of the run. Both members are called on a
// job's thread (afterDownload) or any thread (available) and must be thread-safe.
#pragma once

#include <optional>
#include <string>

namespace pultwacht {

class HandOff {
 public:
  virtual ~HandOff() = default;
  // After a finished download of `key` to `path`: `version` is set for the current
  // version, empty for an older one. Returns "" when all went well or nothing was to be
  // done, else the message that goes into the job's list (the download itself counts).
  virtual std::string afterDownload(const std::string& key, const std::string& path,
                                    const std::optional<std::string>& version) = 0;
  // Whether the other tool is set up, for the settings record.
  virtual bool available() const = 0;
};

}  // namespace pultwacht
