#include "app/bridge.h"

#include <atomic>
#include <cstdio>
#include <exception>
#include <optional>

#include <fmt/format.h>

#include "util/json_file.h"
#include "util/start_marks.h"

namespace pultwacht {
namespace {

// Texts from the program may hold bytes that are not UTF-8 (a Linux file name can); the
// message still has to reach the page, so such bytes become U+FFFD.
std::string jsonText(const std::string& s) {
  return toJsonText(Json(s));
}

// One call from the page: {"id": 7, "method": "name", "params": [...]}.
struct PageCall {
  long long Id = 0;
  std::string Method;
  Json Params;  // as sent; an absent or null "params" is an empty list
};

// The call in a message from the page, or nullopt when the message is none (said on
// standard error). The page's text is outside input like a file: parsed with the depth
// limit, so a message nested thousands of levels deep is discarded rather than ending the
// process.
std::optional<PageCall> readCall(std::string_view text) {
  Expected<Json> parsed = parseOrderedJsonText(text);
  if (!parsed) {
    std::fprintf(stderr, "pultwacht: Nachricht der Seite ist kein Aufruf, verworfen: %s\n",
                 parsed.error().Message.c_str());
    return std::nullopt;
  }
  Json& msg = *parsed;
  if (!msg.is_object() || !msg.contains("id") || !msg["id"].is_number_integer() || !msg.contains("method") ||
      !msg["method"].is_string()) {
    std::fprintf(stderr, "pultwacht: Nachricht der Seite ist kein Aufruf, verworfen\n");
    return std::nullopt;
  }
  PageCall call{msg["id"].get<long long>(), msg["method"].get<std::string>(),
                msg.contains("params") ? msg["params"] : Json::array()};
  if (call.Params.is_null()) call.Params = Json::array();
  return call;
}

}  // namespace

struct Bridge::Outlet {
  explicit Outlet(ScriptHost& h) : host(&h) {}

  void send(std::string script) EXCLUDES(mu) {
    MutexLock lock(mu);
    if (closed) return;
    ScriptHost* h = host;
    h->post([h, s = std::move(script)] {
      startMark("first-answer");
      h->evaluate(s);
    });
  }
  void close() EXCLUDES(mu) {
    MutexLock lock(mu);
    closed = true;
  }

  Mutex mu;  // held while posting, so nothing is posted after close()
  ScriptHost* const host;
  bool closed GUARDED_BY(mu) = false;
};

Bridge::Bridge(ScriptHost& host) : outlet_(std::make_shared<Outlet>(host)) {}

Bridge::~Bridge() {
  close();
}

void Bridge::bind(const std::string& name, Binding binding) {
  MutexLock lock(mu_);
  bindings_[name] = std::move(binding);
}

void Bridge::bindAll(const Bindings& bindings) {
  for (const auto& [name, b] : bindings) bind(name, b);
}

std::vector<std::string> Bridge::names() const {
  MutexLock lock(mu_);
  std::vector<std::string> out;
  for (const auto& [name, b] : bindings_) out.push_back(name);
  return out;
}

std::string Bridge::resolveScript(long long id, const std::string& json) {
  return fmt::format("window.__pultwachtBridge.settle({}, true, {})", id, json);
}

std::string Bridge::rejectScript(long long id, const std::string& message) {
  return fmt::format("window.__pultwachtBridge.settle({}, false, {})", id, jsonText(message));
}

std::string Bridge::eventScript(const std::string& event, const std::string& json) {
  return fmt::format("window.{0} && window.{0}({1})", event, json);
}

std::string Bridge::answerScript(long long id, const Expected<Json>& answer) {
  if (!answer) return rejectScript(id, answer.error().Message);
  try {
    return resolveScript(id, answer->dump());
  } catch (const std::exception& e) {
    // A text that is not UTF-8 cannot be written as JSON: the encoder's message, in German,
    // rejects.
    return rejectScript(id, jsonErrorText(e));
  }
}

void Bridge::send(std::string script) {
  outlet_->send(std::move(script));
}

void Bridge::handleMessage(std::string_view text) {
  startMark("first-call");
  std::optional<PageCall> call = readCall(text);
  if (!call) return;
  std::optional<Binding> binding = lookUp(call->Method);
  if (!binding) {
    send(resolveScript(call->Id, "null"));
    return;
  }
  if (!call->Params.is_array()) {
    send(rejectScript(call->Id, "Ungültiger Aufruf: die Argumente sind keine Liste"));
    return;
  }
  if (call->Params.size() != binding->Arity) {
    send(rejectScript(call->Id, fmt::format("{}: {} Argument(e) erwartet, {} erhalten", call->Method,
                                            binding->Arity, call->Params.size())));
    return;
  }
  runCall(call->Id, *binding, call->Params);
}

std::optional<Binding> Bridge::lookUp(const std::string& method) const {
  MutexLock lock(mu_);
  if (auto it = bindings_.find(method); it != bindings_.end()) return it->second;
  return std::nullopt;
}

// The one place where a handler's outcome becomes the page's answer. Nothing may throw into
// the main loop, so a stray exception becomes a rejection too.
void Bridge::runCall(long long id, const Binding& binding, const Json& params) {
  if (binding.Later) {
    auto answered = std::make_shared<std::atomic<bool>>(false);
    Reply reply = [outlet = outlet_, id, answered](Expected<Json> answer) {
      if (answered->exchange(true)) return;
      outlet->send(answerScript(id, answer));
    };
    try {
      binding.Later(params, reply);
    } catch (const std::exception& e) {
      reply(fail(ErrorKind::Generic, jsonErrorText(e)));
    }
    return;
  }
  try {
    send(answerScript(id, binding.Fn(params)));
  } catch (const std::exception& e) {
    send(rejectScript(id, jsonErrorText(e)));
  }
}

void Bridge::emit(const std::string& event, const Json& payload) {
  std::string json;
  try {
    json = toJsonText(payload);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pultwacht: Ereignis %s nicht lesbar: %s\n", event.c_str(), e.what());
    return;
  }
  send(eventScript(event, json));
}

void Bridge::close() {
  outlet_->close();
}

}  // namespace pultwacht
