#include "app/app.h"

#include <thread>

#include "app/friendly_error.h"

namespace pultwacht {

App::App(const Environment& env, Config& config)
    : checkFn([this](const CancelToken& t) { return Check(pageSource(), t); }), env_(env), cfg_(config) {}

PageSource App::pageSource() const {
  return PageSource{env_.Http.get(), VendorSite(env_.VendorUrl), env_.TestPage};
}

std::shared_ptr<const Result> App::result() const {
  std::lock_guard lock(mu_);
  return res_;
}

View App::view() const {
  return buildView(result(), cfg_.snapshot());
}

void App::storeResult(Result r) {
  auto shared = std::make_shared<const Result>(std::move(r));
  std::lock_guard lock(mu_);
  res_ = std::move(shared);
}

void App::check(const CancelToken& token) {
  Expected<Result> r = checkFn(token);
  if (!r) {
    publish(CheckEnded{std::nullopt, friendlyErr(r.error())});
    return;
  }
  storeResult(std::move(*r));
  publish(CheckEnded{view(), ""});
}

void App::startCheck() {
  checks_.spawn([this](const CancelToken& token) { check(token); });
}

bool App::autostartCheck() {
  for (int attempt = 0; attempt < autostartAttempts; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(retryDelay);
    Expected<Result> r = checkFn(CancelToken());
    if (!r) continue;
    storeResult(std::move(*r));
    return view().NewCount > 0;
  }
  return false;
}

}  // namespace pultwacht
