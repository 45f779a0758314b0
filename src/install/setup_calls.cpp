/*
 * Answers the setup page's calls and runs the install on a thread of its own. A request to install
 * is decoded on the calling thread, refused while another install runs, and otherwise handed to
 * the task, whose outcome goes out through the emit function as "onInstalled". Launching and
 * closing both just ask the window to end; launching also leaves a mark for whoever carries on
 * afterwards.
 */
#include "install/setup_calls.h"

#include "app/version.h"
#include "install/shortcuts.h"

namespace pultwacht {

SetupInfo setupInfo(const InstallPlace& place) {
  SetupInfo info;
  info.Version = kAppVersion;
  info.InstalledVersion = installedVersion(place);
  info.InstallDir = place.Dir;
  if (!info.InstalledVersion.empty()) {
    info.Desktop = desktopEnabled(place);
    info.Autostart = autostartEnabled(place);
  }
  return info;
}

Json toJson(const SetupInfo& info) {
  return Json{{"version", info.Version},
              {"installedVersion", info.InstalledVersion},
              {"installDir", info.InstallDir},
              {"desktop", info.Desktop},
              {"autostart", info.Autostart}};
}

Expected<InstallOptions> installOptionsFromJson(const Json& value) {
  if (!value.is_object()) return fail(ErrorKind::InvalidInput, "Ungültige Installationsoptionen: ein Objekt wurde erwartet.");
  InstallOptions options;
  // Writes false explicitly for a missing or null member, so the result does not depend on the
  // defaults of InstallOptions. Numbers and strings are refused, even 1.
  const auto flag = [&value](const char* key, bool& out) -> Status {
    const auto it = value.find(key);
    if (it == value.end() || it->is_null()) {
      out = false;
      return {};
    }
    if (!it->is_boolean())
      return fail(ErrorKind::InvalidInput, std::string("Ungültige Installationsoptionen: \"") + key + "\" muss wahr oder falsch sein.");
    out = it->get<bool>();
    return {};
  };
  if (Status s = flag("desktop", options.Desktop); !s) return fail(s.error());
  if (Status s = flag("autostart", options.Autostart); !s) return fail(s.error());
  return options;
}

Json installedPayload(const Status& outcome) {
  // Keys in sorted order, as the page's other events are written.
  if (outcome) return Json{{"ok", true}};
  return Json{{"error", outcome.error().Message}, {"ok", false}};
}

SetupSession::SetupSession(InstallPlace place, InstallFn install, EmitFn emit, QuitFn quit)
    : place_(std::move(place)), install_(std::move(install)), emit_(std::move(emit)), quit_(std::move(quit)) {}

SetupSession::~SetupSession() {
  wait();
}

void SetupSession::wait() {
  MutexLock lock(mu_);
  // Joins while holding the lock, which works because the task itself does not take it. The
  // install and emit functions must not call back into here from the task: it would wait for
  // itself.
  if (task_.joinable()) task_.join();
}

Expected<Json> SetupSession::startInstall(const Json& params) {
  Expected<InstallOptions> options = installOptionsFromJson(params);
  if (!options) return fail(options.error());
  MutexLock lock(mu_);
  // The page disables its buttons while an install runs; a second request meanwhile
  // (a script, a double delivery) must not run two installs over each other.
  if (running_.load()) return fail(ErrorKind::Busy, "Die Installation läuft bereits.");
  // The earlier task may have cleared the flag and still be sending its event; that event is out
  // before the next install begins.
  if (task_.joinable()) task_.join();
  // Set before the thread starts: set afterwards, it could overwrite the clearing by a very quick
  // install and leave the session busy for good.
  running_ = true;
  task_ = std::jthread([this, opts = *options] {
    const Status outcome = install_(opts);
    // Cleared before the event, so that a page which answers it with a new request is not refused.
    running_ = false;
    emit_("onInstalled", installedPayload(outcome));
  });
  return Json();
}

Bindings SetupSession::calls() {
  Bindings b;
  b["goSetupInfo"] = {0, [this](const Json&) -> Expected<Json> { return toJson(setupInfo(place_)); }};
  b["goInstall"] = {1, [this](const Json& params) { return startInstall(params.at(0)); }};
  b["goLaunch"] = {0, [this](const Json&) -> Expected<Json> {
                     // Marked before quitting, so that it is already set when the window's loop
                     // ends.
                     launch_ = true;
                     quit_();
                     return Json();
                   }};
  b["goClose"] = {0, [this](const Json&) -> Expected<Json> {
                    quit_();
                    return Json();
                  }};
  return b;
}

}  // namespace pultwacht
