/*
 * Builds the page and download addresses on one base address without a trailing slash.
 */
#include "release/vendor.h"

#include "util/url_codec.h"

namespace pultwacht {

VendorSite::VendorSite() : base_(std::string("https://") + kVendorHost) {}

// Starts from the real site, so a text that is empty or only slashes leaves that address.
VendorSite::VendorSite(std::string_view base) : VendorSite() {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  if (!base.empty()) base_ = std::string(base);
}

std::string VendorSite::pageUrl() const {
  return base_ + kPagePath;
}

std::string VendorSite::forcedDownloadUrl(std::string_view token) const {
  return base_ + "/?eID=csForceDownload&download=" + escapeQueryComponent(token);
}

}  // namespace pultwacht
