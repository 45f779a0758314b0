// Reading the JSON files other programs write for and about Stapelo: the text parsed in
// document order, and record keys looked up the way a lenient record decoder does it.
//
// Internal to the Stapelo hand-off. Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/error.h"

namespace pultwacht {

// Keys in the order of the file, so that among several spellings of a key the last one in
// the file can be told apart from the others.
using OrderedJson = nlohmann::ordered_json;

// Parses `text` after skipping one leading UTF-8 byte-order mark. InvalidInput with the
// parser's description (line, column, problem) on a syntax error. Never throws.
Expected<OrderedJson> parseOrderedJson(std::string_view text);

// The member of the object `obj` whose key is `name`; when no key is spelt exactly so, the
// last one in the file that equals it in any letter case (ASCII); nullptr when none does or
// `obj` is no object.
const OrderedJson* findField(const OrderedJson& obj, std::string_view name);

}  // namespace pultwacht
