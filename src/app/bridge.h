// The page bridge: the page's calls of bound functions and the program's events.
//
// A call arrives as one text message {"id","method","params"} on the UI thread. A binding's
// Fn runs there and its reply is queued at once; a binding's Later returns at once and
// queues its reply whenever the work behind it is done, from any thread. Either way the
// reply is queued to the UI thread, where it settles the page's promise. Events (emit) may
// come from any thread; each becomes a queued script "window.onX && window.onX(payload)".
// Everything reaches the document in the order it was queued. The bindings are written
// before the page loads and only read afterwards; close() stops all further delivery (the
// window is going away). A late reply may still arrive after close() or after the bridge
// itself is gone: it is dropped.
#pragma once

#include <memory>
#include <optional>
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
  explicit Bridge(ScriptHost& host);
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;
  ~Bridge();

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
  // The script that settles call `id` with a handler's outcome.
  static std::string answerScript(long long id, const Expected<Json>& answer);

 private:
  // Where scripts leave for the document; shared with the replies of calls still running,
  // which may outlive the bridge.
  struct Outlet;

  void send(std::string script);
  // The binding of `method`, nullopt when there is none.
  std::optional<Binding> lookUp(const std::string& method) const;
  // Runs a bound call whose arguments fit, and settles it with the handler's outcome.
  void runCall(long long id, const Binding& binding, const Json& params);

  std::shared_ptr<Outlet> outlet_;
  mutable Mutex mu_;
  Bindings bindings_ GUARDED_BY(mu_);
};

}  // namespace pultwacht
