// Page assembly: fills a page template's markers with the stylesheet, the images as data
// URIs, the version text, the vendor's domain and the bridge text.
//
// Pure functions over constant data; safe from any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"

namespace pultwacht {

struct PageParts {
  std::string_view Css;
  std::string_view Mark3;  // data URIs
  std::string_view MarkP;
  std::string_view Logo;
  std::string_view Version;
  std::string_view Domain;
};

// One left-to-right pass: each marker is replaced where it stands and the inserted text is
// never searched again, so a marker inside the stylesheet stays as it is.
std::string fillMarkers(std::string_view tmpl, const PageParts& parts, std::string_view bridge);

// "data:image/png;base64,..." for PNG bytes.
std::string pngDataUri(std::span<const unsigned char> png);

// The template with every text that names Windows in this platform's wording.
std::string withPlatformWording(std::string_view tmpl);

// The template assembled with the program's own stylesheet, images, version and domain.
std::string page(std::string_view tmpl, std::string_view bridge);

// The bridge glue script with the bound names put in, and `start` as the page's start data
// (null when there is none). Text that is not UTF-8 becomes U+FFFD, as in every message.
std::string bridgeScript(std::string_view glue, const std::vector<std::string>& names,
                         const Json& start = Json());

}  // namespace pultwacht
