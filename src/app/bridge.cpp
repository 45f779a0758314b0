#include "app/bridge.h"

#include <cstdio>
#include <exception>

#include <fmt/format.h>

namespace pultwacht {
namespace {

// Texts from the program may hold bytes that are not UTF-8 (a Linux file name can); the
// message still has to reach the page, so such bytes become U+FFFD.
std::string jsonText(const std::string& s) {
  return toJsonText(Json(s));
}

}  // namespace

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

void Bridge::reply(std::string script) {
  MutexLock lock(mu_);
  if (closed_) return;
  host_.post([this, s = std::move(script)] { host_.evaluate(s); });
}

void Bridge::handleMessage(std::string_view text) {
  Json msg = Json::parse(text, nullptr, false);
  if (msg.is_discarded() || !msg.is_object() || !msg.contains("id") || !msg["id"].is_number_integer() ||
      !msg.contains("method") || !msg["method"].is_string()) {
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
    reply(resolveScript(id, "null"));
    return;
  }
  if (!params.is_array()) {
    reply(rejectScript(id, "Ungültiger Aufruf: die Argumente sind keine Liste"));
    return;
  }
  if (params.size() != binding.Arity) {
    reply(rejectScript(
        id, fmt::format("{}: {} Argument(e) erwartet, {} erhalten", method, binding.Arity, params.size())));
    return;
  }

  // The one place where a handler's outcome becomes the page's answer. Nothing may throw
  // into the main loop, so a stray exception becomes a rejection too.
  try {
    Expected<Json> result = binding.Fn(params);
    if (!result) {
      reply(rejectScript(id, result.error().Message));
      return;
    }
    std::string json;
    try {
      json = result->dump();
    } catch (const std::exception& e) {
      reply(rejectScript(id, e.what()));
      return;
    }
    reply(resolveScript(id, json));
  } catch (const std::exception& e) {
    reply(rejectScript(id, e.what()));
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
  reply(eventScript(event, json));
}

void Bridge::close() {
  MutexLock lock(mu_);
  closed_ = true;
}

}  // namespace pultwacht
