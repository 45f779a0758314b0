#include "main/desktop_proxy.h"
#include "platform/proxy_helper.h"
#include "platform/system_proxy.h"

namespace pultwacht {

std::shared_ptr<ProxyResolver> desktopProxyResolver() {
  // WinHTTP in the process, but asked as the Linux child is: once per origin and run, through
  // the same strict reading. Automatic detection that finds nothing (no WPAD server, or Wine
  // without a stored setting) costs its wait once per host instead of once per request, and
  // only the origin ever reaches a PAC script, as on Linux.
  std::shared_ptr<ProxyResolver> system = newSystemProxyResolver();
  return newProxyResolverThroughHelper(
      [system](const std::string& origin) { return proxyHelperAnswer(*system, {origin}); });
}

}  // namespace pultwacht
