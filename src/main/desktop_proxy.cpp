#include "main/desktop_proxy.h"

#include <atomic>
#include <chrono>
#include <memory>

#include "install/processes.h"
#include "platform/program_file.h"
#include "platform/proxy_helper.h"
#include "platform/system_proxy.h"

namespace pultwacht {
namespace {

// A lookup may fetch and run a PAC file. On Linux the child's own watchdog cancels it after
// 20 s, which leaves it time to say so; on Windows nothing can cancel WinHTTP's lookup, and
// the child is ended here.
constexpr auto kChildLimit = std::chrono::seconds(25);

}  // namespace

std::shared_ptr<ProxyResolver> desktopProxyResolver() {
  // Without the child's answer (it failed, or took too long and was ended), the settings'
  // fixed proxy, as a failed PAC script falls back on it. A child that had to be ended (or
  // could not be started) is not started again in this run: a dead PAC server costs its
  // wait once, not once per host.
  std::shared_ptr<ProxyResolver> fixed = newFixedProxyResolver();
  auto gaveUp = std::make_shared<std::atomic<bool>>(false);
  return newProxyResolverThroughHelper([fixed, gaveUp](const std::string& origin) -> Expected<std::string> {
    Expected<std::string> self = runningProgramFile();
    if (self && !gaveUp->load()) {
      BoundedOutput child =
          runBoundedOutput({*self, kProxyHelperSwitch, origin}, kChildLimit, kMaxProxyAnswer);
      if (child.Status == 0) return std::move(child.Output);
      if (child.Status == -1) gaveUp->store(true);
    }
    return proxyHelperAnswer(*fixed, {origin});
  });
}

int answerDesktopProxy(const std::vector<std::string>& origins, FILE* out) {
  const std::shared_ptr<ProxyResolver> resolver = newSystemProxyResolver();
  Expected<std::string> answer = proxyHelperAnswer(*resolver, origins);
  if (!answer) return 2;
  return std::fwrite(answer->data(), 1, answer->size(), out) == answer->size() && std::fflush(out) == 0 ? 0
                                                                                                        : 1;
}

}  // namespace pultwacht
