#include "app/app.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <thread>

#include "release/check.h"
#include "release/vendor.h"

namespace pultwacht {

App::App(Config& config) : cfg(config), checkFn([](const CancelToken& t) { return Check(t); }) {}

std::shared_ptr<const Result> App::result() const {
  std::lock_guard lock(mu);
  return res;
}

View App::view() const {
  return buildView(result(), cfg);
}

void App::emit(const std::string& event, const Json& payload) const {
  if (emitFn) emitFn(event, payload);
}

void App::storeResult(Result r) {
  auto shared = std::make_shared<const Result>(std::move(r));
  std::lock_guard lock(mu);
  res = std::move(shared);
}

void App::check() {
  Expected<Result> r = checkFn(CancelToken());
  if (!r) {
    emit("onCheck", Json{{"error", friendlyErr(r.error())}});
    return;
  }
  storeResult(std::move(*r));
  emit("onCheck", Json{{"view", toJson(view())}});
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

std::string App::friendlyErr(const Error& error) {
  auto unreachable = [] {
    return std::string(kVendorDomain) + " ist nicht erreichbar. Bitte Internetverbindung prüfen.";
  };
  auto refused = [] { return std::string("Der Server hat den Download abgelehnt."); };

  if (error.Kind == ErrorKind::Network) {
    switch (static_cast<CURLcode>(error.Code)) {
      case CURLE_COULDNT_RESOLVE_HOST:
      case CURLE_COULDNT_RESOLVE_PROXY:
      case CURLE_COULDNT_CONNECT:
      case CURLE_OPERATION_TIMEDOUT:
        return unreachable();
      case CURLE_REMOTE_ACCESS_DENIED:
      case CURLE_LOGIN_DENIED:
        return refused();
      default:
        break;
    }
  }
  if (error.Kind == ErrorKind::Refused) return refused();
  std::string probe = error.Message;
  std::transform(probe.begin(), probe.end(), probe.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (probe.find("forbidden") != std::string::npos) return refused();
  return error.Message;
}

Expected<CancelToken> App::beginJob(const std::string& busyMessage) {
  std::lock_guard lock(mu);
  if (busy_) return fail(ErrorKind::Busy, busyMessage);
  cancel.emplace();
  busy_ = true;
  return CancelToken(cancel->get_token());
}

void App::endJob() {
  std::optional<CancelSource> source;
  {
    std::lock_guard lock(mu);
    busy_ = false;
    source = std::move(cancel);
    cancel.reset();
  }
  // Releasing the token after the lock: whoever still watches it sees it stopped.
  if (source) source->request_stop();
}

void App::cancelJob() {
  std::lock_guard lock(mu);
  if (cancel) cancel->request_stop();
}

bool App::busy() const {
  std::lock_guard lock(mu);
  return busy_;
}

}  // namespace pultwacht
