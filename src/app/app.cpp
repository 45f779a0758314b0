#include "app/app.h"

#include <cstdio>
#include <thread>
#include <utility>

#include "app/friendly_error.h"
#include "util/release_memory.h"
#include "util/start_marks.h"

namespace pultwacht {
namespace {

// Stands in while no install feature provides the entries: nothing exists, nothing changes.
class NoDesktopEntries final : public DesktopEntries {
 public:
  bool desktopEnabled() const override { return false; }
  Status setDesktop(OnOff) override { return fail(ErrorKind::NotConfigured, kNoDesktopEntriesMessage); }
  bool autostartEnabled() const override { return false; }
  Status setAutostart(OnOff) override { return fail(ErrorKind::NotConfigured, kNoDesktopEntriesMessage); }
};

}  // namespace

App::App(const Environment& env, Config& config)
    : checkFn([this](const CancelToken& t) { return runCheck(pageSource(), t); }),
      env_(env),
      cfg_(config),
      jobs_([this](const CancelToken&) {
        catchUpHandOff();
        releaseFreeMemory();  // the window idles after a job as after a check
      }) {
  warn = [](const std::string& message) { std::fprintf(stderr, "pultwacht: %s\n", message.c_str()); };
}

PageSource App::pageSource() const {
  return PageSource{env_.Http.get(), VendorSite(env_.VendorUrl), env_.TestPage};
}

std::shared_ptr<const CheckResult> App::result() const {
  MutexLock lock(mu_);
  return res_;
}

View App::view() const {
  return buildView(result(), cfg_.snapshot());
}

Status App::handOff(const FinishedDownload& file) const {
  if (!handOff_) return {};
  // The settings as they are now: a download sees a change made while it ran.
  Status handed = handOff_->afterDownload(file, cfg_.snapshot(), [this](const Event& e) { publish(e); });
  if (!handed) {
    // The job puts it in its list; the catch-up at the job's end must not say it again.
    MutexLock lock(mu_);
    handOffReported_ = handed.error().Message;
  }
  return handed;
}

void App::catchUpHandOff() const {
  if (!handOff_) return;
  std::shared_ptr<const CheckResult> checked = result();
  if (!checked) return;
  Status caught = handOff_->catchUp(*checked, cfg_.snapshot(), [this](const Event& e) { publish(e); });
  std::optional<std::string> reported;
  {
    MutexLock lock(mu_);
    reported = std::exchange(handOffReported_, std::nullopt);
  }
  if (!caught && caught.error().Message != reported && warn) warn(caught.error().Message);
}

DesktopEntries& App::desktopEntries() const {
  // Stateless and never changed, so one for every App and thread.
  static NoDesktopEntries none;
  return desktopEntries_ ? *desktopEntries_ : none;
}

void App::storeResult(CheckResult r) {
  auto shared = std::make_shared<const CheckResult>(std::move(r));
  MutexLock lock(mu_);
  res_ = std::move(shared);
}

void App::check(const CancelToken& token) {
  Expected<CheckResult> r = checkFn(token);
  if (!r) {
    publish(CheckEnded{std::nullopt, friendlyMessage(r.error())});
    releaseFreeMemory();
    return;
  }
  storeResult(std::move(*r));
  publish(CheckEnded{view(), ""});
  startMark("check-end");
  // After the check's end: the catch-up may read two large archives, and the page shows
  // the check's result meanwhile. It says nothing to the page, so the order of words there
  // stays the check's; a caller of check() still returns only once it is done.
  catchUpHandOff();
  // The window idles until the next check: what the check's thread freed goes back.
  releaseFreeMemory();
}

void App::startCheck() {
  startMark("check-start");
  checks_.spawn([this](const CancelToken& token) { check(token); });
}

bool App::autostartCheck() {
  for (int attempt = 0; attempt < autostartAttempts; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(retryDelay);
    Expected<CheckResult> r = checkFn(CancelToken());
    if (!r) continue;
    storeResult(std::move(*r));
    catchUpHandOff();
    return view().NewCount > 0;
  }
  return false;
}

}  // namespace pultwacht
