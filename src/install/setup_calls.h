// The setup window's four bound calls and its one event, around one install task.
//
//   goSetupInfo  what the page shows: versions, install folder, the two boxes
//   goInstall    starts the install on the task and returns at once; the outcome arrives
//                as "onInstalled" {"ok": true} or {"error": "...", "ok": false}
//   goLaunch     remembers that the installed program is to be started, ends the window
//   goClose      ends the window
//
// Thread contract: the calls run on the UI thread; the install runs as the session's one
// job on a JobRunner and reports only through the emit function (the bridge queues to the
// UI thread). The runner takes the install as busy until its function has returned, just
// after "onInstalled" is sent. The destructor waits for a running install, so the job never
// outlives what it uses.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "app/bindings.h"
#include "app/job_runner.h"
#include "install/install.h"
#include "install/install_place.h"
#include "util/error.h"
#include "util/json.h"
#include "util/mutex.h"

namespace pultwacht {

struct SetupInfo {
  std::string Version;
  std::string InstalledVersion;  // "" not installed, "?" version unknown
  std::string InstallDir;
  bool Desktop = true;  // as found when installed, else offered
  bool Autostart = true;
};

// Read afresh: the entries' state only counts for an existing installation.
SetupInfo setupInfo(const InstallPlace& place);
Json toJson(const SetupInfo& info);

// The page's {"desktop": bool, "autostart": bool}; a member left out reads as false.
Expected<InstallOptions> installOptionsFromJson(const Json& value);

// The payload of "onInstalled" for an install's outcome.
Json installedPayload(const Status& outcome);

class SetupSession {
 public:
  using InstallFn = std::function<Status(const InstallOptions&)>;
  using EmitFn = std::function<void(const std::string& event, const Json& payload)>;
  using QuitFn = std::function<void()>;  // queues the end of the window's loop

  SetupSession(InstallPlace place, InstallFn install, EmitFn emit, QuitFn quit);
  SetupSession(const SetupSession&) = delete;
  SetupSession& operator=(const SetupSession&) = delete;

  Bindings calls();
  // Whether goLaunch was called.
  bool launchWanted() const { return launch_.load(); }
  // Waits for a running install to end.
  void wait();

 private:
  Expected<Json> startInstall(const Json& params);

  const InstallPlace place_;
  InstallFn install_;
  EmitFn emit_;
  QuitFn quit_;
  std::atomic<bool> launch_{false};
  // Last: destroyed first, it joins a running install before the functions it calls go.
  // An install ignores cancelling: stopping half way would leave the program files half
  // replaced.
  JobRunner runner_;
};

}  // namespace pultwacht
