// Reading JSON from outside the program: text and files that may begin with a UTF-8
// byte-order mark, nest no deeper than kMaxJsonDepth, and whose errors are worded in German.
//
// Files written by other programs (Stapelo's settings, index files edited by hand) often
// carry the mark; it is skipped, nothing else about the text is forgiven: the text is one
// JSON value and nothing after it but white space. (The parser alone would take a NUL byte
// for the end of the text and never look at what follows it.) A reader of files only we
// write refuses the mark too (ByteOrderMark::Refuse). Every reader of
// outside JSON (our settings, Stapelo's files, the page's messages) parses through here:
// the parser and every copy or comparison of a parsed value recurse once per level, so a
// text nested thousands of levels deep would end the process before any error could be
// given. The depth is therefore counted first, without recursion, and deeper text counts
// as damaged like any other broken text.
// Pure functions (readJsonFile reads the file system): safe to call from any thread.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/error.h"
#include "util/files.h"

namespace pultwacht {

// The deepest nesting of arrays and objects accepted from outside. The files we read hold
// three levels at most; this is far below what the stack holds for the recursion.
inline constexpr int kMaxJsonDepth = 64;

// `text` without a leading EF BB BF. Text shorter than three bytes is returned unchanged.
std::string_view stripBom(std::string_view text);

// Whether no array or object in `text` opens more than `maxDepth` levels deep, counting
// brackets outside strings in one pass without recursion. Says nothing else about the
// text: broken text within the limit is the parser's to refuse.
bool jsonDepthWithin(std::string_view text, int maxDepth = kMaxJsonDepth);

// A German sentence for an exception of the JSON library (a parse error with its line and
// column, a number out of range, a text that is no UTF-8, a value of the wrong type), with
// the library's English description in parentheses. `text` is the parsed text, for the
// line and column of a parse error; without it they are left out. Any other exception's
// what() is returned as it is.
std::string jsonErrorText(const std::exception& e, std::optional<std::string_view> text = std::nullopt);

// The description of text nested deeper than kMaxJsonDepth.
std::string tooDeepText();

// Whether a text may begin with one byte-order mark: files other programs write may, files
// only this program writes never do.
enum class ByteOrderMark { Skip, Refuse };

// The description of a NUL byte in the text, at `offset` (counted from 0).
std::string nulByteText(size_t offset);

// Parses `text` after stripBom (or, with ByteOrderMark::Refuse, refusing any mark), refusing
// more than one mark, a NUL byte anywhere and nesting deeper than kMaxJsonDepth. Syntax
// errors, anything after the value but white space, and these give ErrorKind::InvalidInput
// with the message "Ungültiges JSON: <description>" (jsonErrorText, nulByteText or
// tooDeepText). Never throws.
Expected<nlohmann::json> parseJsonText(std::string_view text, ByteOrderMark mark = ByteOrderMark::Skip);

// The same with the members in the order of the text; the error's message is the
// description alone, for callers that word the damaged file's message themselves.
Expected<nlohmann::ordered_json> parseOrderedJsonText(std::string_view text);

// readFile (a regular file of at most kReadFileLimit bytes, never waiting on a FIFO; a link
// at `path` as `links` says), then parseJsonText, so a leading mark is skipped. Read errors
// come back as readFile gives them; a parse error is ErrorKind::InvalidInput with
// "Ungültiges JSON in <path>: <description>".
Expected<nlohmann::json> readJsonFile(const std::string& path, Links links = Links::Refuse);

}  // namespace pultwacht
