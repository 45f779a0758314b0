// Percent-escaping for URLs: unescaping a path segment and escaping a query component.
//
// The download tokens on the vendor's page are percent-escaped path-style text ("+" is a
// literal plus there, not a space), and the forced-download address carries the token
// again as a query value, where only the unreserved bytes may stay unescaped.
// Pure functions without state: safe to call from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pultwacht {

// Every "%" followed by two hexadecimal digits (either case) becomes that byte; all other
// bytes, "+" included, stay as they are. A "%" without two hexadecimal digits after it
// makes the whole text invalid: nullopt.
std::optional<std::string> unescapePathSegment(std::string_view text);

// Keeps A-Z a-z 0-9 "-" "_" "." "~", turns a space into "+" and writes every other byte as
// "%" with two upper-case hexadecimal digits ("+" -> "%2B", "/" -> "%2F", "=" -> "%3D").
std::string escapeQueryComponent(std::string_view text);

}  // namespace pultwacht
