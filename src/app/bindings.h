// The page's bound calls as the program sees them: a name, the number of arguments the
// call takes, and a handler from decoded JSON arguments to a JSON reply or an error.
//
// A handler comes in one of two forms. `Fn` answers at once and runs on the UI thread, so
// it must not wait on the disk, a drive or the network. `Later` is for calls that take a
// while: it runs on the UI thread too, returns at once and answers through the Reply it
// was given, from whatever thread finishes the work (onTask builds such a binding around a
// plain handler). Either way the bridge turns an Error into the promise's rejection (its
// message) and a value into the resolution (null for Json()).
//
// The table is built on the UI thread before the page loads and only read afterwards.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/task_group.h"
#include "util/error.h"
#include "util/json.h"

namespace pultwacht {

using Handler = std::function<Expected<Json>(const Json& params)>;
// The answer of a call that answers later. Callable from any thread; only the first call
// counts. The page's promise stays open until it is called.
using Reply = std::function<void(Expected<Json> answer)>;
using LaterHandler = std::function<void(const Json& params, Reply reply)>;

struct Binding {
  Binding() = default;
  Binding(size_t arity, Handler fn) : Arity(arity), Fn(std::move(fn)) {}
  Binding(size_t arity, LaterHandler later) : Arity(arity), Later(std::move(later)) {}

  size_t Arity = 0;    // the call is rejected when the page passes another number of arguments
  Handler Fn;          // answers at once, on the UI thread
  LaterHandler Later;  // when set, used instead of Fn
};

using Bindings = std::map<std::string, Binding>;

// A binding whose handler runs on a task of `tasks` instead of the UI thread and answers
// the page when it returns (a thrown exception answers with its message). Calls of it may
// run side by side; `tasks` joins them when it goes, so it must not outlive what `work`
// uses.
Binding onTask(TaskGroup& tasks, size_t arity, Handler work);

// Calls the binding and waits for its answer on this thread, whichever form it has. For
// tests; never on the UI thread, which it would hold up.
Expected<Json> callAndWait(const Binding& binding, const Json& params);

// Argument decoders for handlers. A wrong type is rejected in German as an invalid call,
// naming what was expected and what came ("Ungültiger Aufruf: Text erwartet, Zahl
// erhalten.").
Expected<std::string> argString(const Json& value);
// A list of texts; null reads as the empty list.
Expected<std::vector<std::string>> argStringList(const Json& value);

// The JSON type of `value` in the words of the page's messages: "Text", "Zahl",
// "Wahrheitswert", "Liste", "Objekt", "kein Wert" (null).
const char* jsonTypeWord(const Json& value);

}  // namespace pultwacht
