// Where the vendor's web site is: built-in host and domain, and the addresses built on them.
//
// A VendorSite is a plain value made once at start-up; tests, the benchmarks and the demo
// give it a local base address ("http://127.0.0.1:8080") instead of the real one.
// Safe to copy and to share between threads.
#pragma once

#include <string>
#include <string_view>

namespace pultwacht {

inline constexpr const char* kVendorHost = "www.malighting.com";
inline constexpr const char* kVendorDomain = "malighting.com";
inline constexpr const char* kPagePath = "/de/downloads/produkt/grandma3/";

class VendorSite {
 public:
  // "https://" + kVendorHost.
  VendorSite();
  // Scheme, host and port; trailing "/" are dropped. An empty text means the real site.
  explicit VendorSite(std::string_view base);

  const std::string& baseUrl() const { return base_; }
  // The download page.
  std::string pageUrl() const;
  // The forced-download endpoint for a token (unescaped and padded, as the page reader keeps it).
  std::string forcedDownloadUrl(std::string_view token) const;

 private:
  std::string base_;
};

}  // namespace pultwacht
