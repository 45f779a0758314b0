// Reading JSON text and JSON files that may begin with a UTF-8 byte-order mark.
//
// Files written by other programs (Stapelo's settings, index files edited by hand) often
// carry the mark; it is skipped, nothing else about the text is forgiven.
// Pure functions (readJsonFile reads the file system): safe to call from any thread.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/error.h"
#include "util/files.h"

namespace pultwacht {

// `text` without a leading EF BB BF. Text shorter than three bytes is returned unchanged.
std::string_view stripBom(std::string_view text);

// Parses `text` after stripBom. A syntax error gives ErrorKind::InvalidInput with the
// message "Ungültiges JSON: <parser's description>". Never throws.
Expected<nlohmann::json> parseJsonText(std::string_view text);

// readFile (a regular file of at most kReadFileLimit bytes, never waiting on a FIFO; a link
// at `path` as `links` says), then parseJsonText, so a leading mark is skipped. Read errors
// come back as readFile gives them; a parse error is ErrorKind::InvalidInput with
// "Ungültiges JSON in <path>: <parser's description>".
Expected<nlohmann::json> readJsonFile(const std::string& path, Links links = Links::Refuse);

}  // namespace pultwacht
