// The hand-off of finished stick archives to another tool's folders (Stapelo's group).
//
// The kernel knows only this face; the hand-off feature fills it in at start-up, before any
// job runs, and it stays the same for the rest of the run. Members are called on a job's
// thread (afterDownload), any thread (available) or the UI thread (the settings dialog's
// switches) and must be thread-safe.
#pragma once

#include <optional>
#include <string>

#include "util/error.h"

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

  // The settings dialog's switches. The errors carry the German sentence without any
  // caller's prefix; the stored options are the caller's business.
  // Switching the hand-off on: the group is prepared and catches up with the current stick
  // archive, when one is downloaded.
  virtual Status enableStapelo() = 0;
  // The same, then the Vielfalto group is prepared.
  virtual Status enableVielfalto() = 0;
  // Switching Vielfalto off: its group goes; nothing to remove is success.
  virtual Status disableVielfalto() = 0;
};

}  // namespace pultwacht
