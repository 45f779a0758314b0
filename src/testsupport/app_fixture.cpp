/*
 * Lets tests run an App against a throwaway home folder and see afterwards what it did. Shell
 * calls and page events each go into vectors behind their own mutex, and the readers return
 * copies, so a test can go through a result while other threads still publish. PageEventLog is
 * driven by the callback it subscribes: the publisher appends and notifies, and waitFor rescans
 * the whole log after each wake-up, so it also finds an event that came before the call.
 */
#include "testsupport/app_fixture.h"

#include <filesystem>

namespace pultwacht::testkit {

void RecordingShell::openPath(const std::string& target) {
  MutexLock lock(mu_);
  opened_.push_back(target);
}

void RecordingShell::revealFile(const std::string& path) {
  MutexLock lock(mu_);
  revealed_.push_back(path);
}

void RecordingShell::showMessage(const std::string& text) {
  MutexLock lock(mu_);
  messages_.push_back(text);
}

std::vector<std::string> RecordingShell::messages() const {
  MutexLock lock(mu_);
  return messages_;
}

std::vector<std::string> RecordingShell::opened() const {
  MutexLock lock(mu_);
  return opened_;
}

std::vector<std::string> RecordingShell::revealed() const {
  MutexLock lock(mu_);
  return revealed_;
}

TestEnvironment::TestEnvironment(std::shared_ptr<HttpClient> http)
    : shell(std::make_shared<RecordingShell>()) {
  // home_ is declared after env and shell, but every member is constructed before this body runs,
  // so its path is ready.
  const std::string h = home_.path();
  env.Dirs.Home = h;
  env.Dirs.Config = h + "/.config";
  env.Dirs.Data = h + "/.local/share";
  env.Dirs.Desktop = h + "/Desktop";
  env.Dirs.Documents = h + "/Documents";
  env.Dirs.Runtime = h + "/run";
  // Of these folders only Runtime is created here; the others are just named.
  std::filesystem::create_directories(env.Dirs.Runtime);
  env.Http = http ? std::move(http) : std::shared_ptr<HttpClient>(newCurlHttpClient());
  env.DesktopShell = shell;
}

std::unique_ptr<Config> testConfig(const Environment& env) {
  return Config::load(configPlace(env.Dirs.Config, env.Dirs.Home));
}

PageEventLog::PageEventLog(App& app)
    : sub_(app.subscribe([this](const Event& e) {
        // An event without a page form is dropped. Converting before taking the lock keeps the
        // locked part short.
        std::optional<PageEvent> pe = toPageEvent(e);
        if (!pe) return;
        MutexLock lock(mu_);
        events_.push_back(std::move(*pe));
        changed_.notifyAll();
      })) {}

Json PageEventLog::waitFor(const std::string& name, const std::string& key) {
  // Fixed once, so wake-ups for other events do not extend the 20 seconds.
  const auto deadline = CondVar::Clock::now() + std::chrono::seconds(20);
  MutexLock lock(mu_);
  for (;;) {
    for (const PageEvent& e : events_)
      if (e.Name == name && (key.empty() || e.Payload.value("key", "") == key)) return e.Payload;
    if (!changed_.waitUntil(mu_, deadline)) return Json();
  }
}

std::vector<PageEvent> PageEventLog::all() const {
  MutexLock lock(mu_);
  return events_;
}

std::vector<PageEvent> PageEventLog::named(const std::string& name) const {
  std::vector<PageEvent> out;
  // all() returns a copy, so moving out of its elements leaves the log whole. It takes mu_ itself,
  // so mu_ must not be held here.
  for (PageEvent& e : all())
    if (e.Name == name) out.push_back(std::move(e));
  return out;
}

void PageEventLog::clear() {
  MutexLock lock(mu_);
  events_.clear();
}

}  // namespace pultwacht::testkit
