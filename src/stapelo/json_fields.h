// Reading the JSON files other programs write for and about Stapelo: the text parsed in
// document order (util/json_file.h parseOrderedJsonText, with its depth limit), and record
// keys looked up the way a lenient record decoder does it.
//
// Internal to the Stapelo hand-off. Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/error.h"
#include "util/json_file.h"

namespace pultwacht {

// Keys in the order of the file, so that among several spellings of a key the last one in
// the file can be told apart from the others.
using OrderedJson = nlohmann::ordered_json;

// The member of the object `obj` whose key is `name`; when no key is spelt exactly so, the
// last one in the file that equals it in any letter case (ASCII); nullptr when none does or
// `obj` is no object.
const OrderedJson* findField(const OrderedJson& obj, std::string_view name);

}  // namespace pultwacht
