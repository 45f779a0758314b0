#include "main/desktop_proxy.h"

#include "platform/proxy_helper.h"
#include "platform/system_proxy.h"

namespace pultwacht {

int answerDesktopProxy(const std::vector<std::string>& origins, FILE* out) {
  const std::shared_ptr<ProxyResolver> resolver = newSystemProxyResolver();
  Expected<std::string> answer = proxyHelperAnswer(*resolver, origins);
  if (!answer) return 2;
  return std::fwrite(answer->data(), 1, answer->size(), out) == answer->size() && std::fflush(out) == 0 ? 0
                                                                                                        : 1;
}

}  // namespace pultwacht
