#include "release/vendor.h"

#include <cstdlib>

#include "util/url_codec.h"

namespace pultwacht {

std::string vendorBaseUrl() {
  const char* override = std::getenv("PULTWACHT_VENDOR_URL");
  if (override && *override) {
    std::string base = override;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
  }
  return std::string("https://") + kVendorHost;
}

std::string vendorPageUrl() {
  return vendorBaseUrl() + kPagePath;
}

std::string forcedDownloadUrl(std::string_view token) {
  return vendorBaseUrl() + "/?eID=csForceDownload&download=" + escapeQueryComponent(token);
}

}  // namespace pultwacht
