#include "token.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>

#include "codec.h"
#include "names.h"

namespace pultwacht::fakevendor {

namespace {

constexpr std::array<std::string_view, 6> kFormNames = {"padded",          "unpadded", "escaped",
                                                        "escaped-bracket", "bracket",  "entity"};

// Three MIME types per kind of file whose lengths differ by one modulo 3, so that among
// them one always gives the token the padding a link form needs.
std::array<std::string_view, 3> mimeChoices(std::string_view fileName) {
  if (endsWithNoCase(fileName, ".zip"))
    return {"application/zip", "application/x-zip-compressed", "application/x-zip"};
  if (endsWithNoCase(fileName, ".pdf"))
    return {"application/pdf", "application/vnd.pdf", "application/x-pdf"};
  return {"application/octet-stream", "application/x-download", "application/force-download"};
}

void appendString(std::string& out, std::string_view key, std::string_view value) {
  out += "s:" + std::to_string(key.size()) + ":\"" + std::string(key) + "\";";
  out += "s:" + std::to_string(value.size()) + ":\"" + std::string(value) + "\";";
}

bool hasPadding(std::string_view token) {
  return !token.empty() && token.back() == '=';
}

bool suits(std::string_view token, LinkForm form) {
  switch (form) {
    case LinkForm::Padded:
    case LinkForm::Unpadded:
    case LinkForm::Entity:
      return hasPadding(token);
    case LinkForm::Escaped:
      return hasPadding(token) && token.find_first_of("+/") != std::string_view::npos;
    case LinkForm::EscapedBracket:
    case LinkForm::Bracket:
      return true;
  }
  return true;
}

}  // namespace

std::string_view linkFormName(LinkForm form) {
  return kFormNames[static_cast<size_t>(form)];
}

std::optional<LinkForm> parseLinkForm(std::string_view name) {
  for (size_t i = 0; i < kFormNames.size(); ++i) {
    if (kFormNames[i] == name) return static_cast<LinkForm>(i);
  }
  return std::nullopt;
}

std::string serialiseToken(const TokenFields& fields, int variant) {
  const uint64_t h1 = nameHash(fields.FileName);
  const uint64_t h2 = nameHash(fields.Url + "#" + fields.FileName);
  const auto mimes = mimeChoices(fields.FileName);
  // Upload times in late 2023, different per file and per variant.
  const int64_t timestamp = 1700000000 + int64_t(h1 % 900000) + int64_t(variant / 3) * 3607;
  char hash[33];
  std::snprintf(hash, sizeof hash, "%016llx%016llx", static_cast<unsigned long long>(h1),
                static_cast<unsigned long long>(h2));

  // A per-link nonce of raw bytes, as PHP's random_bytes() gives them. Plain ASCII never
  // encodes to "+" or "/", so without it the escaped spellings would never be exercised.
  // Quotes and NUL are left out so that naive readers of the other keys do not trip.
  std::string nonce;
  uint64_t seed = nameHash(fields.FileName + "#" + std::to_string(variant));
  while (nonce.size() < 6) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    const char byte = char(seed >> 56);
    if (byte != '"' && byte != '\0') nonce += byte;
  }

  std::string out = "a:6:{";
  appendString(out, "u", fields.Url);
  appendString(out, "f", fields.FileName);
  out += "s:1:\"t\";i:" + std::to_string(timestamp) + ";";
  appendString(out, "h", hash);
  appendString(out, "m", mimes[static_cast<size_t>(variant % 3)]);
  appendString(out, "r", nonce);
  out += "}";
  return out;
}

std::string makeToken(const TokenFields& fields, LinkForm form) {
  std::string token;
  for (int variant = 0; variant < 96; ++variant) {
    token = base64Encode(serialiseToken(fields, variant));
    if (suits(token, form)) return token;
  }
  return token;  // practically unreachable: 96 variants without a fitting spelling
}

std::string linkHref(std::string_view token, LinkForm form) {
  std::string href = "/?eID=csForceDownload&amp;";
  switch (form) {
    case LinkForm::Padded:
      href += "download=" + std::string(token);
      break;
    case LinkForm::Unpadded: {
      std::string_view t = token;
      while (!t.empty() && t.back() == '=') t.remove_suffix(1);
      href += "download=" + std::string(t);
      break;
    }
    case LinkForm::Escaped:
      href += "download=" + percentEncode(token);
      break;
    case LinkForm::EscapedBracket:
      href += "download%5D=" + std::string(token);
      break;
    case LinkForm::Bracket:
      href += "download]=" + std::string(token);
      break;
    case LinkForm::Entity:
      href += "download=";
      for (char c : token) {
        if (c == '=') {
          href += "&#61;";
        } else {
          href += c;
        }
      }
      break;
  }
  return href;
}

std::optional<std::string> tokenFileName(std::string_view rawToken) {
  std::string token = percentDecode(rawToken, PlusMeans::Plus);
  // Some clients turn an unescaped "+" into a blank on the way; base64 has no blanks.
  for (char& c : token) {
    if (c == ' ') c = '+';
  }
  const auto decoded = base64Decode(token);
  if (!decoded) return std::nullopt;
  const std::string_view text = *decoded;
  constexpr std::string_view kKey = "s:1:\"f\";s:";
  const size_t at = text.find(kKey);
  if (at == std::string_view::npos) return std::nullopt;
  size_t pos = at + kKey.size();
  const size_t digitsStart = pos;
  while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) ++pos;
  if (pos == digitsStart || text.substr(pos, 2) != ":\"") return std::nullopt;
  pos += 2;
  const size_t end = text.find('"', pos);
  if (end == std::string_view::npos || end == pos) return std::nullopt;
  return std::string(text.substr(pos, end - pos));
}

}  // namespace pultwacht::fakevendor
