#include <chrono>

#include "install/processes.h"
#include "main/desktop_proxy.h"
#include "platform/program_file.h"
#include "platform/proxy_helper.h"

namespace pultwacht {
namespace {

// The child's own watchdog cancels a lookup after 20 s (a PAC file fetched and run); this
// leaves it time to say so before it is killed.
constexpr auto kChildLimit = std::chrono::seconds(25);

}  // namespace

std::shared_ptr<ProxyResolver> desktopProxyResolver() {
  return newProxyResolverThroughHelper([](const std::string& origin) -> Expected<std::string> {
    Expected<std::string> self = runningProgramFile();
    if (!self) return fail(self.error());
    BoundedOutput child = runBoundedOutput({*self, kProxyHelperSwitch, origin}, kChildLimit, kMaxProxyAnswer);
    if (child.Status != 0)
      return fail(ErrorKind::Network, "Proxy-Abfrage beendet mit " + std::to_string(child.Status));
    return std::move(child.Output);
  });
}

}  // namespace pultwacht
