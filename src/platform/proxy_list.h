// Reading Windows' proxy settings as Internet options write them, kept free of Windows so
// they are tested everywhere: the proxy list ("proxy.example:3128", or per scheme
// "http=a:80;https=b:443") and the bypass list ("*.intern;10.*;<local>").
// Pure functions: safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace pultwacht {

// The proxy a list names for a request of `scheme` ("http" or "https") as a URL libcurl
// takes ("http://b:443"), or "" when it names none for that scheme. A list without "="
// holds one proxy for every scheme; entries are separated by ";" or blanks. A "socks="
// entry (the Socks field of Internet options, which speaks SOCKS4, as WinINet and browsers
// take it) serves any scheme that has no entry of its own, so a list of only "socks=s:1080"
// sends https addresses there too ("socks4://s:1080"); a list with neither the scheme's
// entry nor a socks one means direct, as on Windows.
std::string proxyFromList(std::string_view list, std::string_view scheme);

// Whether `host` (lowercase, as hostOfUrl gives it) goes direct by the bypass list:
// entries separated by ";" or blanks, "*" standing for any run of characters, a leading
// "http://" or "https://" ignored, letter case ignored, and "<local>" for any host name
// without a dot.
bool bypassesProxy(std::string_view host, std::string_view bypassList);

}  // namespace pultwacht
