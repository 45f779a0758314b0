#include "app/page.h"
#include "platform/wording.h"

#include <array>
#include <utility>
#include <vector>

#include "app/version.h"
#include "app/web_assets.h"
#include "release/vendor.h"
#include "util/base64.h"
#include "util/json.h"

namespace pultwacht {

std::string fillMarkers(std::string_view tmpl, const PageParts& parts, std::string_view bridge) {
  const std::array<std::pair<std::string_view, std::string_view>, 7> markers{{
      {"{{CSS}}", parts.Css},
      {"{{MARK3}}", parts.Mark3},
      {"{{MARKP}}", parts.MarkP},
      {"{{LOGO}}", parts.Logo},
      {"{{VERSION}}", parts.Version},
      {"{{DOMAIN}}", parts.Domain},
      {"<!--BRIDGE-->", bridge},
  }};
  std::string out;
  out.reserve(tmpl.size() + parts.Css.size() + parts.Mark3.size() + parts.MarkP.size() + parts.Logo.size() +
              bridge.size());
  size_t i = 0;
  while (i < tmpl.size()) {
    // Every marker starts with '{' or '<'; copy plain runs in one go.
    size_t next = tmpl.find_first_of("{<", i);
    if (next == std::string_view::npos) {
      out.append(tmpl.substr(i));
      break;
    }
    out.append(tmpl.substr(i, next - i));
    i = next;
    bool replaced = false;
    for (const auto& [marker, value] : markers) {
      if (tmpl.substr(i).starts_with(marker)) {
        out.append(value);
        i += marker.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out.push_back(tmpl[i++]);
  }
  return out;
}

std::string pngDataUri(std::span<const unsigned char> png) {
  return "data:image/png;base64," +
         base64Encode(std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
}

std::string withPlatformWording(std::string_view tmpl) {
  std::string out(tmpl);
  for (const Wording& w : platformWordings()) {
    for (size_t at = out.find(w.Windows); at != std::string::npos;
         at = out.find(w.Windows, at + w.Here.size()))
      out.replace(at, w.Windows.size(), w.Here);
  }
  return out;
}

std::string page(std::string_view tmpl, std::string_view bridge) {
  // Encoded anew on each call; each window assembles its page once.
  const std::string mark3 = pngDataUri(web::bytes(web::kMark3Png, web::kMark3PngSize));
  const std::string markp = pngDataUri(web::bytes(web::kMarkPPng, web::kMarkPPngSize));
  const std::string logo = pngDataUri(web::bytes(web::kLogoPng, web::kLogoPngSize));
  PageParts parts{web::styleCss(), mark3, markp, logo, kAppVersion, kVendorDomain};
  return fillMarkers(withPlatformWording(tmpl), parts, bridge);
}

std::string bridgeScript(std::string_view glue, const std::vector<std::string>& names, const Json& start) {
  std::string out(glue);
  // The names first: the start data is outside input (folder names, versions) and must not
  // be searched for the other marker.
  constexpr std::string_view namesMarker = "/*NAMES*/[]";
  if (const size_t at = out.find(namesMarker); at != std::string::npos)
    out.replace(at, namesMarker.size(), Json(names).dump());
  // Read with JSON.parse rather than written as a literal: in a literal a "__proto__" key
  // would set the object's prototype.
  constexpr std::string_view startMarker = "/*START*/null";
  if (const size_t at = out.find(startMarker); at != std::string::npos)
    out.replace(at, startMarker.size(), "JSON.parse(" + toJsonText(Json(toJsonText(start))) + ")");
  return out;
}

}  // namespace pultwacht
