#include "main/desktop_proxy.h"
#include "platform/system_proxy.h"

namespace pultwacht {

std::shared_ptr<ProxyResolver> desktopProxyResolver() {
  return newSystemProxyResolver();
}

}  // namespace pultwacht
