// Text codecs the fake vendor site needs: base64 for download tokens and percent-escaping
// for query strings.
//
// The decoders are deliberately lenient (missing padding, URL-safe signs): the site has to
// accept whatever a browser or a client sends back, while the client under test is the
// strict side. Pure functions without state: safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pultwacht::fakevendor {

// Standard alphabet with "=" padding.
std::string base64Encode(std::string_view bytes);

// Accepts the standard and the URL-safe alphabet, with or without padding; ignores the
// spare low bits. nullopt for any other character or an impossible length.
std::optional<std::string> base64Decode(std::string_view text);

// How a "+" in an escaped text is read: in form-encoded query values it stands for a
// blank, but inside a base64 token it is a data character that must survive.
enum class PlusMeans { Blank, Plus };

// Replaces every "%XX" by its byte; a "%" without two hex digits stays as it is.
std::string percentDecode(std::string_view text, PlusMeans plus);

// Query-component escaping: keeps A-Z a-z 0-9 - _ . ~ and writes every other byte as
// "%XX" with upper-case hex digits (so a base64 "+" becomes %2B, "/" %2F, "=" %3D).
std::string percentEncode(std::string_view text);

// Splits "a=1&b=2" into raw (still escaped) name/value pairs, in order. A part without
// "=" has an empty value.
std::vector<std::pair<std::string, std::string>> splitQuery(std::string_view query);

}  // namespace pultwacht::fakevendor
