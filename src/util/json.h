// The JSON value type of the program: member order as inserted, because records written
// for the page and for files keep a fixed member order.
#pragma once

#include <nlohmann/json.hpp>

namespace pultwacht {

using Json = nlohmann::ordered_json;

// JSON text, compact or with `indent` spaces per level (as files and the command line
// write it); invalid UTF-8 is replaced rather than thrown on, since texts from the
// vendor's page and from the file system reach the page unchecked.
inline std::string toJsonText(const Json& value, int indent = -1) {
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

}  // namespace pultwacht
