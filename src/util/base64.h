// Standard base64 (RFC 4648 alphabet A-Z a-z 0-9 + /, "=" padding, no line breaks).
//
// The decoder is strict about the form: the length must be a multiple of four, "=" may
// appear only as the last one or two characters, and every other character outside the
// alphabet, the URL-safe "-" and "_" included, rejects the text. It is lenient in one
// point only: the unused low bits of the last data character need not be zero, because
// the vendor's download tokens are not always canonical.
// Pure functions without state: safe to call from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pultwacht {

std::string base64Encode(std::string_view bytes);

// The decoded bytes, or nullopt when `text` is not well-formed base64 as described above.
// The empty text decodes to the empty string.
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace pultwacht
