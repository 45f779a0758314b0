// The HTML the fake site serves: the grandMA3 download page, a start page and error pages.
//
// The download page looks like a real CMS page (head, navigation, scripts, one section per
// package, documents beside the archives) because the client must find its links in
// exactly such surroundings. Pure functions: safe from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "catalog.h"

namespace pultwacht::fakevendor {

inline constexpr std::string_view kPagePath = "/de/downloads/produkt/grandma3/";
inline constexpr std::string_view kFilePrefix = "/fileadmin/user_upload/downloads/grandMA3/";

// The address a token's "u" carries for a file when the catalogue sets none.
std::string fileUrl(std::string_view host, std::string_view fileName);

// `host` is "name:port" as the client addressed the site; `sizeOf` gives the size each
// file will have when downloaded (shown beside the link, as on the real page).
std::string renderDownloadPage(const Catalog& catalog, std::string_view host,
                               const std::function<uint64_t(std::string_view)>& sizeOf);

std::string renderHomePage();

// A small German error page; also what the "html200" fault delivers in place of a file.
std::string renderErrorPage(int status, std::string_view detail);

std::string htmlEscape(std::string_view text);

}  // namespace pultwacht::fakevendor
