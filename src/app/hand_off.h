// What becomes of a finished download besides its file in the download folder: another
// tool may take it into folders of its own.
//
// The kernel knows only this face; a feature fills it in at start-up (App::setHandOff),
// before any job runs, and it stays the same for the rest of the run. afterDownload runs
// on a job's thread; an implementation is called by one job at a time but must not rely on
// the thread.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/events.h"
#include "release/page_reader.h"
#include "settings/config.h"
#include "util/error.h"

namespace pultwacht {

// A download that has just arrived.
struct FinishedDownload {
  std::string Key;                     // the package
  std::string Path;                    // the finished file in the download folder
  std::optional<std::string> Version;  // set for the current version, empty for an older one
};

using PublishFn = std::function<void(const Event&)>;

class HandOff {
 public:
  virtual ~HandOff() = default;
  // After `file` has arrived, with the settings as they are at that moment; `publish`
  // carries the hand-off's own events to the page. Success when all went well or nothing
  // was to be done; an error's message goes into the job's list as it is (the download
  // itself still counts).
  virtual Status afterDownload(const FinishedDownload& file, const ConfigData& settings,
                               const PublishFn& publish) = 0;
  // After every successful check and at the end of every job that was not cancelled, with
  // the held check and the settings as they are now: the hand-off makes good what an
  // earlier run left undone (a process ended half-way through afterDownload leaves a
  // download recorded that was never handed over, and no later download repeats it).
  // Runs on the check's task or the job's thread, while the job still counts as running.
  // Should be quick when nothing is to be done. Success when all is well or was put right.
  virtual Status catchUp(const CheckResult& checked, const ConfigData& settings, const PublishFn& publish) {
    (void)checked;
    (void)settings;
    (void)publish;
    return {};
  }
};

}  // namespace pultwacht
