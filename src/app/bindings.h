// The page's bound calls as the program sees them: a name, the number of arguments the
// call takes, and a handler from decoded JSON arguments to a JSON reply or an error.
//
// The table is built on the UI thread before the page loads and only read afterwards.
// Handlers run on the UI thread; the bridge turns a returned Error into the promise's
// rejection (its message) and a value into the resolution (null for Json()).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "util/error.h"
#include "util/json.h"

namespace pultwacht {

using Handler = std::function<Expected<Json>(const Json& params)>;

struct Binding {
  size_t Arity = 0;  // the call is rejected when the page passes another number of arguments
  Handler Fn;
};

using Bindings = std::map<std::string, Binding>;

// Argument decoders for handlers; the message names what was expected, as a JSON decoder would.
Expected<std::string> argString(const Json& value);
Expected<std::vector<std::string>> argStringList(const Json& value);

}  // namespace pultwacht
