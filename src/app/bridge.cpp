#include "app/bridge.h"

#include <atomic>
#include <cstdio>
#include <exception>

#include <fmt/format.h>

#include "util/json_file.h"

namespace pultwacht {
namespace {

// Texts from the program may hold bytes that are not UTF-8 (a Linux file name can); the
// message still has to reach the page, so such bytes become U+FFFD.
std::string jsonText(const std::string& s) {
  return toJsonText(Json(s));
}

}  // namespace

struct Bridge::Outlet {
  explicit Outlet(ScriptHost& h) : host(&h) {}

  void send(std::string script) EXCLUDES(mu) {
    MutexLock lock(mu);
    if (closed) return;
    ScriptHost* h = host;
    h->post([h, s = std::move(script)] { h->evaluate(s); });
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
  // The page's text is outside input like a file: parsed with the depth limit, so a
  // message nested thousands of levels deep is discarded rather than ending the process.
  Expected<Json> parsed = parseOrderedJsonText(text);
  if (!parsed) {
    std::fprintf(stderr, "pultwacht: Nachricht der Seite ist kein Aufruf, verworfen: %s\n",
                 parsed.error().Message.c_str());
    return;
  }
  Json& msg = *parsed;
  if (!msg.is_object() || !msg.contains("id") || !msg["id"].is_number_integer() || !msg.contains("method") ||
      !msg["method"].is_string()) {
    std::fprintf(stderr, "pultwacht: Nachricht der Seite ist kein Aufruf, verworfen\n");
    return;
  }
  const long long id = msg["id"].get<long long>();
  const std::string method = msg["method"].get<std::string>();
  Json params = msg.contains("params") ? msg["params"] : Json::array();
  if (params.is_null()) params = Json::array();

  Binding binding;
  bool found = false;
  {
    MutexLock lock(mu_);
    if (auto it = bindings_.find(method); it != bindings_.end()) {
      binding = it->second;
      found = true;
    }
  }
  if (!found) {
    send(resolveScript(id, "null"));
    return;
  }
  if (!params.is_array()) {
    send(rejectScript(id, "Ungültiger Aufruf: die Argumente sind keine Liste"));
    return;
  }
  if (params.size() != binding.Arity) {
    send(rejectScript(
        id, fmt::format("{}: {} Argument(e) erwartet, {} erhalten", method, binding.Arity, params.size())));
    return;
  }

  // The one place where a handler's outcome becomes the page's answer. Nothing may throw
  // into the main loop, so a stray exception becomes a rejection too.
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
