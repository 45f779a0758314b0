// The page bridge: the page's calls of bound functions and the program's events.
//
// A call arrives as one text message {"id","method","params"} on the UI thread; the
// handler runs synchronously there and its reply is queued to the UI thread, where it
// settles the page's promise. Events (emit) may come from any thread; each becomes a queued
// script "window.onX && window.onX(payload)". Everything reaches the document in the order
// it was queued. The bindings are written before the page loads and only read afterwards;
// close() stops all further delivery (the window is going away).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/bindings.h"
#include "platform/script_host.h"
#include "util/json.h"
#include "util/mutex.h"

namespace pultwacht {

class Bridge {
 public:
  explicit Bridge(ScriptHost& host) : host_(host) {}

  void bind(const std::string& name, Binding binding);
  void bindAll(const Bindings& bindings);
  std::vector<std::string> names() const;

  // UI thread: one message from the page.
  void handleMessage(std::string_view text);
  // Any thread.
  void emit(const std::string& event, const Json& payload);
  void close();

  // The scripts the bridge hands to the document, exposed for tests.
  static std::string resolveScript(long long id, const std::string& json);
  static std::string rejectScript(long long id, const std::string& message);
  static std::string eventScript(const std::string& event, const std::string& json);

 private:
  void reply(std::string script);

  ScriptHost& host_;
  mutable Mutex mu_;
  Bindings bindings_ GUARDED_BY(mu_);
  bool closed_ GUARDED_BY(mu_) = false;
};

}  // namespace pultwacht
