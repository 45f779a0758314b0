// Download tokens and the links that carry them, written the way the vendor's
// forced-download extension writes them: base64 of a PHP-serialised array with the file's
// URL under "u", its name under "f" and a few keys the client ignores.
//
// The same token can appear in a page in several spellings, and a client has to cope with
// all of them; LinkForm names the spellings so tests can ask for a particular one.
// Pure functions without state: safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pultwacht::fakevendor {

enum class LinkForm {
  Padded,          // download=TOKEN, base64 with its "=" padding
  Unpadded,        // download=TOKEN with the padding stripped
  Escaped,         // download=TOKEN query-escaped (%2B %2F %3D)
  EscapedBracket,  // download%5D=TOKEN
  Bracket,         // download]=TOKEN
  Entity,          // download=TOKEN with every "=" written as the HTML reference &#61;
};

inline constexpr LinkForm kAllLinkForms[] = {LinkForm::Padded,         LinkForm::Escaped, LinkForm::Unpadded,
                                             LinkForm::EscapedBracket, LinkForm::Entity,  LinkForm::Bracket};

std::string_view linkFormName(LinkForm form);
std::optional<LinkForm> parseLinkForm(std::string_view name);

struct TokenFields {
  std::string Url;       // "u"
  std::string FileName;  // "f"
};

// The serialised array before base64. `variant` picks the timestamp and the MIME type
// written beside "u" and "f"; it changes the length and the bytes of the token.
std::string serialiseToken(const TokenFields& fields, int variant);

// A base64 token for the fields whose spelling makes `form` meaningful: forms that strip,
// escape or entity-encode the padding get a token that has padding, and the escaped form
// one that also holds a "+" or "/". Deterministic for given fields.
std::string makeToken(const TokenFields& fields, LinkForm form);

// The href of a page link: "/?eID=csForceDownload&amp;download=..." with `token` written
// in `form`. The result is ready to be placed inside a double-quoted HTML attribute.
std::string linkHref(std::string_view token, LinkForm form);

// The "f" entry of a token as it arrives at the forced-download endpoint (query-escaped or
// not, padded or not). nullopt when the token does not decode or has no "f".
std::optional<std::string> tokenFileName(std::string_view rawToken);

}  // namespace pultwacht::fakevendor
