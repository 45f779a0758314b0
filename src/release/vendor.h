// Where the vendor's web site is: built-in host and domain, and the addresses built on them.
//
// PULTWACHT_VENDOR_URL (scheme, host and port, e.g. "http://127.0.0.1:8080") replaces
// "https://" + vendorHost for the page and the forced-download endpoint, so tests and the
// demo can talk to a local stand-in. Read on every call; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace pultwacht {

inline constexpr const char* kVendorHost = "www.malighting.com";
inline constexpr const char* kVendorDomain = "malighting.com";
inline constexpr const char* kPagePath = "/de/downloads/produkt/grandma3/";

// "https://www.malighting.com", or the override without a trailing "/".
std::string vendorBaseUrl();
// The download page.
std::string vendorPageUrl();
// The forced-download endpoint for a token (unescaped and padded, as the page reader keeps it).
std::string forcedDownloadUrl(std::string_view token);

}  // namespace pultwacht
